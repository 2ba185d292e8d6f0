#!/bin/sh
# The program holds none of the test API: no symbol of the program names
# d3d8test::, and none of the symbols the test library defines (its
# functions, its recorder classes' vtables and members, its statics) is
# defined in the program. The library's list is read from the library
# itself, so that whatever it comes to hold is checked.
#
#   program_symbols_test.sh NM PROGRAM LIBRARY
#
# Exit 77 (skipped) without nm. A program without a symbol table (stripped)
# proves nothing and fails: the check must see the unstripped build output.
set -u
nm=$1
program=$2
library=$3

if [ -z "$nm" ] || ! command -v "$nm" >/dev/null 2>&1; then
  echo "SKIP: no nm to read the symbol tables with"
  exit 77
fi

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# "ADDRESS TYPE NAME" lines of defined symbols as "TYPE NAME".
defined() {
  "$nm" -C --defined-only "$1" >"$work/raw" 2>"$work/err" || {
    echo "FAIL: $nm could not read $1: $(cat "$work/err")"
    exit 1
  }
  sed -n 's/^[0-9a-fA-F]* \([A-Za-z]\) \(.*\)$/\1 \2/p' "$work/raw"
}

defined "$program" >"$work/program.typed" || exit 1
defined "$library" >"$work/library.typed" || exit 1
cut -d' ' -f2- "$work/program.typed" | sort -u >"$work/program"

if ! grep -q '^Direct3DCreate8(' "$work/program"; then
  echo "FAIL: $program has no usable symbol table (stripped?), so nothing is proven:"
  echo "      check the unstripped build output instead"
  exit 1
fi
if ! cut -d' ' -f2- "$work/library.typed" | grep -q '^d3d8test::Reset()$'; then
  echo "FAIL: $library does not define d3d8test::Reset(): not the test library?"
  exit 1
fi

# The library's own symbols: its global ones, and its local ones that name
# something of an anonymous namespace (the recorder classes). Weak symbols
# (inline functions and template instances) and the other local ones (the
# compiler's private copies of inline code from the headers) are code the
# program may hold for its own use, and are left out.
grep -v '^[wWvVuU] ' "$work/library.typed" |
  grep -e '^[A-Z] ' -e '^[a-z] .*(anonymous namespace)' |
  cut -d' ' -f2- | sort -u >"$work/library"

{
  grep 'd3d8test::' "$work/program"
  comm -12 "$work/program" "$work/library"
} | sort -u >"$work/leaked"

count=$(wc -l <"$work/leaked")
if [ "$count" -ne 0 ]; then
  echo "FAIL: $program holds $count symbol(s) of the test API ($library):"
  sed 's/^/  /' "$work/leaked"
  exit 1
fi
echo "PASS: $program holds none of the $(wc -l <"$work/library") symbols of $library, nor any d3d8test:: symbol"
