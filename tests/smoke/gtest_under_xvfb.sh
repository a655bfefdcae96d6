#!/usr/bin/env bash
# Runs a test program (with its arguments, such as --gtest_filter) on a real X
# server: a virtual one with a window manager, so that windows are shown,
# framed and given the focus as on a desktop.
set -euo pipefail
for tool in xvfb-run openbox xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
home=$(mktemp -d) # openbox and Qt keep their settings away from the user's
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    trap "kill \$wm 2>/dev/null" EXIT
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
    "$@"
' xvfb "$@"
