#!/usr/bin/env bash
# Builds the Debian package as users build it (scripts/package.sh, a fresh
# Release build of its own) and checks it as a desktop would see it: a build
# without warnings in our code, its files, the validators, the MIME type and
# lintian. BUILD_DIR is a test build, for its probes (make-owf, mime-probe).
#   bash tests/package/check_package.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }

if ! deb=$(bash scripts/package.sh 2>"$scratch/package.log"); then
    cat "$scratch/package.log" >&2
    echo "package: 0 passed, 1 failed"
    exit 1
fi
echo "package: $deb"
# A compiler's warning, even one inside a system header inlined into our code.
if grep -qE ': warning: .*\[-W[^]]*\]$' "$scratch/package.log"; then
    grep -B4 -E ': warning: .*\[-W[^]]*\]$' "$scratch/package.log" >&2
    fail "the package's build warns"
fi

id=org.kelvane.Kelvane
contents=$(dpkg-deb -c "$deb")
for file in usr/bin/Kelvane usr/bin/kelvane-cli usr/lib/kelvane/modules/libkelvane-plot.so \
    "usr/share/applications/$id.desktop" "usr/share/mime/packages/$id.xml" \
    "usr/share/icons/hicolor/scalable/apps/$id.svg" "usr/share/metainfo/$id.metainfo.xml" \
    usr/share/man/man1/Kelvane.1.gz usr/share/man/man1/kelvane-cli.1.gz \
    usr/share/bash-completion/completions/kelvane-cli usr/share/zsh/vendor-completions/_kelvane-cli \
    usr/share/doc/kelvane/copyright usr/share/doc/kelvane/changelog.Debian.gz; do
    grep -q " \./$file\$" <<<"$contents" || fail "the package lacks /$file"
done
depends=$(dpkg-deb -f "$deb" Depends)
grep -q libqt6widgets6 <<<"$depends" || fail "no dependencies computed from the binaries"
grep -q libfftw3-double3 <<<"$depends" || fail "FFTW is not among the dependencies"
grep -q libsqlite3-0 <<<"$depends" || fail "SQLite is not among the dependencies"

dpkg -x "$deb" "$scratch/root"
share=$scratch/root/usr/share
desktop-file-validate "$share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"

update-mime-database "$share/mime" 2>/dev/null
printf 'WAVEFORM' > "$scratch/run.OWF"
head -c 200 /dev/urandom | cat <(printf 'WAVEFORM') - > "$scratch/recording"
printf '{"version": 1, "recordings": []}\n' > "$scratch/bench run.kelvane"
types=$(XDG_DATA_DIRS="$share" "$build/tests/mime-probe" "$scratch/run.OWF" "$scratch/recording" \
    "$scratch/bench run.kelvane")
[ "$types" = $'application/x-owf-waveform\napplication/x-owf-waveform\napplication/x-kelvane-session' ] ||
    fail "MIME types: $(tr '\n' ' ' <<<"$types")"
grep -q '^MimeType=.*application/x-kelvane-session;' "$share/applications/$id.desktop" ||
    fail "the desktop entry does not open sessions"

# The installed kelvane-cli finds its plot module and draws.
"$build/make-owf" "$scratch/plot.owf" >/dev/null
"$scratch/root/usr/bin/kelvane-cli" plot "$scratch/plot.owf" >/dev/null || fail "the installed kelvane-cli cannot plot"
[ -s "$scratch/plot.png" ] || fail "no image from the installed kelvane-cli"
"$scratch/root/usr/bin/kelvane-cli" spectrum --format png "$scratch/plot.owf" >/dev/null ||
    fail "the installed kelvane-cli cannot draw a spectrum"

# The manual renders without warnings; bash-completion loads the installed
# completion on demand, as an interactive shell does.
man_err=$(MANWIDTH=80 man --warnings -l "$share/man/man1/kelvane-cli.1.gz" 2>&1 >/dev/null) ||
    fail "man -l kelvane-cli.1.gz"
[ -z "$man_err" ] || fail "the manual has warnings: $man_err"
completed=$(XDG_DATA_DIRS="$share" bash --norc --noprofile -i -c '
    source /usr/share/bash-completion/bash_completion
    _completion_loader kelvane-cli
    COMP_WORDS=(kelvane-cli spectrum --window ""); COMP_CWORD=3; COMPREPLY=()
    _kelvane_cli kelvane-cli "" --window; echo "${COMPREPLY[*]}"' 2>/dev/null)
[ "$completed" = "hann hamming blackman-harris flattop rectangular" ] ||
    fail "the installed bash completion offers: $completed"

lintian_out=$(lintian --allow-root "$deb" 2>&1) || true
echo "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then fail "lintian reports errors"; fi

[ "$failed" = 0 ] && echo "package: 1 passed, 0 failed" || { echo "package: 0 passed, 1 failed"; exit 1; }
