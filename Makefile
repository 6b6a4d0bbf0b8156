# The README's commands. Each installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
DEMO_OUT ?= out/demo.png

.PHONY: all deps configure build test demo bench bench-write clean test-asan test-tsan fuzz \
  fuzz-long soak soak-pipeline soak-render package test-package test-old-glibc

all: build

deps:
	./scripts/install-deps

# Third-party test fixtures (photos/, ofx-sdk/; see the README) are read in place from
# ../shared/fixtures beside the clone when it is there, or from FIXTURES; given on every
# configure, so that a build folder's cache never keeps a folder that is gone.
FIXTURES ?= $(wildcard $(abspath $(CURDIR)/../shared/fixtures))

# The whole tree: the suites, the benchmarks and the package's parts (a folder configured by
# make demo or make package has them turned off).
configure: deps
	cmake -S . -B $(BUILD) "-DRECURVA_FIXTURES_DIR=$(FIXTURES)" $(CMAKE_FLAGS) \
	  -DRECURVA_BUILD_TESTS=ON -DRECURVA_BUILD_BENCH=ON -DRECURVA_BUILD_PACKAGING=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# ctest's summary does not count what skipped; its JUnit report does, so they are listed by name.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) \
	  --output-junit $(abspath $(BUILD))/test-results.xml
	@skipped=$$(grep -c '<testcase .*status="notrun"' $(BUILD)/test-results.xml || true); \
	echo "test: $$skipped tests skipped$$([ "$$skipped" = 0 ] || echo :)"; \
	sed -n 's/.*<testcase name="\([^"]*\)".*status="notrun".*/  \1/p' $(BUILD)/test-results.xml

# The demo needs only the command line and the bundle it loads: what they build with is all it
# installs, and a new build folder is configured without the tests, benchmarks and package.
LEAN_FLAGS := -DRECURVA_BUILD_TESTS=OFF -DRECURVA_BUILD_BENCH=OFF
demo:
	./scripts/install-deps build
	@[ -f $(BUILD)/CMakeCache.txt ] || \
	  cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(LEAN_FLAGS) -DRECURVA_BUILD_PACKAGING=OFF
	cmake --build $(BUILD) -j $(JOBS) --target recurva Recurva
	@mkdir -p $(dir $(DEMO_OUT))
	$(BUILD)/bin/recurva render --test-card $(DEMO_OUT)
	@echo "demo: the picture is at $(abspath $(DEMO_OUT))"

clean:
	rm -rf $(BUILD)

