// The header line of a real MainComponent with "listen multicast" on, in a network namespace of
// its own (the CTest entry makes it): a veth interface whose address comes late stands for the
// booth's network coming up after the program. Replies are broadcasts that find no route here.

#include "PrivateNetwork.h"
#include "TestEnvironment.h"
#include "tests/support/FreeUdpPort.h"

#include "main/MainComponent.h"
#include "main/SettingsFile.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TEST (MulticastHeader, SaysWhyTheGroupIsNotJoinedThenNamesWhatIsBoundAndTheGroup)
{
    zvtest::clearTemporaryHome();
    ASSERT_TRUE (zvtest::inPrivateNetworkNamespace())
        << "this test makes interfaces and addresses: run it only in a network namespace of its own";
    std::system ("ip link del zvbooth 2>/dev/null");
    ASSERT_EQ (std::system ("ip link add zvbooth type veth peer name zvswitch"), 0)
        << "veth interfaces cannot be made here";

    Settings s;
    s.ipAddress = "10.77.0.1";
    s.listenMulticast = true;
    s.port = (juce::uint16) zvtest::freeUdpPort();
    s.syphonSpoutEnabled = false;
    ASSERT_TRUE (saveSettings (s, nullptr));
    auto main = std::make_unique<MainComponent>();

    auto& label = main->feedStatusLabel;
    auto isTrouble = [&]
    { return label.findColour (juce::Label::textColourId).getARGB() == 0xffe65a5a; };
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    EXPECT_TRUE (zvtest::pumpUntil (
        [&]
        {
            return label.getText()
                   == "Cannot join 239.0.0.1 on 10.77.0.1: no interface with this address is up";
        },
        15000))
        << label.getText();
    EXPECT_TRUE (isTrouble());

    ASSERT_EQ (std::system ("ip addr add 10.77.0.1/24 dev zvbooth && ip link set zvswitch up"
                            " && ip link set zvbooth up"),
               0);
    // Once joined, what is sent to the group through that interface arrives (any datagram
    // counts): the calm line names every address, the port and the group with its interface.
    const int sender = ::socket (AF_INET, SOCK_DGRAM, 0);
    in_addr through {};
    ::inet_pton (AF_INET, "10.77.0.1", &through);
    ::setsockopt (sender, IPPROTO_IP, IP_MULTICAST_IF, &through, sizeof (through));
    sockaddr_in group {};
    group.sin_family = AF_INET;
    group.sin_port = htons (s.port);
    ::inet_pton (AF_INET, "239.0.0.1", &group.sin_addr);
    const unsigned char junk = 42;

    const auto calm = "Listening on 0.0.0.0:" + juce::String ((int) s.port) + dot
                      + "group 239.0.0.1 on 10.77.0.1" + dot + "0 decks" + dot;
    EXPECT_TRUE (zvtest::pumpUntil (
        [&]
        {
            ::sendto (sender, &junk, 1, 0, (const sockaddr*) &group, sizeof (group));
            return label.getText().startsWith (calm);
        },
        15000))
        << label.getText();
    EXPECT_FALSE (isTrouble());
    ::close (sender);

    main.reset();
    std::system ("ip link del zvbooth");
}
