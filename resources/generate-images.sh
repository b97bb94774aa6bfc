#!/usr/bin/env bash
# Regenerates the tray program's images from drawing commands, so they can be
# remade or restyled without a paint program. Needs ImageMagick (convert).
# The output is committed; running this again gives the same pixels.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/images"
font="$here/fonts/Poppins-SemiBold.ttf"
mkdir -p "$out"

# Strip time stamps and other metadata so the files are reproducible. Rows
# are stored unfiltered at zlib's best level: these flat drawings come out
# smaller than with adaptive filtering and decode in about half the time,
# which counts for the images read before the first window shows.
# (ImageMagick 6 numbers this option one off: 1 is "no filter".)
im() { convert "$@"; }
png() {
  local f=$1; shift
  im "$@" -strip -define png:exclude-chunks=date,time -define png:compression-level=9 \
    -define png:compression-strategy=0 -define png:compression-filter=1 "PNG32:$out/$f"
}

green='#3ba55d'
light='#ecf2f5'
grey='#8e9297'
red='#ff5341'
amber='#f0b232'
blue='#5b8def'

# Program icon: a green rounded square with a white robot face.
png halvik.png -size 236x236 xc:none \
  -fill "$green" -draw "roundrectangle 8,8 227,227 48,48" \
  -fill "$light" -draw "roundrectangle 50,70 186,176 24,24" \
  -fill "$green" -draw "circle 88,120 88,136" -draw "circle 148,120 148,136" \
  -fill "$light" -draw "rectangle 112,40 124,70" -draw "circle 118,36 118,48" \
  -fill "$green" -draw "roundrectangle 92,150 144,160 5,5"

# Word marks: icon plus the name, light text for the dark pages.
logo() {
  local f=$1 textcol=$2
  png "$f" -size 344x80 xc:none \
    \( "$out/halvik.png" -resize 64x64 \) -geometry +8+8 -composite \
    -font "$font" -pointsize 44 -fill "$textcol" -annotate +88+58 'Halvik'
}
logo halvik-logo.png '#202225'
logo halvik-logo-alt.png "$light"

png robot_icon.png -size 24x18 xc:none \
  -fill "$light" -draw "roundrectangle 2,3 21,17 4,4" \
  -fill '#36393f' -draw "circle 8,10 8,12" -draw "circle 15,10 15,12" \
  -fill "$light" -draw "rectangle 11,0 12,3"

png robot_offline.png -size 144x242 xc:none \
  -fill "$grey" -draw "rectangle 68,8 76,40" -draw "circle 72,10 72,18" \
  -draw "roundrectangle 16,40 128,130 24,24" \
  -fill '#36393f' -draw "circle 48,84 48,98" -draw "circle 96,84 96,98" \
  -fill "$grey" -draw "roundrectangle 28,140 116,230 16,16" \
  -fill '#36393f' -draw "roundrectangle 50,160 94,176 6,6"

png lock.png -size 68x68 xc:none \
  -fill none -stroke "$amber" -strokewidth 8 -draw "arc 16,6 52,42 180,360" \
  -draw "line 16,24 16,32" -draw "line 52,24 52,32" \
  -stroke none -fill "$amber" -draw "roundrectangle 8,30 60,64 8,8" \
  -fill '#36393f' -draw "circle 34,45 34,50" -draw "rectangle 32,46 36,56"

png add_icon_24x24.png -size 24x24 xc:none -fill "$light" \
  -draw "roundrectangle 10,3 13,20 1,1" -draw "roundrectangle 3,10 20,13 1,1"
png close_icon_24x24.png -size 24x24 xc:none -stroke "$light" -strokewidth 2 \
  -draw "line 6,6 17,17" -draw "line 17,6 6,17"
png minimize_icon_24x24.png -size 24x24 xc:none -fill "$light" -draw "rectangle 6,16 17,17"
png maximize_icon_24x24.png -size 24x24 xc:none -fill none -stroke "$light" -strokewidth 2 \
  -draw "rectangle 6,6 17,17"

png search_icon.png -size 20x20 xc:none -fill none -stroke "$grey" -strokewidth 2 \
  -draw "circle 8,8 8,14" -draw "line 12,12 17,17"
png trash_icon.png -size 17x21 xc:none -fill "$light" \
  -draw "rectangle 1,3 15,4" -draw "rectangle 6,0 10,2" \
  -draw "roundrectangle 3,6 13,20 2,2" \
  -fill '#36393f' -draw "rectangle 6,8 6,18" -draw "rectangle 10,8 10,18"

png case.png -size 33x33 xc:none -font "$font" -pointsize 15 -fill "$light" -gravity center -annotate +0+1 'Aa'
png match.png -size 33x33 xc:none -font "$font" -pointsize 13 -fill "$light" -gravity center -annotate +0-1 'ab' \
  -gravity northwest -fill none -stroke "$light" -strokewidth 1.5 -draw "polyline 6,20 6,25 27,25 27,20"

png error.png -size 65x65 xc:none -fill "$red" -draw "circle 32,32 32,2" \
  -stroke "$light" -strokewidth 6 -draw "line 21,21 43,43" -draw "line 43,21 21,43"
png info.png -size 67x67 xc:none -fill "$blue" -draw "circle 33,33 33,2" \
  -fill "$light" -draw "circle 33,18 33,22" -draw "roundrectangle 29,28 37,52 3,3"
