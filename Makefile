# make play: install what is missing, build, play in the player's data folder.
# make test: install what is missing, build, run every test.
# make check: build, run the fast tests (no window, no browser, no package).
# make sanitize: every test again under AddressSanitizer and UBSan.
# make configs: every build configuration that must stay warning-free
# (Release, MinSizeRel, clang, no tests, no SDL, Debian's flags, no server),
# each from a fresh clone of the committed tree (.ci/configs).
# make fuzz: about a minute of libFuzzer on each reader (FUZZ_SECONDS).
# make package: the Debian packages, in build-pkg/ (Debian's layout, hardened):
# quorvane, the game, and quorvane-server, the world table as a service.
# make package-check: the packages built, then their contents, metadata and a run.
# make web: the browser build, a static site in build-web/site; make serve-web
# serves it on 127.0.0.1; make test-web drives it in headless Chromium.
# make bench: the benchmark (a few minutes), beside DOSBox on our own program.
# make serve: the page and the world table's server on 127.0.0.1:8080 (SERVE_PORT),
# from one origin, the table in $(BUILD)/world.sqlite.
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES = build-essential cmake pkg-config libgtest-dev libsdl2-dev libadplug-dev \
           libpng-dev libinih-dev xvfb xauth xdotool openbox clang libclang-rt-dev \
           libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libpqxx-dev libcurl4-openssl-dev \
           postgresql-15
# What checking the package needs besides.
PACKAGE_TOOLS = dpkg-dev fakeroot file lintian appstream desktop-file-utils man-db groff-base \
                systemd curl
# What make configs needs besides: a clone, and Debian's build flags.
CONFIG_PACKAGES = git dpkg-dev
# The benchmark's own: its anchor (DOSBox, and NASM for the program it runs)
# the X client libraries it types and watches the window with, and
# matplotlib for its chart.
BENCH_PACKAGES = dosbox nasm libx11-dev libxtst-dev libxdamage-dev python3-matplotlib
# The distribution's Python, where python3-matplotlib is installed.
PYTHON ?= /usr/bin/python3
SUDO = $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps package-deps bench-deps build play test check configs bench sanitize fuzz package package-check clean \
        web web-deps serve-web test-web bench-web serve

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

# The tests' builds treat warnings as errors (QV_WERROR, kept by the build
# folder afterwards); a first plain build only shows them.
build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(WERROR),-DQV_WERROR=$(WERROR))
	cmake --build $(BUILD) -j $(JOBS)

