#!/usr/bin/env bash
# Installs what building Kelvane needs on Debian 12, only what is missing, and
# builds it into build/. `setup.sh test` also installs what the tests need,
# `setup.sh bench` what the benchmark needs.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make pkgconf qt6-base-dev qt6-svg-dev qt6-multimedia-dev libx11-dev libfftw3-dev
          libsoxr-dev libsqlite3-dev libmuparser-dev help2man)
case "${1:-}" in
test) packages+=(libgtest-dev xvfb xauth python3 dpkg-dev file lintian desktop-file-utils
                 appstream shared-mime-info openbox xdotool x11-utils parallel poppler-utils pulseaudio
                 pulseaudio-utils bash-completion zsh man-db
                 sox python3-numpy python3-scipy) ;; # WAV files made by other tools, checked by numpy
package) packages+=(dpkg-dev file) ;;
bench) packages+=(python3 python3-numpy python3-scipy sox) ;; # the numpy, scipy and sox references
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$package")
    fi
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = package ] && exit 0 # the package has a build folder of its own
tests=OFF # a build that has its tests keeps them
if [ "${1:-}" = test ] || grep -qx 'KELVANE_TESTS:BOOL=ON' build/CMakeCache.txt 2>/dev/null; then
    tests=ON
fi
werror=OFF # only the test run treats a warning in our code as an error
[ "${1:-}" = test ] && werror=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_TESTS="$tests" -DKELVANE_WERROR="$werror"
cmake --build build --parallel "$(nproc)"
