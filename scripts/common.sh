# SPDX-License-Identifier: MIT
# Shared by ./run, ./test and bench/run: the Debian packages each needs, installed when missing,
# and the configure + build step. Sourced, not run.

# Build: compiler, CMake and Qt 6 (widgets, test library, image format plugins, offscreen/xcb);
# XCB's headers for the picture windows' requests to an X11 window manager; giflib's headers for
# every frame of an animation (rakune-cli --frames); libspng, libdeflate and zlib, which read and
# write PNG quicker than Qt's reader and writer.
RAKUNE_BUILD_PACKAGES=(g++ make cmake pkg-config qt6-base-dev libxcb1-dev libgif-dev libspng-dev
    libdeflate-dev zlib1g-dev)
# Running the programs: a font with Japanese glyphs; Qt's own translations (its dialogs and buttons
# in the user's language); Qt's image readers, every package of resources/input-formats.txt (a test
# checks they are here): Qt's own formats and the extra ones (WebP, TIFF, TGA, ICNS, WBMP, MNG;
# both programs read them and rakune-cli writes all but TGA and MNG); giflib, which rakune-cli's
# --frames reads and writes animated GIFs with; libspng, libdeflate and zlib for PNG.
RAKUNE_RUN_PACKAGES=(fonts-ipafont-gothic qt6-translations-l10n libqt6gui6 qt6-image-formats-plugins
    libgif7 libspng0 libdeflate0 zlib1g)
# A virtual X server and the xauth that xvfb-run needs: ./run installs them for its own hint
# (`xvfb-run -a ./run` where there is no display), the tests for their real windows.
RAKUNE_XVFB_PACKAGES=(xvfb xauth)
# Tests that need real windows: the virtual X server, a window manager, xprop (what the window
# manager sees) and xdotool (keys to the window manager); the validators of the desktop entry and
# the AppStream metainfo; the system's MIME database, which the listed picture types must be in;
# groff and man to check the manual pages; Qt's platform interface (its private headers) to queue
# input as the window system does; rsvg-convert (librsvg2-bin) to fill the SVG paths the command
# line writes and compare them with the pixels they stand for.
RAKUNE_TEST_PACKAGES=("${RAKUNE_XVFB_PACKAGES[@]}" openbox x11-utils xdotool desktop-file-utils
    appstream appstream-util shared-mime-info groff-base man-db qt6-base-private-dev librsvg2-bin)
# docs/make-screenshot.sh and docs/make-pictures.sh: the test packages (the virtual X server,
# openbox, xdotool, rsvg-convert for the cutting paths) and xwd (x11-apps) for the screenshots.
RAKUNE_DOCS_PACKAGES=(x11-apps)
# Benchmarks; OpenCV's image codecs and processing for the whole-process yardstick (the parts,
# not the libopencv-dev bundle: 57 packages instead of about 200).
RAKUNE_BENCH_PACKAGES=(libbenchmark-dev libopencv-imgcodecs-dev libopencv-imgproc-dev)
# The fuzz target (fuzz/run): clang 14 with libFuzzer and the sanitizers' runtimes.
RAKUNE_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
# The format check (scripts/check-format.sh): clang-format 14, the version .clang-format is for,
# and git for the list of tracked files (a minimal system has no git).
RAKUNE_FORMAT_PACKAGES=(clang-format git)
# The static checks (scripts/check-tidy.sh): clang-tidy 14, the version .clang-tidy is for, and
# git for the list of tracked files.
RAKUNE_TIDY_PACKAGES=(clang-tidy git)

rakune_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# rakune_ensure_packages PKG... : installs the packages that are not installed yet (apt-get, with
# sudo when not root). Quick when everything is there: one dpkg-query, no network. apt's own output
# (hundreds of lines on a fresh system) goes to a log that exists before any build folder does;
# the terminal gets one line, and on failure the log's name and its last lines.
rakune_ensure_packages() {
    local missing=()
    mapfile -t missing < <(rakune_missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Missing packages: ${missing[*]} (and no sudo to install them)" >&2; return 1; }
        sudo=(sudo)
    fi
    local log
    log=$(rakune_package_log)
    echo "Installing Debian packages: ${missing[*]} (apt-get's output: $log)" >&2
    if ! { rakune_apt_get "${sudo[@]}" update -q && rakune_apt_get "${sudo[@]}" install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
        echo "Installing the Debian packages failed; the end of $log:" >&2
        tail -n 15 "$log" | sed 's/^/    /' >&2
        return 1
    fi
}

# rakune_missing_packages PKG... : the packages of PKG... that are not installed, one a line; one
# dpkg-query for all of them (it names a package it does not know on standard error only).
rakune_missing_packages() {
    local installed=" " pkg
    installed+=$(dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' "$@" 2>/dev/null |
        sed -n 's/^installed \([^:]*\).*/\1/p' | tr '\n' ' ' || true)
    for pkg in "$@"; do
        case "$installed" in *" $pkg "*) ;; *) echo "$pkg" ;; esac
    done
}

# rakune_package_log : the log file for apt-get's output, under the user's cache folder (or a fresh
# temporary folder when there is none to write); overwritten by each installation.
rakune_package_log() {
    local dir=${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/rakune
    mkdir -p "$dir" 2>/dev/null && [ -w "$dir" ] || dir=$(mktemp -d)
    echo "$dir/packages.log"
}

# rakune_apt_get [sudo] ARGS... : apt-get ARGS, its output (both streams) on standard output,
# waiting up to ten minutes while another apt-get (a second build, the system's own updates) holds
# one of apt's locks, rather than failing at once; the notice that it waits goes to standard error.
rakune_apt_get() {
    local sudo=()
    [ "${1-}" = sudo ] && { sudo=(sudo); shift; }
    local output rc tries=0
    output=$(mktemp)
    while :; do
        rc=0
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" >"$output" 2>&1 || rc=$?
        if [ $rc -ne 0 ] && grep -q 'Could not get lock' "$output" && [ $((tries += 1)) -le 120 ]; then
            [ $tries -eq 1 ] && echo "apt-get is busy elsewhere; waiting for it" >&2
            sleep 5
            continue
        fi
        cat "$output"
        rm -f "$output"
        return $rc
    done
}

# rakune_build PRESET : configures once, then builds (a no-op build when nothing changed).
# RAKUNE_WERROR=ON (or OFF) in the environment sets whether warnings are errors, as CI does; the
# build folder is configured again when it was configured otherwise. Unset, it stays as it is.
rakune_build() {
    local preset=$1 dir options=() configure=false
    case "$preset" in
        default) dir=build ;;
        *) dir=build-$preset ;;
    esac
    cd "$rakune_root" || return 1
    if [ -n "${RAKUNE_WERROR:-}" ]; then
        options=(-DRAKUNE_WERROR="$RAKUNE_WERROR")
    fi
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        echo "Configuring $dir (first build; later builds are incremental)" >&2
        configure=true
    elif [ ${#options[@]} -gt 0 ] && ! grep -qx "RAKUNE_WERROR:BOOL=$RAKUNE_WERROR" "$dir/CMakeCache.txt"; then
        echo "Configuring $dir with RAKUNE_WERROR=$RAKUNE_WERROR" >&2
        configure=true
    fi
    if $configure; then
        mkdir -p "$dir"
        cmake --preset "$preset" "${options[@]}" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; return 1; }
    fi
    # The build's own output goes to a log; it is shown only when the build fails.
    local log="$dir/build.log"
    if ! cmake --build --preset "$preset" -j "$(nproc)" >"$log" 2>&1; then
        cat "$log" >&2
        echo "Build failed (log: $log)" >&2
        return 1
    fi
}
