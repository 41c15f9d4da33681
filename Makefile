# Top-level entry points: `make run` and `make test` (see README.md).
BUILD ?= build
CMAKE_FLAGS ?=
# Builds and tests use every core this process may run on; JOBS=n overrides,
# and TEST_JOBS=n the number of tests run at once (.ci/run runs twice as many
# as cores: most of a test's time is spent waiting on sockets, children and clocks).
JOBS ?= $(shell nproc)
TEST_JOBS ?= $(JOBS)

.PHONY: all deps configure build run test tsan soak format check-format bench fuzz package install clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Start the agent in the foreground with its default database, log and socket,
# on the wall clock as the installed user unit starts it.
run: build
	@./scripts/run-agent.sh ./$(BUILD)/bin

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

# The tests but the desktop program's, built with ThreadSanitizer in
# $(TSAN_BUILD); any report fails.
TSAN_BUILD ?= build-tsan
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DSKEDO_THREAD_SANITIZE=ON -DSKEDO_BUILD_UA=OFF \
	  -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(TEST_JOBS) -E '^(dist_|layers)'

# The tests that kill, starve and flood a real agent, again and again
# (SOAK_ROUNDS times each, stopping at the first failure).
SOAK_ROUNDS ?= 20
soak: build
	ctest --test-dir $(BUILD) --output-on-failure -R '^(Crash|HostileClients|RequestsKilled)\.' \
	  --repeat until-fail:$(SOAK_ROUNDS)

# Formats every C and C++ source with the tree's .clang-format, or checks that
# it is formatted.
SOURCES = $(shell git ls-files '*.cpp' '*.h' '*.c')
format:
	clang-format -i $(SOURCES)
check-format:
	clang-format --dry-run -Werror $(SOURCES)

# Install the programs, user unit, desktop entry, manual pages and log rotation
# example under PREFIX (DESTDIR stages them elsewhere, as packagers do).
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Build the Debian package into $(BUILD)/ (skedo_VERSION_ARCH.deb).
package: build
	cmake --build $(BUILD) --target package

# Build the fuzz targets with clang and run each for FUZZ_SECONDS; any finding
# fails (inputs that crash are kept under $(FUZZ_BUILD)/findings/).
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
fuzz:
	cmake -S tests/fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

# Release build of the benchmarks in $(BENCH_BUILD): the in-process benchmarks
# print their table and write JSON to $(BUILD)/bench.json, then the load
# driver times a real agent (docs/performance.md tells how to read both).
BENCH_BUILD ?= build-bench
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
# cron's crontab is the yardstick of `skedo list`.
bench: deps
	./scripts/install-deps.sh cron
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKEDO_BUILD_BENCH=ON \
	  -DSKEDO_BUILD_UA=OFF -DBUILD_TESTING=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target skedo_bench agent_load bench_stamp skedoba skedo runs_load jobs_load output_load
	mkdir -p $(BUILD)
	./$(BENCH_BUILD)/bin/skedo_bench $(BENCH_ARGS) --benchmark_out=$(BUILD)/bench.json \
	  --benchmark_out_format=json
	./$(BENCH_BUILD)/bin/agent_load --json $(BUILD)/agent_load.json
	./$(BENCH_BUILD)/bin/runs_load --json $(BUILD)/runs_load.json
	./$(BENCH_BUILD)/bin/jobs_load
	./$(BENCH_BUILD)/bin/output_load

clean:
	rm -rf $(BUILD)
