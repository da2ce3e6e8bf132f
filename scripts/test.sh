#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds Tessary and runs every test: unit, GUI (offscreen), corpus and
# LibreOffice checks, then the whole suite again under ASan and UBSan.
# Installs the Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/tessary-runtime-XXXXXX)}"
chmod 0700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j2
ctest --test-dir build/test --output-on-failure -j2 --timeout 2400

if [ -x scripts/sanitize-tests.sh ]; then
  scripts/sanitize-tests.sh
fi
