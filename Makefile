# The two commands of the README:
#   make demo   installs what is missing, builds, and runs the demo
#   make test   installs what is missing, builds, and runs the tests (plain, ASan+UBSan, and TSan for the network)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build build-demo build-asan build-tsan demo play install test test-plain test-asan test-tsan bench fuzz clean
PREFIX ?= /usr/local

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B build -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build build -j $(JOBS)

# Only what the demo runs: the host, the game server and the packed demo site.
build-demo: configure
	cmake --build build -j $(JOBS) --target reelhost gameserver demo_site

build-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRH_SANITIZE=address -DRH_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS)

# Only what the network tests need is built with ThreadSanitizer.
build-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRH_SANITIZE=thread -DRH_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-tsan -j $(JOBS) --target net_tests

demo: build-demo
	bash scripts/demo

# The demo in a window (SDL2) with the game server running, for a person to play with the mouse.
play: build-demo
	bash scripts/demo --window

# The tools and the demo site under PREFIX (bin/, share/reelhost/demo-site), where `reelhost run` finds it.
install: build-demo
	cmake --install build --prefix $(PREFIX)

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

test-tsan: build-tsan
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L net

test: test-plain test-asan test-tsan

# The start-up chain against a real nginx over HTTPS (also part of test-plain and test-asan).
nginx-test: configure
	cmake --build build -j $(JOBS) --target reelhost reelpack
	cd build && ctest --output-on-failure -R '^nginx_site$$'

# Builds and runs every benchmark (one after another) and prints one table of their figures against their
# goals; each program's output is kept in build/bench/. The plain tests run each of them once at a tiny
# size (label bench-smoke), so a broken benchmark fails `make test`.
bench: build
	bash scripts/bench build

clean:
	rm -rf build build-asan build-tsan

# docs/script-reference.md from what the bridge publishes and tests/surface/script_reference.tsv, and
# docs/components.md from the template component types (run after adding or changing a binding or a field; a test fails while the page is stale or a member has no description).
script-reference: configure
	cmake --build build -j $(JOBS) --target scriptref
	build/bin/scriptref tests/surface/script_reference.tsv docs/script-reference.md docs/components.md

# The libFuzzer targets (Debian's clang), one after another, each for FUZZ_SECONDS (default 180); see
# fuzz/build.sh for what each one covers.
FUZZ_TARGETS = frame_reader_fuzz catalog_fuzz template_fuzz json_decode_fuzz pb_decode_fuzz
fuzz:
	JOBS=$(JOBS) fuzz/build.sh build/fuzz
	for t in $(FUZZ_TARGETS); do \
	  UBSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/ubsan.supp:halt_on_error=1:print_stacktrace=1 \
	    build/fuzz/bin/$$t -max_total_time=$(or $(FUZZ_SECONDS),180) -rss_limit_mb=2048 -max_len=16384 \
	    -print_final_stats=1 build/fuzz/corpus/$$t || exit 1; \
	done
