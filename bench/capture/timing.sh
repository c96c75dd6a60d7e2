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