# The Debian package (CPack) of what `cmake --install` puts under /usr, in $(BUILD)/package.
# Only what the package holds is built: the install step is told not to build everything first.
PACKAGE_TARGETS := recurva Recurva recurva_resources recurva_changelog
package:
	./scripts/install-deps package
	@if [ -f $(BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD) -DRECURVA_BUILD_PACKAGING=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON; \
	else \
	  cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(LEAN_FLAGS) -DRECURVA_BUILD_PACKAGING=ON \
	    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON; \
	fi
	cmake --build $(BUILD) -j $(JOBS) --target $(PACKAGE_TARGETS)
	rm -f $(BUILD)/package/recurva_*.deb
	cd $(BUILD) && cpack -G DEB
	@echo "package: $$(ls $(abspath $(BUILD))/package/recurva_*.deb)"

# Installs the package on this machine with apt-get, renders through it, removes it and checks
# that nothing is left; lintian first. Needs root (it says so and skips otherwise; under CI=true
# it fails instead, and removes an installed recurva first).
test-package: package
	tests/package/package-test $(BUILD)

# The bundle loaded under an older glibc: a Debian root made once under $(BUILD) (debootstrap,
# about 30 s and 245 MB from Debian's archive), then the test that needs it, which must pass.
# Skipped, saying why, only when the archive cannot be reached; under CI=true that fails.
OLD_GLIBC_ROOT ?= $(BUILD)/old-glibc-root
test-old-glibc: build
	@status=0; ./scripts/old-glibc-root $(OLD_GLIBC_ROOT) || status=$$?; \
	if [ $$status -eq 77 ] && [ "$$CI" = true ]; then \
	  echo "test-old-glibc: FAILED: Debian's archive cannot be reached, and CI does not skip" >&2; \
	  exit 1; \
	fi; \
	if [ $$status -eq 77 ]; then \
	  echo "test-old-glibc: SKIPPED: Debian's archive cannot be reached, no older glibc root"; \
	  exit 0; \
	fi; \
	[ $$status -eq 0 ] || exit $$status; \
	RECURVA_OLD_GLIBC_ROOT=$(abspath $(OLD_GLIBC_ROOT)) RECURVA_OLD_GLIBC_REQUIRED=1 \
	  ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -R '^desc_bundle_old_glibc$$'

# Sanitizer builds: the whole tree, the bundle included, instrumented, each in its own folder.
# RECURVA_SANITIZE lets the bundle take the C++ and sanitizer runtimes from the test process.
SANITIZE_BUILD_TYPE ?= RelWithDebInfo
ASAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
TSAN_FLAGS := -fsanitize=thread -fno-omit-frame-pointer
# Full unwinding on allocation, so that a leak found in an uninstrumented library still shows
# the frames the suppressions name.
ASAN_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/robustness/lsan_suppressions.txt:print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# A sanitized bundle needs the sanitizer's runtime by design, so the check of the shipped
# bundle's exports and needed libraries is for the plain build only. The farm's tests check its
# shell scripts against a Slurm cluster: the renders they start are the command line's, which its
# own tests run under the sanitizers, and on two cores they took a minute of the sanitized run.
SANITIZE_SKIP := ^(desc_bundle_(linkage|old_glibc)|farm_cluster|farm_scripts)$$

# The third-party plug-ins and photographs too: other people's bundles under the sanitizers.
test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=$(SANITIZE_BUILD_TYPE) -DRECURVA_SANITIZE=address \
	  -DRECURVA_BUILD_BENCH=OFF "-DCMAKE_C_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)" \
	  "-DRECURVA_FIXTURES_DIR=$(FIXTURES)"
	$(ASAN_ENV) cmake --build build-asan -j $(JOBS)
	$(ASAN_ENV) ctest --test-dir build-asan --output-on-failure -j $(JOBS) -E '$(SANITIZE_SKIP)'

# ThreadSanitizer on the suites that render with several threads or instances at once.
TSAN_SUITES := tests/host/host_tests tests/render/render_tests tests/robustness/robustness_tests
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=$(SANITIZE_BUILD_TYPE) -DRECURVA_SANITIZE=thread \
	  -DRECURVA_BUILD_BENCH=OFF "-DCMAKE_C_FLAGS=$(TSAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)"
	$(TSAN_ENV) cmake --build build-tsan -j $(JOBS) --target $(notdir $(TSAN_SUITES))
	for suite in $(TSAN_SUITES); do $(TSAN_ENV) build-tsan/$$suite --gtest_brief=1 || exit 1; done

# libFuzzer targets (clang), in their own build; each runs FUZZ_SECONDS from the committed corpus.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=$(SANITIZE_BUILD_TYPE) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)
	$(ASAN_ENV) ./fuzz/run build-fuzz $(FUZZ_SECONDS)

# Fuzzing for real (not in CI): each target on every CPU for FUZZ_LONG_SECONDS, new inputs
# merged into the committed corpus.
FUZZ_LONG_SECONDS ?= 600
fuzz-long: deps
	cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=$(SANITIZE_BUILD_TYPE) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)
	$(ASAN_ENV) ./fuzz/run-long build-fuzz $(FUZZ_LONG_SECONDS) $(JOBS)

# The soaks. 1,000 keyframed frames in one process in the sanitizer build, so LeakSanitizer
# checks the bundle and the host library at its exit (the plain suite runs it too); then the
# preview server of the plain build, whose memory is the one that counts, answering renders from
# clients at once (the suite runs a short form), and the attacks on it measured.
PREVIEW_SOAK_RENDERS ?= 20000
PREVIEW_SOAK_CLIENTS ?= 8
soak: build
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=$(SANITIZE_BUILD_TYPE) -DRECURVA_SANITIZE=address \
	  -DRECURVA_BUILD_BENCH=OFF "-DCMAKE_C_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)"
	$(ASAN_ENV) cmake --build build-asan -j $(JOBS) --target robustness_tests
	$(ASAN_ENV) build-asan/tests/robustness/robustness_tests --gtest_filter='Soak.*'
	$(BUILD)/tests/preview/preview_soak $(PREVIEW_SOAK_RENDERS) $(PREVIEW_SOAK_CLIENTS)
	$(BUILD)/tests/preview/preview_attacks

