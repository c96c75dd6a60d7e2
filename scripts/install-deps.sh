#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vantrel need; with package
# names for arguments, those instead (the Windows build's own, from scripts/windows/build-deps.sh).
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
  # the capture's segment commands run through a job runner, as the README shows: GNU parallel;
  # where a captured frame's time goes (bench/capture/shares.sh): perf
  parallel linux-perf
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
  # the package on a bare Debian: a minimal system made by debootstrap, to install it in
  debootstrap
  # the documentation's check: every file, target, variable and link it names
  python3
)
[ $# -gt 0 ] && packages=("$@")

# Each package's state in dpkg's words: "installed"; not there ("not-installed", or
# "config-files": removed, its settings kept; or a name dpkg does not know); or half there, an
# install that stopped half way ("half-installed", "unpacked", "half-configured",
# "triggers-awaited", "triggers-pending").
declare -A state=()
while read -r name status; do
  # a package installed for two architectures is listed twice: installed once is enough
  [ "${state[$name]:-}" = installed ] || state[$name]=$status
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
unconfigured=()  # unpacked, not (fully) configured: apt's next install configures them
broken=()        # an unpack that stopped half way: only unpacking it again mends it
for p in "${packages[@]}"; do
  case ${state[$p]:-not-installed} in
    installed) ;;
    not-installed | config-files) missing+=("$p") ;;
    half-installed) broken+=("$p") ;;
    *) unconfigured+=("$p") ;;
  esac
done
[ ${#missing[@]} -eq 0 ] && [ ${#unconfigured[@]} -eq 0 ] && [ ${#broken[@]} -eq 0 ] && exit 0

# tell NAME...: the names with their states
tell() { local p; for p in "$@"; do printf ' %s (%s)' "$p" "${state[$p]}"; done; }
[ ${#missing[@]} -gt 0 ] && echo "install-deps: installing ${missing[*]}"
[ ${#unconfigured[@]} -gt 0 ] && echo "install-deps: half installed, finishing:$(tell "${unconfigured[@]}")"
[ ${#broken[@]} -gt 0 ] && echo "install-deps: half installed, installing again:$(tell "${broken[@]}")"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
    echo "install-deps: these packages are missing or half installed and this user cannot install them: ${missing[*]} ${unconfigured[*]} ${broken[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive

# Another apt (a user's, or the system's own updates) may hold apt's locks for a while: this waits
# up to ten minutes for it and says so once, naming the process that apt names.
lock_seconds=600
waiting() {
  echo "install-deps: waiting up to $((lock_seconds / 60)) minutes for apt's lock: $*" >&2
}
# apt-get update takes the package lists' lock, and gives up at once when it is held: tried again
# every two seconds.
started=$SECONDS
said=0
until error=$($sudo apt-get -qq update 2>&1); do
  if ! grep -q 'Could not get lock' <<<"$error" || [ $((SECONDS - started)) -ge $lock_seconds ]; then
    echo "$error" >&2
    exit 1
  fi
  [ $said -eq 1 ] || waiting "$(grep -m1 -o 'Could not get lock.*' <<<"$error")"
  said=1
  sleep 2
done
# apt-get install waits for dpkg's lock itself (DPkg::Lock::Timeout) and says so once a second
# when -q lets it: the first of those lines is told, the others and apt's routine steps are not.
set -o pipefail
apt_install() {
  $sudo apt-get -q -y -o DPkg::Lock::Timeout=$lock_seconds install --no-install-recommends "$@" |
    while IFS= read -r line; do
      case $line in
        "Waiting for cache lock: "*)
          [ $said -eq 1 ] || waiting "${line#Waiting for cache lock: }"
          said=1
          ;;
        "Reading package lists..."* | "Building dependency tree..."* | "Reading state information..."*) ;;
        *) printf '%s\n' "$line" ;;
      esac
    done
}
# Any install configures the unconfigured packages, and apt 2.6 stops on them with --reinstall
# ("Internal Error, No file name"), which alone unpacks a half-installed one again: two installs.
[ ${#missing[@]} -gt 0 ] || [ ${#unconfigured[@]} -gt 0 ] && apt_install "${missing[@]}" "${unconfigured[@]}"
[ ${#broken[@]} -gt 0 ] && apt_install --reinstall "${broken[@]}"
exit 0
