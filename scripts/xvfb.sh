# Sourced by the scripts: start_xvfb starts an X server on a free display and
# sets XVFB_PID and XVFB_DISPLAY.
start_xvfb() {
  local f
  f=$(mktemp)
  Xvfb -displayfd 5 -screen 0 "${1:-1280x1024x24}" -nolisten tcp 5>"$f" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 150); do [ -s "$f" ] && break; sleep 0.1; done
  XVFB_DISPLAY=":$(head -n 1 "$f")"
  rm -f "$f"
}
