# Front door: `make run` starts the demonstration, `make test` runs every test.
JOBS ?= 2
BIN := build/default/bin/duskmere-terrain
ARGS ?=

.PHONY: all deps build build-asan run install package test test-default test-asan bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j$(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j$(JOBS)

# The program runs inside captures/, where its screen captures land.
run: build
	@echo "Executable: $(abspath $(BIN))"
	@echo "Captures:   $(abspath captures)/"
	@mkdir -p captures
	cd captures && $(abspath $(BIN)) $(ARGS)

# The program, its desktop entry and icons under PREFIX (DESTDIR is honoured).
PREFIX ?= /usr/local
install: build
	cmake --install build/default --prefix "$(PREFIX)"

# A Debian package in build/default/ (install it with apt-get install ./FILE).
package: build
	cd build/default && cpack -G DEB
	@ls -1 build/default/duskmere-terrain_*.deb

test-default: build
	ctest --preset default

test-asan: build-asan
	ctest --preset asan

test: test-default test-asan

bench: deps
	cmake --preset default -DTORVANE_BENCH=ON >/dev/null
	cmake --build --preset default -j$(JOBS)
	@for b in build/default/bin/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

FUZZ_SECONDS ?= 120
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j$(JOBS) --target fuzz_command_line
	mkdir -p build/fuzz/corpus
	build/fuzz/bin/fuzz_command_line -max_total_time=$(FUZZ_SECONDS) -max_len=4096 build/fuzz/corpus

clean:
	rm -rf build
