#!/usr/bin/env bash
# Makes the seed inputs of every fuzz target under SEEDS/<target>/ from small pictures made
# here with the standard tools (ImageMagick, cjpeg, tiffcp), and the colour-table seeds with
# CTS_SEEDS (the fuzz_cts_seeds program).
# Usage: make_seeds.sh SEEDS CTS_SEEDS
set -euo pipefail
seeds=$1
cts_seeds=$2
rm -rf "$seeds"
mkdir -p "$seeds"/{jpeg,png,gif,bmp,tiff,reader,cts,engine,pcl3gui,qvx} "$seeds/work"
w="$seeds/work"

# Base pictures: the built-in rose at an odd size, a second frame, a bilevel page.
convert rose: -resize 35x23\! "$w/rose.ppm"
convert rose: -resize 35x23\! -flop -negate "$w/rose2.ppm"
convert rose: -resize 35x23\! -colorspace Gray "$w/gray.pgm"
convert rose: -resize 64x41\! -threshold 50% -monochrome "$w/bw.pbm"
convert -size 1x1 xc:red "$w/dot.ppm"
convert -size 17x3 gradient:blue-yellow "$w/strip.ppm"

j="$seeds/jpeg"
cjpeg -quality 75 -outfile "$j/baseline.jpg" "$w/rose.ppm"
cjpeg -progressive -outfile "$j/progressive.jpg" "$w/rose.ppm"
cjpeg -grayscale -outfile "$j/gray.jpg" "$w/rose.ppm"
cjpeg -restart 1 -sample 2x2 -outfile "$j/restart-420.jpg" "$w/rose.ppm"
cjpeg -sample 2x1 -optimize -outfile "$j/422-optimized.jpg" "$w/rose.ppm"
cjpeg -arithmetic -outfile "$j/arithmetic.jpg" "$w/strip.ppm"
cjpeg -quality 40 -outfile "$j/dot.jpg" "$w/dot.ppm"
cjpeg -outfile "$j/gray-input.jpg" "$w/gray.pgm"

p="$seeds/png"
convert "$w/rose.ppm" "PNG24:$p/rgb.png"
convert "$w/rose.ppm" -colors 16 "PNG8:$p/palette.png"
convert "$w/gray.pgm" "$p/gray.png"
convert "$w/rose.ppm" -alpha set -channel A -evaluate set 50% "PNG32:$p/rgba.png"
convert "$w/gray.pgm" -alpha set -channel A -evaluate set 70% -define png:color-type=4 "$p/gray-alpha.png"
convert "$w/rose.ppm" -depth 16 "PNG48:$p/rgb16.png"
convert "$w/rose.ppm" -interlace PNG "$p/interlaced.png"
convert "$w/bw.pbm" "$p/bilevel.png"

g="$seeds/gif"
convert "$w/rose.ppm" "$g/rose.gif"
convert "$w/rose.ppm" -interlace GIF "$g/interlaced.gif"
convert -delay 10 "$w/rose.ppm" "$w/rose2.ppm" "$g/two-frames.gif"
convert "$w/rose.ppm" -transparent white -colors 4 "$g/transparent.gif"
convert "$w/dot.ppm" "$g/dot.gif"

b="$seeds/bmp"
convert "$w/rose.ppm" "BMP3:$b/rgb24.bmp"
convert "$w/rose.ppm" -type Palette "BMP3:$b/palette8.bmp"
convert "$w/rose.ppm" -colors 8 -compress RLE "BMP3:$b/rle8.bmp"
convert "$w/rose.ppm" -alpha set "BMP:$b/rgba32.bmp"
convert "$w/rose.ppm" -define bmp:subtype=RGB565 "BMP:$b/rgb565.bmp"
convert "$w/bw.pbm" "BMP3:$b/bilevel.bmp"

t="$seeds/tiff"
convert "$w/rose.ppm" -compress None "$w/rose.tif"
convert "$w/gray.pgm" -compress None "$w/gray.tif"
convert "$w/bw.pbm" -compress None "$w/bw.tif"
tiffcp -c none -r 3 "$w/rose.tif" "$t/strips.tif"
tiffcp -c lzw "$w/rose.tif" "$t/lzw.tif"
tiffcp -c packbits "$w/gray.tif" "$t/packbits-gray.tif"
tiffcp -c zip "$w/rose.tif" "$t/deflate.tif"
tiffcp -c jpeg "$w/rose.tif" "$t/jpeg.tif"
tiffcp -c g4 "$w/bw.tif" "$t/g4.tif"
tiffcp -c g3 "$w/bw.tif" "$t/g3.tif"
tiffcp -c lzw "$w/rose.tif" "$w/gray.tif" "$w/bw.tif" "$t/three-pages.tif"
convert "$w/rose.ppm" -depth 16 -compress None "$t/rgb16.tif"

