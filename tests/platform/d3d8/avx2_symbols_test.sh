#!/bin/sh
# The SW device's AVX2 rows (sw_span_rows_avx2.cpp, sw_span_samples_avx2.cpp
# and sw_resolve_avx2.cpp, the files compiled for AVX2) share no code with
# the rest of the device layer: every function the linker could take from
# them for another file (global or weak) is of the AVX2 namespace
# (span::avx2::), or is the file's entry point. (Their data, which holds no
# instructions, is not checked.) A helper of the span headers outside that
# namespace would show up here; the linker could otherwise keep its AVX2
# copy for code that runs on processors without AVX2.
#
#   avx2_symbols_test.sh NM LIBRARY
#
# Exit 77 (skipped) without nm.
set -u
nm=$1
library=$2

if [ -z "$nm" ] || ! command -v "$nm" >/dev/null 2>&1; then
  echo "SKIP: no nm to read the symbol tables with"
  exit 77
fi

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

"$nm" -C --defined-only "$library" >"$work/raw" 2>"$work/err" || {
  echo "FAIL: $nm could not read $library: $(cat "$work/err")"
  exit 1
}
# Each member with its entry point.
status=0
for pair in sw_span_rows_avx2.cpp.o:FastRows8For sw_span_samples_avx2.cpp.o:FastSampleRows8For \
  sw_resolve_avx2.cpp.o:ResolveRow4x8; do
  member=${pair%%:*}
  entry=${pair#*:}
  # "TYPE NAME" of the member's functions that other files could bind to.
  awk -v m="$member:" '$0 == m { on = 1; next } /\.o:$/ { on = 0 } on' "$work/raw" |
    sed -n 's/^[0-9a-fA-F]* \([TWi]\) \(.*\)$/\1 \2/p' >"$work/shared"
  if ! grep -q "$entry(" "$work/shared"; then
    echo "FAIL: $library has no $member defining $entry: nothing is proven"
    status=1
    continue
  fi
  grep -v -e '::avx2::' -e " d3d8::sw::span::$entry(" "$work/shared" >"$work/leaked"
  count=$(wc -l <"$work/leaked")
  if [ "$count" -ne 0 ]; then
    echo "FAIL: $member defines $count function(s) outside its own namespace:"
    sed 's/^/  /' "$work/leaked"
    status=1
    continue
  fi
  echo "PASS: the $(wc -l <"$work/shared") shared function(s) of $member are its own"
done
exit $status