# The frame pipeline's long run: a 1,000-frame 1920 x 1080 loop into PNG files and into MP4
# (memory within the pipeline's bound, descriptors flat, frames right at the start, middle and
# end) and 200 interrupts at random moments (seeded: SOAK_SEED), each leaving only whole frames
# and no temporary file. The default suite runs a short form of the same test.
SOAK_SEED ?= 18
soak: soak-pipeline
soak-pipeline: build
	RECURVA_PIPELINE_SOAK=long RECURVA_PIPELINE_SOAK_SEED=$(SOAK_SEED) \
	  $(BUILD)/tests/cli/cli_pipeline_soak

# Benchmarks (bench/): the processor through the built bundle and the host, the reference and
# the level math, medians of 5 repetitions as JSON in $(BUILD)/bench (the repetitions of all
# runs interleaved, so that a busy spell of the machine spreads over all of them instead of
# skewing one ratio); then the whole command line as a user runs it (each split into its
# stages): stills of 1920 x 1080 and 3840 x 2160 in PNG, 16-bit TIFF and float EXR, each against
# the floor of only reading its input and writing its output with the same settings
# (recurva_bench_io_floor, on one thread and on all; the 16-bit and float inputs are made at that
# precision, so that the floor compresses samples as full as those the command writes), a loop into PNG files, and the same loop
# into MP4 against ffmpeg's encode alone of the frames the command feeds it (recorded by
# recurva_bench_ffmpeg standing in for ffmpeg, then replayed into the real one); the report
# with its ratios, and the depth plot (matplotlib, with Debian's own Python, which has it).
# The runs of a command and of its floors are interleaved too. BENCH_STILL_REPEAT runs of each
# still (3 by default: the stills and their floors take about 1.5 minutes on 2 cores) and
# BENCH_LOOP_REPEAT of each loop; the recorded frames (800 MB at 96 frames) are removed after.
BENCH_OUT = $(BUILD)/bench
BENCH_LOOP ?= 96
BENCH_STILL_REPEAT ?= 3
BENCH_LOOP_REPEAT ?= 3
PYTHON ?= /usr/bin/python3
# The still NAME (of picture-NAME.EXT into EXT) with its floors on one thread and on all, as jobs
# of one recurva_bench_run: $(call bench_still,NAME,EXT,LABEL).
bench_still = --out $(BENCH_OUT)/still-$(1)-$(2).json --stages --label "$(3) still" -- \
  $(BUILD)/bin/recurva render --quiet $(BENCH_OUT)/picture-$(1).$(2) $(BENCH_OUT)/stills/$(1).$(2) \; \
  --out $(BENCH_OUT)/still-$(1)-$(2)-floor-1.json --label "read and write, 1 thread" -- \
  $(BENCH_OUT)/recurva_bench_io_floor --threads 1 $(BENCH_OUT)/picture-$(1).$(2) \
    $(BENCH_OUT)/stills/floor-$(1).$(2) \; \
  --out $(BENCH_OUT)/still-$(1)-$(2)-floor-all.json --label "read and write, all threads" -- \
  $(BENCH_OUT)/recurva_bench_io_floor --threads 0 $(BENCH_OUT)/picture-$(1).$(2) \
    $(BENCH_OUT)/stills/floor-$(1).$(2) \;
# The report's lines of a still: $(call bench_still_report,NAME,EXT,TARGET OPTIONS).
bench_still_report = --command $(BENCH_OUT)/still-$(1)-$(2).json \
  --against $(BENCH_OUT)/still-$(1)-$(2)-floor-1.json \
  --against $(BENCH_OUT)/still-$(1)-$(2)-floor-all.json $(3)
