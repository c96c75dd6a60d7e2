#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vantrel need.
# Does nothing when every package is already present.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config clang
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev libfuzzer-14-dev libclang-rt-14-dev
  # OpenGL: Mesa's software renderer, EGL for headless runs, GLU; the window is SDL2's (below),
  # which asks an X server through Xlib whether a window manager runs
  libgl-dev libegl-dev libglu1-mesa-dev libegl-mesa0 libgl1-mesa-dri libx11-dev
  # scaling the picture for the screen on the processor, when the renderer draws in software
  libpixman-1-dev
  # scene files
  lib3ds-dev
  # music: Ogg Vorbis decoding and encoding, FFT; SDL2: the window (Wayland or X11) and the
  # fallback audio output; on Wayland the window asks the compositor itself for its seat and for
  # when frames are shown (libwayland's client, wayland-scanner, the presentation-time protocol)
  libvorbis-dev libogg-dev libsdl2-dev libkissfft-dev libwayland-dev wayland-protocols
  # pictures: PNG for the developer tools, FreeType and a font for the baked font picture
  libpng-dev libfreetype-dev fonts-dejavu-core
  # window tests (and their Xlib helper), capture and the content checks
  xvfb xauth xdotool libx11-dev procps ffmpeg sox
  # the window tests on Wayland: a private headless sway, its screenshots (grim), its window tree
  # read with jq, and our virtual keyboard (libwayland's client and wayland-scanner, xkbcommon)
  sway grim jq libwayland-dev libxkbcommon-dev
  # the same under GNOME's and KDE's compositors, and weston's seatless headless one: mutter (its
  # bus through dbus-daemon, its settings through gsettings, its screen casts through PipeWire),
  # KWin (its fake input's protocol from plasma-wayland-protocols), weston; GNOME's usual
  # decorations for libdecor; GIO for the helpers that speak D-Bus (gdbus, libglib2.0-dev)
  mutter kwin-wayland weston plasma-wayland-protocols libdecor-0-plugin-1-cairo dbus-daemon
  libglib2.0-bin libglib2.0-dev
  # a private sound server for the tests that play through a real one; asking it for its latency
  pulseaudio pulseaudio-utils libpulse-dev
  # the same through a PipeWire session, as most desktops have it (never pipewire-alsa nor
  # pipewire-audio-client-libraries: they take PulseAudio's place); PipeWire's own client library
  pipewire pipewire-bin wireplumber pipewire-pulse libpipewire-0.3-dev
  # the Debian package: dpkg-shlibdeps for its dependencies, a check of the desktop entry
  dpkg-dev desktop-file-utils
  # the package's checks: lintian on the .deb, the AppStream metadata's validation
  # (appstreamcli), the manual pages' warnings (man-db's man, groff-base's troff), and the
  # compressed manual pages and changelog (gzip)
  lintian appstream man-db groff-base gzip
  # the documentation's check: every file, target, variable and link it names
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
    echo "install-deps: these packages are missing and this user cannot install them: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
