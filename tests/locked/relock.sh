#!/bin/bash
# relock.sh BINARY CASE...
#
# Re-locks locked cases after a deliberate change of output: runs BINARY on a scratch copy
# of each CASE folder exactly as run.sh does and replaces the folder's expected/ with what
# the run printed, its exit status and every file it created or changed. Review the
# result with `git diff` before committing it, and say in the commit message why the
# bytes changed.
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 BINARY CASE..." >&2
    exit 2
fi
bin=$1
shift
case "$bin" in
    */*) bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")" ;;
esac

list_files() {  # dir -> "sha1  ./path" lines of its regular files, sorted
    (cd "$1" && find . -type f -print0 | xargs -0 -r sha1sum | LC_ALL=C sort)
}

for dir in "$@"; do
    dir=${dir%/}
    [ -d "$dir/expected" ] || { echo "$dir: no expected/ folder, not a locked case" >&2; exit 2; }
    scratch=$(mktemp -d)
    work="$scratch/case"
    mkdir "$work"
    (cd "$dir" && tar cf - --exclude=./expected .) | (cd "$work" && tar xf -)
    list_files "$work" > "$scratch/before"
    if [ -f "$work/args" ]; then
        mapfile -t args < "$work/args"
    else
        args=(control.txt)
    fi
    status=0
    (cd "$work" && "$bin" "${args[@]}" > "$scratch/stdout" 2> /dev/null) || status=$?
    list_files "$work" > "$scratch/after"
    rm -rf "$dir/expected"
    mkdir -p "$dir/expected/files"
    cp "$scratch/stdout" "$dir/expected/stdout.txt"
    echo "$status" > "$dir/expected/status.txt"
    comm -13 "$scratch/before" "$scratch/after" | sed 's/^[0-9a-f]*  \.\///' | LC_ALL=C sort -u |
        while IFS= read -r f; do
            mkdir -p "$dir/expected/files/$(dirname "$f")"
            cp "$work/$f" "$dir/expected/files/$f"
        done
    rm -rf "$scratch"
    echo "relocked $(basename "$dir") (exit status $status)"
done
