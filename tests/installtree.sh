#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and checks what a Linux desktop finds there: the program,
# a valid desktop entry that opens files and lists the picture types, the icons of the hicolor
# theme at every size, an AppStream metainfo file that passes both validators (with the tree), and
# a rakune-cli that finds its picture formats.
#   tests/installtree.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# As `cmake --install "$build" --prefix "$prefix"`, leaving the build folder as it was: a root
# install before this one owns its install_manifest.txt, whose list this one must not replace.
manifests() { find "$build" -maxdepth 1 -name 'install_manifest*' -printf '%p %s %T@\n'; }
before=$(manifests)
"$(dirname "$0")/privateinstall.sh" "$build" "$prefix" >/dev/null
[ "$(manifests)" = "$before" ] || fail "the install wrote into $build: $(manifests)"

share=$prefix/share
[ -x "$prefix/bin/rakune" ] || fail "bin/rakune not installed"
entry=$share/applications/rakune.desktop
[ -f "$entry" ] || fail "rakune.desktop not installed"
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Exec=rakune %f' "$entry" || fail "Exec does not pass a file: $(grep ^Exec= "$entry")"
mime=$(sed -n 's/^MimeType=//p' "$entry")
for type in image/bmp image/gif image/jpeg image/png image/vnd.microsoft.icon; do
    case ";$mime" in *";$type;"*) ;; *) fail "MimeType lacks $type: $mime" ;; esac
done

for size in 16 24 32 48 64 128 256; do
    icon=$share/icons/hicolor/${size}x${size}/apps/rakune.png
    [ -f "$icon" ] || fail "no ${size}x${size} icon"
    # Width and height from the PNG header (bytes 16-23, big-endian).
    dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
    [ "$dims" = "${size}x${size}" ] || fail "${size}x${size} icon is $dims"
done

metainfo=$share/metainfo/io.github.rakune.Rakune.metainfo.xml
[ -f "$metainfo" ] || fail "metainfo not installed"
out=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
# appstream-glib's validator asks for more than appstreamcli: a homepage, the project's licence,
# an update contact, a copyright line, captions of at most 50 characters.
out=$(appstream-util validate-strict --nonet "$metainfo" 2>&1) || fail "appstream-util validate: $out"
out=$(appstreamcli validate-tree --no-net --strict "$prefix" 2>&1) || fail "appstreamcli validate-tree: $out"
# rakune-cli finds its picture formats where the install put them: once on a PNG (which needs
# them), once on a BMP (which does not).
cli=$prefix/bin/rakune-cli
[ -x "$cli" ] || fail "bin/rakune-cli not installed"
out=$("$cli" -q -o "$prefix/icon.bmp" "$share/icons/hicolor/16x16/apps/rakune.png" 2>&1) ||
    fail "rakune-cli on a PNG: $out"
out=$("$cli" -q -o "$prefix/again.bmp" "$prefix/icon.bmp" 2>&1) || fail "rakune-cli on a BMP: $out"
[ -s "$prefix/icon.bmp" ] && [ -s "$prefix/again.bmp" ] || fail "rakune-cli wrote no BMP"

echo "installed tree is complete and valid"
