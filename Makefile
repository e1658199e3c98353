# Thin wrapper: each target installs what is missing, configures and builds.
# One build tree serves the viewer and the tests: make run configures it
# with the tests off and builds the viewer alone, so it needs neither
# GoogleTest nor the time to build the tests; make test turns them on.
BUILD ?= build
JOBS ?= $(shell nproc)
RUN_CONFIG = -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
TEST_CONFIG = -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON

.PHONY: all run test test-sanitize test-arm64 fuzz bench build deps test-deps check-fresh viewer-config-check deb \
	web serve-web web-test-deps bench-web

all: build

deps:
	@sh tools/setup.sh

test-deps:
	@sh tools/setup.sh test

build: deps
	cmake -S . -B $(BUILD) $(RUN_CONFIG)
	cmake --build $(BUILD) -j $(JOBS) --target quendrik

# The viewer ends with status 1 after a normal quit (Escape or closing the
# window); make reports only a failed start (2) or a lost display (3).
run: build
	@./$(BUILD)/quendrik; status=$$?; \
	if [ $$status -gt 1 ]; then echo "quendrik ended with status $$status" >&2; exit $$status; fi

# The browser's tests (label web) run the site that make web builds, in
# chromium, against the desktop viewer built here.
test: test-deps web-test-deps viewer-config-check
	sh tools/build-web.sh $(WEB_BUILD)
	cmake -S . -B $(BUILD) $(TEST_CONFIG) -DQUENDRIK_WEB_SITE=$(CURDIR)/$(WEB_BUILD)/site
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure
	$(MAKE) --no-print-directory test-sanitize

# The viewer's build as make run configures it must never need GoogleTest,
# which a new user's machine lacks: configured here with it hidden from CMake.
viewer-config-check: deps
	@rm -rf $(BUILD)-without-gtest
	@cmake -S . -B $(BUILD)-without-gtest $(RUN_CONFIG) -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
		> $(BUILD)-without-gtest.log 2>&1 \
		|| { cat $(BUILD)-without-gtest.log; echo "FAIL: the viewer's build needs GoogleTest"; exit 1; }
	@rm -rf $(BUILD)-without-gtest $(BUILD)-without-gtest.log
	@echo "The viewer's build configures without GoogleTest."

# The in-process tests again, built with AddressSanitizer and UBSan: any
# report fails the run. Leaks inside SDL itself are suppressed, nothing else
# (tests/lsan.supp); the slow unwinder lets the suppression see SDL's frames.
# The tests labelled slow take minutes when checked; their code paths run
# in the smaller render tests. The fuzzer runs shorter there.
SANITIZE_BUILD ?= build-asan
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	QUENDRIK_FUZZ_EVENTS=1000

test-sanitize: test-deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DQUENDRIK_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest -L 'in_process|render' -LE slow \
		-j $(JOBS) --no-tests=error --output-on-failure

# The render tests cross-built for arm64 (in build-arm64) and run under
# qemu-aarch64 on NEON and on SVE at 128, 256, 512 and 2048 bits; installs
# the cross compiler, qemu and the arm64 libraries through Debian multiarch
# when missing. QUENDRIK_ARM64_TARGETS=neon builds without the SVE targets
# and runs NEON alone. Not part of make test.
test-arm64:
	JOBS=$(JOBS) sh tools/test-arm64.sh

# A long run of the event fuzzer: FUZZ_SEEDS seeds of FUZZ_EVENTS events.
FUZZ_SEEDS ?= 200
FUZZ_EVENTS ?= 5000
fuzz: test-deps
	cmake -S . -B $(BUILD) $(TEST_CONFIG)
	cmake --build $(BUILD) -j $(JOBS) --target robustness_tests
	cd $(BUILD) && QUENDRIK_FUZZ_SEEDS=$(FUZZ_SEEDS) QUENDRIK_FUZZ_EVENTS=$(FUZZ_EVENTS) \
		SDL_VIDEODRIVER=dummy ./tests/robustness_tests --gtest_filter='EventFuzz.*'

