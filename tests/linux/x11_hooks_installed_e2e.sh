#!/usr/bin/env bash
# The real runner's start-up fills every hook table: a lower layer calls up only through them,
# and an entry left empty silently does nothing. The runner reports each empty entry by its
# table and slot (RUNNER_REACH); each is named here by its member in the table's declaration.
set -u
build=$1
. "$(dirname "$0")/../support/x11_display.sh"
x11_take_display || { echo "x11_hooks_installed_e2e: no X server recorded"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/assets"
ln "$build/runner" "$dir/runner" 2>/dev/null || cp "$build/runner" "$dir/"
"$build/gamebuild" "$here/../games/hello.game" -o "$dir/assets/game.unx" || exit 1
(cd "$dir" && env DISPLAY="$display" HOME="$dir" LANG=C.UTF-8 RUNNER_REACH=1 ./runner >out.txt 2>err.txt)
status=$?
fail() { echo "FAIL: $*"; sed 's/^/    | /' "$dir/out.txt" "$dir/err.txt" | tail -n 25; exit 1; }
[ $status -eq 0 ] || fail "exit status $status"
grep -qx hello "$dir/out.txt" || fail "the game never ran"
grep -qx 'reach: every hook installed' "$dir/out.txt" && { echo "x11_hooks_installed_e2e: ok"; exit 0; }
grep '^reach: hook ' "$dir/out.txt" >"$dir/empty.txt" || fail "no report of the hooks"
/usr/bin/python3 - "$here/../../src" "$dir/empty.txt" <<'PY'
import pathlib, re, sys

# The members of "struct NAME { ... };" in the headers, in order: a routine pointer is named
# inside "(*name)", any other member before its "=" or at its end.
def members(src, table):
    for header in sorted(pathlib.Path(src).rglob("*.h")):
        found = re.search(r"^struct %s \{\n(.*?)^\};" % re.escape(table), header.read_text(), re.S | re.M)
        if not found:
            continue
        body = re.sub(r"//[^\n]*", "", found.group(1))
        names, depth, statement = [], 0, ""
        for c in body:
            depth += c in "({[" and 1 or c in ")}]" and -1 or 0
            if c == ";" and depth == 0:
                pointer = re.search(r"\(\*\s*(\w+)\)", statement)
                plain = re.findall(r"(\w+)\s*(?:=|$)", statement.split("=")[0].strip())
                names.append(pointer.group(1) if pointer else (plain[-1] if plain else "?"))
                statement = ""
            else:
                statement += c
        return str(header.relative_to(src)), names
    return None, []

for line in open(sys.argv[2]):
    hit = re.match(r"reach: hook (\w+)(\[\d+\])? slot (\d+) of (\d+) is not installed", line)
    if not hit:
        print("  " + line.strip())
        continue
    table, index, slot, slots = hit.group(1), hit.group(2) or "", int(hit.group(3)), int(hit.group(4))
    header, names = members(sys.argv[1], table)
    name = names[slot] if len(names) == slots else "slot %d (the declaration reads %d members, not %d)" % (
        slot, len(names), slots)
    print("  hook %s%s.%s is not installed (src/%s)" % (table, index, name, header))
PY
fail "hook entries left empty at start-up (above)"
