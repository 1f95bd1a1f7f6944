#include "NowPlayingWriter.h"

#include "log/EventLog.h"
#include "setlist/DurableFile.h"

namespace setlist
{

NowPlayingWriter::NowPlayingWriter() : thread ([this] { run(); }) {}

NowPlayingWriter::~NowPlayingWriter()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

void NowPlayingWriter::show (const juce::File& file, const juce::String& text)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        wanted = Request { file, text };
    }
    wake.notify_all();
}

juce::String NowPlayingWriter::lastError() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return error;
}

void NowPlayingWriter::run()
{
    try
    {
        std::optional<Request> failed; // the last request, when it could not be written
        for (;;)
        {
            Request request;
            {
                std::unique_lock<std::mutex> guard (lock);
                const auto ready = [this] { return quit || wanted.has_value(); };
                if (failed.has_value())
                    wake.wait_for (guard, std::chrono::milliseconds (retryMillis), ready);
                else
                    wake.wait (guard, ready);
                if (quit)
                    return;
                if (wanted.has_value())
                {
                    request = std::move (*wanted);
                    wanted.reset();
                }
                else if (failed.has_value())
                    request = std::move (*failed);
                else
                    continue;
            }

            juce::String reason;
            const auto folder = request.file.getParentDirectory();
            if (! folder.isDirectory())
                folder.createDirectory();
            const auto bytes = std::string (request.text.toRawUTF8(),
                                            request.text.getNumBytesAsUTF8());
            const bool ok = writeDurably (request.file, bytes, false, reason)
                            == DurableWrite::written;
            failed.reset();
            if (! ok)
                failed = request;

            const auto text = ok ? juce::String()
                                 : "Cannot write " + request.file.getFullPathName() + ": " + reason;
            juce::String before;
            {
                const std::lock_guard<std::mutex> guard (lock);
                before = error;
                error = text;
            }
            if (text != before) // once per change, not at every try
                eventlog::write ("setlist", text.isNotEmpty() ? text
                                                              : "now-playing.txt is written again");
        }
    }
    catch (const std::exception& e)
    {
        eventlog::report ("setlist", juce::String ("Now-playing writer stopped: ") + e.what());
    }
    catch (...)
    {
        eventlog::report ("setlist", "Now-playing writer stopped");
    }
}

} // namespace setlist
