#include "RepaintDelivery.h"

#include "log/EventLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

namespace
{
// Display pace: a 60 Hz display refreshes every 16.7 ms.
constexpr int deliveryIntervalMs = 16;
// A refresh that has not come for this long has stopped (60 Hz gives one every 17 ms; a display
// that is asleep or a monitor DXGI does not list gives none).
constexpr juce::uint32 refreshGoneAfterMs = 100;
} // namespace

struct RepaintDelivery::Impl : private juce::Timer, private juce::ComponentPeer::VBlankListener
{
    Impl() { startTimer (deliveryIntervalMs); }

    ~Impl() override
    {
        stopTimer();
        for (const auto& heard : listenedTo)
            if (isAlive (heard))
                heard.peer->removeVBlankListener (this);
    }

    bool standingIn = false;

private:
    /** A window listened to: the unique number tells a new window made at a freed address. */
    struct Heard
    {
        juce::ComponentPeer* peer = nullptr;
        juce::uint32 id = 0;
    };

    static bool isAlive (const Heard& heard)
    {
        return juce::ComponentPeer::isValidPeer (heard.peer) && heard.peer->getUniqueID() == heard.id;
    }

    void onVBlank() override { lastRefreshMs = juce::Time::getMillisecondCounter(); }

    void timerCallback() override
    {
        listenToNewWindows();

        const auto now = juce::Time::getMillisecondCounter();
        standingIn = now - lastRefreshMs >= refreshGoneAfterMs;
        if (! standingIn)
            return;

        if (! said)
        {
            said = true;
            eventlog::write ("views", "The display's refresh signal does not come: the windows "
                                      "repaint on a timer of their own");
        }

        // Painting may close a window (a component's paint can do anything): counted afresh.
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                peer->performAnyPendingRepaintsNow();
    }

    void listenToNewWindows()
    {
        listenedTo.erase (std::remove_if (listenedTo.begin(), listenedTo.end(),
                                          [] (const Heard& h) { return ! isAlive (h); }),
                          listenedTo.end());

        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            auto* peer = juce::ComponentPeer::getPeer (i);
            const Heard heard { peer, peer->getUniqueID() };
            const auto known = std::any_of (listenedTo.begin(), listenedTo.end(),
                                            [&heard] (const Heard& h)
                                            { return h.peer == heard.peer && h.id == heard.id; });
            if (! known)
            {
                peer->addVBlankListener (this);
                listenedTo.push_back (heard);
            }
        }
    }

    std::vector<Heard> listenedTo;
    // Counts as long gone at the start: until a first refresh comes, repaints are delivered.
    juce::uint32 lastRefreshMs = juce::Time::getMillisecondCounter() - refreshGoneAfterMs;
    bool said = false;
};

RepaintDelivery::RepaintDelivery() : impl (std::make_unique<Impl>()) {}
RepaintDelivery::~RepaintDelivery() = default;

bool RepaintDelivery::isStandingIn() const
{
    return impl->standingIn;
}
