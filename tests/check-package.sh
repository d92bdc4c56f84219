#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package built from this build tree, without installing it into the machine's /usr:
# the desktop file and the AppStream metadata validate, lintian finds no error, and the program,
# unpacked into a folder its user cannot write and run as an ordinary user (nobody), keeps its
# settings under that user's ~/.config (tst_package, on a private X desktop). In a hardened build the
# packaged program carries every one of Debian's hardening features (hardening-check).
#   check-package.sh <build dir> <tst_package binary> [ON when the build is hardened]
set -euo pipefail
build=$(cd "$1" && pwd)
tester=$2
hardened=${3:-OFF}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

desktop-file-validate "$here/../resources/org.snipwell.Snipwell.desktop"
# Pedantic, with two findings allowed by name: the id keeps its capital (it is the desktop file's and the
# D-Bus name's, which installed systems know it by), and Debian 12's validator predates <developer>,
# which newer ones ask for in place of <developer_name>.
metainfo="$here/../resources/org.snipwell.Snipwell.metainfo.xml"
appstreamcli validate --pedantic --no-net --format yaml "$metainfo" >"$work/appstream.yaml" 2>&1 || true
python3 - "$work/appstream.yaml" <<'PY' || { cat "$work/appstream.yaml"; exit 1; }
import re, sys
text = open(sys.argv[1]).read()
found = re.findall(r"^- tag: (\S+)\n(?:  .*\n)*?  hint: (.*)$", text, re.M)
tags = re.findall(r"^- tag: (\S+)", text, re.M)
allowed = {("cid-contains-uppercase-letter", "org.snipwell.Snipwell"), ("unknown-tag", "developer")}
left = [t for t in tags if t not in {a for a, _ in allowed}] + [f"{t} {h}" for t, h in found if (t, h) not in allowed]
if left or "Passed: yes" not in text:
    print("the AppStream metadata does not validate (pedantic):", ", ".join(left) or "failed", file=sys.stderr)
    sys.exit(1)
PY

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/snipwell_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -I "$deb" | sed -n 's/^ Depends: /depends: /p'
TMPDIR="$work" lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' | tee "$work/lintian.log" || true
if grep -q '^E:' "$work/lintian.log"; then
    echo "lintian found errors"
    exit 1
fi

# The unpacked tree belongs to root and stays unwritable to the user who runs it.
dpkg-deb -x "$deb" "$work/root"
# The extension offered to Chromium and Chrome, signed, and let in by the host.
python3 "$here/check-crx.py" "$work/root" "$(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')"
if [ "$hardened" = ON ]; then
    # Built with _FORTIFY_SOURCE=2, but every libc call the program makes has a size the compiler
    # proves (or goes through libstdc++'s builtins), so no checked variant is left to find; and
    # Debian 12's hardening flags do not include control-flow protection.
    hardening-check --nofortify --nocfprotection "$work/root/usr/bin/snipwell" \
        "$work"/root/usr/lib/*/snipwell/snipwell-window.so "$work"/root/usr/lib/*/snipwell/snipwell-browser-host
fi
chmod -R go-w "$work/root"
chmod 755 "$work"
mkdir -m 700 "$work/home" "$work/home/run"
chown -R 65534:65534 "$work/home"
SNIPWELL_PACKAGE_ROOT="$work/root" SNIPWELL_PACKAGE_HOME="$work/home" "$here/desktop/desktop-session.sh" "$tester"
