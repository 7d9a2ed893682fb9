# The two set-up commands of a fresh machine: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)

.PHONY: deps build build-asan run test test-asan fuzz bundle install uninstall cloud-dev clean

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Only what it runs: the application, which brings the runtime it starts (make test builds the
# tests and benchmarks).
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target kavlo
	@scripts/run-kavlo $(BUILD)/kavlo

# clang-tidy first (.clang-tidy; a finding fails the run), then the suite.
test: build
	@scripts/lint -j $(JOBS) $(BUILD)
	@scripts/run-tests $(BUILD)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVLO_SANITIZE=ON

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# WebKit under the sanitizers is too slow for the end-to-end tests; LABELS narrows the run.
test-asan: build-asan
	@LABELS="$(or $(LABELS),unit|integration|e2e|page)" scripts/run-tests $(ASAN_BUILD)

# Every fuzz target built with clang's libFuzzer and run for FUZZ_SECONDS, one after another;
# FUZZ_TARGETS narrows the run (names as in fuzz/corpus/). See fuzz/run for where finds go.
FUZZ_SECONDS ?= 180
FUZZ_TARGETS ?=
$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKAVLO_FUZZ=ON -DBUILD_TESTING=OFF

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The relocatable application bundle and its release archive, in $(BUILD).
bundle: build
	@scripts/make-bundle $(BUILD)

# The bundle in ~/Applications, with a desktop entry and icons; no root needed.
install: bundle
	@scripts/install-bundle $(BUILD)

# Everything that make install wrote; the user's settings and projects stay.
uninstall:
	@scripts/uninstall-bundle

# The development cloud service, until Ctrl-C. Its address goes into the build's desktop-site,
# where the runtime's sign-in looks for the cloud. CLOUD_DEV_LISTEN=127.0.0.1:0 picks any port.
CLOUD_DEV_DATA   ?= $(or $(XDG_STATE_HOME),$(HOME)/.local/state)/kavlo/cloud-dev
CLOUD_DEV_LISTEN ?= 127.0.0.1:43211

cloud-dev: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target kavlo-cloud-dev kavlo-local-data
	$(BUILD)/kavlo-cloud-dev --data "$(CLOUD_DEV_DATA)" --listen $(CLOUD_DEV_LISTEN) \
	  --site-file $(BUILD)/share/kavlo/local-runtime/kavlo-local/_internal/desktop-site

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
