#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the fuzz targets and runs each for SECONDS (or 10 million
# executions, whichever comes first), then prints executions, coverage and
# findings per target. Every target runs with libFuzzer's memory limits, so
# that an input which makes memory blow up is a finding.
# Usage: fuzz/run-fuzzers.sh SECONDS [memory|salvage|rebuild|picture|partial_picture|deflate_differential ...]
#   memory runs without the file system; salvage and rebuild go through it
#   FUZZ_JOBS=2     run two targets at once
#   FUZZ_RUNS=N     stop a target after N executions (default 10000000)
#   BUILD_DIR=DIR   build folder (default build-fuzz in the repository)
#   FUZZ_SANITIZERS=undefined  build without AddressSanitizer, for speed; the
#                   corpus is shared, so a later run with both replays it
#   FUZZ_WORK=DIR   corpora and findings (default BUILD_DIR/fuzz-runs)
#   FUZZ_NICE=N     niceness of the runs (default 19)
#   FUZZ_TIMEOUT=S  seconds one input may take (default 10; raise it when
#                   other work on the machine may starve a niced run)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
seconds=${1:?usage: fuzz/run-fuzzers.sh SECONDS [TARGET...]}
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(memory salvage rebuild picture)
  for extra in "$here"/fuzz_*.cpp; do  # targets added later (e.g. Deflate mending, XML recovery)
    name=$(basename "$extra" .cpp); name=${name#fuzz_}
    case " ${targets[*]} paths " in *" $name "*) ;; *) targets+=("$name") ;; esac
  done
fi
build=${BUILD_DIR:-$repo/build-fuzz}
corpus_src=${TESSARY_CORPUS:-$repo/../shared/corpus}
runs=${FUZZ_RUNS:-10000000}
jobs=${FUZZ_JOBS:-1}
sanitizers=${FUZZ_SANITIZERS:-address,undefined}
work_root=${FUZZ_WORK:-$build/fuzz-runs}

cmake -S "$repo" -B "$build" -G Ninja -DTESSARY_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DTESSARY_BUILD_GUI=OFF \
  -DTESSARY_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARY_FUZZ_SANITIZERS="$sanitizers" >/dev/null
ninja -C "$build" -j2 $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

max_len() { case $1 in picture | partial_picture | deflate_differential) echo 65536 ;; *) echo 131072 ;; esac; }

# Seeds: the corpus drawings for the archive paths; for pictures the
# pictures inside them and the hand-made EMF files (partial_picture: the
# pictures alone). Findings kept as regression fixtures seed their target too.
seed() {
  local target=$1 dir=$2
  mkdir -p "$dir"
  if [ "$target" = picture ] || [ "$target" = partial_picture ]; then
    if [ "$target" = picture ]; then cp "$here"/corpus-seeds/picture/* "$dir"/; fi
    for odg in "$corpus_src"/originals/*.odg; do
      [ -f "$odg" ] || continue
      python3 - "$odg" "$dir" <<'PY'
import sys, zipfile, hashlib, pathlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        if info.filename.lower().endswith((".png", ".jpg", ".jpeg", ".gif", ".bmp")) and info.file_size <= 65536:
            data = z.read(info)
            pathlib.Path(sys.argv[2], hashlib.sha1(data).hexdigest()).write_bytes(data)
PY
    done
  elif [ "$target" = deflate_differential ]; then
    # raw Deflate streams of the corpus members, as zlib writes them
    for odg in "$corpus_src"/originals/*.odg; do
      [ -f "$odg" ] || continue
      python3 - "$odg" "$dir" <<'PY'
import sys, zipfile, zlib, hashlib, pathlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        data = z.read(info)[:16384]
        for level, strategy in ((1, zlib.Z_DEFAULT_STRATEGY), (9, zlib.Z_DEFAULT_STRATEGY), (6, zlib.Z_FIXED)):
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
            raw = c.compress(data) + c.flush()
            pathlib.Path(sys.argv[2], hashlib.sha1(raw).hexdigest()).write_bytes(raw)
PY
    done
  else
    cp "$corpus_src"/originals/*.odg "$corpus_src"/damaged/*.odg "$dir"/ 2>/dev/null || true
  fi
  cp "$repo"/tests/fixtures/fuzz/"$target"/* "$dir"/ 2>/dev/null || true
}

run_one() {
  local target=$1
  local work=$work_root/$target
  local corpus=$work/corpus findings=$work/findings/
  mkdir -p "$corpus" "$findings"
  [ -n "$(ls -A "$corpus")" ] || seed "$target" "$corpus"
  touch "$work/started"
  # AddressSanitizer's quarantine of freed memory (256 MB by default) would
  # count against the memory limit; a small one leaves the limit to the target.
  nice -n "${FUZZ_NICE:-19}" env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work LSAN_OPTIONS=suppressions=$here/lsan.supp \
    ASAN_OPTIONS=quarantine_size_mb=32 \
    "$build/fuzz/fuzz_$target" "$corpus" \
    -max_len="$(max_len "$target")" -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=512 -malloc_limit_mb=256 -max_total_time="$seconds" -runs="$runs" \
    -dict="$here/zip.dict" -artifact_prefix="$findings" -print_final_stats=1 >"$work/log" 2>&1 || true
}

summary() {
  local target=$1 work=$work_root/$1
  local execs cov ft found
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/log" | tail -1 | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$work/log" | tail -1 | grep -o '[0-9]*$' || true)
  ft=$(grep -o 'ft: [0-9]*' "$work/log" | tail -1 | grep -o '[0-9]*$' || true)
  found=$(find "$work/findings" -type f -newer "$work/started" | wc -l)
  rate=$(grep -o 'exec/s: [0-9]*' "$work/log" | tail -1 | grep -o '[0-9]*$' || true)
  printf '%-8s executions %-10s exec/s %-6s cov %-6s ft %-7s findings %s\n' "$target" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$found"
  find "$work/findings" -type f -newer "$work/started" -printf '         %p\n'
}

for target in "${targets[@]}"; do
  run_one "$target" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done
wait
for target in "${targets[@]}"; do summary "$target"; done
