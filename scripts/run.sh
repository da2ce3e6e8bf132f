#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds Tessary and starts it: the desktop program when a display is there,
# otherwise the command-line tool on the bundled damaged drawing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARY_BUILD_TESTS=OFF > /dev/null
cmake --build build/release -j2

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/release/app/tessary ]; then
  exec build/release/app/tessary "$@"
fi

mkdir -p out
echo "No display: repairing the bundled damaged drawing with the command-line tool instead."
echo "+ build/release/cli/tessary-cli repair resources/samples/fileio_diagrams-damaged.odg --dest out"
exec build/release/cli/tessary-cli repair resources/samples/fileio_diagrams-damaged.odg --dest out
