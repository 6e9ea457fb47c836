# make play: install what is missing, build, start the game.
# make test: install what is missing, build, run every test.
# make sanitize: every test again under AddressSanitizer and UBSan.
# make fuzz: about a minute of libFuzzer on each reader (FUZZ_SECONDS).
# make bench: the benchmark (a few minutes), beside DOSBox on our own program.
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES = build-essential cmake pkg-config libgtest-dev libsdl2-dev libadplug-dev \
           libpng-dev xvfb xauth xdotool clang libclang-rt-dev
# The benchmark's own: its anchor (DOSBox, and NASM for the program it runs)
# and the X client libraries it types and watches the window with.
BENCH_PACKAGES = dosbox nasm libx11-dev libxtst-dev libxdamage-dev
SUDO = $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build play test bench sanitize fuzz clean

deps:
	@missing=""; for p in $(PACKAGES) $(EXTRA_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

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

bench:
	$(MAKE) deps EXTRA_PACKAGES="$(BENCH_PACKAGES)"
	$(MAKE) build
	nasm -f bin -o $(BUILD)/retrace.com bench/retrace.asm
	cd $(BUILD) && ./qv_bench

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz
