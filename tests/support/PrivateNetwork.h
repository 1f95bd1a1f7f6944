#pragma once

namespace zvtest
{
/** True when the only network interfaces are the loopback (and interfaces named "zv…" that a
    test made there): the test runs in a network namespace of its own, where making interfaces,
    giving them addresses and broadcasting touches nobody's real network. Tests that do any of
    these check this first and refuse to run anywhere else. False when the interfaces cannot be
    listed. (PrivateNetwork_<platform>.cpp) */
bool inPrivateNetworkNamespace();
} // namespace zvtest
