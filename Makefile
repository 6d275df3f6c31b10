# Glimmerpad 2: `make run` builds and starts the program, `make test` builds and runs every test.
# Each target first installs the Debian packages it needs and lacks (as root), or prints the
# apt-get line to run. `make deb` builds the Debian package; `make install` / `make uninstall`
# install for this user under PREFIX (~/.local) without root.

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local

# The Debian packages, by what needs them.
# Building the program; the font gives its Japanese captions a face.
BUILD_DEPS := cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libxkbcommon-dev libxcb1-dev \
        libfontconfig-dev fonts-ipafont-gothic
# `make run` without a display: a virtual screen, a window manager and a screenshot of it.
HEADLESS_DEPS := xvfb openbox x11-utils imagemagick
# `make deb`: the package's library dependencies (dpkg-shlibdeps) and CPack's look at the files.
PACKAGE_DEPS := dpkg-dev file
# `make test`: the desktops the end-to-end tests start, their tools, and the package's validators.
TEST_DEPS := xvfb xauth openbox xdotool x11-utils x11-apps imagemagick python3 \
        xfwm4 mutter kwin-x11 kwin-style-breeze dbus-x11 weston xwayland qt6-wayland faketime xtrace \
        fonts-noto-cjk fonts-vlgothic lintian desktop-file-utils appstream librsvg2-bin \
        man-db mandoc
# `make fuzz`: clang with libFuzzer and the sanitizers' runtime.
FUZZ_DEPS := clang-14 libclang-rt-14-dev libfuzzer-14-dev
# `make bench`: the desktops the benchmarks measure under; feh, a picture viewer, is a baseline.
BENCH_DEPS := xvfb xauth openbox mutter dbus-x11 xdotool x11-utils x11-apps imagemagick python3 \
        feh

# The program and what gets installed with it, without the tests and benchmarks.
PROGRAM_TARGETS := glimmerpad2 glimmerpad2-data

deps = bash tools/deps.sh $(1)
MAKEFLAGS += --no-print-directory

.PHONY: all configure build program run deb install uninstall test unit-asan fuzz bench clean

all: build

configure:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

program: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM_TARGETS)

build:
	$(call deps,$(BUILD_DEPS))
	$(MAKE) configure
	cmake --build $(BUILD) -j $(JOBS)

run:
	$(call deps,$(BUILD_DEPS) $(if $(DISPLAY),,$(HEADLESS_DEPS)))
	$(MAKE) program
	bash tools/run.sh $(BUILD)/src/glimmerpad2

deb:
	$(call deps,$(BUILD_DEPS) $(PACKAGE_DEPS))
	$(MAKE) program
	@cd $(BUILD) && { cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }; } && \
	  sed -n 's/^CPack: - package: \(.*\) generated\./\1/p' cpack.log

install:
	$(call deps,$(BUILD_DEPS))
	$(MAKE) program
	bash tools/install.sh install "$(PREFIX)" $(BUILD)

uninstall:
	bash tools/install.sh uninstall "$(PREFIX)"

# Every test (unit, widget, end-to-end and the package), then the unit and widget tests once more
# under AddressSanitizer and UndefinedBehaviorSanitizer. A test that fails gets one more run, and
# the failed run's output stays in the log. FIXME: under a full parallel run the second start's
# startup-notification "remove" (e2e_instance_launcher_feedback) was once not heard in 10 s; on a
# loaded machine the kernel now and then refuses the first thread of a process held to three or
# four (e2e_limits_too_few_threads_run_on_and_save) while no other task of its user is to be seen.
test:
	$(call deps,$(BUILD_DEPS) $(PACKAGE_DEPS) $(TEST_DEPS))
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --repeat until-pass:2
	$(MAKE) unit-asan

unit-asan:
	$(call deps,$(BUILD_DEPS))
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGP_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -L unit --output-on-failure -j $(JOBS)

fuzz:
	$(call deps,$(BUILD_DEPS) $(FUZZ_DEPS))
	bash fuzz/run.sh $(FUZZ_SECONDS)

bench:
	$(call deps,$(BUILD_DEPS) $(BENCH_DEPS))
	$(MAKE) build
	bash tools/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
