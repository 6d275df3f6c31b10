# Glimmerpad 2: `make run` builds and starts the program, `make test` builds and runs every test.
# Both install missing Debian packages first (as root), or print the apt-get line to run.
# `make deb` builds the Debian package; `make install` / `make uninstall` install for this user
# under PREFIX (~/.local) without root.

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local

DEPS := cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libxkbcommon-dev libxcb1-dev \
        libfontconfig-dev fonts-ipafont-gothic xvfb xauth openbox xdotool x11-utils x11-apps imagemagick \
        python3 clang-14 libclang-rt-14-dev libfuzzer-14-dev \
        xfwm4 mutter kwin-x11 dbus-x11 weston xwayland qt6-wayland faketime \
        fonts-noto-cjk fonts-vlgothic lintian desktop-file-utils appstream dpkg-dev fakeroot \
        librsvg2-bin

.PHONY: all deps build run deb install uninstall test unit-asan fuzz bench clean

all: build

deps:
	@missing=""; \
	for p in $(DEPS); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages. Install them with:"; \
	    echo "  sudo apt-get update && sudo apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash tools/run.sh $(BUILD)/src/glimmerpad2

deb: build
	@cd $(BUILD) && { cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }; } && \
	  sed -n 's/^CPack: - package: \(.*\) generated\./\1/p' cpack.log

install: build
	bash tools/install.sh install "$(PREFIX)" $(BUILD)

uninstall:
	bash tools/install.sh uninstall "$(PREFIX)"

# Every test (unit, widget and end-to-end), then the unit and widget tests once more under
# AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) unit-asan

unit-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGP_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -L unit --output-on-failure -j $(JOBS)

fuzz: deps
	bash fuzz/run.sh $(FUZZ_SECONDS)

bench: build
	bash tools/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
