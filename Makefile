# The front door. Every target first installs the Debian packages that are missing.

JOBS ?= $(shell nproc)
SECONDS ?= 60
CTEST = ctest --output-on-failure --no-tests=error -j $(JOBS) --test-dir
SOURCES = $(shell find $(wildcard include src platform service examples tests bench) -name '*.h' -o -name '*.cc')

.PHONY: build test demo sanitize soak fuzz bench format check-format packages clean
.NOTPARALLEL:

build: packages
	cmake --preset release
	cmake --build build -j $(JOBS)

test: build
	$(CTEST) build

demo: build
	@scripts/demo

sanitize: sanitize-asan sanitize-tsan

sanitize-%: packages
	cmake --preset $*
	cmake --build build/$* -j $(JOBS)
	$(CTEST) build/$*

soak: packages
	set -e; for preset in release asan tsan; do cmake --preset $$preset; done
	set -e; for tree in build build/asan build/tsan; do cmake --build $$tree -j $(JOBS) --target soak_test; done
	@scripts/soak

fuzz: packages
	cmake --preset fuzz
	cmake --build build/fuzz -j $(JOBS) --target fuzzers
	@scripts/fuzz $(SECONDS)

bench: build
	set -e; for program in build/tests/*_bench; do $$program; done

format: packages
	@clang-format -i $(SOURCES)

check-format: packages
	@clang-format --dry-run --Werror $(SOURCES)

packages:
	@scripts/install-packages

clean:
	rm -rf build
