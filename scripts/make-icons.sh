#!/usr/bin/env bash
# Draws the application icon's PNG sizes for the hicolor theme from its one
# SVG (data/icons/id.tavirel.Tavirel.svg). The PNGs are committed; rerun only
# after changing the drawing. Needs rsvg-convert (librsvg2-bin, see
# scripts/install-deps.sh).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
icons="$repo/data/icons"
svg="$icons/id.tavirel.Tavirel.svg"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing: run scripts/install-deps.sh" >&2; exit 1; }

for size in 16 22 24 32 48 64 128 256; do
  out="$icons/${size}x${size}/id.tavirel.Tavirel.png"
  mkdir -p "$(dirname "$out")"
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio --format png "$svg" > "$out"
done
echo "Icons written under $icons"
