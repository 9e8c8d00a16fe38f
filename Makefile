# Set-up, build and test in one place. Every target installs what is missing first.
BUILD_TEST    := build/test
BUILD_RELEASE := build/release
JOBS          ?= $(shell nproc)
FILE          ?=
FILTER        ?= .

.PHONY: all deps build run test bench clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD_RELEASE)/build.ninja:
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANT_TESTS=OFF -DBREVANT_BENCH=ON

build: deps $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_RELEASE) --target brevant -j $(JOBS)

run: build
	$(BUILD_RELEASE)/brevant $(FILE)

$(BUILD_TEST)/build.ninja:
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBREVANT_SANITIZE=ON -DBREVANT_TESTS=ON

test: deps $(BUILD_TEST)/build.ninja
	cmake --build $(BUILD_TEST) -j $(JOBS)
	cd $(BUILD_TEST) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

bench: deps $(BUILD_RELEASE)/build.ninja
	@bash scripts/install-deps --bench
	cmake -S . -B $(BUILD_RELEASE) >/dev/null
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	@for b in $(BUILD_RELEASE)/bench_*; do echo "== $$b"; $$b --benchmark_filter='$(FILTER)' || exit 1; done

clean:
	rm -rf build
