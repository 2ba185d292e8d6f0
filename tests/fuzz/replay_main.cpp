// Runs a fuzz target's entry point without libFuzzer, as a test: every file
// of the seed corpus folders given, each also with a few bytes changed, then
// inputs of pseudo-random bytes. A finding stops the program as it would
// stop the fuzzer (a trap, or a sanitizer's report); `make fuzz` explores
// further.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::uint64_t Next(std::uint64_t* state) {  // splitmix64
  std::uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void Run(const std::vector<std::uint8_t>& input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

}  // namespace

// replay_<target> [--random N] [corpus folder ...]
int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  int randomRuns = 100;
  std::vector<std::vector<std::uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--random") == 0 && i + 1 < argc) {
      randomRuns = std::atoi(argv[++i]);
      continue;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], error)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (error) {
      std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
      return 2;
    }
  }
  std::uint64_t state = 0x5EEDull;
  for (std::vector<std::uint8_t> input : corpus) {
    Run(input);
    for (int k = 0; k < 4 && !input.empty(); ++k) {
      input[Next(&state) % input.size()] = static_cast<std::uint8_t>(Next(&state));
      Run(input);
    }
  }
  for (int r = 0; r < randomRuns; ++r) {
    std::vector<std::uint8_t> input(Next(&state) % 2048);
    for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(Next(&state));
    Run(input);
  }
  std::printf("replay: %zu corpus inputs (each also changed 4 times), %d random inputs\n", corpus.size(),
              randomRuns);
  return 0;
}
