#!/usr/bin/env bash
# Renders the PNG icons from the SVG after the drawing changed; the PNGs are committed, so a
# build never needs this. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 256; do
    rsvg-convert -w "$size" -h "$size" org.varnholt.Varnholt.svg -o "org.varnholt.Varnholt-$size.png"
done
