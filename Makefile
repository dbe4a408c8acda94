# Scoutrel: the two set-up commands are `make test` and `make run` (see README.md).
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 4
FUZZ_TARGETS ?=
PACKAGE_BUILD ?= build-package
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test run demo demo-cli demo-http demo-plan sanitize fuzz bench \
	screenshot \
	package package-check format format-check clean

all: build

deps:
	@scripts/ensure-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@scripts/build.sh $(BUILD) $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The address- and undefined-behaviour-sanitizer build, running the same tests.
sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSCOUTREL_SANITIZE=ON -DSCOUTREL_BENCH=OFF >/dev/null
	@scripts/build.sh $(ASAN_BUILD) $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j$(JOBS)

# The libFuzzer targets, built with clang in $(FUZZ_BUILD) and run FUZZ_SECONDS each,
# FUZZ_PARALLEL at once, from their seed corpora in fuzz/corpus/ (FUZZ_TARGETS: only these).
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DSCOUTREL_FUZZ=ON -DSCOUTREL_BENCH=OFF >/dev/null
	@scripts/build.sh $(FUZZ_BUILD) $(JOBS) fuzzers
	@scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_PARALLEL) "$(FUZZ_TARGETS)"

run: build
	@scripts/run.sh $(BUILD)

demo: build
	@scripts/demo.sh $(BUILD)

demo-cli: build
	@scripts/demo-cli.sh $(BUILD)

demo-http: build
	@scripts/demo-http.sh $(BUILD)

# The demo recorders addressed from sim/examples/demo-plan.csv, with the real time limits.
demo-plan: build
	@scripts/demo-plan.sh $(BUILD)

bench: build
	@scripts/bench.sh $(BUILD)

# docs/screenshot.png: the window against the demo recorders, rendered offscreen, in English.
screenshot: build
	@LANGUAGE= LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen SCOUTREL_SIM=$(BUILD)/sim/scoutrel-sim \
	  SCOUTREL_SCREENSHOT=$(CURDIR)/docs/screenshot.png \
	  tests/netns/netns-run.sh $(BUILD)/tests/ui/window_screenshot >/dev/null

# The Debian packages of debian/ in $(PACKAGE_BUILD)/, built from a copy of the tree by
# dpkg-buildpackage and checked, lintian included.
package: deps
	@scripts/package.sh $(PACKAGE_BUILD) $(JOBS)

# The packages built twice, in two folders, with one SOURCE_DATE_EPOCH: the same bytes.
package-check: deps
	@scripts/package-check.sh $(PACKAGE_BUILD) $(JOBS)

# The C++ sources laid out by .clang-format (format-check only lists what differs).
format: deps
	@scripts/format.sh apply

format-check: deps
	@scripts/format.sh check

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD)
