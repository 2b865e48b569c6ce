#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What `cmake --install BUILD_DIR --prefix PREFIX` does, without writing into the build folder:
# cmake --install writes its list of installed files (install_manifest.txt) there, which after a
# `sudo cmake --install build` is root's (so a user's test run could not write it) and is the list
# of what went under /usr/local (which a test's temporary prefix must not replace). The same install
# script runs with its list written into a folder of its own, removed afterwards.
#   tests/privateinstall.sh BUILD_DIR PREFIX
set -euo pipefail
build=$1
prefix=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The one place the generated script names the list: file(WRITE "<build>/${CMAKE_INSTALL_MANIFEST}" ...
to=$(printf '%s' "$work" | sed 's/[\\|&]/\\&/g')
sed 's|^\( *\)file(WRITE ".*/${CMAKE_INSTALL_MANIFEST}"|\1file(WRITE "'"$to"'/${CMAKE_INSTALL_MANIFEST}"|' \
    "$build/cmake_install.cmake" >"$work/cmake_install.cmake"
grep -qF "file(WRITE \"$work/\${CMAKE_INSTALL_MANIFEST}\"" "$work/cmake_install.cmake" ||
    { echo "$build/cmake_install.cmake: no install_manifest.txt line to move (a newer CMake?)" >&2; exit 1; }
cmake -DCMAKE_INSTALL_PREFIX="$prefix" -P "$work/cmake_install.cmake"
