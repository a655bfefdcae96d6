#!/usr/bin/env bash
# Starts the real program with a window manager in a virtual X server of the
# given size, opens the waveform window with its button, and expects the frame
# of each window (title bar and borders too) to lie inside the screen.
set -euo pipefail
app=$1
file=$2
size=$3 # WIDTHxHEIGHT
for tool in xvfb-run openbox xdotool xwininfo xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
unset QT_QPA_PLATFORM
home=$(mktemp -d) # openbox and Qt keep their settings away from the user's
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
    app=$1 file=$2 size=$3
    openbox >/dev/null 2>&1 &
    wm=$!
    trap "kill \$wm 2>/dev/null; kill \$pid 2>/dev/null" EXIT
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
    "$app" "$file" &
    pid=$!
    find_window() {
        for _ in $(seq 1 100); do
            win=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) &&
                [ -n "$win" ] && return
            sleep 0.1
        done
        echo "no window $1" >&2
        exit 1
    }
    # The window manager frame around a window: its ancestor just below the root.
    frame_of() {
        local id=$1 parent root
        root=$(xwininfo -root | sed -n "s/.*Window id: \(0x[0-9a-f]*\).*/\1/p")
        while :; do
            parent=$(xwininfo -children -id "$id" | sed -n "s/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p")
            [ "$parent" = "$root" ] && break
            id=$parent
        done
        echo "$id"
    }
    check() {
        local name=$1 frame x y w h
        frame=$(frame_of "$win")
        read -r x y w h < <(xwininfo -id "$frame" | awk "
            /Absolute upper-left X/ {x=\$NF} /Absolute upper-left Y/ {y=\$NF}
            /Width:/ {w=\$NF} /Height:/ {h=\$NF} END {print x, y, w, h}")
        echo "$name: frame ${w}x${h} at $x,$y on a ${size} screen"
        if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + w)) -gt "${size%x*}" ] ||
           [ $((y + h)) -gt "${size#*x}" ]; then
            echo "the frame of $name is not inside the screen" >&2
            exit 1
        fi
    }
    find_window "^Kelvane$"
    main=$win
    sleep 2
    check Kelvane
    xdotool mousemove --window "$main" 357 20 click 1 # Waveform
    find_window "^Waveform - "
    sleep 2
    check Waveform
' smoke "$app" "$file" "$size"
