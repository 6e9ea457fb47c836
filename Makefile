# make play: install what is missing, build, start the game.
# make test: install what is missing, build, run every test.
# make sanitize: every test again under AddressSanitizer and UBSan.
# make fuzz: about a minute of libFuzzer on each reader (FUZZ_SECONDS).
# make package: the Debian package, in build-pkg/ (Debian's layout, hardened).
# make package-check: the package built, then its contents, metadata and a run.
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES = build-essential cmake pkg-config libgtest-dev libsdl2-dev libadplug-dev \
           libpng-dev xvfb xauth xdotool clang libclang-rt-dev
# What checking the package needs besides.
PACKAGE_TOOLS = dpkg-dev fakeroot file lintian appstream desktop-file-utils man-db groff-base
SUDO = $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps package-deps build play test bench sanitize fuzz package package-check clean

# Installs the Debian packages of $(1) that are missing.
define install-missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install-missing,$(PACKAGES))

package-deps: deps
	$(call install-missing,$(PACKAGE_TOOLS))

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

play: build
	cd $(BUILD) && ./quorvane

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The first fault ends a test; leaks count as faults.
SAN_OPTIONS = UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
              ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
sanitize: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && $(SAN_OPTIONS) ctest --output-on-failure -j $(JOBS) -E '^Desktop[.]'
	# The window tests run the desktop libraries' threads in the test process;
	# LeakSanitizer's tracer at times crashes stopping them at exit, so those
	# tests keep every check but the leak check.
	cd $(BUILD)-asan && $(SAN_OPTIONS):detect_leaks=0 ctest --output-on-failure -j $(JOBS) -R '^Desktop[.]'

FUZZ_SECONDS ?= 60
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash fuzz/run.sh $(BUILD)-fuzz

bench: build
	cd $(BUILD) && ./qv_bench

# Debian's build flags (hardening included), Debian's layout of a game.
PKG_BUILD = $(BUILD)-pkg
BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: package-deps
	cmake -S . -B $(PKG_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_DEBIAN_LAYOUT=ON \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$($(BUILDFLAGS) CPPFLAGS) $$($(BUILDFLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)"
	cmake --build $(PKG_BUILD) -j $(JOBS)
	rm -f $(PKG_BUILD)/quorvane_*.deb
	cd $(PKG_BUILD) && cpack

package-check: package
	bash dist/check-package.sh $(PKG_BUILD)/quorvane_*.deb

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz $(BUILD)-pkg
