#!/usr/bin/python3
"""No JACK server outlives the test that started it, and dead servers never keep the next run
from starting one.

    jack_leftovers_test.py JACK_TEST_BINARY

Runs in a JACK world of its own (tests/support/private-jack-run.sh: a private /dev/shm and
System V IPC namespace), so that it may fill JACK's registry without touching any other run.
- A C++ JACK test (JACK_TEST_BINARY, one test of it) and a Python script holding a
  tests/support JackServer are killed with SIGKILL while their servers run: each server ends.
- Seven servers are killed with SIGKILL beside one that stays alive, so that every slot of the
  registry is taken: a test server (Python, then C++) still starts, and the live server's slot
  and the server itself are left alone.
- The metadata database's environment is torn (a region file of no size, as a process killed
  while creating it leaves it): a server started as before dies of SIGBUS, a test server
  starts."""
import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support", "python"))
import jack_registry  # noqa: E402
from jack_server import JackServer  # noqa: E402
from waiting import wait_until  # noqa: E402

PYTHON = "/usr/bin/python3"
binary = sys.argv[1]
folder = tempfile.mkdtemp(prefix="zv-jack-leftovers-")
started = []  # every process this script started itself, stopped at the end
orphans = []  # servers of the killed test processes, stopped at the end should they outlive them


def log(text):
    print(text, flush=True)


def jackd_children(pid):
    """Ids of the jackd processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if name == "jackd" and ppid == pid:
            found.append(int(entry))
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def raw_server(name):
    """jackd started as a careless test would: nothing ends it but this script."""
    process = subprocess.Popen(["jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256",
                                "-C", "0", "-P", "2"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(process)
    return process


def fill_registry_with_dead_servers(live_pid):
    """Seven servers killed with SIGKILL, beside the live one: every slot taken."""
    jack_registry.reclaim()  # the slots of the servers killed before are freed to make room
    servers = [raw_server("zvleft-dead-%d-%d" % (os.getpid(), i)) for i in range(7)]
    pids = {process.pid for process in servers} | {live_pid}
    wait_until(lambda: {pid for pid, up, _ in jack_registry.servers() if up} == pids, 60,
               "eight registered servers")
    for process in servers:
        process.send_signal(signal.SIGKILL)
        process.wait()
    slots = jack_registry.servers()
    assert len(slots) == 8 and sum(1 for _, up, _ in slots if up) == 1, slots
    assert any(pid == live_pid for pid, _, _ in slots)


def check_live_server_untouched(live, live_name):
    assert live.poll() is None, "the live server stopped"
    assert any(pid == live.pid and up for pid, up, _ in jack_registry.servers()), \
        "the live server's slot was freed: %r" % jack_registry.servers()
    lsp = subprocess.run(["jack_lsp"], env=dict(os.environ, JACK_DEFAULT_SERVER=live_name), capture_output=True,
                         text=True, timeout=30)
    assert "system:playback_1" in lsp.stdout, "the live server no longer answers: " + lsp.stderr[-300:]


try:
    # 1. A C++ JACK test killed while its server runs.
    test = subprocess.Popen([binary, "--gtest_filter=*TheOutputComesBackByItselfWhenTheServerReturns"],
                            stdout=open(os.path.join(folder, "cpp-test.log"), "w"), stderr=subprocess.STDOUT)
    started.append(test)
    servers = wait_until(lambda: jackd_children(test.pid), 60, "the C++ test's JACK server")
    orphans += servers
    test.send_signal(signal.SIGKILL)
    test.wait()
    wait_until(lambda: not any(alive(pid) for pid in servers), 20, "the killed C++ test's server to end")
    log("a C++ test killed with SIGKILL: its JACK server ended with it")

    # 2. A Python script holding a JackServer, killed the same way.
    holder = subprocess.Popen([PYTHON, "-c", "import sys, time; sys.path.insert(0, sys.argv[1]); "
                               "from jack_server import JackServer; s = JackServer(sys.argv[2]); s.start(); "
                               "print('up', flush=True); time.sleep(600)",
                               os.path.join(HERE, "..", "support", "python"), folder], stdout=subprocess.PIPE)
    started.append(holder)
    assert holder.stdout.readline().strip() == b"up", "the Python script's server did not start"
    servers = jackd_children(holder.pid)
    assert servers, "no jackd under the Python script"
    orphans += servers
    holder.send_signal(signal.SIGKILL)
    holder.wait()
    wait_until(lambda: not any(alive(pid) for pid in servers), 20, "the killed script's server to end")
    log("a Python script killed with SIGKILL: its JACK server ended with it")

    # 3. A full registry of dead servers beside a live one: a Python test server still starts.
    live_name = "zvleft-live-%d" % os.getpid()
    live = raw_server(live_name)
    fill_registry_with_dead_servers(live.pid)
    jack = JackServer(folder)
    jack.start()
    assert "system:playback_1" in jack.ports()
    jack.stop()
    check_live_server_untouched(live, live_name)
    log("seven dead servers and a live one: a Python test server started; the live one was left alone")

    # 4. The same for a C++ test.
    fill_registry_with_dead_servers(live.pid)
    run = subprocess.run([binary, "--gtest_filter=*TheOutputComesBackByItselfWhenTheServerReturns"],
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, "the C++ test failed beside dead servers:\n" + run.stdout[-3000:]
    check_live_server_untouched(live, live_name)
    log("seven dead servers and a live one: a C++ JACK test passed; the live one was left alone")

    # 5. A torn metadata environment (a process killed while creating it) and nobody using it:
    #    every server dies of SIGBUS until it is removed; a test server starts.
    #    (The environment is taken while the live server has it open, and put back torn once
    #    no process is left: the last one to close it removes it.)
    metadata = "/dev/shm/jack_db-%d" % os.getuid()
    regions = {os.path.basename(p): open(p, "rb").read() for p in sorted(glob.glob(metadata + "/__db.0*"))}
    assert len(regions) >= 2, "no metadata environment: %r" % sorted(regions)
    live.terminate()
    live.wait(20)
    wait_until(lambda: not jackd_children(os.getpid()), 20, "this script's servers to end")
    os.makedirs(metadata, exist_ok=True)
    for number, (name, data) in enumerate(sorted(regions.items())):
        with open(os.path.join(metadata, name), "wb") as f:
            f.write(data if number != 1 else b"")
        # Torn a while ago: a region of no size for a moment is one being created.
        os.utime(os.path.join(metadata, name), (time.time() - 60, time.time() - 60))
    torn = raw_server("zvleft-torn-%d" % os.getpid())
    code = torn.wait(60)
    assert code == -signal.SIGBUS, "a server beside the torn environment ended with %r, not SIGBUS" % code
    jack = JackServer(folder)
    jack.start()
    assert "system:playback_1" in jack.ports()
    jack.stop()
    log("a torn metadata environment (servers died of SIGBUS) was removed: a test server started")
finally:
    for process in started:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    for pid in orphans:
        if alive(pid):
            os.kill(pid, signal.SIGKILL)

assert not jackd_children(os.getpid()), "servers of this script still run"
print("passed", flush=True)
