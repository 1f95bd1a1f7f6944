#pragma once

#include "main/Settings.h"

#include <juce_core/juce_core.h>

namespace feed
{
/** The group the feed is sent to when it is multicast. */
constexpr const char* multicastGroup = "239.0.0.1";

/** Where the feed socket listens, from the settings: what the receiver binds and joins, and
    what the header line names. One rule for both, so the line never names an address the
    socket is not on. [any thread: a plain value] */
struct ListenPlan
{
    /** The local address bound; empty binds every local address (named "0.0.0.0"). */
    juce::String bindAddress;
    int port = 0;

    /** Join multicastGroup on `groupInterface`: the IPv4 address of the interface to join on,
        or empty for the interface the system routes the group to. */
    bool joinGroup = false;
    juce::String groupInterface;

    /** Only a unicast port is taken exclusively: several programs on one machine may listen to
        one group, each receiving every datagram, but a unicast datagram reaches only one of the
        sockets that share a port, so sharing one would split the feed between them. */
    bool sharesPort() const { return joinGroup; }

    /** "127.0.0.1:3650", "0.0.0.0:3650" for every address. */
    juce::String endpointText() const;

    /** The interface the group is joined on, as the header names it: its address, or "the
        default interface". */
    juce::String interfaceText() const;
};

/** A socket bound to every address hears what is sent to the group; one bound to a unicast
    address never does. So with multicast on, the port is bound on every address and the group
    joined on the chosen address's interface (when that is an IPv4 address). */
ListenPlan listenPlanFor (const Settings& settings);

/** True when `after` changes a setting the receiver reads (where it listens, whether it joins
    the group, where its replies go): only then is it started again, which closes its socket and
    gives up the port for a moment. */
bool receiverSettingsChanged (const Settings& before, const Settings& after);

/** Why the plan cannot be listened on before anything is tried, or empty: port 0 would put the
    socket on a port the system picks, which no sender can know. */
juce::String listenPlanProblem (const ListenPlan& plan);

/** What the header says after a failed bind or join, from the system's error number: the
    common cases in a booth's words, the rest as the system says them. */
juce::String bindErrorText (int error);
juce::String joinErrorText (int error, const ListenPlan& plan);
} // namespace feed
