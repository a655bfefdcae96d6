#!/usr/bin/env bash
# Sets up and builds Kelvane on Debian 12, then opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'TEXT'
Kelvane is built (build/Kelvane), but there is no display to open its window on:
neither DISPLAY nor WAYLAND_DISPLAY is set. Run this command from a desktop
session, or use the command-line program: build/kelvane-cli --help
TEXT
    exit 1
fi
exec build/Kelvane
