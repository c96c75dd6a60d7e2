# Timing helpers of the capture benchmarks, sourced by them after they have set $work, a scratch
# folder of their own.
# timed NAME COMMAND...: runs the command, leaving "wall user system" seconds in $work/NAME.time
timed() {
  local name=$1
  shift
  /usr/bin/time -f "%e %U %S" -o "$work/$name.time" "$@"
}
# wall NAME, cpu NAME: the wall time and the processor time (user + system) of a timed run
wall() { cut -d' ' -f1 "$work/$1.time"; }
cpu() { awk '{ printf "%.2f", $2 + $3 }' "$work/$1.time"; }
# ffmpeg_stand_in: $work/shim/ffmpeg, which takes the frames (and the music on fd 3) and throws
# them away, leaving an empty output file; put $work/shim first in PATH to use it.
ffmpeg_stand_in() {
  mkdir -p "$work/shim"
  cat >"$work/shim/ffmpeg" <<'SHIM'
#!/usr/bin/env bash
cat <&3 >/dev/null &
cat >/dev/null
wait
: >"${@: -1}"
SHIM
  chmod +x "$work/shim/ffmpeg"
}
