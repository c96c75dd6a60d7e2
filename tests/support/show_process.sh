# Sourced by the window tests: runs the real program as a person would, in a folder of its own
# that holds the run folder's data, and keeps watch on it. Set show_dir before sourcing.
# The program runs in a process group of its own with SIGINT's default action (a background
# command of a script would have it ignored), so that SIGINT reaches it as a Ctrl-C does;
# whatever happens, what is left of that group is killed when the test ends.
folder=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -9 -- "-$pid" 2>/dev/null; cd /; rm -rf "$folder"' EXIT
cd "$folder" || exit 1
for item in datas quenvarde.ogg; do
  [ -e "$show_dir/$item" ] && ln -s "$show_dir/$item" "$item"
done

fail() {
  echo "FAIL: $*"
  echo "--- stdout:"; tr '\r' '\n' <out.txt | tail -n 5
  echo "--- stderr:"; tail -n 20 err.txt
  echo "--- log:"; cat _vtl_.log
  exit 1
}

# start_show PROGRAM [ARG...]: starts it in the background; its process id in $pid.
start_show() {
  setsid env --default-signal=INT "$@" >out.txt 2>err.txt &
  pid=$!
}

# find_window: waits for the show's window, titled with the frame rate once the loop has run
# about a second; its id in $window.
find_window() {
  window=""
  for _ in $(seq 1 600); do
    window=$(xdotool search --name '^_Vantrel_ \(' 2>/dev/null | head -n 1)
    [ -n "$window" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window showed"
    sleep 0.1
  done
  fail "no window titled _Vantrel_ (...) appeared"
}

# wait_end SECONDS: waits for the program to end; its exit status in $code, or fails.
wait_end() {
  code=""
  for _ in $(seq 1 $(($1 * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null
      code=$?
      # Nothing of its process group may outlive it.
      pgrep -g "$pid" >/dev/null && fail "processes left behind: $(pgrep -a -g "$pid")"
      pid=""
      return 0
    fi
    sleep 0.1
  done
  fail "the program did not end within $1 s"
}

# log_complete: the start-up log holds every line up to the start of the music.
log_complete() {
  tail -n 2 _vtl_.log | diff - <(printf -- '- _Vantrel_ Setting cinemascope\n- _Vantrel_ Starting Stream\n') >/dev/null
}

# expected_box WIDTH HEIGHT: the box that the band of an 800x600 picture fitted into a
# framebuffer of that size must give, "LEFT TOP RIGHT BOTTOM", rows from the top.
expected_box() {
  local w=$1 h=$2 x y pw ph
  ph=$(( (2 * w * 600 + 800) / 1600 ))
  if [ "$ph" -le "$h" ]; then
    pw=$w; x=0; y=$(( h - ph - (h - ph) / 2 ))
  else
    pw=$(( (2 * h * 800 + 600) / 1200 )); ph=$h; x=$(( (w - pw) / 2 )); y=0
  fi
  echo "$x $(( y + ph * 90 / 600 )) $(( x + pw )) $(( y + ph * 510 / 600 ))"
}
