#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails while a translation is behind the source: a text of the program without a finished translation,
# a translation whose text the program no longer has, or a translation that drops or adds a %1.
#   check-translations.sh <lupdate> <source folder> <.ts file>...
set -euo pipefail
lupdate=$1 source=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for ts in "$@"; do
    copy="$work/$(basename "$ts")"
    cp "$ts" "$copy"
    # As `update_translations` runs it, but keeping what vanished, so that it can be reported.
    "$lupdate" -silent -locations none -extensions cpp,h "$source" -ts "$copy" >"$work/lupdate.log" 2>&1 ||
        { cat "$work/lupdate.log" >&2; exit 1; }
    python3 - "$copy" "$ts" <<'PY' || status=1
import re, sys, xml.etree.ElementTree as ET
copy, original = sys.argv[1], sys.argv[2]
problems = []
for context in ET.parse(copy).getroot().iter("context"):
    name = context.findtext("name")
    for message in context.iter("message"):
        source = message.findtext("source") or ""
        translation = message.find("translation")
        kind = translation.get("type", "")
        text = "".join(translation.itertext())
        if kind == "unfinished" or not text:
            problems.append(f"no translation: {name}: {source!r}")
        elif kind in ("vanished", "obsolete"):
            problems.append(f"no longer in the program: {name}: {source!r}")
        elif sorted(set(re.findall(r"%\d", source))) != sorted(set(re.findall(r"%\d", text))):
            problems.append(f"other placeholders: {name}: {source!r} -> {text!r}")
for problem in problems:
    print(f"{original}: {problem}", file=sys.stderr)
if problems:
    print("Bring the file up to date: cmake --build build --target update_translations, then translate "
          "(linguist opens it).", file=sys.stderr)
sys.exit(1 if problems else 0)
PY
done
exit $status
