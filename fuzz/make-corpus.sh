#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target into $1/<target>/: small valid
# files made by ImageMagick, plus the committed seeds of fuzz/seeds/ (files
# ImageMagick cannot write, such as AVI), and the inputs of the targets that
# take our own formats, written here byte by byte.
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
convert=/usr/bin/convert
for t in pcx tga pnm ico avi bmp any frames snapshot roundtrip settings userfiles iev hidden thumbnail wmf emf mesh; do mkdir -p "$out/$t"; done
cp "$here"/seeds/*.avi "$out/avi/"
cp "$here"/seeds/*.avi "$out/frames/"

# Bytes by value: b 1 2 255 writes three bytes; le32 V writes V little-endian;
# zeros N writes N zero bytes.
b() { local o v; for v in "$@"; do printf -v o %03o $((v & 255)); printf "\\$o"; done; }
le32() { for v in "$@"; do b $((v)) $((v >> 8)) $((v >> 16)) $((v >> 24)); done; }
zeros() { head -c "$1" /dev/zero; }
description() { printf '%-30s' "$1"; }

# Round trips: target, width, height, flags (grey, frames), 13 save-option
# bytes, pixels. Every target plain, then grey with three frames and other options.
for t in $(seq 0 14); do
  { b $t 4 2 0 89 0 0 0 6 0 0 17 1 5 0 100 100; seq 0 7 250 | while read -r v; do b $v; done; } > "$out/roundtrip/$t-plain"
  { b $t 9 6 5 19 3 2 50 9 3 1 4 0 8 7 0 0; seq 255 -3 0 | while read -r v; do b $v; done; } > "$out/roundtrip/$t-other"
done

# User files: the row of the kind, the description, the block.
{ b 0; description "3x3 box"; le32 1 1 1 1 1 1 1 1 1; zeros $((208 - 36)); le32 9 0 1 0 9 0 0; zeros 4; } \
  > "$out/userfiles/f33"
{ b 1; description "7x7 box"; for i in $(seq 49); do le32 1; done; zeros 12; le32 49 0 0 0 0 3 3; b 1 0 0 0; } \
  > "$out/userfiles/f77"
{ b 2; description "inverse"; for i in $(seq 255 -1 0); do le32 $i; done; } > "$out/userfiles/lut"
{ b 3; description "identity"; for i in 0 1 2 3; do for j in 0 1 2 3; do
    if [ $i = $j ]; then b 0 0 0 0 0 0 240 63; else zeros 8; fi; done; done; le32 1; } > "$out/userfiles/c44"
{ b 4; description "greys"; for i in $(seq 0 256); do le32 $((i * 0x10101 & 0xFFFFFF)); b $i $i $i 0; le32 0; done; } \
  > "$out/userfiles/kvp"
{ b 5; description "cells"; zeros $((9 * 132 + 9)); for i in $(seq 9); do le32 $((i * 0x1F1F1F)); done;
  le32 10 5 50 90 20 100 45 30 200; zeros 348; b 1 1 0 1 0 1; zeros 442; } > "$out/userfiles/cel"
{ b 0; description "short"; le32 1 2; } > "$out/userfiles/short"

# Vector objects: an empty layer (the object block a zlib stream of the
# count 0), and one box of version 9 and one text of version 4, their
# blocks packed by Python's zlib.
{ printf 'IEV9'; le32 0; zeros 6; b 240 63; le32 0; b 120 156 99 96 96 96 0 0 0 4 0 1; } > "$out/iev/empty"
pack() { python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))'; }
{ printf 'IEV9'; le32 0; zeros 6; b 240 63; le32 0;
  { le32 1 1 2 30 40; b 2; le32 1; printf 'n'; le32 999 255; b 0; le32 1 16777215; b 1 15; } | pack; } > "$out/iev/box"
{ printf 'IEV4'; le32 0; zeros 6; b 240 63; le32 0;
  { le32 1 1 2 30 40; b 6; le32 0 999 255; b 0; le32 1 0; b 1 15 2; le32 2; printf 'Hi'; b 0; } | pack; } > "$out/iev/text"

# Settings: a file of every section the window reads, and one with values out of range.
cat > "$out/settings/plain.ini" <<'INI'
[Colors]
FPick=16711680
BPick=255
[Globals]
Transparency=40
Pixelvary=10
CRed=1
[Directory]
ImageOpen=/tmp/pictures
Browse=/tmp
[View]
Scroll=0
ToolsRight=1
[Font]
Name=Sans Serif
Size=14
Bold=1
[Settings]
SyncAction=0
INI
cat > "$out/settings/range.ini" <<'INI'
[Colors]
FPick=-1
[Globals]
Transparency=1000
Pixelvary=x
[Font]
Size=-3
Italic=7
INI
# Metafiles by their public record layouts: shapes, text, a small bitmap,
# and in the EMF an EMF+ block, so that the renderers' main roads are seeded.
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def wmf_record(function, words=(), raw=b''):
    body = struct.pack('<%dh' % len(words), *words) + raw
    if len(body) % 2: body += b'\0'
    return struct.pack('<IH', 3 + len(body) // 2, function) + body
dib = struct.pack('<IiiHHIIiiII', 40, 2, 2, 1, 24, 0, 16, 2835, 2835, 0, 0) + bytes([0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0])
font = struct.pack('<hhhhhBBBBBBBB', -16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0) + b'Arial\0\0\0'
records = b''.join([
    wmf_record(0x020B, (0, 0)), wmf_record(0x020C, (100, 200)),
    wmf_record(0x02FC, raw=struct.pack('<HIH', 0, 0xE08020, 0)),
    wmf_record(0x02FA, raw=struct.pack('<HhhI', 0, 2, 0, 0x0000FF)),
    wmf_record(0x02FB, raw=font),
    wmf_record(0x012D, (0,)), wmf_record(0x012D, (1,)), wmf_record(0x012D, (2,)),
    wmf_record(0x041B, (60, 120, 10, 20)), wmf_record(0x0418, (90, 190, 50, 130)),
    wmf_record(0x0324, (3, 10, 90, 50, 70, 90, 90)), wmf_record(0x0325, (3, 0, 0, 100, 50, 200, 0)),
    wmf_record(0x0521, (2,), b'Hi' + struct.pack('<hh', 80, 10)),
    wmf_record(0x0F43, (0x0020, 0xCC, 0, 2, 2, 0, 0, 30, 30, 60, 150), dib),
    wmf_record(0x01F0, (0,)), wmf_record(0x0000)])
header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(records)) // 2, 3, 64, 0)
placeable = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, 200, 100, 96, 0)
checksum = 0
for (w,) in struct.iter_unpack('<H', placeable): checksum ^= w
open(out + '/wmf/placeable.wmf', 'wb').write(placeable + struct.pack('<H', checksum) + header + records)
open(out + '/wmf/plain.wmf', 'wb').write(header + records)

def emf_record(kind, raw):
    return struct.pack('<II', kind, 8 + len(raw)) + raw
logfont = struct.pack('<iiiiiBBBBBBBB', -16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0) + 'Arial'.encode('utf-16-le').ljust(64, b'\0')
text = 'Hi'.encode('utf-16-le')
exttext = struct.pack('<iiiiIff', 0, 0, 200, 100, 1, 1.0, 1.0) + struct.pack('<iiIIIiiiiI', 80, 10, 2, 76, 0, 0, 0, 200, 100, 80) + text + struct.pack('<II', 8, 8)
emfplus = b''.join([
    struct.pack('<HHIII', 0x4001, 1, 28, 16, 0xDBC01002) + struct.pack('<III', 0, 96, 96),
    struct.pack('<HHIIIIffff', 0x400A, 0x8000, 36, 24, 0xFF2080E0, 1, 120.0, 60.0, 40.0, 30.0),
    struct.pack('<HHII', 0x4002, 0, 12, 0)])
records = b''.join([
    emf_record(70, struct.pack('<I', 4 + len(emfplus)) + struct.pack('<I', 0x2B464D45) + emfplus),
    emf_record(39, struct.pack('<IIII', 1, 0, 0xE08020, 0)),
    emf_record(38, struct.pack('<IIiiI', 2, 0, 2, 0, 0x0000FF)),
    emf_record(82, struct.pack('<I', 3) + logfont),
    emf_record(37, struct.pack('<I', 1)), emf_record(37, struct.pack('<I', 2)), emf_record(37, struct.pack('<I', 3)),
    emf_record(43, struct.pack('<iiii', 20, 10, 120, 60)), emf_record(42, struct.pack('<iiii', 130, 50, 190, 90)),
    emf_record(86, struct.pack('<iiiiI', 10, 50, 90, 90, 3) + struct.pack('<6h', 10, 90, 50, 70, 90, 90)),
    emf_record(84, exttext),
    emf_record(81, struct.pack('<4i6i4I2I2i', 0, 0, 200, 100, 30, 30, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0x00CC0020, 30, 30) + dib),
    emf_record(14, struct.pack('<III', 0, 16, 20))])
total = 88 + len(records)
header = struct.pack('<II4i4iIIIIHHIII2i2i', 1, 88, 0, 0, 199, 99, 0, 0, 5291, 2646, 0x464D4520, 0x10000,
                     total, 14, 4, 0, 0, 0, 0, 1920, 1080, 508, 286)
open(out + '/emf/shapes.emf', 'wb').write(header + records)
PY
cp "$out"/wmf/* "$out"/emf/* "$out/any/"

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
$convert -delay 7 -size 6x4 xc:red xc:blue gradient:green-white -loop 0 "$out/frames/anim.gif"
$convert -size 6x4 xc:red gradient:blue-yellow -compress LZW "$out/frames/pages.tif"
m "$out/frames/one.png"
m -strip -define png:color-type=2 -depth 8 "PNG24:$out/snapshot/colour.png"
m -strip -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 "$out/snapshot/grey.png"
m "$out/any/x.png"
m -quality 80 "$out/any/x.jpg"
cp "$out/any/x.jpg" "$out/hidden/"
m -quality 80 -resize 1x1! "$out/hidden/tiny.jpg"
m "$out/any/x.gif"
m -compress LZW "$out/any/x.tif"
m -interlace JPEG -quality 80 "$out/thumbnail/progressive.jpg"
m -interlace PNG "$out/thumbnail/interlaced.png"
cp "$out/any/"* "$out/snapshot/"*.png "$out/thumbnail/"

# Meshes: width (two bytes), height, inner lines across and down, the
# profile, then node moves and pixels; one small, one wide enough for the
# threads and the turned blocks of 8 x 8.
{ b 64 0 48 2 2 1; for i in $(seq 64); do b $((i * 37)) $((i * 11)); done; } > "$out/mesh/small"
{ b 208 7 40 3 2 0; for i in $(seq 120); do b $((i * 53)) $((255 - i * 7)); done; } > "$out/mesh/wide"
