#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target into $1/<target>/: small valid
# files made by ImageMagick, plus the committed seeds of fuzz/seeds/ (files
# ImageMagick cannot write, such as AVI).
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
convert=/usr/bin/convert
for t in pcx tga pnm ico avi bmp any; do mkdir -p "$out/$t"; done
cp "$here"/seeds/*.avi "$out/avi/"
if [ ! -x $convert ]; then echo "no $convert: seeds of the image formats left out"; exit 0; fi
src=$(mktemp --suffix=.ppm)
trap 'rm -f "$src"' EXIT
$convert -size 6x4 gradient:red-blue -fill green -draw 'point 2,1' "$src"
m() { $convert "$src" "$@"; }
m -type TrueColor "$out/pcx/24.pcx"
m -type Palette "$out/pcx/pal.pcx"
m -type Bilevel "$out/pcx/mono.pcx"
m -type TrueColor "$out/tga/24.tga"
m -type TrueColor -compress RLE "$out/tga/rle.tga"
m -type Palette -compress RLE "$out/tga/pal.tga"
m -colorspace Gray -type Grayscale "$out/tga/grey.tga"
m "$out/pnm/p6.ppm"
m -compress none "$out/pnm/p3.ppm"
m -depth 16 "$out/pnm/p6-16.ppm"
m -colorspace Gray "$out/pnm/p5.pgm"
m -colorspace Gray -compress none "$out/pnm/p2.pgm"
m -threshold 50% "$out/pnm/p4.pbm"
m -threshold 50% -compress none "$out/pnm/p1.pbm"
m -resize 16x16! "$out/ico/x.ico"
m -alpha on -resize 16x16! "$out/ico/alpha.ico"
m -type TrueColor "$out/bmp/24.bmp"
m -type Palette -compress RLE "BMP3:$out/bmp/rle8.bmp"
m -type Palette "$out/bmp/pal.bmp"
for t in pcx tga pnm ico avi bmp; do cp "$out/$t"/* "$out/any/"; done
m "$out/any/x.png"
m -quality 80 "$out/any/x.jpg"
m "$out/any/x.gif"
m -compress LZW "$out/any/x.tif"
