#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the README's pictures of what else ラクネ draws, in docs/ (or OUTPUT_DIR):
#   shapes.png    a pixel and a block grown square, diamond and round at thickness 6
#   shade.png     a sprite, its black outline and its shaded outline
#   frames.png    every frame of an 8-frame animated GIF, outlined, from one sheet
#   cutpath.png   the exact and the smoothed cut path of a sticker, drawn by rsvg-convert
#   settings.png  the desktop's outline settings dialog over the main window (virtual X server,
#                 openbox), opened from the main window's right-click menu
# The sources are drawn by docs/pictures.py (the same bytes every time); rakune-cli outlines them
# with the commands that the README shows beside each picture.
#   docs/make-pictures.sh [OUTPUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
    # Under the virtual X server: the settings dialog over the main window, as settings.png.
    program=$2
    output=$3
    work=$(mktemp -d)
    pids=()
    cleanup() {
        for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
        rm -rf "$work"
    }
    trap cleanup EXIT

    # until_ok SECONDS CMD... : runs CMD every 0.1 s until it succeeds; fails after SECONDS.
    until_ok() {
        local tries=$(($1 * 10))
        shift
        while ! "$@" >/dev/null 2>&1; do
            tries=$((tries - 1))
            [ $tries -gt 0 ] || { echo "make-pictures: timed out waiting for: $*" >&2; return 1; }
            sleep 0.1
        done
    }

    openbox >/dev/null 2>&1 &
    pids+=("$!")
    until_ok 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

    # The main window alone, as ./run starts it without a picture.
    (cd "$work" && exec "$program") &
    rakune=$!
    pids+=("$rakune")

    title() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^"]*"\(.*\)"$/\1/p'; }
    # window TITLE : the shown window of the program with exactly that title.
    window() {
        local id
        for id in $(xdotool search --onlyvisible --pid "$rakune" --name . 2>/dev/null); do
            [ "$(title "$id")" = "$1" ] && { echo "$id"; return 0; }
        done
        return 1
    }
    until_ok 20 window "ラクネ ver.1.0"
    main=$(window "ラクネ ver.1.0")
    sleep 0.5

    # A right click on the main window between the buttons and the colours opens its menu; its
    # first entry is 輪郭の設定....
    xdotool mousemove --window "$main" 144 60 click 3
    sleep 0.5
    xdotool key Down Return
    until_ok 20 window "輪郭の設定"
    dialog=$(window "輪郭の設定")
    # Some settings of the features above: the focus starts in 太さ; then 形 and 陰影.
    xdotool windowactivate --sync "$dialog"
    sleep 0.5
    xdotool key ctrl+a 6 Tab Down Tab space
    # The dialog opens centred on the main window and would hide it: moved right and down.
    read -r mx my < <(xwininfo -id "$main" |
        sed -n 's/^ *Absolute upper-left [XY]: *//p' | paste -sd ' ')
    xdotool windowmove "$dialog" $((mx + 150)) $((my + 70))
    xdotool mousemove 790 790 # the pointer off the windows
    sleep 1

    # The frames of both windows (the client area from xwininfo, widened by the frame extents
    # that the window manager announces), and a margin around them.
    frame() {
        local info l r t b
        info=$(xwininfo -id "$1")
        field() { sed -n "s/^ *$1: *//p" <<<"$info"; }
        read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,/ /g')
        local x y
        x=$(field "Absolute upper-left X")
        y=$(field "Absolute upper-left Y")
        echo $((x - l)) $((y - t)) $((x + $(field Width) + r)) $((y + $(field Height) + b))
    }
    read -r x0 y0 x1 y1 < <(
        for id in "$main" "$dialog"; do frame "$id"; done |
            awk 'NR == 1 { a = $1; b = $2; c = $3; d = $4 }
                 { if ($1 < a) a = $1; if ($2 < b) b = $2; if ($3 > c) c = $3; if ($4 > d) d = $4 }
                 END { print a, b, c, d }')
    margin=12
    xwd -root -silent >"$work/screen.xwd"
    python3 "$here/screenshot.py" crop "$work/screen.xwd" "$output" \
        $((x0 - margin)) $((y0 - margin)) $((x1 - x0 + 2 * margin)) $((y1 - y0 + 2 * margin))
    echo "wrote $output"
    exit 0
fi

source "$here/../scripts/common.sh"
rakune_ensure_packages "${RAKUNE_BUILD_PACKAGES[@]}" "${RAKUNE_RUN_PACKAGES[@]}" \
    "${RAKUNE_TEST_PACKAGES[@]}" "${RAKUNE_DOCS_PACKAGES[@]}"
rakune_build default
out=$(realpath -m "${1:-$here}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$rakune_root/build/cli:$PATH"

python3 "$here/pictures.py" sources "$work"
cd "$work"

# The README shows these commands beside their pictures.
rakune-cli --shape square --thickness 6 --grow -o square.png dots.png
rakune-cli --shape diamond --thickness 6 --grow -o diamond.png dots.png
rakune-cli --shape round --thickness 6 --grow -o round.png dots.png
python3 "$here/pictures.py" shapes . "$out/shapes.png"

rakune-cli -o black.png sprite.png
rakune-cli -e shade -o shade.png sprite.png
python3 "$here/pictures.py" shade . "$out/shade.png"

rakune-cli --frames --sheet 4 -o sheet.png hop.gif
python3 "$here/pictures.py" frames . "$out/frames.png"

rakune-cli --alpha --shape round --thickness 4 --grow -e white -o exact.svg sticker.png
rakune-cli --alpha --shape round --thickness 4 --grow -e white --smooth -o smooth.svg sticker.png
# Each path twice: filled as the file says (the sticker's paper), and as a cut line on top.
for name in exact smooth; do
    rsvg-convert --zoom 6 -o "$name-fill.png" "$name.svg"
    sed 's/fill="#ffffff"/fill="none" stroke="#e8306a" stroke-width="0.35" stroke-linejoin="round"/' \
        "$name.svg" >"$name-line.svg"
    grep -q 'stroke=' "$name-line.svg" || { echo "make-pictures: no path in $name.svg" >&2; exit 1; }
    rsvg-convert --zoom 6 -o "$name-line.png" "$name-line.svg"
done
python3 "$here/pictures.py" cutpath . "$out/cutpath.png"

# The desktop in Japanese at a fixed screen and font resolution, as make-screenshot.sh starts it.
xvfb-run -a -s "-screen 0 800x800x24 -dpi 96 -br -nolisten tcp" \
    env -u LANGUAGE LC_ALL=C.UTF-8 QT_FONT_DPI=96 XDG_CONFIG_HOME="$(mktemp -d -p "$work")" \
    "$here/make-pictures.sh" --inside "$rakune_root/build/ui/rakune" "$out/settings.png"
echo "wrote $out/shapes.png $out/shade.png $out/frames.png $out/cutpath.png"
