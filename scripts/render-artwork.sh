#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Renders the artwork sources (resources/artwork/src/*.svg, resources/artwork/tessary.svg)
# to the PNGs the program loads. The PNGs are committed, so a build never needs this.
# Needs rsvg-convert (librsvg2-bin) and optipng.
# Usage: scripts/render-artwork.sh
set -euo pipefail

art="$(cd "$(dirname "$0")/.." && pwd)/resources/artwork"

# id and the size the program draws it at
sizes=(
  "128 112x16"  # small toolbar strip, 7 images of 16 x 16
  "311 64x62"   # question-mark sign on the footer band
  "312 820x62"  # footer band
  "315 100x72"  # header filler
  "316 400x72"  # header with logo and name
  "319 460x260" # splash
  "327 360x334" # About dialog background
  "330 250x50"  # logo link in the main frame
  "331 23x20"   # Select files button
  "332 23x20"   # Repair files button
  "333 23x20"   # Remove files button
  "334 23x20"   # Stop button
  "335 23x20"   # Exit button
  "336 23x20"   # Browse button
  "337 20x20"   # Save button
  "338 336x48"  # large toolbar strip, 7 images of 48 x 48
  "351 100x20"  # file list row images, 5 of 20 x 20
  "352 850x300" # file list watermark
  "359 20x20"   # About dialog OK button
)
icon_sizes=(16 32 48 64 128 256)

png_size() {
  # width x height from the IHDR chunk
  local hex
  hex=$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')
  echo "$((16#${hex:0:8}))x$((16#${hex:8:8}))"
}

render() { # svg png width height
  rsvg-convert --width "$3" --height "$4" --output "$2" "$1"
  optipng -quiet -o2 -strip all "$2"
  local got
  got=$(png_size "$2")
  if [ "$got" != "$3x$4" ]; then
    echo "$2: rendered $got, wanted $3x$4" >&2
    exit 1
  fi
}

for entry in "${sizes[@]}"; do
  read -r id size <<<"$entry"
  render "$art/src/$id.svg" "$art/$id.png" "${size%x*}" "${size#*x}"
done

for s in "${icon_sizes[@]}"; do
  # small sizes have their own simplified drawing where one exists
  src="$art/tessary.svg"
  [ -f "$art/src/tessary-$s.svg" ] && src="$art/src/tessary-$s.svg"
  render "$src" "$art/tessary-$s.png" "$s" "$s"
done

echo "Rendered ${#sizes[@]} pictures and ${#icon_sizes[@]} icon sizes into $art"
