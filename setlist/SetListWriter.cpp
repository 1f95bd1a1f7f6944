#include "SetListWriter.h"

#include <iostream>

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

void SetListWriter::add (const Entry& entry)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (queue.size() >= maxQueued)
        {
            error = "Set list: the disk is not keeping up, an entry was dropped";
            return;
        }
        queue.push_back (entry);
    }
    wake.notify_all();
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

void SetListWriter::run()
{
    std::unique_ptr<SetListFiles> files;
    try
    {
        for (;;)
        {
            Entry entry;
            juce::File target;
            {
                std::unique_lock<std::mutex> guard (lock);
                wake.wait (guard, [this] { return quit || ! queue.empty(); });
                if (queue.empty())
                    return; // quitting with nothing left to write
                entry = std::move (queue.front());
                queue.pop_front();
                target = wantedFolder;
            }

            if (files == nullptr || target != folder)
            {
                files = std::make_unique<SetListFiles> (target);
                folder = target;
            }

            const bool ok = files->append (entry);
            const std::lock_guard<std::mutex> guard (lock);
            csvFile = files->csvFile();
            error = ok ? juce::String() : files->lastError();
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "Set list writer stopped: " << e.what() << "\n";
    }
    catch (...)
    {
        std::cerr << "Set list writer stopped\n";
    }
}

} // namespace setlist