# Plays where the installed launcher does, in the player's own data folder
# ($XDG_DATA_HOME/quorvane), so the high scores and screenshots outlive the
# build: the built data files are linked in there.
play: build
	@case "$${XDG_DATA_HOME:-}" in /*) base=$$XDG_DATA_HOME ;; *) base=$${HOME:?}/.local/share ;; esac; \
	dir="$$base/quorvane"; mkdir -p "$$dir"; \
	for f in qorvan.spr qorvan.scn; do \
	  if [ -L "$$dir/$$f" ] || [ ! -e "$$dir/$$f" ]; then ln -sfn "$(abspath $(BUILD))/$$f" "$$dir/$$f"; fi; \
	done; \
	echo "make play: playing in $$dir (the high scores and screenshots are kept there)"; \
	cd "$$dir" && exec "$(abspath $(BUILD))/quorvane"

test: WERROR = ON
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The quick loop: the tests labelled fast (see tests/tests.cmake).
check: WERROR = ON
check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L '^fast$$'

# The first fault ends a test; leaks count as faults.
SAN_OPTIONS = UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
              ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
sanitize: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_WERROR=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && $(SAN_OPTIONS) ctest --output-on-failure -j $(JOBS) -LE '^window$$'
	# The window tests run the desktop libraries' threads in the test process;
	# LeakSanitizer's tracer at times crashes stopping them at exit, so those
	# tests keep every check but the leak check.
	cd $(BUILD)-asan && $(SAN_OPTIONS):detect_leaks=0 ctest --output-on-failure -j $(JOBS) \
	  -L '^window$$' --no-tests=error

# QV_CONFIGS_TEST=1 runs the fast tests in each build that has them too.
configs: deps
	$(call install-missing,$(CONFIG_PACKAGES))
	JOBS=$(JOBS) bash .ci/configs

FUZZ_SECONDS ?= 60
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash fuzz/run.sh $(BUILD)-fuzz

bench-deps: deps
	$(call install-missing,$(BENCH_PACKAGES))

bench: bench-deps build $(BUILD)/retrace.com
	cd $(BUILD) && { ./qv_bench; s=$$?; $(PYTHON) $(CURDIR)/bench/chart.py bench-results.json \
	  bench-chart.png && echo "written: $(BUILD)/bench-chart.png"; exit $$s; }

# Debian's build flags (hardening included), Debian's layout of a game.
PKG_BUILD = $(BUILD)-pkg
BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: package-deps
	cmake -S . -B $(PKG_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_DEBIAN_LAYOUT=ON -DBUILD_TESTING=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$($(BUILDFLAGS) CPPFLAGS) $$($(BUILDFLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)"
	cmake --build $(PKG_BUILD) -j $(JOBS)
	rm -f $(PKG_BUILD)/quorvane_*.deb $(PKG_BUILD)/quorvane-server_*.deb
	cd $(PKG_BUILD) && cpack

package-check: package
	bash dist/check-package.sh $(PKG_BUILD)/quorvane_*.deb
	bash dist/check-server-package.sh $(PKG_BUILD)/quorvane-server_*.deb $(PKG_BUILD)/quorvane_*.deb

# The browser: Debian's Emscripten (which finds its acorn through NODE_PATH),
# dpkg-dev for apt-get source, Chromium for the tests; the native packer
# makes the data files.
WEB_BUILD ?= build-web
WEB_PORT ?= 8080
WEB_PACKAGES = emscripten dpkg-dev chromium
WEB_ENV = NODE_PATH=/usr/share/nodejs
web-deps: deps
	$(call install-missing,$(WEB_PACKAGES))
	@# npm comes with some nodejs packages and on its own with Debian's.
	@command -v npm >/dev/null || { $(SUDO) apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends npm; }

web: deps web-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target qvpack
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DQV_WEB=ON -DCMAKE_BUILD_TYPE=Release \
	  -DQV_NATIVE_BUILD=$(CURDIR)/$(BUILD) $(if $(WERROR),-DQV_WERROR=$(WERROR))
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)
	@echo "The site is in $(WEB_BUILD)/site"

serve-web: web
	node tests/web/serve.js $(WEB_BUILD)/site $(WEB_PORT)

# The page and the API from one origin: quorvane-server serves the built
# site beside the world table.
SERVE_PORT ?= 8080
serve: build web
	@echo "make serve: the page and the world table at http://127.0.0.1:$(SERVE_PORT)/ (Ctrl+C stops it)"
	exec $(BUILD)/quorvane-server --listen 127.0.0.1:$(SERVE_PORT) --db $(abspath $(BUILD))/world.sqlite \
	  --site $(WEB_BUILD)/site

tests/web/node_modules/.package-lock.json: tests/web/package-lock.json
	cd tests/web && npm ci --no-audit --no-fund

# Warnings are errors here too, in the page's build as in the native one.
test-web: WERROR = ON
test-web: build web tests/web/node_modules/.package-lock.json
	cd tests/web && node serve_test.js
	cd tests/web && QV_SITE=$(CURDIR)/$(WEB_BUILD)/site QV_BIN=$(CURDIR)/$(BUILD)/quorvane \
	  QV_DATA=$(CURDIR)/$(WEB_BUILD)/data QV_SHOTS=$(CURDIR)/$(WEB_BUILD)/shots node web_test.js
	cd tests/web && QV_SITE=$(CURDIR)/$(WEB_BUILD)/site QV_SERVER=$(CURDIR)/$(BUILD)/quorvane-server \
	  QV_SHOTS=$(CURDIR)/$(WEB_BUILD)/shots node world_test.js

# The browser's benchmark beside js-dos running the retrace-wait program
# (RETRACE_COM, a DOS .com; without it js-dos is left out).
RETRACE_COM ?= $(BUILD)/retrace.com
$(BUILD)/retrace.com: bench/retrace.asm | bench-deps
	mkdir -p $(BUILD) && nasm -f bin -o $@ $<

bench-web: web tests/web/node_modules/.package-lock.json bench-deps $(RETRACE_COM)
	cd tests/web && { node bench.js $(CURDIR)/$(WEB_BUILD)/site $(if $(RETRACE_COM),$(abspath $(RETRACE_COM))); s=$$?; \
	  $(PYTHON) $(CURDIR)/bench/chart.py $(CURDIR)/$(WEB_BUILD)/bench-web-results.json \
	  $(CURDIR)/$(WEB_BUILD)/bench-web-chart.png && echo "written: $(WEB_BUILD)/bench-web-chart.png"; exit $$s; }

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz $(BUILD)-pkg $(WEB_BUILD)
