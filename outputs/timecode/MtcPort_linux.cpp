/*
 * Linux MtcPort: loads libjack at run time and opens a JACK client with one MIDI output port. In
 * each process cycle it writes the MTC messages that MtcSequencer yields for that cycle, each at
 * its sample offset. MtcPort::open returns the port only when the client, the port and activation
 * all succeed; otherwise the partly opened port is destroyed, and its destructor closes any
 * client. JACK's shutdown callback sets an atomic flag that isAlive reports, so MtcOutput's thread
 * can replace the port.
 */
#include "MtcPort.h"

#include "timecode/MtcSequencer.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>

namespace timecode
{
namespace
{
/** libjack, opened at run time as JUCE opens it for audio: the program runs without JACK. */
struct JackLibrary
{
    decltype (&jack_client_open) clientOpen = nullptr;
    decltype (&jack_client_close) clientClose = nullptr;
    decltype (&jack_port_register) portRegister = nullptr;
    decltype (&jack_port_name) portName = nullptr;
    decltype (&jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&jack_activate) activate = nullptr;
    decltype (&jack_deactivate) deactivate = nullptr;
    decltype (&jack_get_sample_rate) sampleRate = nullptr;
    decltype (&jack_port_get_buffer) portBuffer = nullptr;
    decltype (&jack_midi_clear_buffer) midiClear = nullptr;
    decltype (&jack_midi_event_write) midiWrite = nullptr;
    decltype (&jack_on_shutdown) onShutdown = nullptr;
    // True only when every symbol bound; otherwise open reports "libjack is not installed".
    bool loaded = false;

    static const JackLibrary& get()
    {
        // A function-local static: the library is loaded once, on first use, and its
        // initialisation is thread-safe.
        static const JackLibrary library;
        return library;
    }

private:
    JackLibrary()
    {
        // On failure `loaded` stays false and every pointer stays null.
        void* handle = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        // Kept open for the program's life, as JUCE keeps it.
        const auto bind = [handle] (auto& fn, const char* symbol)
        {
            // Casts to the exact pointer type of the field given, and tells whether the symbol was
            // found.
            fn = reinterpret_cast<std::remove_reference_t<decltype (fn)>> (dlsym (handle, symbol));
            return fn != nullptr;
        };
        // && stops at the first missing symbol, leaving the later pointers null.
        loaded = bind (clientOpen, "jack_client_open") && bind (clientClose, "jack_client_close")
                 && bind (portRegister, "jack_port_register") && bind (portName, "jack_port_name")
                 && bind (setProcessCallback, "jack_set_process_callback")
                 && bind (activate, "jack_activate") && bind (deactivate, "jack_deactivate")
                 && bind (sampleRate, "jack_get_sample_rate")
                 && bind (portBuffer, "jack_port_get_buffer")
                 && bind (midiClear, "jack_midi_clear_buffer")
                 && bind (midiWrite, "jack_midi_event_write")
                 && bind (onShutdown, "jack_on_shutdown");
    }
};

class JackMtcPort final : public MtcPort
{
public:
    JackMtcPort (const TimecodeSourceBox& s, Clock c) : box (s), clock (c) {}

    ~JackMtcPort() override
    {
        // Deactivating first stops the process callback, which uses `this`, before the client
        // closes.
        if (client != nullptr)
        {
            jack.deactivate (client);
            jack.clientClose (client);
        }
    }

