# Two entry points do all the set-up on a fresh machine:
#   make run   builds Vextrel and starts it (under Xvfb when there is no display)
#   make test  builds everything and runs every suite through CTest
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
CMAKE_FLAGS ?=

.PHONY: all deps frontend-deps configure build build-asan run test test-asan sweep bench fuzz format lint clean package

all: build

deps:
	@scripts/install-deps

frontend-deps: deps
	@cd frontend && if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then npm ci --no-audit --no-fund; fi

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVXL_TEST_HOOKS=ON $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: frontend-deps configure
	cmake --build $(BUILD) -j $(JOBS)

# Line tables are enough for the sanitizers' reports, and cost far less to compile and link.
$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVXL_SANITIZE=ON -DVXL_TEST_HOOKS=ON \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 $(CMAKE_FLAGS)

# The sanitizer tree builds only the native suites and what they run (the native_suites target).
build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) --target native_suites -j $(JOBS)

# The sanitizer tree runs the native suites first; the normal tree's CTest summary closes the run.
test: build build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE sweep

# Every pair the format picker offers for a corpus made on the spot, converted and judged; the
# last line is "N of M offered pairs converted correctly".
sweep: build
	ctest --test-dir $(BUILD) -L sweep --output-on-failure --verbose

# The inner loop: the native suites, Vitest and the type check in the normal tree, without the
# end-to-end suites, the style checks or the sanitizer tree.
.PHONY: check
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L '^(native|frontend)$$'

test-asan: build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The main window used for SOAK_MINUTES (15 by default) while counting crashes and stalls; run
# it with the machine loaded, as a user's machine is.
SOAK_MINUTES ?= 15
.PHONY: soak
soak: build
	VXL_SOAK=1 VXL_SOAK_MINUTES=$(SOAK_MINUTES) ctest --test-dir $(BUILD) --verbose -L '^soak$$'

run: build
	scripts/run-vextrel $(BUILD)/vextrel

bench: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	scripts/run-benchmarks $(BUILD)

# Rewrites the C++ with clang-format and the front end with Prettier; `lint` runs ESLint. CTest
# runs both checks (scripts/check-format, scripts/check-lint) when VXL_STYLE_CHECKS is on.
format: frontend-deps
	scripts/format

lint: frontend-deps
	scripts/check-lint

# Fuzzers build apart with clang-16 and libFuzzer; FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz: deps
	@command -v clang++-16 >/dev/null || (apt-get install -y -q --no-install-recommends clang-16 libclang-rt-16-dev)
	cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16
	cmake --build build-fuzz -j $(JOBS)
	tests/fuzz/run-media-fuzz build-fuzz $(FUZZ_SECONDS)
	tests/fuzz/run-json-fuzz build-fuzz $(FUZZ_SECONDS)

# The update package of a release build (no test hooks), signed with the Ed25519 key in
# VXL_PACKAGE_KEY (a PEM file); PACKAGE_BUILD picks another build tree, PACKAGE_OUT the folder.
RELEASE_BUILD := build-release
PACKAGE_BUILD ?= $(RELEASE_BUILD)
PACKAGE_OUT ?= $(PACKAGE_BUILD)/package
$(RELEASE_BUILD)/build.ninja: | deps
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVXL_TEST_HOOKS=OFF -DVXL_STYLE_CHECKS=OFF $(CMAKE_FLAGS)

package: frontend-deps
	@if [ "$(PACKAGE_BUILD)" = "$(RELEASE_BUILD)" ]; then $(MAKE) --no-print-directory $(RELEASE_BUILD)/build.ninja; fi
	cmake --build $(PACKAGE_BUILD) --target vextrel vxl_gst_asset -j $(JOBS)
	scripts/make-package $(PACKAGE_BUILD) $(PACKAGE_OUT)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
