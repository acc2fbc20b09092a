#!/usr/bin/env bash
# Installs what is missing, builds and starts the game.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
echo "run.sh: the packages the build needs"
scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}"
echo "run.sh: configuring the build in build/"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "run.sh: building (the first build takes about four minutes)"
# CMake's own lines show the progress; on a terminal they share one line.
columns=$(tput cols 2>/dev/null || echo 80)
cmake --build build -j"$(nproc)" | while IFS= read -r line; do
    if [ -t 1 ]; then
        printf '\r\033[K%s' "${line:0:columns-1}"
    else
        printf '%s\n' "$line"
    fi
done
if [ -t 1 ]; then printf '\r\033[K'; fi
if [ -x build/bin/ternox ]; then
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
        exec build/bin/ternox "$@"
    fi
    echo "run.sh: no display to open the window on (DISPLAY is not set): a battle in the terminal"
fi
# Without the window: a sample battle in the terminal.
exec build/bin/ternox-battle --rounds 10 programs/replicator.prg programs/hunter.prg
