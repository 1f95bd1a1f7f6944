"""UDP ports for the tests' own listeners and receivers."""
import socket


def free_udp_port():
    """A UDP port on 127.0.0.1 that was free a moment ago."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


if __name__ == "__main__":
    # For the scripts: prints one free port.
    print(free_udp_port())
