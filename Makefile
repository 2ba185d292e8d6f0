# Front door: `make run` starts the demonstration, `make test` runs every test.
JOBS ?= 2
BIN := build/default/bin/duskmere-terrain
ARGS ?=

.PHONY: all deps build build-asan run install package test test-default test-asan bench fuzz soak soak-default soak-asan clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j$(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j$(JOBS)

# Builds the program alone and runs it inside captures/, where its screen
# captures land. Its automatic exit (-AUTOKILL) ends with 555, which Linux
# reports as 43: that is success here too.
run: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j$(JOBS) --target duskmere-terrain
	@echo "Executable: $(abspath $(BIN))"
	@echo "Captures:   $(abspath captures)/"
	@mkdir -p captures
	cd captures && { $(abspath $(BIN)) $(ARGS); status=$$?; [ $$status -eq 0 ] || [ $$status -eq 43 ] || exit $$status; }

# The program, its desktop entry and icons under PREFIX (DESTDIR is honoured).
PREFIX ?= /usr/local
install: build
	cmake --install build/default --prefix "$(PREFIX)"

# The Debian packages in build/default/: the program and the kit's development
# package (install them with apt-get install ./FILE).
package: build
	cd build/default && cpack -G DEB
	@ls -1 build/default/duskmere-terrain_*.deb build/default/libtorvane-dev_*.deb

test-default: build
	ctest --preset default

test-asan: build-asan
	ctest --preset asan

test: test-default test-asan

bench: deps
	cmake --preset default -DTORVANE_BENCH=ON >/dev/null
	cmake --build --preset default -j$(JOBS)
	@for b in build/default/bin/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

# The soak: random, reproducible input for SOAK_FRAMES frames on the release
# build and SOAK_ASAN_FRAMES under AddressSanitizer with leak detection, each
# also run at a tenth of its length to compare peak resident memory.
# SOAK_DEVICE=ref|sw|hal chooses the device, SOAK_SEED the script.
SOAK_FRAMES ?= 100000
SOAK_ASAN_FRAMES ?= 20000
SOAK_SEED ?= 1
SOAK_DEVICE ?= ref
soak-default: build
	cmake --build --preset default -j$(JOBS) --target soak
	build/default/bin/soak --frames $(SOAK_FRAMES) --seed $(SOAK_SEED) --device $(SOAK_DEVICE)

# AddressSanitizer keeps freed memory in quarantine; a small one keeps the
# resident-memory comparison meaningful.
soak-asan: build-asan
	cmake --build --preset asan -j$(JOBS) --target soak
	ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16 build/asan/bin/soak --frames $(SOAK_ASAN_FRAMES) --seed $(SOAK_SEED) --device $(SOAK_DEVICE) --rss-slack 64

soak: soak-default soak-asan

# libFuzzer targets (tests/fuzz), each for FUZZ_SECONDS on its seed corpus
# (tests/fuzz/corpus/NAME, read only, where there is one) and a working corpus under build/fuzz;
# findings land in build/fuzz/artifacts. FUZZ_TARGET picks some:
# make fuzz FUZZ_TARGET=script FUZZ_SECONDS=600
FUZZ_TARGETS := command_line script scrivel menu3d sw_device
FUZZ_TARGET ?= $(FUZZ_TARGETS)
FUZZ_SECONDS ?= 120
FUZZ_SELECTED := $(patsubst fuzz_%,%,$(FUZZ_TARGET))
# libFuzzer options of a target, where they differ from -max_len=8192: the
# SW device's draw streams grow long at once (its own mutator repeats
# stretches of a stream), rather than a few bytes at a time.
FUZZ_OPTIONS_sw_device := -max_len=65536 -len_control=0
# AddressSanitizer keeps freed memory in quarantine (256 MB by default), which
# made every target's resident memory climb for minutes; a small one keeps
# it flat and still catches a use after free of the last few inputs.
FUZZ_ASAN_OPTIONS := quarantine_size_mb=16
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j$(JOBS) --target $(addprefix fuzz_,$(FUZZ_SELECTED))
	@mkdir -p build/fuzz/artifacts
	@$(foreach t,$(FUZZ_SELECTED), \
	  mkdir -p build/fuzz/corpus/$(t) && \
	  echo "== fuzz_$(t) for $(FUZZ_SECONDS) s" && \
	  ASAN_OPTIONS=$(FUZZ_ASAN_OPTIONS)$${ASAN_OPTIONS:+:$$ASAN_OPTIONS} \
	  build/fuzz/bin/fuzz_$(t) -max_total_time=$(FUZZ_SECONDS) $(or $(FUZZ_OPTIONS_$(t)),-max_len=8192) \
	    -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/$(t)- build/fuzz/corpus/$(t) \
	    $$(test -d tests/fuzz/corpus/$(t) && echo tests/fuzz/corpus/$(t)) || exit 1;)

clean:
	rm -rf build
