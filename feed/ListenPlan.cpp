#include "ListenPlan.h"

#include "feed/UdpPlatform.h"

namespace feed
{
namespace
{
juce::String systemText (int error)
{
    if (error == 0)
        return "the address or port is not usable";
    return socketErrorText (error);
}
} // namespace

juce::String ListenPlan::endpointText() const
{
    return (bindAddress.isEmpty() ? juce::String ("0.0.0.0") : bindAddress) + ":"
           + juce::String (port);
}

juce::String ListenPlan::interfaceText() const
{
    return groupInterface.isEmpty() ? juce::String ("the default interface") : groupInterface;
}

ListenPlan listenPlanFor (const Settings& settings)
{
    ListenPlan plan;
    plan.port = (int) settings.port;
    plan.joinGroup = settings.listenMulticast;
    if (plan.joinGroup)
        plan.groupInterface =
            isIPv4Address (settings.ipAddress) ? settings.ipAddress : juce::String();
    else
        plan.bindAddress = settings.ipAddress;
    return plan;
}

bool receiverSettingsChanged (const Settings& before, const Settings& after)
{
    return before.ipAddress != after.ipAddress || before.port != after.port
           || before.listenMulticast != after.listenMulticast;
}

juce::String listenPlanProblem (const ListenPlan& plan)
{
    if (plan.port == 0)
        return "choose a port from 1 to 65535";
    return {};
}

juce::String bindErrorText (int error)
{
    if (socketErrorKind (error) == SocketErrorKind::addressInUse)
        return "in use by another program";
    return systemText (error);
}

juce::String joinErrorText (int error, const ListenPlan& plan)
{
    // The interface has no address yet, or no route leads to the group: the network is not up
    // (yet).
    if (socketErrorKind (error) == SocketErrorKind::noInterface)
        return plan.groupInterface.isEmpty() ? "no network interface is up"
                                             : "no interface with this address is up";
    return systemText (error);
}
} // namespace feed
