# Vantrel: `make` sets up and builds, `make run` plays the show, `make test` runs every test
# (the Windows build's too, under Wine), `make video` renders the show to build/vantrel.mp4,
# `make preview` writes build/preview/.
# `make install` installs the show into PREFIX, `make uninstall` removes it again,
# `make package` builds a Debian package in build/.
# `make windows` cross-builds the show for Windows: build-windows/vantrel-<version>-win64.zip.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
# the show's own command line for `make run`: -w asks for a window, empty for full screen
ARGS  ?= -w
# where `make install` puts the show; DESTDIR, when given, is put in front of every path
PREFIX ?= /usr/local

.PHONY: all deps configure build run test video preview clean install uninstall package windows

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-show.sh $(BUILD) $(ARGS)

# The Windows zip is built first, so that its tests under Wine run too (the build configured
# again finds it).
test: build windows
	@cmake -S . -B $(BUILD) >/dev/null
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# `make preview` writes build/preview/: the pictures, the music's spectrogram, a frame per part.
preview: build
	@bash scripts/preview.sh $(BUILD)

# `make video` renders the whole show headless to build/vantrel.mp4: H.264 with the music as AAC.
video: build
	@bash tools/capture/make-video.sh $(BUILD)

# `make install PREFIX=/opt/vantrel`: PREFIX/games/vantrel and vantrel-capture run the show
# from any folder; the programs go to PREFIX/lib/vantrel/, the show's files to
# PREFIX/share/vantrel/, the manual pages to PREFIX/share/man/man6/.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes what the last `make install` from this build folder put in place (give the same
# DESTDIR as the install had).
uninstall:
	@DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P packaging/uninstall.cmake

# `make package` writes build/vantrel_<version>_<arch>.deb.
package: build
	@cd $(BUILD) && cpack --config CPackConfig.cmake

# `make windows`: mingw-w64 and Wine installed, the libraries cross-built static from Debian's
# source packages into $(WINDOWS_BUILD)/deps/ (once: they are kept), then vantrel.exe and the
# zip, which takes the show's files from the Linux build's run folder.
windows: build
	@nice -n 19 env JOBS=$(JOBS) bash scripts/windows/build-deps.sh $(WINDOWS_BUILD)
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
		-DVANTREL_WINDOWS_PREFIX=$(abspath $(WINDOWS_BUILD))/deps/prefix \
		-DVANTREL_LINUX_SHOW_DIR=$(abspath $(BUILD))/show >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)
