# The commands of the README (make run, make test, make install) and the benchmarks.
JOBS ?= $(shell nproc)
TEST_DIR := build/test
CHECK_DIR := build/check
RELEASE_DIR := build/release
BENCH_DIR := build/bench
# Where `make install` puts the programs, their data and the desktop entries.
PREFIX ?= $(HOME)/.local
CMAKE_GEN := -G Ninja
# A sanitizer's report names functions, files and lines only through a symbolizer it is told of.
SYMBOLIZER := $(shell command -v llvm-symbolizer-19 || command -v llvm-symbolizer-14 || command -v llvm-symbolizer)

.PHONY: test test-sanitize test-check test-sanitize-beside-check run install bench bench-check header-check bootstrap build-test build-check build-check-programs build-release clean

# The steps `make test` runs by their own make set this to `true`: the packages were seen to.
BOOTSTRAP ?= bash scripts/bootstrap.sh
bootstrap:
	$(BOOTSTRAP)

# The tests run in two configurations: with AddressSanitizer and UBSan, and optimised with
# the standard library's assertions (which sees heap corruption the sanitizers' allocator can
# hide). The browser tests run in the first only: the second neither registers them nor
# builds the programs only they start. The optimised configuration builds while the sanitized
# tests run, at idle priority (scripts/beside.sh): those tests leave much of the processor
# idle (they wait on real time, and some run alone), and a build that only takes idle time
# slows none of them. Its output goes to build/check-build.log. Then the optimised tests run.
# The header check (every header compiled on its own) is a check of the code, not a test: it
# is `make header-check`, which CI runs after `make test` (on two cold cores its 760 compiles
# would spend minutes of the test budget).
test: test-sanitize-beside-check
	$(CHECK_TESTS)

# The optimised build is named through a variable: a recipe line that names $(MAKE) itself
# would run even under `make -n`. It is a make of its own, outside this one's job slots.
CHECK_BUILD = $(MAKE) --no-print-directory build-check-programs BOOTSTRAP=true
test-sanitize-beside-check: build-test
	bash scripts/beside.sh build/check-build.log "$(CHECK_BUILD)" -- sh -c '$(SANITIZE_TESTS)'

build-test: bootstrap
	cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DORVALE_SANITIZE=ON -DORVALE_BUILD_TESTS=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

SANITIZE_TESTS = (cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ASAN_SYMBOLIZER_PATH=$(SYMBOLIZER) ctest --output-on-failure -j $(JOBS) --timeout 300) && \
	  bash scripts/test-cases.sh $(TEST_DIR)
test-sanitize: build-test
	$(SANITIZE_TESTS)

# The optimised configuration's programs (the default target), and with build-check (or its
# other name, header-check) also its header check, a target of its own (orvale_header_check)
# that the programs and their tests never wait for.
build-check-programs: bootstrap
	cmake -S . -B $(CHECK_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALE_ASSERTIONS=ON -DORVALE_BUILD_TESTS=ON -DORVALE_BROWSER_TESTS=OFF -DORVALE_HEADER_CHECK=ON
	cmake --build $(CHECK_DIR) -j $(JOBS)
build-check: build-check-programs
	$(HEADER_CHECK_BUILD)

HEADER_CHECK_BUILD = cmake --build $(CHECK_DIR) -j $(JOBS) --target orvale_header_check
header-check: build-check
CHECK_TESTS = (cd $(CHECK_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300 -LE browser) && \
	  bash scripts/test-cases.sh $(CHECK_DIR)
CHECK_TESTS_BESIDE_HEADER_CHECK = bash scripts/beside.sh build/header-check.log "$(HEADER_CHECK_BUILD)" -- sh -c '$(CHECK_TESTS)'
test-check: build-check-programs
	$(CHECK_TESTS_BESIDE_HEADER_CHECK)

build-release: bootstrap
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DORVALE_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target orvale orvale-keyboard orvale-widget orvale-share

run: build-release
	$(RELEASE_DIR)/app/orvale $(ARGS)

# The release programs into PREFIX (bin/, share/orvale/resources/), then the desktop entries
# that start the app and share files with it, with orvale: URLs handed to the app.
install: build-release
	cmake --install $(RELEASE_DIR) --prefix "$(PREFIX)"
	bash scripts/install-desktop-entries.sh "$(PREFIX)"

# Every benchmark program compiled and linked in the optimised test configuration, against the
# libraries `make test` built there (a minute or so), so that a benchmark cannot rot unseen. CI
# runs it after `make test`; it is not part of `make test`, whose budget on two cold cores it
# would spend on programs no test runs.
bench-check: build-check-programs
	cmake -S . -B $(CHECK_DIR) -DORVALE_BENCH_CHECK=ON
	cmake --build $(CHECK_DIR) -j $(JOBS) --target orvale_bench_check

bench:
	bash scripts/bootstrap.sh --bench
	cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DORVALE_BUILD_TESTS=OFF -DORVALE_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	cmake --build $(BENCH_DIR) -j $(JOBS) --target bench_spelling_sets
	bash scripts/run-benches.sh $(BENCH_DIR)/bench

clean:
	rm -rf build
