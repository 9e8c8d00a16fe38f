# Set-up, build and test in one place. Every target installs what is missing first.
BUILD_TEST    := build/test
BUILD_RELEASE := build/release
JOBS          ?= $(shell nproc)
FILE          ?=
FILTER        ?= .
FUZZ_SECONDS  ?= 60
BUILD_FUZZ    := build/fuzz
FUZZ_TARGETS  := pcx tga pnm ico avi bmp any frames snapshot roundtrip settings userfiles iev hidden thumbnail wmf emf mesh
# Per input: a slow input fails after FUZZ_TIMEOUT seconds, a greedy one past
# FUZZ_RSS_MB (each target's memory budget stays well below it).
FUZZ_TIMEOUT  ?= 5
FUZZ_RSS_MB   ?= 1536

.PHONY: all deps build run test bench clean fuzz

all: build

deps:
	@bash scripts/install-deps

$(BUILD_RELEASE)/build.ninja:
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANT_TESTS=OFF -DBREVANT_BENCH=ON

build: deps $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_RELEASE) --target brevant -j $(JOBS)

run: build
	$(BUILD_RELEASE)/brevant $(FILE)

# The sanitized tests are built by clang, which compiles instrumented code in
# about half the time GCC takes; the program itself is built by GCC.
$(BUILD_TEST)/build.ninja:
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBREVANT_SANITIZE=ON -DBREVANT_TESTS=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

test: deps $(BUILD_TEST)/build.ninja
	cmake --build $(BUILD_TEST) -j $(JOBS)
	cd $(BUILD_TEST) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

bench: deps $(BUILD_RELEASE)/build.ninja
	@bash scripts/install-deps --bench
	cmake -S . -B $(BUILD_RELEASE) >/dev/null
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	@failed=; for b in $(BUILD_RELEASE)/bench_*; do \
	  [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  echo "== $$b"; $$b --benchmark_filter='$(FILTER)' || { echo "!! $$b failed"; failed="$$failed $${b##*/}"; }; \
	done; [ -z "$$failed" ] || { echo "failed:$$failed"; exit 1; }

# The readers, writers and settings under libFuzzer, each for FUZZ_SECONDS (not in CI),
# built by clang with its fuzzer runtime.
fuzz: deps
	cmake -S fuzz -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	bash fuzz/make-corpus.sh $(BUILD_FUZZ)/corpus
	@failed=; for t in $(FUZZ_TARGETS); do echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp $(BUILD_FUZZ)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) \
	    -rss_limit_mb=$(FUZZ_RSS_MB) -max_len=65536 \
	    -artifact_prefix=$(BUILD_FUZZ)/crash-$$t- $(BUILD_FUZZ)/corpus/$$t || { echo "!! fuzz_$$t failed"; failed="$$failed $$t"; }; \
	done; [ -z "$$failed" ] || { echo "failed:$$failed (inputs in $(BUILD_FUZZ)/crash-*)"; exit 1; }

clean:
	rm -rf build
