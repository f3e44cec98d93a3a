# Two entry points: `make run` and `make test`. Each installs what is missing, then builds.
BUILD ?= build
CMAKE_FLAGS ?=
# CI turns warnings into errors.
WERROR := $(if $(CI),ON,OFF)
# Each step prints one line; what its tools print is kept here and shown only when it fails.
LOGS := $(BUILD)/logs
STEP := scripts/step.sh

# Where `make install` puts the app.
PREFIX ?= /usr/local

.PHONY: run test build deps bench fuzz clean install package

deps:
	@$(STEP) "Installing what is missing" $(LOGS)/install.log scripts/install-deps.sh

build: deps
	@$(STEP) "Building" $(LOGS)/build.log sh -c 'cmake -S . -B $(BUILD) -G Ninja -DWIRELET_WERROR=$(WERROR) $(CMAKE_FLAGS) && cmake --build $(BUILD)'

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display to open the window on (DISPLAY is unset); try: xvfb-run -a $(BUILD)/wirelet --screenshot wirelet.png"; \
	  exit 1; \
	fi
	@$(BUILD)/wirelet

test: build
	@SUMMARY='% tests passed|tests failed out of|Total Test time|did not run:|\(Skipped\)$$' $(STEP) "Testing" $(LOGS)/test.log \
	  sh -c 'cd $(BUILD) && ctest --output-on-failure -j2 --timeout 600'

install: build
	@$(STEP) "Installing into $(PREFIX)" $(LOGS)/install-app.log cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	@$(STEP) "Packing $(BUILD)/wirelet_$$(sed -n 's/^project(wirelet VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)_amd64.deb" \
	  $(LOGS)/package.log sh -c 'cd $(BUILD) && cpack -G DEB'

bench: build
	@bench/run_all.sh $(BUILD)

# Every fuzz target under ASan/UBSan (FUZZ_SECONDS each), then the tool-call target under AFL++.
FUZZ_SECONDS ?= 60
fuzz: build
	@tests/fuzz/sanitized.sh $(FUZZ_SECONDS)
	@tests/fuzz/afl.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) build-afl build-fuzz build-fuzz.log page/dist