BENCH_FFMPEG = $(BENCH_OUT)/ffmpeg
bench: build
	$(BENCH_OUT)/recurva_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
	  --benchmark_enable_random_interleaving=true \
	  --benchmark_out=$(BENCH_OUT)/results.json --benchmark_out_format=json
	$(BENCH_OUT)/recurva_bench_picture $(BENCH_OUT)/picture.png
	cp $(BENCH_OUT)/picture.png $(BENCH_OUT)/picture-1080p.png
	$(BENCH_OUT)/recurva_bench_picture --depth 16 $(BENCH_OUT)/picture-1080p.tif
	$(BENCH_OUT)/recurva_bench_picture --depth float $(BENCH_OUT)/picture-1080p.exr
	oiiotool $(BENCH_OUT)/picture-1080p.exr --resize 3840x2160 -o $(BENCH_OUT)/picture-4k.exr
	oiiotool $(BENCH_OUT)/picture-4k.exr -d uint8 -o $(BENCH_OUT)/picture-4k.png
	oiiotool $(BENCH_OUT)/picture-4k.exr -d uint16 -o $(BENCH_OUT)/picture-4k.tif
	@rm -rf $(BENCH_OUT)/stills && mkdir -p $(BENCH_OUT)/stills
	$(BENCH_OUT)/recurva_bench_run --repeat $(BENCH_STILL_REPEAT) \
	  $(call bench_still,1080p,png,1920 x 1080 PNG) $(call bench_still,4k,png,3840 x 2160 PNG) \
	  $(call bench_still,1080p,tif,1920 x 1080 16-bit TIFF) \
	  $(call bench_still,4k,tif,3840 x 2160 16-bit TIFF) \
	  $(call bench_still,1080p,exr,1920 x 1080 float EXR) \
	  $(call bench_still,4k,exr,3840 x 2160 float EXR)
	@rm -rf $(BENCH_OUT)/stills $(BENCH_OUT)/loop && mkdir -p $(BENCH_OUT)/loop
	$(BENCH_OUT)/recurva_bench_run --repeat $(BENCH_LOOP_REPEAT) --stages \
	  --label "$(BENCH_LOOP)-frame 1920 x 1080 loop into PNG files" \
	  --out $(BENCH_OUT)/command-loop-png.json -- $(BUILD)/bin/recurva render --quiet \
	  $(BENCH_OUT)/picture.png $(BENCH_OUT)/loop/f.####.png --loop $(BENCH_LOOP)
	@rm -rf $(BENCH_FFMPEG) && mkdir -p $(BENCH_FFMPEG)/program $(BENCH_FFMPEG)/recorded
	ln -s $(abspath $(BENCH_OUT))/recurva_bench_ffmpeg $(BENCH_FFMPEG)/program/ffmpeg
	PATH="$(abspath $(BENCH_FFMPEG))/program:$$PATH" \
	  RECURVA_BENCH_FFMPEG_RECORD=$(BENCH_FFMPEG)/recorded $(BUILD)/bin/recurva render --quiet \
	  $(BENCH_OUT)/picture.png $(BENCH_FFMPEG)/recorded.mp4 --loop $(BENCH_LOOP)
	$(BENCH_OUT)/recurva_bench_run --repeat $(BENCH_LOOP_REPEAT) --stages \
	  --label "$(BENCH_LOOP)-frame 1920 x 1080 loop into MP4" \
	  --out $(BENCH_OUT)/command-loop-mp4.json -- $(BUILD)/bin/recurva render --quiet \
	  $(BENCH_OUT)/picture.png $(BENCH_OUT)/loop.mp4 --loop $(BENCH_LOOP) \; \
	  --label "ffmpeg's encode alone of the same frames" --out $(BENCH_OUT)/ffmpeg-alone.json -- \
	  $(BENCH_OUT)/recurva_bench_ffmpeg replay $(BENCH_FFMPEG)/recorded $(BENCH_FFMPEG)/alone.mp4
	@rm -rf $(BENCH_FFMPEG)
	$(BENCH_OUT)/recurva_bench_report --benchmarks $(BENCH_OUT)/results.json \
	  $(call bench_still_report,1080p,png,--most-seconds 0.5 --most-over-spread-encoding 1.1) \
	  $(call bench_still_report,4k,png,) \
	  $(call bench_still_report,1080p,tif,--most-over-floor 1.3) \
	  $(call bench_still_report,4k,tif,--most-over-floor 1.3) \
	  $(call bench_still_report,1080p,exr,--most-over-floor 1.3) \
	  $(call bench_still_report,4k,exr,--most-over-floor 1.3) \
	  --command $(BENCH_OUT)/command-loop-png.json \
	  --command $(BENCH_OUT)/command-loop-mp4.json --against $(BENCH_OUT)/ffmpeg-alone.json \
	    --most-over-floor 1.3
	$(PYTHON) bench/plot_depth.py $(BENCH_OUT)/results.json $(BENCH_OUT)/bench-depth.png
	@echo "plot: $(BENCH_OUT)/bench-depth.png"

