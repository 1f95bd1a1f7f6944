"""A JACK server with the dummy backend for the tests that need a real audio device."""
import ctypes
import os
import random
import signal
import subprocess

import jack_registry
from waiting import wait_until

PR_SET_PDEATHSIG = 1


def _end_with_parent():
    """Run in the child before exec: the kernel kills it when the test script ends, however it
    ends (a crash, a kill by ctest's timeout), so no server outlives its test. SIGKILL: a server
    whose client died abruptly does not always end on SIGTERM; the registry slot it keeps is
    freed by the next start."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class JackServer:
    """jackd with the dummy backend under a name of its own (JACK_DEFAULT_SERVER for children)."""

    def __init__(self, folder):
        self.name = "zv-show-%d-%04x" % (os.getpid(), random.getrandbits(16))
        self.folder = folder
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name)
        self.process = None

    def start(self):
        self.log = open(os.path.join(self.folder, "jackd.log"), "a")
        # Slots that killed servers kept in JACK's registry would refuse this one once there are
        # eight of them: freed first (those of live servers are left alone).
        for freed in jack_registry.reclaim():
            self.log.write("freed %s\n" % freed)
        self.log.flush()
        parent = os.getpid()

        def in_child():
            _end_with_parent()
            if os.getppid() != parent:  # the script ended before the request took hold
                os._exit(127)
        self.process = subprocess.Popen(["jackd", "-n", self.name, "--no-realtime", "-d", "dummy", "-r", "48000",
                                         "-p", "256"], env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                                        preexec_fn=in_child)

        def up():
            if self.process.poll() is not None:
                raise AssertionError("jackd stopped (exit code %d)" % self.process.returncode)
            lsp = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True, timeout=20)
            return "system:playback_1" in lsp.stdout
        wait_until(up, 30, "the JACK server", interval=0.3)

    def ports(self):
        return subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True, timeout=20).stdout.split("\n")

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
