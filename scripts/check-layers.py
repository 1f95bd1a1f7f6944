#!/usr/bin/env python3
"""Checks the includes of every program source against cmake/layers.txt.

A file may include files of its own layer and of the layers below it that its layer names (and
what those may include), and only the JUCE module headers of those layers. Every source under a
program folder must belong to a layer. Only a file named for a platform (Name_linux.cpp,
_x11, _posix, _windows, _mac) may include a platform's headers (POSIX, Win32, X11, and the
system libraries behind them). No source declares a `thread_local` of a class type (anything but
a number, bool, character or pointer): MinGW-w64 frees a thread's `thread_local` storage before
that thread's destructors run, so such an object corrupts the heap whenever a thread ends there;
per-thread state is owned by whoever runs the thread. Exits 1 and lists each offending line
otherwise.

  check-layers.py [ROOT]                 check the tree at ROOT (default: this repository)
  check-layers.py [ROOT] --sources G...  print the sources of the named groups, one a line
"""
import fnmatch
import os
import re
import sys

EXTENSIONS = (".cpp", ".h", ".mm")
INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s*([<"])([^>"]+)[>"]')

# A file named Name_<platform>.<ext> holds one platform's code, and CMake builds it only there.
PLATFORM_FILE = re.compile(r"_(linux|x11|posix|windows|mac)\.(cpp|h|mm)$")

# Headers of a platform, or of a library only one platform has, that only such files include.
# POSIX and Linux; Win32; X11 and GLX; the system libraries the Linux build uses directly
# (GStreamer, GLib, fontconfig, FreeType, JACK, ALSA); Apple's frameworks.
PLATFORM_HEADER = re.compile(
    r"^(?:"
    r"unistd|fcntl|netdb|pthread|dlfcn|poll|ifaddrs|syslog|termios|dirent|pwd|grp"
    r"|spawn|sched|semaphore|libgen|glob|fnmatch|link|elf|malloc|execinfo|ucontext"
    r"|sys/.*|arpa/.*|netinet/.*|net/.*|linux/.*|asm/.*"
    r"|windows|winsock2?|ws2[a-z0-9]*|mswsock|iphlpapi|mstcpip|win[a-z0-9]*|shlobj|shellapi"
    r"|shlwapi|objbase|combaseapi|processthreadsapi|synchapi|io|direct|process|tchar|mmsystem"
    r"|mmdeviceapi|audioclient|dsound|dwrite[_0-9]*|d2d1[_0-9]*|d3d[0-9a-z_]*|dxgi[0-9_]*"
    r"|versionhelpers|tlhelp32|psapi|dbghelp|wincrypt|commctrl|comdef"
    r"|X11/.*|GL/glx.*|xcb/.*|glib|glib-object|gio/.*|glib/.*|gst/.*|fontconfig/.*|ft2build"
    r"|freetype/.*|jack/.*|alsa/.*"
    r"|CoreFoundation/.*|Foundation/.*|AppKit/.*|Cocoa/.*|Metal/.*|IOKit/.*|os/.*|mach/.*"
    r"|dispatch/.*|objc/.*"
    r")\.h$",
    re.IGNORECASE)

# A `thread_local` declaration, and the trivially destroyed types such a variable may have: the
# fundamental types (with their standard and JUCE names) and pointers.
THREAD_LOCAL = re.compile(r"\bthread_local\b(?P<rest>[^;=({]*)")
_FUNDAMENTAL = (r"(?:static|const|constexpr|inline|volatile|unsigned|signed|short|long|int|char"
                r"|bool|float|double|wchar_t|char8_t|char16_t|char32_t"
                r"|(?:std::)?(?:u?int(?:8|16|32|64)_t|size_t|ptrdiff_t)"
                r"|juce::(?:u?int(?:8|16|32|64)|pointer_sized_u?int))")
TRIVIAL_TYPE = re.compile(r"^(?:%s\s+)+\w+$|^[^*]+\*\s*(?:const\s+)?\w+$" % _FUNDAMENTAL)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)

# Which platform names this machine's build uses (for --sources): as cmake/Layers.cmake picks.
THIS_PLATFORM = ({"windows"} if sys.platform.startswith(("win", "cygwin", "msys"))
                 else {"mac", "posix"} if sys.platform == "darwin"
                 else {"linux", "x11", "posix"})


def platform_of(path):
    match = PLATFORM_FILE.search(path)
    return match.group(1) if match else None


