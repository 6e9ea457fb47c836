# make play: install what is missing, build, play in the player's data folder.
# make test: install what is missing, build, run every test.
# make sanitize: every test again under AddressSanitizer and UBSan.
# make fuzz: about a minute of libFuzzer on each reader (FUZZ_SECONDS).
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES = build-essential cmake pkg-config libgtest-dev libsdl2-dev libadplug-dev \
           libpng-dev libinih-dev xvfb xauth xdotool clang libclang-rt-dev
SUDO = $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build play test bench sanitize fuzz clean

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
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

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz
