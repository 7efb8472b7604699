# Two entry points (see README): `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test e2e fuzz clean

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DQUILLET_WERROR=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	scripts/run-quillet $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900

e2e: build
	cd $(BUILD_DIR) && ctest --output-on-failure -L e2e

fuzz: deps
	scripts/fuzz $(or $(FUZZ_SECONDS),60)

clean:
	rm -rf $(BUILD_DIR)
