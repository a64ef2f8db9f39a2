# The commands the README shows. Each one installs what is missing first.
JOBS ?= $(shell nproc)
DEMO_ARGS ?=
PREFIX ?= /usr/local

.PHONY: deps build run test test-asan bench fuzz format clean install package

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

run: build
	./build/release/tsumugi $(DEMO_ARGS) build/release/games/demo

test: build
	@ctest --preset release -j $(JOBS)

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

install: build
	@cmake --install build/release --prefix $(PREFIX)

# The Debian package, written to build/release/.
package: build
	@cd build/release && cpack -G DEB

bench: build
	@bash scripts/run-benchmarks.sh build/release

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

format:
	@find src tests bench fuzz tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
