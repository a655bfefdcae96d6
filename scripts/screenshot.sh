#!/usr/bin/env bash
# Makes docs/screenshot.png, docs/waveform.png, docs/spectrum.png, docs/overlay.png, docs/lanes.png,
# docs/archive.png and docs/report.png: the real windows under a
# virtual X server, driven as a user would: Select File, Read, then Waveform on
# examples/demo.owf, which lies in ~/recordings of a fresh home folder so that
# the pictures show no path of the machine they were made on. Where a private
# mount is allowed, that home is /home/user.
set -euo pipefail
cd "$(dirname "$0")/.."
for package in xvfb xauth xdotool imagemagick poppler-utils; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
        { echo "needs the Debian package $package" >&2; exit 1; }
done
[ -x build/Kelvane ] || bash scripts/setup.sh
mkdir -p docs
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/home/user/recordings"
cp examples/demo.owf "$stage/home/user/recordings/"
build/make-owf --shape trapezoid --frequency 8 --duty 0.3 --rise 0.01 --noise 40 --amplitude 800 \
    --samples 20480 --serial UNIT-0002 "$stage/home/user/recordings/unit-2.owf"
# Two markers of demo.owf beside it: a span and a point.
printf '0.25\t0.3\tburst\n0.45\t0.45\tglitch\n' >"$stage/home/user/recordings/demo.owf.labels.txt"
# A month of a test bench's recordings for the archive: three units, one a week,
# their amplitude drifting.
for unit in 1 3 4; do
    for week in 1 2 3 4; do
        name="$stage/home/user/recordings/bench/unit-$unit/run-$week.owf"
        mkdir -p "$(dirname "$name")"
        build/make-owf --shape sine --frequency $((40 + 10 * unit)) --noise 30 --seed "$unit$week" \
            --amplitude $((600 + 40 * unit * week)) --samples 8192 --serial "UNIT-000$unit" "$name" >/dev/null
        touch -d "2026-11-0$week 0$unit:00 UTC" "$name"
    done
done

unset QT_QPA_PLATFORM
shoot() {
    HOME=$1 xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
        app=$1 docs=$2 cli=$3
        "$app" &
        pid=$!
        trap "kill $pid 2>/dev/null" EXIT
        find_window() {
            for _ in $(seq 1 100); do
                win=$(xdotool search --name "$1" 2>/dev/null | head -n 1) && [ -n "$win" ] && return
                sleep 0.1
            done
            echo "no window $1" >&2
            exit 1
        }
        find_window "^Kelvane$"
        main=$win
        sleep 0.5
        xdotool mousemove --window "$main" 50 20 click 1      # Select File
        sleep 1.5
        xdotool type --delay 5 "$HOME/recordings/demo.owf"
        xdotool key Return
        sleep 0.5
        xdotool mousemove --window "$main" 155 20 click 1     # Read
        sleep 1
        xdotool mousemove --window "$main" 300 250 click 1    # into the listing,
        xdotool key ctrl+Home                                 # back to the header
        sleep 0.5
        xdotool mousemove --window "$main" 300 -20
        import -window "$main" "$docs/screenshot.png"

        xdotool mousemove --window "$main" 357 20 click 1     # Waveform
        find_window "^Waveform - demo.owf$"
        view=$win
        sleep 1
        # Zoom into the first tenth of the recording with a dragged rectangle,
        # set cursors A and B at the pointer, then point at a sample.
        xdotool mousemove --window "$view" 80 200 mousedown 1
        xdotool mousemove --window "$view" 120 201 mousemove --window "$view" 170 202 mouseup 1
        sleep 0.5
        xdotool mousemove --window "$view" 250 150 key a
        xdotool mousemove --window "$view" 700 150 key b
        sleep 0.3
        xdotool mousemove --window "$view" 520 150
        sleep 0.5
        import -window "$view" "$docs/waveform.png"

        # The spectrum of the span between the cursors, under the trace.
        xdotool windowsize "$view" 1280 800
        sleep 0.5
        xdotool mousemove --window "$view" 520 150 key s
        sleep 1
        xdotool mousemove --window "$view" 400 600
        sleep 0.5
        import -window "$view" "$docs/spectrum.png"

        # A second recording beside the first: Add Recording..., then a click
        # away from the cursors.
        xdotool mousemove --window "$view" 520 150 key s key Escape
        xdotool key ctrl+o
        sleep 1.5
        xdotool type --delay 5 "$HOME/recordings/unit-2.owf"
        xdotool key Return
        sleep 1
        xdotool mousemove --window "$view" 50 41 click 1    # the second row of the legend
        sleep 0.3
        # Zoom into the first tenth of a second, then point at a sample.
        xdotool mousemove --window "$view" 75 400 mousedown 1
        xdotool mousemove --window "$view" 100 402 mousemove --window "$view" 160 403 mouseup 1
        sleep 0.5
        xdotool mousemove --window "$view" 520 300
        sleep 0.5
        import -window "$view" "$docs/overlay.png"

        # The same two traces in lanes, each on its own axis, fitted to the view.
        xdotool mousemove --window "$view" 520 300 key l
        sleep 0.5
        xdotool key f
        sleep 0.5
        import -window "$view" "$docs/lanes.png"
        kill $pid

        # The archive window over a catalogue of the bench folder.
        "$cli" catalog "$HOME/recordings" >/dev/null
        "$app" --archive &
        pid=$!
        find_window "Archive - Kelvane$"
        archive=$win
        xdotool windowsize "$archive" 1280 560
        sleep 1
        xdotool mousemove --window "$archive" 300 140 click 1
        sleep 0.5
        import -window "$archive" "$docs/archive.png"
    ' shoot "$PWD/build/Kelvane" "$PWD/docs" "$PWD/build/kelvane-cli"
}
if unshare --mount --map-root-user true 2>/dev/null; then
    # A private mount of the staged home over /home, seen by this command alone.
    unshare --mount --map-root-user bash -c '
        mount --bind "$1/home" /home && shift && "$@"' bind "$stage" \
        bash -c "$(declare -f shoot); shoot /home/user"
else
    shoot "$stage/home/user"
fi
# A report page, rendered from the PDF (needs poppler-utils).
build/kelvane-cli report -f -o "$stage/demo.pdf" "$stage/home/user/recordings/demo.owf" >/dev/null
pdftoppm -png -r 90 -singlefile "$stage/demo.pdf" docs/report
echo "wrote docs/screenshot.png, docs/waveform.png, docs/spectrum.png, docs/overlay.png, docs/lanes.png," \
    "docs/archive.png and docs/report.png"
