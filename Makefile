# Vantrel: `make` sets up and builds, `make run` plays the show, `make test` runs every test,
# `make video` renders the show to build/vantrel.mp4, `make preview` writes build/preview/.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
# the show's own command line for `make run`: -w asks for a window, empty for full screen
ARGS  ?= -w

.PHONY: all deps configure build run test video preview clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-show.sh $(BUILD) $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# `make preview` writes build/preview/: the pictures, the music's spectrogram, a frame per part.
preview: build
	@bash scripts/preview.sh $(BUILD)

# `make video` renders the whole show headless to build/vantrel.mp4: H.264 with the music as AAC.
video: build
	@bash tools/capture/make-video.sh $(BUILD)
