#!/usr/bin/env bash
# Starts the program. On a first run (no settings file beside the executable) it writes a
# sample picture and a settings file naming it, so that the picture and its clock show at
# once. Without a display it starts on a virtual screen (Xvfb with a window manager) and
# writes a screenshot of it.
set -euo pipefail
bin=$(readlink -f "$1")
folder=$(dirname "$bin")
ini="$folder/GLIMMER.INI"
if [ ! -e "$ini" ]; then
  sample="$folder/glimmerpad2-sample.bmp"
  QT_QPA_PLATFORM=offscreen "$folder/../data/glimmerpad2-art" sample "$sample"
  printf '[BMP]\r\nFILE=%s\r\nTOP= 1500\r\nLEFT= 1500\r\nSCALE= 1\r\nTIME= 3\r\n' "$sample" >"$ini"
  echo "First run: a sample picture ($sample) and settings ($ini) are written."
fi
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