def read_table(root):
    layers, patterns = {}, []
    with open(os.path.join(root, "cmake", "layers.txt"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "layer":
                allowed = words[4:]
                layers[words[1]] = {
                    "order": len(layers),
                    "layers": [w for w in allowed if not w.startswith("juce_")],
                    "modules": [w for w in allowed if w.startswith("juce_")],
                }
            else:
                layer, group, pattern = words[:3]
                if layer not in layers:
                    sys.exit("cmake/layers.txt:%d: unknown layer %s" % (number, layer))
                patterns.append((layer, group, pattern))
    return layers, patterns


def reach(layers, name):
    """The layers and JUCE modules that files of layer `name` may include."""
    seen_layers, modules, todo = set(), set(), [name]
    while todo:
        current = todo.pop()
        if current in seen_layers:
            continue
        seen_layers.add(current)
        modules.update(layers[current]["modules"])
        todo.extend(layers[current]["layers"])
    return seen_layers, modules


def classify(path, patterns):
    """(layer, group) of a repository-relative path, or None."""
    for layer, group, pattern in patterns:
        if os.path.dirname(path) == os.path.dirname(pattern) and fnmatch.fnmatchcase(path, pattern):
            return layer, group
    return None


def program_folders(patterns):
    return sorted({os.path.dirname(p) for _, _, p in patterns})


def sources(root, patterns):
    for folder in program_folders(patterns):
        full = os.path.join(root, folder)
        if not os.path.isdir(full):
            continue
        for name in sorted(os.listdir(full)):
            path = os.path.join(folder, name)
            if name.endswith(EXTENSIONS) and os.path.isfile(os.path.join(root, path)):
                yield path


def without_comments(text):
    """The text with its comments blanked out, lines kept where they were."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def thread_local_objects(root, path):
    """Problems for each `thread_local` in `path` whose type is not trivially destroyed."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        lines = without_comments(f.read()).split("\n")
    problems = []
    for number, line in enumerate(lines, 1):
        for match in THREAD_LOCAL.finditer(line):
            declared = " ".join(match.group("rest").split())
            if not TRIVIAL_TYPE.match(declared):
                problems.append("%s:%d: thread_local %s: a thread_local object of a class type is "
                                "destroyed after MinGW freed its storage (heap corruption at "
                                "every thread's end on Windows); let the thread's owner keep it"
                                % (path, number, declared))
    return problems


def check(root):
    layers, patterns = read_table(root)
    problems = []
    owner = {}
    for path in sources(root, patterns):
        found = classify(path, patterns)
        if found is None:
            problems.append("%s: belongs to no layer in cmake/layers.txt" % path)
            continue
        owner[path] = found[0]

    for path in sorted(owner):
        problems.extend(thread_local_objects(root, path))

    for path, layer in sorted(owner.items()):
        allowed_layers, allowed_modules = reach(layers, layer)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, name = match.groups()
                where = "%s:%d (%s)" % (path, number, layer)
                if kind == "<" and PLATFORM_HEADER.match(name) and platform_of(path) is None:
                    problems.append("%s includes <%s>: platform code belongs in a file named for "
                                    "its platform (Name_linux.cpp, Name_windows.cpp ...)"
                                    % (where, name))
                    continue
                if kind == "<":
                    module = name.split("/")[0]
                    if module.startswith("juce_") and module not in allowed_modules:
                        problems.append("%s includes <%s>: %s may not use %s"
                                        % (where, name, layer, module))
                    continue
                # Quoted includes: beside the file first, then from the repository root.
                beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
                target = beside if beside in owner else os.path.normpath(name)
                if target not in owner:
                    if not os.path.exists(os.path.join(root, os.path.dirname(path), name)):
                        problems.append("%s includes \"%s\", which is no program source"
                                        % (where, name))
                    continue
                if owner[target] not in allowed_layers:
                    problems.append("%s includes \"%s\" of layer %s" % (where, name, owner[target]))

    for problem in problems:
        print(problem)
    if problems:
        print("layer check: %d problem(s); the layers are in cmake/layers.txt" % len(problems))
        return 1
    print("layer check: %d files in %d layers, no include reaches upwards"
          % (len(owner), len(layers)))
    return 0


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if argv and not argv[0].startswith("--"):
        root, argv = argv[0], argv[1:]
    if argv and argv[0] == "--sources":
        _, patterns = read_table(root)
        wanted = set(argv[1:])
        for path in sources(root, patterns):
            found = classify(path, patterns)
            platform = platform_of(path)
            if platform is not None and platform not in THIS_PLATFORM:
                continue
            if found and found[1] in wanted and path.endswith(".cpp"):
                print(path)
        return 0
    return check(root)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
