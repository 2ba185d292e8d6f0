// What the fuzz targets share: an invariant that must hold, checked in every
// build (a failure stops the fuzzer with the input that broke it).
#pragma once

inline void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// Empties the debugger output kept since the last input (fuzz_headless.cpp).
void ForgetLog();
