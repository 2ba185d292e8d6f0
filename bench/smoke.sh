#!/bin/sh
# A short run of one benchmark program, so that the tests see every
# benchmark start, run and finish: each one for a moment, on the cases the
# filter picks. A benchmark that stops with an error fails the run, unless
# the error is that this machine (or build) has no OpenGL to give it, which
# skips that benchmark alone.
#
#   smoke.sh BENCHMARK_PROGRAM [FILTER]
set -u
program=$1
filter=${2:-.}

out=$("$program" --benchmark_filter="$filter" --benchmark_min_time=0.001 2>&1)
status=$?
printf '%s\n' "$out"
if [ "$status" -ne 0 ]; then
  echo "FAIL: $program exited with $status"
  exit 1
fi
if ! printf '%s\n' "$out" | grep -q '^BM_'; then
  echo "FAIL: $program ran no benchmark matching '$filter'"
  exit 1
fi
failed=$(printf '%s\n' "$out" | grep 'ERROR OCCURRED' | grep -v "ERROR OCCURRED: 'no OpenGL")
if [ -n "$failed" ]; then
  echo "FAIL: benchmarks stopped with an error:"
  printf '%s\n' "$failed"
  exit 1
fi
exit 0
