#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/screenshot.png: ラクネ at work on a virtual X server with a window manager (openbox).
# The program is started as a file manager starts it (`rakune FILE`) on a sample picture made by
# docs/screenshot.py, ラクネ開始 is clicked, and once the result window's title is back the screen
# around the three windows is saved.
#   docs/make-screenshot.sh [OUTPUT.png]     (default: docs/screenshot.png)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside ]; then
    source "$here/../scripts/common.sh"
    rakune_ensure_packages "${RAKUNE_BUILD_PACKAGES[@]}" "${RAKUNE_RUN_PACKAGES[@]}" \
        "${RAKUNE_TEST_PACKAGES[@]}" "${RAKUNE_DOCS_PACKAGES[@]}"
    rakune_build default
    output=$(realpath -m "${1:-$here/screenshot.png}")
    # A fixed screen and font resolution, so that the picture is the same on every machine.
    exec xvfb-run -a -s "-screen 0 800x800x24 -dpi 96 -br -nolisten tcp" \
        env -u LANGUAGE LC_ALL=C.UTF-8 QT_FONT_DPI=96 XDG_CONFIG_HOME="$(mktemp -d)" \
        "$0" --inside "$rakune_root/build/ui/rakune" "$output"
fi

program=$2
output=$3
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# until SECONDS CMD... : runs CMD every 0.1 s until it succeeds; fails after SECONDS.
until_ok() {
    local tries=$(($1 * 10))
    shift
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ $tries -gt 0 ] || { echo "make-screenshot: timed out waiting for: $*" >&2; return 1; }
        sleep 0.1
    done
}

openbox >/dev/null 2>&1 &
pids+=($!)
until_ok 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

python3 "$here/screenshot.py" sample "$work/sample.png"
(cd "$work" && exec "$program" sample.png) &
rakune=$!
pids+=($rakune)

title() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^"]*"\(.*\)"$/\1/p'; }
# window TITLE : the shown window of the program with exactly that title.
window() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$rakune" --name . 2>/dev/null); do
        [ "$(title "$id")" = "$1" ] && { echo "$id"; return 0; }
    done
    return 1
}
until_ok 20 window "元画像"
main=$(window "ラクネ ver.1.0")
preview=$(window "元画像")
sleep 0.5

# ラクネ開始: cmdRakune at 8, 40 (129 x 25) of the main window.
xdotool mousemove --window "$main" 72 52 click 1
until_ok 20 window "処理後画像"
result=$(window "処理後画像")
xdotool mousemove 790 790 # the pointer off the windows
sleep 1

# The frames of the three windows (the client area from xwininfo, widened by the frame extents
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
    for id in "$main" "$preview" "$result"; do frame "$id"; done |
        awk 'NR == 1 { a = $1; b = $2; c = $3; d = $4 }
             { if ($1 < a) a = $1; if ($2 < b) b = $2; if ($3 > c) c = $3; if ($4 > d) d = $4 }
             END { print a, b, c, d }')
margin=12
xwd -root -silent >"$work/screen.xwd"
python3 "$here/screenshot.py" crop "$work/screen.xwd" "$output" \
    $((x0 - margin)) $((y0 - margin)) $((x1 - x0 + 2 * margin)) $((y1 - y0 + 2 * margin))
echo "wrote $output"
