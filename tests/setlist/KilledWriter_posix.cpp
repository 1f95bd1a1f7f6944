#include "KilledWriter.h"

#include "setlist/SetListFiles.h"

#include "SetListFileTestSupport.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace setlisttest
{
// The writer is a forked copy of this process.
int rowsOfAKilledWriter (const juce::File& folder, int rows)
{
    int pipeFds[2];
    if (pipe (pipeFds) != 0)
        return -1;

    const auto child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        close (pipeFds[0]);
        setlist::SetListFiles files (folder);
        for (int n = 0;; ++n)
        {
            if (! files.append (entry (n)))
                _exit (3);
            const char done = 1;
            if (write (pipeFds[1], &done, 1) != 1)
                _exit (4);
        }
    }
    close (pipeFds[1]);

    int finished = 0;
    char c;
    while (finished < rows && read (pipeFds[0], &c, 1) == 1)
        ++finished;
    kill (child, SIGKILL);
    int status = 0;
    waitpid (child, &status, 0);
    while (read (pipeFds[0], &c, 1) == 1) // rows reported after the count was read
        ++finished;
    close (pipeFds[0]);
    return WIFSIGNALED (status) ? finished : -1;
}
} // namespace setlisttest
