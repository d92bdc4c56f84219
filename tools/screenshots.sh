#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's pictures of the strip, Pref and the history on a private X desktop (Xvfb and
# openbox, through the tests' session script), with a throwaway home and a small loopback service that
# answers as Shlink does. Nothing of the caller's settings is read or changed.
#   tools/screenshots.sh [build folder] [output folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=$(mkdir -p "${2:-$here/docs/images}" && cd "${2:-$here/docs/images}" && pwd)
if [ -z "${SNIPWELL_SCREENSHOTS_INSIDE:-}" ]; then
    export SNIPWELL_SCREENSHOTS_INSIDE=1
    exec "$here/tests/desktop/desktop-session.sh" "$0" "$build" "$out"
fi

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    pkill -f "$work/snipwell" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LANGUAGE="${SCREENSHOT_LANGUAGE:-en}"
mkdir -p "$XDG_CONFIG_HOME/snipwell"
cp "$build/src/snipwell" "$build/src/snipwell-window.so" "$work/"

# A Shlink of its own: every link gets the next code.
python3 - "$work/port" <<'PY' &
import http.server, json, sys, itertools
codes = itertools.count(1)
class Shlink(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])) or b"{}")
        code = body.get("customSlug") or "spring-%d" % next(codes)
        answer = json.dumps({"shortUrl": "https://sho.rt/" + code, "shortCode": code,
                             "longUrl": body.get("longUrl", "")}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
    def do_GET(self):
        answer = json.dumps({"domains": {"data": [{"domain": "sho.rt", "isDefault": True}]}}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
    def log_message(self, *args):
        pass
httpd = http.server.HTTPServer(("127.0.0.1", 0), Shlink)
open(sys.argv[1], "w").write(str(httpd.server_port))
httpd.serve_forever()
PY
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
# Beside the program: a copy in a folder of the user's own keeps its settings there.
cat >"$work/pref.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<settings><login></login><apikey>demo-key</apikey><service>shlink</service><server>http://127.0.0.1:$(cat "$work/port")</server><linkfields>1</linkfields></settings>
XML
"$work/snipwell" shorten --title "Spring sale" --tag promo https://example.com/shop/spring-sale?utm_source=newsletter >/dev/null
"$work/snipwell" shorten --title "Release notes 2.0" https://example.com/blog/2026/12/release-notes-for-version-2 >/dev/null
"$work/snipwell" shorten --keyword team-day https://example.com/events/team-day-registration-form >/dev/null

"$work/snipwell" &
# Each window is waited for a while, not for ever.
strip=$(timeout 30 xdotool search --sync --onlyvisible --name '^Snipwell$' | head -n1)
xdotool windowactivate --sync "$strip"
xdotool mousemove --window "$strip" 60 12 click --repeat 3 1
xdotool type --delay 5 "https://example.com/newsletter/december-2026?utm_source=mail"
xdotool mousemove --window "$strip" 392 18 click 1
sleep 2
import -window "$strip" "$out/strip.png"

xdotool mousemove --window "$strip" 580 18 click 1
sleep 1
pref=$(xdotool getactivewindow)
import -window "$pref" "$out/pref.png"
xdotool key Escape
sleep 0.5

"$work/snipwell" history
history=$(timeout 30 xdotool search --sync --onlyvisible --name ' — Snipwell$' | head -n1)
sleep 1
import -window "$history" "$out/history.png"
echo "pictures in $out"
