#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every tracked C++ file is formatted as .clang-format says, with clang-format 14
# (Debian 12's; other versions format some constructs differently). Lists the files that differ.
#   scripts/check-format.sh         check (exit status 1 when a file differs)
#   scripts/check-format.sh --fix   reformat the files that differ, in place
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
fix=false
case "${1:-}" in
    --fix) fix=true ;;
    "") ;;
    *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac
rakune_ensure_packages "${RAKUNE_FORMAT_PACKAGES[@]}"
cd "$rakune_root"
version=$(clang-format --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != 14 ]; then
    echo "Note: clang-format $version; the house format is clang-format 14's" >&2
fi
# Without the list (no git, or not a git checkout) there would be nothing to check: a pass on no
# files at all.
files=()
list=$(git ls-files -- '*.cpp' '*.h') || {
    echo "$0: cannot list the tracked files, which needs git and a git checkout" >&2
    exit 2
}
[ -z "$list" ] || mapfile -t files <<<"$list"
drift=()
for f in "${files[@]}"; do
    [ -f "$f" ] || continue # deleted but not yet committed
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || drift+=("$f")
done
if [ ${#drift[@]} -eq 0 ]; then
    echo "Format: ${#files[@]} files as .clang-format says"
    exit 0
fi
if $fix; then
    clang-format -i "${drift[@]}"
    printf 'Reformatted %s\n' "${drift[@]}"
    exit 0
fi
echo "Format: ${#drift[@]} of ${#files[@]} files differ from .clang-format:" >&2
printf '  %s\n' "${drift[@]}" >&2
echo "Fix with: scripts/check-format.sh --fix (or clang-format -i FILE)" >&2
exit 1
