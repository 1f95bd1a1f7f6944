#!/usr/bin/env python3
"""The Windows installer under Wine: a silent install, the installed program, a silent uninstall.

In a Wine prefix of this test's own (a fresh copy of a template made once, scripts/windows/wine.sh)
and on a virtual display of its own:
1. `setup.exe /S` puts the program, its click samples, the licence notices, SOURCES.txt and the
   source archive (of this source tree) in place, each the same bytes as the build's, an
   uninstaller, the Start menu entries (their targets read from the .lnk files) and the uninstall
   registry key; nothing else.
2. The program the Start menu entry names starts: its main window belongs to the installed .exe
   and it writes its day log; a close request (WM_CLOSE) ends it with exit code 0.
3. With the user's data in place (a settings file, the program's day log, a cache entry and a set
   list in the Documents folder), `Uninstall.exe /S _?=<install folder>` removes every
   file the installer put in place, the Start menu entries and the registry key, and leaves the
   user's data exactly as it was.

usage: windows_installer_test.py <wine.sh> <setup.exe> <installed program.exe> <notices folder>
                                 <Resources folder> <source archive> <work folder>
"""
import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support", "python"))
from own_display import start_own_display  # noqa: E402

SOURCE_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TITLE = "Zorvane Viewer Lite"
INSTALL_DIR = "C:\\Program Files\\Zorvane Viewer Lite"
PROGRAM_IN_INSTALL = INSTALL_DIR + "\\bin\\ZorvaneViewerLite.exe"
MENU_FOLDER = "ProgramData/Microsoft/Windows/Start Menu/Programs/Zorvane Viewer Lite"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZorvaneViewerLite"
# The temporary folders of drive C, left out when the drive is compared before the install and
# after the uninstall: the uninstaller runs from a copy of itself in the user's, which Windows
# removes later.
TEMPORARY = re.compile(r"^(windows/temp|users/[^/]+/Temp)/")

sys.stdout.reconfigure(line_buffering=True)
wine_sh, installer, program, notices, resources, source_archive, work = sys.argv[1:8]
template = os.path.join(work, "installer-template")
prefix = os.path.join(work, "installer")
user_home = os.path.join(work, "installer.user")
drive_c = os.path.join(prefix, "drive_c")
install_root = os.path.join(drive_c, "Program Files", "Zorvane Viewer Lite")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wine(*args, check=True, timeout=120, **kwargs):
    result = subprocess.run([wine_sh, *args], capture_output=True, text=True, timeout=timeout, **kwargs)
    if check and result.returncode != 0:
        fail("%s ended with %d:\n%s%s" % (" ".join(args), result.returncode, result.stdout, result.stderr))
    return result


def unix_path(windows_path):
    assert windows_path[:3].upper() == "C:\\", windows_path
    return os.path.join(drive_c, *windows_path[3:].split("\\"))


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree(root, skip=None):
    """{relative path: SHA-256} of every file under root (folders end in "/", with no digest)."""
    found = {}
    for folder, dirs, files in os.walk(root):
        relative_folder = os.path.relpath(folder, root)
        for name in dirs:
            relative = os.path.normpath(os.path.join(relative_folder, name)) + "/"
            if skip is None or not skip.match(relative):
                found[relative] = None
        for name in files:
            relative = os.path.normpath(os.path.join(relative_folder, name))
            if skip is None or not skip.match(relative):
                path = os.path.join(folder, name)
                found[relative] = digest(path) if not os.path.islink(path) else os.readlink(path)
    return found


