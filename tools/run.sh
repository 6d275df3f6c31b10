#!/usr/bin/env bash
# Starts the program; on its first start it shows the sample picture of the build. Without a
# display it starts on a virtual screen (Xvfb with a window manager) and writes a screenshot of
# it.
set -euo pipefail
bin=$(readlink -f "$1")
folder=$(dirname "$bin")
if [ -n "${DISPLAY:-}" ]; then
  exec "$bin"
fi
shot="$folder/glimmerpad2-screen.png"
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { disp=":$n"; break; }
done
Xvfb "$disp" -screen 0 1280x800x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pids=("$xvfb")
cleanup() { kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT INT TERM
for _ in $(seq 50); do xdpyinfo -display "$disp" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$disp openbox >/dev/null 2>&1 &
pids+=("$!")
sleep 0.5
DISPLAY=$disp "$bin" &
app=$!
pids+=("$app")
sleep 2
DISPLAY=$disp import -window root "$shot"
echo "No display: Glimmerpad 2 runs on the virtual screen $disp; screenshot written to $shot"
echo "Stop it with Ctrl-C."
wait "$app" || true
