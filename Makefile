# Two entry points: `make run` and `make test`. Each installs what is missing, then builds.
BUILD ?= build
CMAKE_FLAGS ?=
# CI turns warnings into errors.
WERROR := $(if $(CI),ON,OFF)

.PHONY: run test build deps bench fuzz clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DWIRELET_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display to open the window on (DISPLAY is unset); try: xvfb-run -a $(BUILD)/wirelet --screenshot wirelet.png"; \
	  exit 1; \
	fi
	@$(BUILD)/wirelet

test: build
	@cd $(BUILD) && ctest --output-on-failure -j2 --timeout 600

bench: build
	@bench/run_all.sh $(BUILD)

fuzz: build
	@tests/fuzz/afl.sh

clean:
	rm -rf $(BUILD) build-afl page/dist
