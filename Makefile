# Thin wrapper: each target installs what is missing, configures and builds.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all run test test-sanitize fuzz bench build deps test-deps

all: build

deps:
	@sh tools/setup.sh

test-deps:
	@sh tools/setup.sh test

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quendrik

test: test-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure
	$(MAKE) --no-print-directory test-sanitize

# The in-process tests again, built with AddressSanitizer and UBSan: any
# report fails the run. Leaks inside SDL itself are suppressed, nothing else
# (tests/lsan.supp); the slow unwinder lets the suppression see SDL's frames.
# The full-size picture at high limits takes minutes when checked; its code
# paths run in the smaller render tests. The fuzzer runs shorter there.
SANITIZE_BUILD ?= build-asan
SANITIZE_SKIP ?= WholePictures.FullSizeStartViewAndBoundaryAtHighLimits
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	QUENDRIK_FUZZ_EVENTS=1000

test-sanitize: test-deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DQUENDRIK_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest -L in_process -E '$(SANITIZE_SKIP)' \
		-j $(JOBS) --no-tests=error --output-on-failure

# A long run of the event fuzzer: FUZZ_SEEDS seeds of FUZZ_EVENTS events.
FUZZ_SEEDS ?= 200
FUZZ_EVENTS ?= 5000
fuzz: test-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
	cmake --build $(BUILD) -j $(JOBS) --target robustness_tests
	cd $(BUILD) && QUENDRIK_FUZZ_SEEDS=$(FUZZ_SEEDS) QUENDRIK_FUZZ_EVENTS=$(FUZZ_EVENTS) \
		SDL_VIDEODRIVER=dummy ./tests/robustness_tests --gtest_filter='EventFuzz.*'

bench: build
	./$(BUILD)/quendrik-bench
