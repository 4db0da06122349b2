# A virtual X screen of the caller's own: sourced, not run.
#
# start_xvfb FOLDER [GEOMETRY] starts Xvfb, waits until it accepts connections and exports
# DISPLAY; it sets XVFB_PID for the caller to kill, and fails (status 1, the server's own
# words in FOLDER/xvfb.err) when no screen comes up within 30 s.
#
# The server picks its display number itself (-displayfd): it takes a number by creating
# its lock file, so tests started side by side can never share a screen. Choosing a free
# number first and starting the server after (xvfb-run -a, or a random number) leaves a
# moment in which two tests pick the same one; then one test's program found a screen that
# was not its own, or none, and reported "the display cannot be opened".
start_xvfb() {
  local folder=$1 geometry=${2:-1600x1000x24} number=
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$folder/xvfb.display" 2>"$folder/xvfb.err" &
  XVFB_PID=$!
  for _ in $(seq 300); do
    number=$(head -1 "$folder/xvfb.display" 2>/dev/null)
    [ -n "$number" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -n "$number" ] || { kill "$XVFB_PID" 2>/dev/null; return 1; }
  export DISPLAY=":$number"
}
