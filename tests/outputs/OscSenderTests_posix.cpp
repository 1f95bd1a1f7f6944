// A lookup thread that cannot be started: a real thread-creation failure, made with POSIX's
// address-space limit and default thread attributes.

#include "OscSenderTestSupport.h"
#include "TestResolver.h"
#include "outputs/OscSender.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
using namespace osctest;

/** This process's address space now, in bytes. */
rlim_t addressSpaceInUse()
{
    const auto fields =
        juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    return (rlim_t) fields[0].getLargeIntValue() * (rlim_t) sysconf (_SC_PAGESIZE);
}

TEST (OscSenderDeathTest, ALookupThreadThatCannotBeStartedIsShownAndTriedAgain)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // In a child process of its own: a real thread-creation failure, from an address space
    // too small for another thread's stack.
    EXPECT_EXIT (
        {
            TestClock clock;
            zvtest::TestResolver resolver;
            OscSender sender (resolver.seam(), clock.seam());
            const auto waitForState = [&] (OscSender::State wanted)
            { return eventually ([&] { return sender.getStatus().state == wanted; }); };

            // New threads ask for a 256 MiB stack while the limit leaves 16 MiB free: the lookup
            // thread gets none whatever the system's default stack size (with `ulimit -s 1024`
            // a thread fitted into a few free MiB), however the process's memory moves meanwhile,
            // and no stack of a thread that ended earlier is large enough to be used again.
            pthread_attr_t usual {};
            pthread_getattr_default_np (&usual);
            pthread_attr_t large {};
            pthread_attr_init (&large);
            pthread_attr_setstacksize (&large, (size_t) 256 * 1024 * 1024);
            pthread_setattr_default_np (&large);

            rlimit unlimited {};
            getrlimit (RLIMIT_AS, &unlimited);
            rlimit tight = unlimited;
            tight.rlim_cur = addressSpaceInUse() + 16 * 1024 * 1024;
            setrlimit (RLIMIT_AS, &tight);
            sender.configure (true, "venue-pc", 9);
            const bool shown = waitForState (OscSender::State::unresolved);
            const auto text = sender.getStatus().toText();
            pthread_setattr_default_np (&usual);
            setrlimit (RLIMIT_AS, &unlimited);

            clock.set (OscSender::retryIntervalMs);
            sender.wake();
            const bool sending = waitForState (OscSender::State::sending);
            std::cerr << "status: " << text << "; thread failures: " << sender.getThreadFailures()
                      << "\n";
            std::exit (shown && sending
                               && text.startsWith ("Cannot resolve venue-pc: cannot start a lookup")
                               && sender.getThreadFailures() >= 1
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode (0), "status: Cannot resolve venue-pc: cannot start a lookup");
}
} // namespace
