# kn: the two commands a user needs, plus the ones developers use.
BUILD_DIR ?= build
CHECK_DIR ?= build-check
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 20
JOBS ?= $(shell nproc)
CMAKE_FLAGS = -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

.PHONY: deps build demo check fuzz format bench

deps:
	@sh scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) --target kn -j $(JOBS)

demo: build
	sh examples/demo.sh $(BUILD_DIR)/kn

check: deps
	cmake -S . -B $(CHECK_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DKN_SANITIZE=ON
	cmake --build $(CHECK_DIR) -j $(JOBS)
	ctest --test-dir $(CHECK_DIR) -j $(JOBS) --output-on-failure --timeout 120
	$(MAKE) fuzz

# Each fuzz program runs briefly from its seed corpus; raise FUZZ_SECONDS for a longer hunt.
fuzz: deps
	cmake -S . -B $(FUZZ_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DKN_FUZZ=ON
	cmake --build $(FUZZ_DIR) --target fuzz -j $(JOBS)
	sh tests/fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

format:
	find $(wildcard libostra xof kn include tests bench) -name '*.cc' -o -name '*.h' | xargs -r clang-format -i

# Link-speed benchmark against ld.lld and mold (not part of check: it takes minutes).
bench: deps
	python3 bench/run
