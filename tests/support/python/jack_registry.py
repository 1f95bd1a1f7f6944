#!/usr/bin/python3
"""JACK's server registry, and the entries that dead servers left in it.

Every JACK server takes one of the eight server slots of the shared registry
(/dev/shm/jack-shm-registry) and frees it when it stops. A server that is killed (a test that
crashed or ran out of time took it along) keeps its slot, and JACK gives a slot back only to a
server of the same name. The tests name each server uniquely, so eight dead ones fill the
registry and every later server refuses to start ("Too many servers already active").

`reclaim()` frees exactly the slots whose server process is gone, under the registry's own
lock; the slot of a live server is never touched. (A dead server's shared memory segments are
freed by the next server that starts; its semaphore and socket files, a few bytes, stay: they
are found only by name, and a name is no proof that a file is not in use.)

libjack also keeps a metadata database in /dev/shm/jack_db-UID, opened by every server and
client. A process killed while it created the database's environment leaves a region file of
no size, and from then on every server and client that opens it dies of SIGBUS. `reclaim()`
removes such a torn environment (its region files; the database recreates them) when no
process has any file of that folder mapped.

    jack_registry.py reclaim    frees the slots of dead servers; prints one line per slot freed
    jack_registry.py list       prints the occupied slots: pid, state and name"""
import ctypes
import errno
import glob
import mmap
import os
import struct
import sys
import time

REGISTRY = "/dev/shm/jack-shm-registry"
SHM_DIR = "/dev/shm"
LOCK_KEY = 0x282929  # the registry's System V semaphore
MAGIC = 0x4A41434B
MAX_SERVERS = 8
NAME_SIZE = 256 + 1
# The header: magic, protocol, shm type, size, header length, entry length, then the slots,
# each a pid and a name (padded to 4 bytes).
HEADER = struct.Struct("=I H 2x i I I I")
SLOT_SIZE = 4 + NAME_SIZE + 3
HEADER_SIZE = HEADER.size + MAX_SERVERS * SLOT_SIZE
SEM_UNDO = 0x1000


class _SemBuf(ctypes.Structure):
    _fields_ = [("sem_num", ctypes.c_ushort), ("sem_op", ctypes.c_short), ("sem_flg", ctypes.c_short)]


class _RegistryLock:
    """JACK's own lock on the registry (SEM_UNDO: a process that dies holding it gives it back)."""

    def __init__(self):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.semid = self.libc.semget(LOCK_KEY, 0, 0)

    def _add(self, value):
        op = _SemBuf(0, value, SEM_UNDO)
        while self.libc.semop(self.semid, ctypes.byref(op), 1) != 0:
            if ctypes.get_errno() != errno.EINTR:
                raise OSError(ctypes.get_errno(), "semop on JACK's registry lock")

    def __enter__(self):
        if self.semid >= 0:
            self._add(-1)
        return self

    def __exit__(self, *_):
        if self.semid >= 0:
            self._add(1)


def _alive(pid):
    """Whether process `pid` runs. A zombie (killed, not yet reaped by its new parent) is dead,
    though it still takes signals: JACK's own test, kill(pid, 0), takes it for a live server."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except FileNotFoundError:
        return False
    except OSError:
        return True
    return stat[stat.rindex(")") + 2:].split()[0] not in ("Z", "X")


def _slots(view):
    for i in range(MAX_SERVERS):
        offset = HEADER.size + i * SLOT_SIZE
        pid = struct.unpack_from("=i", view, offset)[0]
        raw = bytes(view[offset + 4:offset + 4 + NAME_SIZE])
        yield offset, pid, raw.split(b"\0", 1)[0].decode(errors="replace")


def _open_registry():
    """The registry mapped for writing, or None when there is none or it is of another layout."""
    try:
        fd = os.open(REGISTRY, os.O_RDWR)
    except FileNotFoundError:
        return None
    try:
        if os.fstat(fd).st_size < HEADER_SIZE:
            return None
        view = mmap.mmap(fd, HEADER_SIZE)
    finally:
        os.close(fd)
    magic, _, _, _, header_length, _ = HEADER.unpack_from(view, 0)
    if magic != MAGIC or header_length != HEADER_SIZE:
        view.close()
        return None
    return view


def servers():
    """(pid, alive, name) of every occupied slot; names as JACK keeps them ("jack-UID:NAME:")."""
    view = _open_registry()
    if view is None:
        return []
    try:
        return [(pid, _alive(pid), name) for _, pid, name in _slots(view) if pid != 0]
    finally:
        view.close()


def _mapped_by_any_process(paths):
    """Whether a process maps one of the files `paths` (compared by device and inode, so a
    file of the same name in another mount namespace does not count)."""
    files = set()
    for path in paths:
        try:
            st = os.stat(path)
        except OSError:
            continue
        files.add(("%02x:%02x" % (os.major(st.st_dev), os.minor(st.st_dev)), str(st.st_ino)))
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/maps" % entry) as f:
                for line in f:
                    fields = line.split(None, 5)
                    if len(fields) >= 5 and (fields[3], fields[4]) in files:
                        return True
        except OSError:
            continue
    return False


def repair_metadata():
    """Removes a torn metadata environment that nobody uses; returns whether it did."""
    folder = os.path.join(SHM_DIR, "jack_db-%d" % os.getuid())
    regions = glob.glob(os.path.join(folder, "__db.[0-9]*"))
    # A region of no size for a moment is one being created: torn only when it stays so.
    try:
        torn = any(os.path.getsize(r) == 0 and time.time() - os.path.getmtime(r) > 10 for r in regions)
    except OSError:
        return False
    if not torn or _mapped_by_any_process(glob.glob(os.path.join(folder, "*"))):
        return False
    for region in regions:
        try:
            os.remove(region)
        except OSError:
            pass
    return True


def reclaim():
    """Frees the slots of servers whose process is gone, and repairs a torn metadata
    environment; returns what it freed or repaired."""
    freed = ["the torn metadata environment in %s/jack_db-%d" % (SHM_DIR, os.getuid())] if repair_metadata() else []
    view = _open_registry()
    if view is None:
        return freed
    try:
        with _RegistryLock():
            for offset, pid, name in list(_slots(view)):
                if pid == 0 or _alive(pid):
                    continue
                view[offset:offset + SLOT_SIZE] = bytes(SLOT_SIZE)
                freed.append("the registry slot of the dead JACK server %s" % name)
            view.flush()
    finally:
        view.close()
    return freed


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else "list"
    if command == "reclaim":
        for freed in reclaim():
            print("freed %s" % freed)
    elif command == "list":
        for pid, alive, name in servers():
            print("%d %s %s" % (pid, "alive" if alive else "dead", name))
    else:
        sys.exit("usage: jack_registry.py reclaim|list")