# Reader: eight set-up bytes (see reader_fuzz.cpp), then a picture.
r="$seeds/reader"
setups=('\000\000\000\000\000\000\000\000' '\001\010\010\040\040\000\000\004' '\016\000\000\000\000\020\014\002'
        '\027\004\004\060\060\010\012\001' '\112\020\000\000\000\100\003\000' '\363\001\002\003\004\005\006\020')
n=0
for pic in "$j/baseline.jpg" "$j/progressive.jpg" "$p/interlaced.png" "$p/palette.png" "$g/two-frames.gif" \
           "$b/rgb24.bmp" "$t/three-pages.tif" "$t/g4.tif"; do
  for s in "${setups[@]}"; do
    n=$((n + 1))
    { printf "$s"; cat "$pic"; } > "$r/setup$n-$(basename "$pic")"
  done
done

# Wide baseline JPEGs turned without a scratch stream: the passes decode strips cut from them.
convert rose: -resize 1500x48\! "$w/wide.ppm"
cjpeg -quality 50 -outfile "$w/wide-420.jpg" "$w/wide.ppm"
cjpeg -quality 60 -sample 1x1 -optimize -outfile "$w/wide-444.jpg" "$w/wide.ppm"
for pic in "$w/wide-420.jpg" "$w/wide-444.jpg"; do
  for s in '\001\000\000\000\000\000\000\000' '\203\000\000\000\000\000\000\000' '\001\010\004\060\040\050\100\000'; do
    n=$((n + 1))
    { printf "$s"; cat "$pic"; } > "$r/setup$n-$(basename "$pic")"
  done
done

# Colour tables.
"$cts_seeds" "$seeds/cts"

# Engine strings: creation NUL conversion NUL width height scale, then pixels.
e="$seeds/engine"
engine_seed() { { printf '%s\000%s\000' "$2" "$3"; printf "$4"; head -c 300 "$w/rose.ppm"; } > "$e/$1"; }
engine_seed rgb-kcmy1 "" "ID_INPUTFORMAT=RGB24,ID_OUTPUTFORMAT=KCMY1X4,N_SOURCEHEIGHT=6" '\015\003\000'
engine_seed gray-black2 "ID_QUALITY=BEST" "ID_INPUTFORMAT=GRAY8,ID_OUTPUTFORMAT=BLACK2,N_BRIGHTNESS=70" '\040\005\001'
engine_seed old-ip "XA_ZOLTPARAM=0102030405060708090A" "ID_INPUTFORMAT=RGB24,ID_OUTPUTFORMAT=CMYK32" '\007\002\000'
engine_seed table-file 'S_CTSFULLNAME="colour-le.cts"' \
  "ID_INPUTFORMAT=CMYK32,ID_OUTPUTFORMAT=KCMY2X4,ID_RGBCOLOR=VIVID,ID_PAPERTYPE=PHOTO120,N_TONERSAVE=1" '\021\004\001'
engine_seed gray-table 'S_CTSFULLNAME=gray-be.cts,ID_UCSSERVICE=GETCTSTABLE' \
  "ID_INPUTFORMAT=GRAY8,ID_OUTPUTFORMAT=BLACK1,N_CONTRAST=80,N_SOURCEHEIGHT=4" '\003\004\000'
engine_seed library "S_LIBFULLPATH=lib,S_LIBPREFIXNAME=p" \
  "ID_INPUTFORMAT=BGR24,ID_OUTPUTFORMAT=KCMY1X4,ID_RESOLUTION=1,N_XRES=600,N_YRES=600,N_BLACKOPT=1" '\100\010\001'

# Band jobs: ten set-up bytes (see band_fuzz.cpp), then pixels.
band_setups=('\130\002\040\003\252\011\015\012\012\000' '\131\002\043\003\000\024\041\002\021\003'
             '\007\000\005\000\125\372\000\000\357\001' '\257\004\077\006\377\250\123\123\006\007'
             '\260\004\300\003\252\010\100\060\312\000')
n=0
for s in "${band_setups[@]}"; do
  n=$((n + 1))
  for target in pcl3gui qvx; do
    { printf "$s"; tail -c +14 "$w/rose.ppm"; } > "$seeds/$target/job$n"
  done
done
rm -rf "$w"
