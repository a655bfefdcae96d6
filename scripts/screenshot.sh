#!/usr/bin/env bash
# Makes docs/screenshot.png: the real window under a virtual X server, after
# Select File and Read of examples/demo.owf, driven as a user would.
set -euo pipefail
cd "$(dirname "$0")/.."
for package in xvfb xauth xdotool imagemagick; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
        { echo "needs the Debian package $package" >&2; exit 1; }
done
[ -x build/Kelvane ] || bash scripts/setup.sh
mkdir -p docs
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    build/Kelvane &
    pid=$!
    trap "kill $pid 2>/dev/null" EXIT
    for _ in $(seq 1 100); do
        win=$(xdotool search --name "^Kelvane$" 2>/dev/null | head -n 1) && [ -n "$win" ] && break
        sleep 0.1
    done
    sleep 0.5
    xdotool mousemove --window "$win" 50 20 click 1      # Select File
    sleep 1.5
    xdotool type --delay 5 "$PWD/examples/demo.owf"
    xdotool key Return
    sleep 0.5
    xdotool mousemove --window "$win" 155 20 click 1     # Read
    sleep 1
    xdotool mousemove --window "$win" 300 250 click 1    # into the listing,
    xdotool key ctrl+Home                                # back to the header
    sleep 0.5
    xdotool mousemove --window "$win" 300 -20
    import -window "$win" docs/screenshot.png
'
echo "wrote docs/screenshot.png"
