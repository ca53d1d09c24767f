# Entry points of the project: set-up, build, tests, demonstration.
# Everything runs on Debian's Python (it has Debian's NumPy and SciPy); the python3
# first on PATH may be another interpreter.
SHELL := /bin/bash
SYSPY := /usr/bin/python3
VENV := .venv
PY := $(VENV)/bin/python
# Compile jobs: one per core, but no more than the GiB of memory available
# (Eigen-heavy translation units take about 1 GiB each).  The release build is the
# backend's -O2 without debug info, with NDEBUG (Eigen's checks are on in test-asan).
MEM_GIB := $(shell awk '/MemAvailable/ {print int($$2/1048576)}' /proc/meminfo)
NCPU := $(shell nproc)
JOBS ?= $(shell n=$(NCPU); m=$(MEM_GIB); [ $$m -lt $$n ] && n=$$m; [ $$n -lt 1 ] && n=1; echo $$n)
DEB_PACKAGES := python3-dev python3-numpy python3-scipy python3-pytest python3-venv python3-pip \
	pybind11-dev libeigen3-dev libfftw3-dev meson ninja-build python3-mesonpy pkgconf g++ \
	python3-mpmath
# only the demonstration plots
DEMO_PACKAGES := python3-matplotlib
T ?= tests

.PHONY: deps demo-deps venv build test demo test-asan clean

# the Debian packages of $(1) that are missing, installed (nothing happens when all are there)
define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing: $$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
endef

deps:
	$(call install_missing,$(DEB_PACKAGES))

demo-deps:
	$(call install_missing,$(DEMO_PACKAGES))

$(PY):
	$(SYSPY) -m venv --system-site-packages $(VENV)

venv: deps $(PY)

build: venv
	@# the backend reconfigures whenever its native file exists: drop it with a missing build tree
	@[ -f .build/build.ninja ] || rm -f .mesonpy-native-file.ini
	$(PY) -m pip install --quiet --no-build-isolation --no-deps --no-index \
	  --config-settings=builddir=.build --config-settings=setup-args=-Db_ndebug=true \
	  --config-settings=compile-args=-j$(JOBS) .

test: build
	$(PY) -m pytest -q $(T)

demo: demo-deps build
	$(PY) examples/demo.py
	cd examples/data && $(CURDIR)/$(PY) -m velmorapid.tools.outerr_fit
	cd examples/data && $(CURDIR)/$(PY) -m velmorapid.loopmodel
	$(PY) -m velmorapid.excite_design

# AddressSanitizer + UndefinedBehaviorSanitizer build (Eigen's index checks on), staged
# beside the sources, with the test suite run against it.
ASAN_STAGE := .stage-asan
test-asan: venv
	@[ -f .build-asan/build.ninja ] || meson setup .build-asan --buildtype=debugoptimized \
	  -Db_sanitize=address,undefined -Db_lundef=false -Dcpp_args=-fno-sanitize-recover=undefined >/dev/null
	ninja -C .build-asan -j$(JOBS) >/dev/null
	rm -rf $(ASAN_STAGE) && mkdir -p $(ASAN_STAGE)
	for p in velmorapid vqcommon ostrum; do [ -d src/$$p ] && cp -r src/$$p $(ASAN_STAGE)/; done; true
	cp .build-asan/_core*.so $(ASAN_STAGE)/velmorapid/
	ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	  PYTHONPATH=$(CURDIR)/$(ASAN_STAGE) $(PY) -m pytest -q $(T)

clean:
	rm -rf .build .build-asan $(ASAN_STAGE) $(VENV)
