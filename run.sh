#!/usr/bin/env bash
# Installs what is missing, builds and starts the game.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
if [ -x build/bin/ternox ]; then
    exec build/bin/ternox "$@"
fi
# Without the window: a sample battle in the terminal.
exec build/bin/ternox-battle --rounds 10 programs/replicator.prg programs/hunter.prg
