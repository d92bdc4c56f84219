#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# What can be checked of the Flatpak manifest without building it (no runtime can be fetched here): its
# structure, its permissions against the ones it may and must ask for, and every module's source pinned.
#   check-flatpak.py <manifest>
import re
import sys

import yaml

manifest = yaml.safe_load(open(sys.argv[1], encoding="utf-8"))
problems = []


def need(condition, problem):
    if not condition:
        problems.append(problem)


need(manifest.get("app-id") == "org.snipwell.Snipwell", "the app id is not org.snipwell.Snipwell")
need(manifest.get("runtime") == "org.kde.Platform" and manifest.get("sdk") == "org.kde.Sdk",
     "not the KDE runtime and SDK")
need(str(manifest.get("runtime-version", "")).startswith("6."), "not a Qt 6 runtime")
need(manifest.get("command") == "snipwell", "the command is not snipwell")

# What the program uses, and nothing more: no session bus as a whole, no home folder, no secret service
# reached past the portal, no name in the KDE namespace.
required = {"--share=ipc", "--share=network", "--socket=wayland", "--socket=fallback-x11",
            "--talk-name=org.kde.StatusNotifierWatcher"}
allowed = required | {"--device=dri", "--talk-name=org.freedesktop.Notifications"}
granted = set(manifest.get("finish-args", []))
need(required <= granted, f"missing permissions: {sorted(required - granted)}")
need(granted <= allowed, f"permissions beyond the list: {sorted(granted - allowed)}")
for arg in granted:
    need(not arg.startswith("--own-name=org.kde."), f"{arg}: names in the KDE namespace are the desktop's")
    need(arg != "--talk-name=org.freedesktop.secrets", "the key goes through the Secret portal")

modules = manifest.get("modules", [])
names = [m.get("name") for m in modules if isinstance(m, dict)]
need(names and names[-1] == "snipwell", "Snipwell is not the last module")
need({"libsodium", "qrencode"} <= set(names), "libsodium and qrencode, which the runtime lacks, are not built")
for module in modules:
    need(isinstance(module, dict), "a module that is not described in the manifest itself")
    if not isinstance(module, dict):
        continue
    name = module.get("name")
    need("--share=network" not in module.get("build-options", {}).get("build-args", []),
         f"{name}: builds with the network")
    for source in module.get("sources", []):
        kind = source.get("type")
        if kind in ("archive", "file"):
            need(str(source.get("url", "")).startswith("https://"), f"{name}: a source not fetched over https")
            need(re.fullmatch(r"[0-9a-f]{64}", str(source.get("sha256", ""))) is not None,
                 f"{name}: a source without its sha256")
        elif kind == "git":
            need(re.fullmatch(r"[0-9a-f]{40}", str(source.get("commit", ""))) is not None,
                 f"{name}: a git source not pinned to a commit")
        elif kind == "dir":
            need(name == "snipwell", f"{name}: only Snipwell is built from this tree")
        else:
            problems.append(f"{name}: a source of type {kind}")
snipwell = modules[-1] if modules else {}
need(snipwell.get("buildsystem") == "cmake-ninja", "Snipwell is not built with cmake-ninja")
need("-DSNIPWELL_SYSTEM_INTEGRATION=OFF" in snipwell.get("config-opts", []),
     "Snipwell would install into /etc, which a Flatpak has not")

for problem in problems:
    print(f"{sys.argv[1]}: {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
