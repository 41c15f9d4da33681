# Top-level entry points: `make run` and `make test` (see README.md).
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell n=$$(nproc); [ $$n -gt 4 ] && n=4; echo $$n)

.PHONY: all deps configure build run test bench fuzz package install clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Start the agent in the foreground with its default database, log and socket.
run: build
	./$(BUILD)/bin/skedoba

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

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
	tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
