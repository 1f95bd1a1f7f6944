#include "SetListWriter.h"

#include "log/EventLog.h"
#include "log/Troubles.h"
#include "setlist/SetListFormat.h"

namespace setlist
{

SetListWriter::SetListWriter() : thread ([this] { run(); }) {}

SetListWriter::~SetListWriter()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

void SetListWriter::setFolder (const juce::File& f)
{
    const std::lock_guard<std::mutex> guard (lock);
    wantedFolder = f;
}

void SetListWriter::push (Request request)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (queue.size() >= maxQueued)
        {
            ++dropped;
            error = "Cannot write the set list: the disk is not keeping up, a row was dropped";
            eventlog::write ("setlist", error);
            troubles::raise ("setlist", "Set list not written");
            return;
        }
        request.folder = wantedFolder;
        queue.push_back (std::move (request));
    }
    wake.notify_all();
}

void SetListWriter::startSet (bool continueRecent)
{
    push ({ continueRecent ? Request::Kind::continueRecent : Request::Kind::start, {}, {} });
}

void SetListWriter::endSet()
{
    push ({ Request::Kind::end, {}, {} });
}

void SetListWriter::add (const Entry& entry)
{
    push ({ Request::Kind::add, entry, {} });
}

std::shared_ptr<const Entries> SetListWriter::rows() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return shownRows;
}

juce::File SetListWriter::currentCsvFile() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return csvFile;
}

juce::String SetListWriter::lastError() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return error;
}

int SetListWriter::droppedCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return dropped;
}

void SetListWriter::take (const Request& r, std::unique_ptr<SetListFiles>& files, juce::File& folder)
{
    switch (r.kind)
    {
        case Request::Kind::end:
            files.reset();
            eventlog::write ("setlist", "Set list switched off");
            return;
        case Request::Kind::start:
        case Request::Kind::continueRecent:
            files = std::make_unique<SetListFiles> (r.folder);
            folder = r.folder;
            if (r.kind == Request::Kind::continueRecent
                && files->continueRecentSet (juce::Time::currentTimeMillis()))
                eventlog::write ("setlist", "Continuing the set of "
                                                + files->csvFile().getFullPathName() + " ("
                                                + juce::String ((int) files->rows().size()) + " rows)");
            else
                eventlog::write ("setlist", "A new set in " + r.folder.getFullPathName());
            return;
        case Request::Kind::add:
            if (files == nullptr || r.folder != folder)
            {
                files = std::make_unique<SetListFiles> (r.folder);
                folder = r.folder;
            }
            files->add (r.entry);
            {
                const auto& e = r.entry;
                const auto dash = juce::String::fromUTF8 (" \xe2\x80\x93 ");
                eventlog::write ("setlist", "Row: " + format::localIsoTime (e.startMillis)
                                                + ", deck " + juce::String (e.deck) + ", "
                                                + (e.artist.isNotEmpty() ? e.artist + dash : "")
                                                + e.title);
            }
            return;
    }
}

void SetListWriter::run()
{
    try
    {
        std::unique_ptr<SetListFiles> files;
        juce::File folder;
        bool waiting = false; // rows wait for the disk

        for (;;)
        {
            std::deque<Request> taken;
            bool quitting = false;
            {
                std::unique_lock<std::mutex> guard (lock);
                const auto ready = [this] { return quit || ! queue.empty(); };
                if (waiting)
                    wake.wait_for (guard, std::chrono::milliseconds (retryMillis), ready);
                else
                    wake.wait (guard, ready);
                taken.swap (queue);
                quitting = quit;
            }

            for (const auto& r : taken)
                take (r, files, folder);

            // What the page shows goes out before the disk is asked.
            {
                auto shown = std::make_shared<const Entries> (files != nullptr ? files->rows()
                                                                                 : Entries {});
                const std::lock_guard<std::mutex> guard (lock);
                if (! taken.empty())
                    shownRows = std::move (shown);
            }

            const bool ok = files == nullptr || files->write();
            waiting = ! ok;
            juce::String failure, before;
            {
                const std::lock_guard<std::mutex> guard (lock);
                csvFile = files != nullptr ? files->csvFile() : juce::File();
                before = error;
                if (ok)
                    error.clear();
                else
                    error = "Cannot write the set list: " + files->lastError();
                failure = error;
            }
            // Told once per change, not at every try.
            if (failure != before)
            {
                if (failure.isNotEmpty())
                    eventlog::write ("setlist", failure);
                else if (before.isNotEmpty() && files != nullptr)
                    eventlog::write ("setlist", "The set list is written again: "
                                                    + files->csvFile().getFullPathName());
            }
            if (ok)
                troubles::clear ("setlist");
            else
                troubles::raise ("setlist", "Set list not written");
            if (quitting)
                return;
        }
    }
    catch (const std::exception& e)
    {
        eventlog::report ("setlist", juce::String ("Set list writer stopped: ") + e.what());
        const std::lock_guard<std::mutex> guard (lock);
        error = "Cannot write the set list: the writer stopped";
    }
    catch (...)
    {
        eventlog::report ("setlist", "Set list writer stopped");
        const std::lock_guard<std::mutex> guard (lock);
        error = "Cannot write the set list: the writer stopped";
    }
}

} // namespace setlist