png warning.png -size 74x64 xc:none -fill "$amber" -draw "roundrectangle 0,0 0,0 0,0" \
  -draw "polygon 37,2 72,62 2,62" \
  -fill '#202225' -draw "roundrectangle 34,20 40,44 2,2" -draw "circle 37,52 37,55"

# Double-resolution variants ("@2x") of the images drawn at their own size,
# for screens at device pixel ratio 2: the same drawing on a canvas twice as
# large. QIcon picks them up beside the plain file. Shapes are scaled through
# the drawing transform; text is set at twice the point size, since the
# transform does not reach -annotate.
png2() {
  local f=$1 size=$2; shift 2
  local w=${size%x*} h=${size#*x}
  png "${f%.png}@2x.png" -size "$((w * 2))x$((h * 2))" xc:none -affine 2,0,0,2,0,0 "$@"
}
png2 robot_icon.png 24x18 \
  -fill "$light" -draw "roundrectangle 2,3 21,17 4,4" \
  -fill '#36393f' -draw "circle 8,10 8,12" -draw "circle 15,10 15,12" \
  -fill "$light" -draw "rectangle 11,0 12,3"
png2 add_icon_24x24.png 24x24 -fill "$light" \
  -draw "roundrectangle 10,3 13,20 1,1" -draw "roundrectangle 3,10 20,13 1,1"
png2 close_icon_24x24.png 24x24 -stroke "$light" -strokewidth 2 \
  -draw "line 6,6 17,17" -draw "line 17,6 6,17"
png2 minimize_icon_24x24.png 24x24 -fill "$light" -draw "rectangle 6,16 17,17"
png2 maximize_icon_24x24.png 24x24 -fill none -stroke "$light" -strokewidth 2 \
  -draw "rectangle 6,6 17,17"
png2 search_icon.png 20x20 -fill none -stroke "$grey" -strokewidth 2 \
  -draw "circle 8,8 8,14" -draw "line 12,12 17,17"
png2 trash_icon.png 17x21 -fill "$light" \
  -draw "rectangle 1,3 15,4" -draw "rectangle 6,0 10,2" \
  -draw "roundrectangle 3,6 13,20 2,2" \
  -fill '#36393f' -draw "rectangle 6,8 6,18" -draw "rectangle 10,8 10,18"
png case@2x.png -size 66x66 xc:none -font "$font" -pointsize 30 -fill "$light" -gravity center -annotate +0+2 'Aa'
png match@2x.png -size 66x66 xc:none -font "$font" -pointsize 26 -fill "$light" -gravity center -annotate +0-2 'ab' \
  -gravity northwest -fill none -stroke "$light" -strokewidth 3 -draw "polyline 12,40 12,50 54,50 54,40"
logo2() {
  local f=$1 textcol=$2
  png "${f%.png}@2x.png" -size 688x160 xc:none \
    \( "$out/halvik.png" -resize 128x128 \) -geometry +16+16 -composite \
    -font "$font" -pointsize 88 -fill "$textcol" -annotate +176+116 'Halvik'
}
logo2 halvik-logo.png '#202225'
logo2 halvik-logo-alt.png "$light"

# Tray icons with a state badge in the lower right corner: amber while a
# robot is reconnecting, red with a mark while a workspace waits for its user
# to sign in again. Drawn at the tray's 32 px and at twice that ("@2x").
reconnecting='#faa61a'
badged() {
  local f=$1 scale=$2 colour=$3 mark=$4
  local size=$((32 * scale))
  local marks=()
  [ "$mark" = yes ] && marks=(-fill "$light" -draw "rectangle 22.6,19 24.4,24" -draw "rectangle 22.6,25.7 24.4,27.5")
  png "$f" -size "${size}x${size}" xc:none \( "$out/halvik.png" -resize "${size}x${size}" \) -composite \
    -affine "$scale,0,0,$scale,0,0" -fill '#202225' -draw "circle 23.5,23.5 23.5,31.8" \
    -fill "$colour" -draw "circle 23.5,23.5 23.5,30" "${marks[@]}"
}
badged tray-reconnecting.png 1 "$reconnecting" no
badged tray-reconnecting@2x.png 2 "$reconnecting" no
badged tray-signin-stopped.png 1 "$red" yes
badged tray-signin-stopped@2x.png 2 "$red" yes

# Spinner: 29 frames of an arc going round, looping forever.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for i in $(seq 0 28); do
  start=$(( i * 360 / 29 ))
  convert -size 24x24 xc:none -fill none -stroke '#ecf2f5' -strokewidth 3 \
    -draw "arc 3,3 20,20 $start $(( start + 270 ))" "$tmp/f$(printf %02d "$i").png"
done
convert -delay 4 -dispose previous -loop 0 "$tmp"/f*.png -strip "$out/loading.gif"
# The same at double resolution, for screens at device pixel ratio 2.
for i in $(seq 0 28); do
  start=$(( i * 360 / 29 ))
  convert -size 48x48 xc:none -fill none -stroke '#ecf2f5' -strokewidth 6 \
    -draw "arc 6,6 41,41 $start $(( start + 270 ))" "$tmp/g$(printf %02d "$i").png"
done
convert -delay 4 -dispose previous -loop 0 "$tmp"/g*.png -strip "$out/loading@2x.gif"
