#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the static checks of .clang-tidy (clang-tidy 14) over every C++ file of the project that
# the build compiles, with the build's own flags (its compile_commands.json), in parallel.
#   scripts/check-tidy.sh [BUILD_DIR]   (default: build, as ./test leaves it)
# Exit status 1 when a check finds something; the findings are printed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
rakune_ensure_packages "${RAKUNE_TIDY_PACKAGES[@]}"
cd "$rakune_root"
build=${1:-build}
database="$build/compile_commands.json"
if [ ! -f "$database" ]; then
    echo "No $database: build first (./test)" >&2
    exit 2
fi
# The project's own sources as the database lists them: not Qt's generated files in the build folder.
mapfile -t files < <(git ls-files -- '*.cpp' | sed "s|^|$rakune_root/|" |
    grep -F -x -f <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database"))
if [ ${#files[@]} -eq 0 ]; then
    echo "No project file in $database" >&2
    exit 2
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
printf '%s\0' "${files[@]}" |
    xargs -0 -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet >"$log" 2>/dev/null || status=$?
if [ "$status" -ne 0 ] || grep -q ': \(warning\|error\):' "$log"; then
    grep -A3 ': \(warning\|error\):' "$log" >&2 || cat "$log" >&2
    echo "Static checks: findings in the files above (.clang-tidy says which checks run)" >&2
    exit 1
fi
echo "Static checks: ${#files[@]} files pass .clang-tidy"
