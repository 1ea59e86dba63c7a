# Entry points: `make demo` and `make test` do all set-up on a fresh Debian 12 machine.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300

.PHONY: deps build build-asan build-tsan build-fuzz test demo bench fuzz clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOXA_SANITIZE=ON -DVOXA_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# ThreadSanitizer: only the tests labelled "threads" are built and run there.
build-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXA_SANITIZE=thread -DVOXA_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target voxa_threaded_tests

build-fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DVOXA_FUZZ=ON -DVOXA_TESTS=OFF -DVOXA_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

test: build-asan build-tsan
	scripts/run-tests $(ASAN_BUILD)
	scripts/run-tests $(TSAN_BUILD) -L threads

demo: build
	scripts/demo $(BUILD)

bench: build
	scripts/run-bench $(BUILD)

fuzz: build-fuzz
	scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