# The viewer in the browser: a static site in $(WEB_BUILD)/site built by
# Debian's emscripten from the same sources (tools/build-web.sh), and served
# on this machine with the headers its threads need (make serve-web; any
# static host that sends them serves it as well: see the README).
WEB_BUILD ?= build-web
WEB_PORT ?= 8000
web:
	@sh tools/setup.sh web
	sh tools/build-web.sh $(WEB_BUILD)

serve-web: web
	python3 tools/serve-web.py $(WEB_BUILD)/site $(WEB_PORT)

# What the browser's tests need beside the site: chromium, and
# playwright-core to drive it, installed from tests/web's lock file.
web-test-deps:
	@sh tools/setup.sh web-test
	@if [ ! -d tests/web/node_modules/playwright-core ] || \
	    [ tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]; then \
		cd tests/web && npm ci --no-audit --no-fund; fi

# The benchmark's pictures timed on this machine and in headless chromium
# in one run, the browser's times as ratios to the native ones
# (bench/web.mjs).
bench-web: deps web-test-deps
	cmake -S . -B $(BUILD) $(RUN_CONFIG)
	cmake --build $(BUILD) -j $(JOBS) --target quendrik-web-bench
	sh tools/build-web.sh $(WEB_BUILD) bench
	node bench/web.mjs ./$(BUILD)/quendrik-web-bench $(WEB_BUILD)/bench

bench: deps
	cmake -S . -B $(BUILD) $(RUN_CONFIG)
	cmake --build $(BUILD) -j $(JOBS) --target quendrik-bench
	./$(BUILD)/quendrik-bench

# A Debian package built from this tree with Debian's own tools
# (dpkg-buildpackage, debhelper), in $(DEB_BUILD): the package, its build
# log and lintian's report land there. The package's build runs the render
# tests. Installs the build dependencies and the checkers when missing.
DEB_BUILD ?= build-deb
# The version as project() in CMakeLists.txt says it (the build checks
# that debian/changelog agrees).
VERSION := $(shell sed -n 's/^project.quendrik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DEB_SOURCE = $(DEB_BUILD)/quendrik-$(VERSION)
deb:
	@sh tools/setup.sh deb
	rm -rf $(DEB_BUILD) && mkdir -p $(DEB_SOURCE)
	tar --exclude-vcs --exclude='./build*' -cf - . | tar -xf - -C $(DEB_SOURCE)
	cd $(DEB_SOURCE) && dpkg-buildpackage -b -us -uc -j$(JOBS) > ../build.log 2>&1 \
		|| { tail -n 60 ../build.log; echo "FAIL: the package did not build ($(DEB_BUILD)/build.log)"; exit 1; }
	sh tools/check-metadata.sh $(DEB_SOURCE)/debian/quendrik/usr/share/applications/org.quendrik.Quendrik.desktop \
		$(DEB_SOURCE)/debian/quendrik/usr/share/metainfo/org.quendrik.Quendrik.metainfo.xml
	@# Debian 13's lintian reports AppStream's missing homepage, the one
	@# finding check-metadata.sh accepts, as a failed validation; Debian 12's
	@# knows no such tag (and stops on an unknown one).
	@suppress=""; \
	if lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then \
	  suppress="--suppress-tags appstream-metadata-validation-failed"; fi; \
	lintian --fail-on error,warning --display-info $$suppress $(DEB_BUILD)/quendrik_*.changes \
	  >$(DEB_BUILD)/lintian.txt 2>&1; status=$$?; cat $(DEB_BUILD)/lintian.txt; \
	[ $$status -eq 0 ] || { echo "FAIL: lintian ($(DEB_BUILD)/lintian.txt)"; exit 1; }
	@ls $(DEB_BUILD)/quendrik_*.deb

# What the README promises a new user, tried in a pristine Debian root:
# DEBIAN=12 (bookworm, the default) or DEBIAN=13 (trixie). Needs root and
# the Debian package registry; not part of make test.
DEBIAN ?= 12
check-fresh:
	DEBIAN=$(DEBIAN) sh tools/fresh-machine.sh
