#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a folder of src/ reaches up or sideways, or when the operating system is asked outside
the platform folders.

Each folder includes only itself and the folders below it; a platform folder (system/posix,
desktop/linux, ...) is included only from inside itself, so a second platform adds a folder and a
CMake branch and changes nothing above; and no header of a system's own interface (POSIX, Win32, X11,
Wayland, D-Bus) appears outside those folders.
    check-layers.py <the project's root>
"""
import pathlib
import re
import sys

# What each folder may include besides itself.
BELOW = {
    "system": set(),
    "engine": {"system"},
    "cli": {"engine", "system"},
    "browser": {"engine", "system"},
    "desktop": {"system"},
    "toolkit": {"system"},
    "app": {"engine", "desktop", "toolkit", "system"},
}
# The program's own two files sit above everything.
TOP = {"main.cpp", "browser_host.cpp"}
# The folders holding one platform's side of a layer's headers.
PLATFORM_PARENTS = {"system", "desktop"}
SYSTEM_HEADER = re.compile(
    r"#\s*include\s*<(unistd\.h|fcntl\.h|sys/[\w./]+|pwd\.h|grp\.h|termios\.h|poll\.h|dlfcn\.h|"
    r"dirent\.h|signal\.h|csignal|windows\.h|winsock2?\.h|shlobj\.h|io\.h|xcb/[\w./]+|X11/[\w./]+|"
    r"wayland-[\w.-]+|QDBus\w*|QtDBus/\w+|libsecret/[\w./]+|QtGui/qguiapplication_platform\.h)>"
)
# The C library's calls that POSIX adds and other systems lack or spell otherwise.
SYSTEM_CALL = re.compile(r"(?<![\w.])(?:::)?(gmtime_r|localtime_r|timegm|strptime|setenv|unsetenv|getpid|geteuid|getuid|"
                         r"isatty|readlink|realpath|mkstemp|usleep|dlopen|dlsym|fcntl|chmod|lstat|unlink|"
                         r"renameat2|pipe2|sigaction|execv|_exit)\s*\(")
INCLUDE = re.compile(r'#\s*include\s*"([\w.-]+)/([^"]+)"')


def platform_folder(relative):
    """The platform folder a source lies in ("system/posix"), or None."""
    parts = relative.parts
    if len(parts) >= 3 and parts[0] in PLATFORM_PARENTS:
        return f"{parts[0]}/{parts[1]}"
    return None


def main():
    src = pathlib.Path(sys.argv[1]) / "src"
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".h"}:
            continue
        relative = path.relative_to(src)
        layer = relative.parts[0] if len(relative.parts) > 1 else None
        if layer is None and relative.name not in TOP:
            problems.append(f"{relative}: a source outside the folders")
            continue
        own_platform = platform_folder(relative)
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            where = f"src/{relative}:{number}"
            if SYSTEM_HEADER.search(line) and own_platform is None:
                problems.append(f"{where}: asks the system outside a platform folder: {line.strip()}")
            if own_platform is None and not line.lstrip().startswith("//") and SYSTEM_CALL.search(line):
                problems.append(f"{where}: a call of the system's outside a platform folder: {line.strip()}")
            match = INCLUDE.search(line)
            if not match:
                continue
            target = match.group(1)
            if target not in BELOW:
                continue
            included = pathlib.PurePosixPath(match.group(1), match.group(2))
            target_platform = platform_folder(included)
            if target_platform is not None and target_platform != own_platform:
                problems.append(f"{where}: includes {included}, which is {target_platform}'s own")
            if layer is not None and target != layer and target not in BELOW[layer]:
                problems.append(f"{where}: {layer}/ reaches {target}/, which is not below it")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
