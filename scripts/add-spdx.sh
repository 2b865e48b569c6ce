#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the licence identifier at the top of the source files, once (a second run changes nothing):
# "// SPDX-License-Identifier: MIT" as the first line of C++ files, "# SPDX-License-Identifier: MIT"
# as the first line of CMake files, shell scripts and Python (after the #! line when there is one).
#   scripts/add-spdx.sh [FILE...]          the given files, or every tracked file of those kinds
#   scripts/add-spdx.sh --check [FILE...]  only list the files without it (exit status 1 if any)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
check=false
if [ "${1:-}" = --check ]; then
    check=true
    shift
fi
readonly id="SPDX-License-Identifier: MIT"

# The comment leader of a file's kind, or nothing for files that get no line.
leader() {
    case "$1" in
        *.cpp | *.h) echo "//" ;;
        CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | *.py) echo "#" ;;
        *) if head -c 2 "$1" | grep -q '^#!'; then echo "#"; fi ;;
    esac
}

# The whole script is read before it runs, since it may rewrite itself.
main() {
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    # Without the list (no git, or not a git checkout) the check would pass on no files at all.
    local list
    list=$(git ls-files) || {
        echo "$0: cannot list the tracked files, which needs git and a git checkout" >&2
        return 2
    }
    [ -z "$list" ] || mapfile -t files <<<"$list"
fi
missing=0
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    lead=$(leader "$f")
    [ -n "$lead" ] || continue
    line="$lead $id"
    # Already there: the first line, or the second after a #! line.
    first=$(head -n 1 "$f")
    if [ "$first" = "$line" ] || { [[ $first == '#!'* ]] && [ "$(sed -n 2p "$f")" = "$line" ]; }; then
        continue
    fi
    if $check; then
        echo "$f"
        missing=1
        continue
    fi
    tmp=$(mktemp)
    if [[ $first == '#!'* ]]; then
        { printf '%s\n%s\n' "$first" "$line"; tail -n +2 "$f"; } >"$tmp"
    else
        { printf '%s\n' "$line"; cat "$f"; } >"$tmp"
    fi
    cat "$tmp" >"$f" # keeps the file's mode (scripts stay executable)
    rm -f "$tmp"
    echo "added: $f"
done
return $missing
}
main "$@"
exit