    bool open (const juce::String& name, juce::String& error)
    {
        if (! jack.loaded)
        {
            error = "libjack is not installed";
            return false;
        }
        // "zorvane:timecode" gives client "zorvane" and port "timecode"; the text "tc" alone gives
        // client "zorvane" and port "tc"; ":tc" leaves the client empty and fails below.
        auto clientName = name.upToFirstOccurrenceOf (":", false, false).trim();
        auto portName = name.fromFirstOccurrenceOf (":", false, false).trim();
        if (! name.containsChar (':'))
        {
            portName = clientName;
            clientName = "zorvane";
        }
        if (clientName.isEmpty() || portName.isEmpty())
        {
            error = "not client:port";
            return false;
        }

        jack_status_t status {};
        // JackNoStartServer fails when no server runs instead of starting one; JackUseExactName
        // fails when the name is taken instead of renaming, so the port's name stays the one asked
        // for.
        client = jack.clientOpen (clientName.toRawUTF8(), (jack_options_t) (JackNoStartServer | JackUseExactName),
                                  &status);
        if (client == nullptr)
        {
            error = (status & JackServerFailed) != 0 ? "no JACK server is running"
                    : (status & JackNameNotUnique) != 0
                        ? "the JACK client name \"" + clientName + "\" is taken"
                        : "cannot open a JACK client";
            return false;
        }
        port = jack.portRegister (client, portName.toRawUTF8(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (port == nullptr)
        {
            error = "cannot make the JACK port \"" + portName + "\"";
            return false;
        }
        // Read once; send treats 0 as unusable.
        rate = jack.sampleRate (client);
        // Both callbacks are set before activation and receive `this`, so this object must outlive
        // the client, which the destructor ensures.
        jack.setProcessCallback (client, &JackMtcPort::process, this);
        jack.onShutdown (client, &JackMtcPort::serverShutdown, this);
        if (jack.activate (client) != 0)
        {
            error = "cannot start the JACK client";
            return false;
        }
        // Read after activation, as "client:port".
        full = juce::String::fromUTF8 (jack.portName (port));
        return true;
    }

    juce::String fullName() const override { return full; }
    bool isAlive() const override { return ! serverGone.load(); }

private:
    /** [a JACK thread] The server went away: the client is dead from here on. */
    static void serverShutdown (void* arg) noexcept
    {
        static_cast<JackMtcPort*> (arg)->serverGone.store (true);
    }

    static int process (jack_nframes_t frames, void* arg) noexcept
    {
        static_cast<JackMtcPort*> (arg)->send (frames);
        return 0;
    }

    /** [JACK's process thread] The messages due in this cycle, each at its sample. */
    void send (jack_nframes_t frames) noexcept
    {
        // The buffer is fetched and cleared every cycle before events are written.
        void* buffer = jack.portBuffer (port, frames);
        if (buffer == nullptr || rate == 0)
            return;
        jack.midiClear (buffer);

        const auto now = clock();
        const auto microsPerFrame = 1.0e6 / (double) rate;
        box.read (source);
        // The window spans this cycle, e.g. 256 frames at 48000 Hz cover about 5333 µs from now.
        const auto& window =
            sequencer.messagesIn (source, now, now + (int64_t) ((double) frames * microsPerFrame));
        for (int i = 0; i < window.count; ++i)
        {
            const auto& m = window.messages[(size_t) i];
            // For example, at 48000 Hz a message 2000 µs after now lands at sample 96; messages
            // outside the cycle are clamped to its first or last sample.
            const auto offset = std::clamp<int64_t> ((int64_t) ((double) (m.micros - now) / microsPerFrame),
                                                     0, (int64_t) frames - 1);
            jack.midiWrite (buffer, (jack_nframes_t) offset, m.bytes.data(), (size_t) m.size);
        }
    }

    const JackLibrary& jack = JackLibrary::get();
    const TimecodeSourceBox& box;
    const Clock clock;
    TimecodeSource source;
    MtcSequencer sequencer;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    jack_nframes_t rate = 0;
    juce::String full;
    std::atomic<bool> serverGone { false };
};
} // namespace

std::unique_ptr<MtcPort> MtcPort::open (const juce::String& name, const TimecodeSourceBox& source,
                                        Clock clock, juce::String& error)
{
    // On failure the unique_ptr destroys the port, closing any client already opened.
    auto port = std::make_unique<JackMtcPort> (source, clock);
    if (! port->open (name, error))
        return nullptr;
    return port;
}

} // namespace timecode