def shortcut_target(path):
    """The local path a shell link (.lnk, [MS-SHLLINK]) points to: its LinkInfo's LocalBasePath."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        fail("%s is not a shell link" % path)
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if not flags & 0x2:  # HasLinkInfo
        fail("%s names no local path" % path)
    info = offset
    local_base_path = struct.unpack_from("<I", data, info + 16)[0]
    end = data.index(b"\0", info + local_base_path)
    return data[info + local_base_path:end].decode("latin-1")  # the system's code page; ASCII here


def wait_for(what, condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.25)
    fail("waited %d s for %s" % (timeout, what))


def xdotool(*args):
    """xdotool's answer, or None when it gives none within 5 s: a search can stall on a window
    that Wine makes or destroys while it looks (seen about once in ten runs)."""
    try:
        return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=5).stdout.split()
    except subprocess.TimeoutExpired:
        global xdotool_stalls
        xdotool_stalls += 1
        return None


xdotool_stalls = 0


def visible_window():
    found = xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE)
    return found[0] if found else None


class TooLong(Exception):
    pass


def too_long(signum, frame):
    raise TooLong()


def main():
    scratch = tempfile.mkdtemp(prefix="zv-installer-test.")
    xvfb = None
    started = time.monotonic()
    try:
        # The template prefix is made once; each run starts from a fresh copy of it.
        if not os.path.exists(os.path.join(template, ".zv-ready")):
            wine("start", template, "tests", timeout=600)
            wine("stop", template)
        if os.path.isdir(prefix):
            wine("stop", prefix)
        wine("clone", template, prefix)
        # From here on the whole check ends by itself, cleaning up, well before CTest's limit
        # would stop it (which would leave the prefix's wineserver behind).
        signal.signal(signal.SIGALRM, too_long)
        signal.alarm(240)
        shutil.rmtree(user_home, ignore_errors=True)
        for folder in ("AppData/Roaming", "Documents"):
            os.makedirs(os.path.join(user_home, folder))
        # The user's folders of this prefix follow %ZV_TEST_HOME% (wine.sh start ... tests).
        os.environ["ZV_TEST_HOME"] = "Z:" + user_home.replace("/", "\\")
        app_data = os.path.join(user_home, "AppData", "Roaming", "Application Support", "ZorvaneViewer")
        set_lists = os.path.join(user_home, "Documents", "ZorvaneViewer Set Lists")

        xvfb, os.environ["DISPLAY"] = start_own_display(scratch, "1280x1024x24")
        wine("start", prefix)
        drive_before = tree(drive_c, TEMPORARY)

        # 1. The silent install.
        wine("run", prefix, installer, "/S")
        expected = {
            "bin/ZorvaneViewerLite.exe": digest(program),
            "Uninstall.exe": None,
            "source/" + os.path.basename(source_archive): digest(source_archive),
        }
        for name in os.listdir(os.path.join(resources, "audio")):
            if name.endswith(".wav"):
                expected["Resources/audio/" + name] = digest(os.path.join(resources, "audio", name))
        for name in os.listdir(notices):
            expected["notices/" + name] = digest(os.path.join(notices, name))
        for required in ("Resources/audio/beat.wav", "Resources/audio/downbeat.wav",
                         "notices/ZorvaneViewerLite-LICENSE.txt", "notices/SOURCES.txt"):
            if required not in expected:
                fail("the build has no %s to install" % required)
        installed = {path: sha for path, sha in tree(install_root).items() if not path.endswith("/")}
        if sorted(installed) != sorted(expected):
            fail("installed files differ from what the build made:\n  missing: %s\n  extra: %s"
                 % (sorted(set(expected) - set(installed)), sorted(set(installed) - set(expected))))
        for path, sha in expected.items():
            if sha is not None and installed[path] != sha:
                fail("installed %s is not the build's" % path)
        with open(os.path.join(install_root, "notices", "SOURCES.txt"), encoding="utf-8") as f:
            if "source\\" + os.path.basename(source_archive) not in f.read():
                fail("SOURCES.txt does not say where the program's source is")
        # The source archive holds the tree this build was made from (what builds the program and
        # the installer among it) and no build folder.
        with zipfile.ZipFile(source_archive) as archive:
            names = archive.namelist()
            for relative in ("CMakeLists.txt", "app/Main.cpp", "cmake/SourceArchive.cmake",
                             "packaging/windows/installer.nsi"):
                with open(os.path.join(SOURCE_ROOT, relative), "rb") as f:
                    if relative not in names or archive.read(relative) != f.read():
                        fail("the source archive lacks the tree's %s as it is" % relative)
            built = [n for n in names
                     if "/" in n and (n.split("/")[0] == ".git" or n.split("/")[0].startswith("build"))]
            if built:
                fail("the source archive holds build or git files: %s" % built[:5])

        menu = os.path.join(drive_c, MENU_FOLDER)
        links = {name: shortcut_target(os.path.join(menu, name)) for name in sorted(os.listdir(menu))}
        wanted_links = {"Zorvane Viewer Lite.lnk": PROGRAM_IN_INSTALL,
                        "Licence notices.lnk": INSTALL_DIR + "\\notices"}
        if links != wanted_links:
            fail("Start menu entries %s, expected %s" % (links, wanted_links))
        key = wine("run", prefix, "reg", "query", UNINSTALL_KEY).stdout
        for value in ("UninstallString", "InstallLocation"):
            if value not in key or INSTALL_DIR not in key:
                fail("the uninstall key lacks %s:\n%s" % (value, key))
        print("installed: %d files, Start menu entries and uninstall key (%.1f s)"
              % (len(installed), time.monotonic() - started))

        # 2. The program the Start menu entry names starts from the installed place and ends on a
        # close request. The user's settings are there already (the program writes the file only
        # when a setting changes).
        os.makedirs(app_data)
        with open(os.path.join(app_data, "settings_lite.json"), "w", encoding="utf-8") as f:
            f.write('{"overlayPort": 8766, "setListEnabled": true}\n')
        launched = subprocess.Popen([wine_sh, "run", prefix, links["Zorvane Viewer Lite.lnk"]],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = wait_for("the installed program's window", visible_window, 120)
        pid = wait_for("the window's process", lambda: (xdotool("getwindowpid", window) or [None])[0], 30)
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            command_line = f.read().split(b"\0")[0].decode("utf-8", "replace")
        if command_line.lower() != PROGRAM_IN_INSTALL.lower():
            fail("the window belongs to %r, not the installed program" % command_line)
        print("the installed program's window is shown (%.1f s; xdotool stalled %d times)"
              % (time.monotonic() - started, xdotool_stalls))
        logs = os.path.join(app_data, "logs")

        def log_text():
            if not os.path.isdir(logs):
                return ""
            return "".join(open(os.path.join(logs, n), encoding="utf-8").read() for n in sorted(os.listdir(logs)))

        wait_for("the day log's start line", lambda: " app: Started " in log_text(), 30)
        closing = wine("run", prefix, "taskkill", "/IM", "ZorvaneViewerLite.exe").stdout.strip()
        try:
            status = launched.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("the installed program did not end within 30 s of a close request (its window "
                 "still shown: %s; README, \"Windows\": under Wine 8 it sometimes ignores WM_CLOSE); "
                 "taskkill said %r; its day log:\n%s" % (visible_window() == window, closing, log_text()))
        if status != 0:
            fail("the installed program ended with exit code %d after a close request" % status)
        if " app: Quit" not in log_text():
            fail("the day log has no quit line:\n" + log_text())
        print("the installed program ran (window %s, %s) and ended with 0 after WM_CLOSE (%.1f s)"
              % (window, command_line, time.monotonic() - started))

        # 3. The user's data, then the silent uninstall.
        os.makedirs(os.path.join(app_data, "cache"), exist_ok=True)
        with open(os.path.join(app_data, "cache", "installer-test-track"), "wb") as f:
            f.write(os.urandom(4096))
        os.makedirs(set_lists, exist_ok=True)
        with open(os.path.join(set_lists, "2026-12-14 Set.csv"), "w", encoding="utf-8") as f:
            f.write("Time,Deck,Artist,Title\n")
        user_data = tree(user_home)

        wine("run", prefix, unix_path(INSTALL_DIR + "\\Uninstall.exe"), "/S", "_?=" + INSTALL_DIR)
        left = tree(install_root) if os.path.exists(install_root) else {}
        if left:
            fail("the uninstaller left %s" % sorted(left))
        if os.path.exists(install_root) or os.path.exists(menu):
            fail("the uninstaller left the install folder or the Start menu folder")
        if wine("run", prefix, "reg", "query", UNINSTALL_KEY, check=False).returncode == 0:
            fail("the uninstaller left the uninstall key")
        drive_after = tree(drive_c, TEMPORARY)
        if drive_after != drive_before:
            changed = sorted(set(drive_before.items()) ^ set(drive_after.items()))
            fail("drive C differs from before the install: %s" % changed)
        after = tree(user_home)
        if after != user_data:
            fail("the uninstaller changed the user's data:\n  gone: %s\n  changed or new: %s"
                 % (sorted(set(user_data) - set(after)),
                    sorted(p for p in after if user_data.get(p, "") != after[p])))
        print("uninstalled: the program's files, Start menu entries and key removed; the user's %d "
              "files kept (%.1f s in all)" % (len([p for p in after if not p.endswith("/")]),
                                               time.monotonic() - started))
    except TooLong:
        fail("the check took more than 240 s; the step it was in is the one after the last line above")
    finally:
        signal.alarm(0)
        wine("stop", prefix, check=False)
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(scratch, ignore_errors=True)


main()
