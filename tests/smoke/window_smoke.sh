#!/usr/bin/env bash
# Starts the real program in a virtual X server, finds its window titled
# "Kelvane", closes it and expects the program to end with exit code 0. With a
# FILE, the program starts by reading it.
set -euo pipefail
app=$1
closer=$2
file=${3:-} # a recording to name on the command line
if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is missing (Debian package xvfb)" >&2
    exit 1
fi
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    app=$1 closer=$2 file=$3
    if [ -n "$file" ]; then "$app" "$file" & else "$app" & fi
    pid=$!
    if ! "$closer" Kelvane 30; then
        kill "$pid" 2>/dev/null
        exit 1
    fi
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "the program did not end after its window was closed" >&2
        kill "$pid"
        exit 1
    fi
    wait "$pid" && rc=0 || rc=$?
    echo "exit code $rc"
    exit "$rc"
' smoke "$app" "$closer"
