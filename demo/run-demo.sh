#!/usr/bin/env bash
# Starts three simulated displays on 127.0.0.2-127.0.0.4 (port 1323) with
# sample files, then the controller with its Chromium window. When the window
# is closed (or on Ctrl-C) the simulators are stopped again.
#
# Environment:
#   WVQ_BUILD_DIR  build directory (default: <repo>/build; configured and
#                  built here when needed)
#   WVQ_DEMO_DIR   where the displays' file areas live; kept and reused when
#                  given, otherwise a new temporary directory removed at exit
#   WVQ_DEMO_NO_BUILD=1  use the build directory as it is (the e2e test)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${WVQ_BUILD_DIR:-$repo/build}
addresses=(127.0.0.2 127.0.0.3 127.0.0.4)
names=(Foyer Saal Eingang)

say() { printf '[demo] %s\n' "$*" >&2; }

# Build (a no-op when everything is up to date).
if [ "${WVQ_DEMO_NO_BUILD:-}" != 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    say "configuring $build"
    cmake -S "$repo" -B "$build" "${generator[@]}"
  fi
  say "building the controller and the display simulator"
  cmake --build "$build" --target wvq-vexora-control wvq-vexora-agent-sim
  # playwright-core is only needed to record the sample video.
  cmake --build "$build" --target wvq_e2e_packages >/dev/null 2>&1 || true
fi

if [ -n "${WVQ_DEMO_DIR:-}" ]; then
  demo_dir=$WVQ_DEMO_DIR
  keep_demo_dir=1
  mkdir -p "$demo_dir"
else
  demo_dir=$(mktemp -d "${TMPDIR:-/tmp}/wvq-vexora-demo.XXXXXX")
  keep_demo_dir=0
fi
mkdir -p "$demo_dir/logs"

sim_pids=()
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$keep_demo_dir" = 0 ]; then rm -rf "$demo_dir"; else say "file areas kept in $demo_dir"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ ! -d "$demo_dir/display-2" ]; then
  video=()
  if node "$repo/demo/make-video.mjs" "$demo_dir/Intro.mp4" 4; then
    video=("$demo_dir/Intro.mp4")
  else
    say "going on without a sample video"
  fi
  say "writing sample files to $demo_dir"
  node "$repo/demo/make-samples.mjs" "$demo_dir" "${video[@]}"
  rm -f "$demo_dir/Intro.mp4"
fi

port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

for i in "${!addresses[@]}"; do
  address=${addresses[$i]}
  area=$demo_dir/display-${address##*.}
  if port_open "$address" 1323; then
    say "something already listens on $address:1323 (an earlier demo still running?)"
    exit 1
  fi
  "$build/wvq-vexora-agent-sim" --listen "$address" --port 1323 --root "$area" --name "${names[$i]}" \
    >"$demo_dir/logs/${names[$i]}.log" 2>&1 &
  sim_pids+=($!)
done
for i in "${!addresses[@]}"; do
  for _ in $(seq 100); do
    port_open "${addresses[$i]}" 1323 && break
    kill -0 "${sim_pids[$i]}" 2>/dev/null || break
    sleep 0.1
  done
  if ! port_open "${addresses[$i]}" 1323; then
    say "display ${names[$i]} did not start; its log:"
    cat "$demo_dir/logs/${names[$i]}.log" >&2
    exit 1
  fi
done

cat >&2 <<EOF
[demo] three simulated displays are running:
[demo]   ${names[0]}     ${addresses[0]}   file area $demo_dir/display-2
[demo]   ${names[1]}      ${addresses[1]}   file area $demo_dir/display-3
[demo]   ${names[2]}   ${addresses[2]}   file area $demo_dir/display-4
[demo] logs: $demo_dir/logs
[demo] add them in the window by address; close the window to end the demo.
EOF

status=0
"$build/wvq-vexora-control" || status=$?
say "controller ended with status $status"
exit "$status"
