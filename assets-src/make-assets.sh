#!/usr/bin/env bash
# Renders the page's pictures from the drawings beside this script into
# resources/assets/. The outputs are committed; run this again only after
# changing a drawing. Needs Debian's librsvg2-bin, imagemagick and gifsicle.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../resources/assets"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# Product logo: page icon and sidebar mark, shown at most at 44 px on a
# high-density screen, so 256 px is plenty.
rsvg-convert -w 256 -h 256 "$here/corvane-library-logo.svg" -o "$work/logo.png"
convert "$work/logo.png" -strip -define png:compression-level=9 "PNG32:$out/corvane-library-logo.png"

# Window and taskbar icon: seven 32-bit images, each drawn at its own size
# rather than scaled down from the largest.
sizes=(16 24 32 48 64 128 256)
frames=()
for s in "${sizes[@]}"; do
  rsvg-convert -w "$s" -h "$s" "$here/corvane-library-logo.svg" -o "$work/icon-$s.png"
  frames+=("PNG32:$work/icon-$s.png")
done
convert "${frames[@]}" "$out/corvane-library.ico"

# Maker's animated logo: 24 frames, one full turn of the light per loop.
for i in $(seq 0 23); do
  angle=$((i * 15))
  glint=6
  ((i == 20 || i == 21)) && glint=3
  sed -e "s/@ANGLE@/$angle/" -e "s/@GLINT@/$glint/" "$here/corvane-logo.svg.in" >"$work/maker-$i.svg"
  rsvg-convert -w 120 -h 120 "$work/maker-$i.svg" -o "$(printf '%s/maker-%02d.png' "$work" "$i")"
done
convert -delay 6 -loop 0 "$work"/maker-??.png -layers Optimize "$work/maker.gif"
gifsicle -O3 --colors 64 "$work/maker.gif" -o "$out/corvane-logo.gif"

ls -l "$out"
