#include "ListenPlan.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <system_error>

namespace feed
{
namespace
{
bool isIPv4Address (const juce::String& text)
{
    in_addr parsed {};
    return text.isNotEmpty() && ::inet_pton (AF_INET, text.toRawUTF8(), &parsed) == 1;
}

juce::String systemText (int error)
{
    if (error == 0)
        return "the address or port is not usable";
    const auto text = std::generic_category().message (error);
    return juce::String (juce::CharPointer_UTF8 (text.c_str()));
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
    if (error == EADDRINUSE)
        return "in use by another program";
    return systemText (error);
}

juce::String joinErrorText (int error, const ListenPlan& plan)
{
    // The kernel's answer while the interface has no address yet, or no route leads to the
    // group: the network is not up (yet).
    if (error == ENODEV)
        return plan.groupInterface.isEmpty() ? "no network interface is up"
                                             : "no interface with this address is up";
    return systemText (error);
}
} // namespace feed
