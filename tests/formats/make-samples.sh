#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the two sample pictures of tests/tst_formats.cpp in formats that Qt reads but cannot write:
# sample.tga (an uncompressed 24-bit TGA 2.0, with the footer Qt's reader asks for) written here
# byte by byte, and sample.mng made by ImageMagick (Debian's imagemagick, /usr/bin/convert). Both
# hold the picture below: '.' white, '#' blue, 'r' red. The files are committed; run this again
# only to change them.
#   tests/formats/make-samples.sh
set -euo pipefail
cd "$(dirname "$0")"
rows=(
    "........."
    "..###...."
    "..#r##..."
    "..####..."
    "........."
    "......#.."
)
width=${#rows[0]}
height=${#rows[@]}

# The pixel of a letter as "R G B".
rgb() {
    case $1 in
        .) echo "255 255 255" ;;
        '#') echo "0 0 255" ;;
        r) echo "255 0 0" ;;
    esac
}

# TGA: an 18-byte header (no ID, no colour map, image type 2, 24 bits, origin bottom-left), the
# rows bottom-up as blue, green, red, then the TGA 2.0 footer (no extension or developer area).
octal() { printf '\\%03o' "$@"; }
{
    printf "$(octal 0 0 2 0 0 0 0 0 0 0 0 0 $((width & 255)) $((width >> 8)) $((height & 255)) $((height >> 8)) 24 0)"
    for ((y = height - 1; y >= 0; y--)); do
        row=${rows[y]}
        for ((x = 0; x < width; x++)); do
            read -r r g b <<<"$(rgb "${row:x:1}")"
            printf "$(octal "$b" "$g" "$r")"
        done
    done
    printf "$(octal 0 0 0 0 0 0 0 0)TRUEVISION-XFILE.$(octal 0)"
} >sample.tga

# MNG: the picture as a plain PPM, converted by ImageMagick.
ppm=$(mktemp --suffix=.ppm)
trap 'rm -f "$ppm"' EXIT
{
    echo "P3 $width $height 255"
    for row in "${rows[@]}"; do
        for ((x = 0; x < width; x++)); do rgb "${row:x:1}"; done
    done
} >"$ppm"
/usr/bin/convert "$ppm" sample.mng
