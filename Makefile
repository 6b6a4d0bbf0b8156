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

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The demo needs only the command line and the bundle it loads, not the tests and benchmarks.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target recurva Recurva
	@mkdir -p $(dir $(DEMO_OUT))
	$(BUILD)/bin/recurva render --test-card $(DEMO_OUT)
	@echo "demo: the picture is at $(abspath $(DEMO_OUT))"

clean:
	rm -rf $(BUILD)

# The Debian package (CPack) of what `cmake --install` puts under /usr, in $(BUILD)/package.
package: build
	rm -f $(BUILD)/package/recurva_*.deb
	cd $(BUILD) && cpack -G DEB
	@echo "package: $$(ls $(abspath $(BUILD))/package/recurva_*.deb)"

# Installs the package on this machine with apt-get, renders through it, removes it and checks
# that nothing is left; lintian first. Needs root (it says so and skips otherwise).
test-package: package
	tests/package/package-test $(BUILD)

# The bundle loaded under an older glibc: a Debian root made once under $(BUILD) (debootstrap,
# about 30 s and 245 MB from Debian's archive), then the test that needs it, which must pass.
# Skipped, saying why, only when the archive cannot be reached.
OLD_GLIBC_ROOT ?= $(BUILD)/old-glibc-root
test-old-glibc: build
	@status=0; ./scripts/old-glibc-root $(OLD_GLIBC_ROOT) || status=$$?; \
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
# bundle's exports and needed libraries is for the plain build only.
SANITIZE_SKIP := ^desc_bundle_(linkage|old_glibc)$$

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=$(SANITIZE_BUILD_TYPE) -DRECURVA_SANITIZE=address \
	  -DRECURVA_BUILD_BENCH=OFF "-DCMAKE_C_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)"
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
# skewing one ratio); then the whole command line as a user runs it on a 1920 x 1080 PNG (a
# still, a loop into PNG files, the same loop into MP4), each split into its stages; the report
# with its ratios, and the depth plot (matplotlib, with Debian's own Python, which has it).
BENCH_OUT = $(BUILD)/bench
BENCH_LOOP ?= 96
PYTHON ?= /usr/bin/python3
bench: build
	$(BENCH_OUT)/recurva_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
	  --benchmark_enable_random_interleaving=true \
	  --benchmark_out=$(BENCH_OUT)/results.json --benchmark_out_format=json
	$(BENCH_OUT)/recurva_bench_picture $(BENCH_OUT)/picture.png
	$(BENCH_OUT)/recurva_bench_run --repeat 5 --stages --label "1920 x 1080 PNG still" \
	  --out $(BENCH_OUT)/command.json -- \
	  $(BUILD)/bin/recurva render --quiet $(BENCH_OUT)/picture.png $(BENCH_OUT)/render.png
	@rm -rf $(BENCH_OUT)/loop && mkdir -p $(BENCH_OUT)/loop
	$(BENCH_OUT)/recurva_bench_run --repeat 3 --stages \
	  --label "$(BENCH_LOOP)-frame 1920 x 1080 loop into PNG files" \
	  --out $(BENCH_OUT)/command-loop-png.json -- $(BUILD)/bin/recurva render --quiet \
	  $(BENCH_OUT)/picture.png $(BENCH_OUT)/loop/f.####.png --loop $(BENCH_LOOP)
	$(BENCH_OUT)/recurva_bench_run --repeat 3 --stages \
	  --label "$(BENCH_LOOP)-frame 1920 x 1080 loop into MP4" \
	  --out $(BENCH_OUT)/command-loop-mp4.json -- $(BUILD)/bin/recurva render --quiet \
	  $(BENCH_OUT)/picture.png $(BENCH_OUT)/loop.mp4 --loop $(BENCH_LOOP)
	$(BENCH_OUT)/recurva_bench_report --benchmarks $(BENCH_OUT)/results.json \
	  --command $(BENCH_OUT)/command.json --command $(BENCH_OUT)/command-loop-png.json \
	  --command $(BENCH_OUT)/command-loop-mp4.json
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
