# Top-level entry points. `make run` starts Kvo on the default database; `make test` runs every
# test, then again under AddressSanitizer and UndefinedBehaviorSanitizer.
BUILD      ?= build
ASAN_BUILD ?= build-asan
DEFAULT_DB ?= $(HOME)/Documents/Db1.kvo
CMAKE_GEN  := -G Ninja

.PHONY: all deps build run test test-plain test-asan clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD)

run: build
	@mkdir -p "$(dir $(DEFAULT_DB))"
	@[ -f "$(DEFAULT_DB)" ] || $(BUILD)/tools/kvo-tool create "$(DEFAULT_DB)"
	$(BUILD)/tools/kvo-tool info "$(DEFAULT_DB)"

test: test-plain test-asan

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKVO_SANITIZE=ON
	cmake --build $(ASAN_BUILD)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