# The measurement behind the image writers' compression defaults: time against size of each
# setting on the photographs given (PHOTOS) and the test card.
PHOTOS ?=
bench-write: build
	$(BENCH_OUT)/recurva_bench_write $(BENCH_OUT)/write-settings.md $(PHOTOS)
	cat $(BENCH_OUT)/write-settings.md

# The memory bound of the frame pipeline on a long 4K loop into PNG files: the peak stays under
# (2 x frames in flight + 1) frames plus the source and the libraries (see frame_pipeline.h).
SOAK_LOOP ?= 300
soak-render: build
	$(BENCH_OUT)/recurva_bench_picture $(BENCH_OUT)/picture.png
	oiiotool $(BENCH_OUT)/picture.png --resize 3840x2160 -o $(BENCH_OUT)/picture-4k.png
	@rm -rf $(BENCH_OUT)/soak && mkdir -p $(BENCH_OUT)/soak
	$(BENCH_OUT)/recurva_bench_run --repeat 1 --stages --label "$(SOAK_LOOP)-frame 4K loop" \
	  --out $(BENCH_OUT)/soak.json -- $(BUILD)/bin/recurva render --quiet \
	  $(BENCH_OUT)/picture-4k.png $(BENCH_OUT)/soak/f.####.png --loop $(SOAK_LOOP)
	cat $(BENCH_OUT)/soak.json
	@rm -rf $(BENCH_OUT)/soak

# ---- Other platforms: Windows x64 (MinGW-w64) and Linux ARM64, cross-built here -------------
# Each cross build holds the bundle, the host library and render_table (no tests, no command
# line); cmake/ has their toolchain files.
.PHONY: cross-win64 cross-aarch64 bundle-all test-windows test-aarch64
WIN64_BUILD ?= build-win64
AARCH64_BUILD ?= build-aarch64
CROSS_FLAGS := -DCMAKE_BUILD_TYPE=Release -DRECURVA_BUILD_TESTS=OFF -DRECURVA_BUILD_CLI=OFF \
  -DRECURVA_BUILD_BENCH=OFF -DRECURVA_BUILD_RENDER_TABLE=ON
RELEASE_DIR ?= $(BUILD)/release
VERSION := $(shell sed -n 's/^project.Recurva VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

cross-win64: deps
	cmake -S . -B $(WIN64_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-win64.cmake \
	  $(CROSS_FLAGS)
	cmake --build $(WIN64_BUILD) -j $(JOBS)

cross-aarch64: deps
	cmake -S . -B $(AARCH64_BUILD) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-linux-aarch64.cmake $(CROSS_FLAGS)
	cmake --build $(AARCH64_BUILD) -j $(JOBS)

# One Recurva.ofx.bundle with the three binaries and the icon, its .zip and the .zip's SHA-256,
# in $(RELEASE_DIR).
bundle-all: build cross-win64 cross-aarch64
	./scripts/bundle-all $(RELEASE_DIR) $(VERSION) $(BUILD)/Recurva.ofx.bundle \
	  $(WIN64_BUILD)/Recurva.ofx.bundle $(AARCH64_BUILD)/Recurva.ofx.bundle

# The render-test table through the Win64 binary under wine64 and the ARM64 one under
# qemu-aarch64, byte for byte against this platform's; exports, imports and needed libraries.
test-windows: bundle-all
	tests/platforms/compare-platform windows $(BUILD) $(WIN64_BUILD) $(RELEASE_DIR)/Recurva.ofx.bundle

test-aarch64: bundle-all
	tests/platforms/compare-platform aarch64 $(BUILD) $(AARCH64_BUILD) \
	  $(RELEASE_DIR)/Recurva.ofx.bundle
