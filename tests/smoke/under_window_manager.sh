#!/usr/bin/env bash
# Runs a command in a virtual X server of the given size with a window manager
# (openbox), as a user's desktop would hold the program's windows:
#   under_window_manager.sh WIDTHxHEIGHT SCALE COMMAND [ARGUMENT...]
# SCALE is Qt's scale factor (1 for none).
set -euo pipefail
size=$1
scale=$2
shift 2
for tool in xvfb-run openbox xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
unset QT_QPA_PLATFORM
home=$(mktemp -d) # openbox and Qt keep their settings away from the user's
trap 'rm -rf "$home"' EXIT
if [ "$scale" != 1 ]; then export QT_SCALE_FACTOR=$scale; fi
HOME=$home XDG_CONFIG_HOME=$home/.config xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    trap "kill \$wm 2>/dev/null" EXIT
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
    "$@"
' gui "$@"
