# Top-level entry points. `make run` starts Kvo on the default database; `make test` runs every
# test, then again under AddressSanitizer and UndefinedBehaviorSanitizer (but for what the font
# library that Graphviz's text layout reads keeps for good), the tests of the export's writer
# thread under ThreadSanitizer, then fuzzes opening files for FUZZ_SECONDS.
# The builds of `make test` treat warnings as errors.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 60
CMAKE_GEN  := -G Ninja

.PHONY: all deps build run test test-plain test-asan test-tsan fuzz fuzz-build fuzz-crashes clean screenshot bench install deb

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKVO_WERROR=ON
	cmake --build $(BUILD)

# The application creates the default database on its first start.
run: build
	$(BUILD)/shell/kvo

test: test-plain test-asan test-tsan fuzz

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKVO_SANITIZE=ON -DKVO_WERROR=ON
	cmake --build $(ASAN_BUILD)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 KVO_CRASH_TRIALS=40 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan_suppressions.txt:print_suppressions=0 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure

# The export writes its file on a thread of its own while the elements are made.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKVO_TSAN=ON -DKVO_WERROR=ON
	cmake --build $(TSAN_BUILD) --target kvo_engine_tests
	TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/kvo_engine_tests \
		--gtest_filter='CarExport.*:XmlExport.*:XmlFile.*:NarrowText.*'

# The fuzzer needs clang; its build gives the engine the fuzzer's coverage and the sanitizers.
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++ -DKVO_FUZZ=ON -DKVO_WERROR=ON
	cmake --build $(FUZZ_BUILD) --target kvo_open_fuzzer kvo_make_seeds

# Fuzzes openFile from fresh seeds for FUZZ_SECONDS. Any crash, hang (over 5 s for one input),
# sanitizer report or broken invariant stops it with the input saved in $(FUZZ_BUILD)/findings
# and fails make.
fuzz: fuzz-build
	rm -rf $(FUZZ_BUILD)/seeds $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/findings
	mkdir -p $(FUZZ_BUILD)/seeds $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/findings
	$(FUZZ_BUILD)/tests/fuzz/kvo_make_seeds $(FUZZ_BUILD)/seeds
	cp $(FUZZ_BUILD)/seeds/* tests/fuzz/crashes/*.kvo $(FUZZ_BUILD)/corpus/
	UBSAN_OPTIONS=print_stacktrace=1 $(FUZZ_BUILD)/tests/fuzz/kvo_open_fuzzer \
		-max_total_time=$(FUZZ_SECONDS) -timeout=5 -max_len=49152 -rss_limit_mb=2048 \
		-artifact_prefix=$(FUZZ_BUILD)/findings/ -print_final_stats=1 $(FUZZ_BUILD)/corpus

# Runs the fuzzer once over each saved input in tests/fuzz/crashes.
fuzz-crashes: fuzz-build
	$(FUZZ_BUILD)/tests/fuzz/kvo_open_fuzzer tests/fuzz/crashes/*.kvo

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(INSTALL_BUILD) $(DEB_BUILD)

# A Release build of kvo and kvo-tool installed under PREFIX with the desktop entry, the icon
# and the MIME type of *.kvo files, and the library with its header, CMake package, pkg-config
# file and Python module.
PREFIX        ?= $(HOME)/.local
INSTALL_BUILD ?= build-release
install: deps
	cmake -S . -B $(INSTALL_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(INSTALL_BUILD) --target kvo kvo-tool kvo_static kvo_shared kvo_python
	cmake --install $(INSTALL_BUILD) --prefix $(PREFIX)

# The Debian package of a Release build, $(DEB_BUILD)/kvo_VERSION_ARCH.deb, with all that
# install gives and the manual pages, the completion of kvo-tool and the AppStream metainfo;
# lintian checks it. Install it with `sudo apt-get install ./$(DEB_BUILD)/kvo_*.deb`.
DEB_BUILD ?= build-deb
deb: deps
	bash scripts/deb.sh $(DEB_BUILD)

# docs/screenshot.png: the main window on a small example database, under Xvfb.
screenshot: deps
	bash scripts/screenshot.sh $(BUILD)

# Kvo against SQLite and the machine's limits at the default size and at 1,000,000 objects,
# in Release; prints one table. Then the window and kvo-tool run with 100,000 and 1,000,000
# objects in one folder, on Qt's offscreen platform; then the Python module's walk of 1,000,000
# instances against the sqlite3 module's. The databases go to $(BENCH_BUILD)/bench-data.
BENCH_BUILD ?= build-bench
PYTHON      ?= /usr/bin/python3
bench: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKVO_BENCH=ON
	cmake --build $(BENCH_BUILD) --target kvo_bench kvo_ui_bench kvo_python
	$(BENCH_BUILD)/bench/kvo_bench --data=$(BENCH_BUILD)/bench-data
	$(BENCH_BUILD)/bench/kvo_ui_bench --data=$(BENCH_BUILD)/bench-data
	PYTHONPATH=$(BENCH_BUILD)/python $(PYTHON) bench/python_walk.py --data=$(BENCH_BUILD)/bench-data
