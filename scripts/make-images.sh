#!/usr/bin/env bash
# Draws our own images under assets/img with ImageMagick: the sticky-note icon,
# the cover and banner placeholders, the avatar and the logo placeholder.
# The output is committed; rerun only to change a drawing.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
img="$repo/assets/img"
mkdir -p "$img"

# Prefer the real ImageMagick binary over any wrapper earlier on PATH.
CONVERT="${CONVERT:-}"
if [ -z "$CONVERT" ]; then
  if [ -x /usr/bin/convert ]; then CONVERT=/usr/bin/convert; else CONVERT="$(command -v convert)"; fi
fi
[ -n "$CONVERT" ] || { echo "ImageMagick is missing: run scripts/install-deps.sh" >&2; exit 1; }

# Strip dates and comments so that reruns give byte-identical files.
png_opts=(-strip -define png:exclude-chunks=date,time)
jpg_opts=(-strip -quality 85 -sampling-factor 4:2:0)

# Sticky note, 48 x 48: yellow sheet with its lower-right corner folded over,
# a few ruled lines and a dark outline, on a transparent background.
"$CONVERT" -size 48x48 xc:none \
  -fill '#F7D94C' -stroke '#8A6D00' -strokewidth 1.5 \
  -draw "polygon 4.5,4.5 43.5,4.5 43.5,31.5 31.5,43.5 4.5,43.5" \
  -fill '#D9B520' -stroke '#8A6D00' -strokewidth 1.5 \
  -draw "polygon 31.5,43.5 31.5,31.5 43.5,31.5" \
  -stroke '#B8961A' -strokewidth 1.5 \
  -draw "line 10,14 38,14" -draw "line 10,21 38,21" -draw "line 10,28 27,28" \
  "${png_opts[@]}" "PNG32:$img/notes.png"

# Cover placeholder (portrait, roughly a book's proportions): light grey with a
# paler inner frame, so an unloaded cover reads as "still loading".
"$CONVERT" -size 300x420 xc:'#E4E4E4' \
  -fill '#EFEFEF' -stroke '#D2D2D2' -strokewidth 2 -draw "rectangle 20,20 279,399" \
  -fill '#CFCFCF' -stroke none -draw "rectangle 70,150 229,162" -draw "rectangle 95,180 204,190" \
  "${jpg_opts[@]}" "$img/loading.jpg"

# Banner placeholder (wide).
"$CONVERT" -size 1140x380 xc:'#E4E4E4' \
  -fill '#EFEFEF' -stroke '#D2D2D2' -strokewidth 2 -draw "rectangle 20,20 1119,359" \
  -fill '#CFCFCF' -stroke none -draw "rectangle 420,175 719,187" \
  "${jpg_opts[@]}" "$img/loading-banner.jpg"

# Avatar: a head and shoulders in white on a grey disc.
"$CONVERT" -size 64x64 xc:none \
  -fill '#9AA4AE' -draw "circle 32,32 32,1" \
  -fill '#FFFFFF' -draw "circle 32,25 32,13" \
  -draw "ellipse 32,56 20,15 180,360" \
  \( -size 64x64 xc:none -fill white -draw "circle 32,32 32,1" \) \
  -compose DstIn -composite \
  "${png_opts[@]}" "PNG32:$img/user.png"

# Logo placeholder for the splash window: an open book on a soft disc.
"$CONVERT" -size 350x350 xc:none \
  -fill '#E9EEF3' -draw "circle 175,175 175,10" \
  -fill '#FFFFFF' -stroke '#3D5A80' -strokewidth 8 -draw "stroke-linejoin round" \
  -draw "polygon 175,120 110,100 70,110 70,245 110,235 175,255" \
  -draw "polygon 175,120 240,100 280,110 280,245 240,235 175,255" \
  -stroke '#3D5A80' -strokewidth 8 -draw "line 175,120 175,255" \
  -stroke '#98C1D9' -strokewidth 6 \
  -draw "line 95,140 155,152" -draw "line 95,170 155,182" -draw "line 95,200 155,212" \
  -draw "line 195,152 255,140" -draw "line 195,182 255,170" -draw "line 195,212 255,200" \
  "${png_opts[@]}" "PNG32:$img/logo.png"

echo "images written to $img"
