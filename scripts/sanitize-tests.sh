#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs it, leaving out tests labelled slow. Prints how long
# it took.
# Usage: scripts/sanitize-tests.sh [extra ctest arguments]
#   BUILD_DIR=DIR   build folder (default build-asan in the repository)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-asan}
started=$(date +%s)

cmake -S "$repo" -B "$build" -G Ninja -DTESSARY_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j2

export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1:strict_string_checks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$repo/fuzz/lsan.supp
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime

status=0
ctest --test-dir "$build" -LE slow --output-on-failure -j2 "$@" || status=$?
echo "sanitizer suite: $(( $(date +%s) - started )) s (build and tests)"
exit $status
