#!/bin/sh
# Serves the embedded web app with the controller and the same built files
# with nginx, side by side, and compares requests/s with wrk at 1 and 64
# connections. Runs inside a private network namespace on loopback.
#   bench/http_bench.sh [build-dir] [seconds]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-10}
if [ "${WVQ_IN_NETNS:-}" != 1 ]; then exec "$root/tests/netns-run" "$0" "$build" "$seconds"; fi

for tool in wrk nginx; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install wrk nginx-light)"; exit 1; }
done
work=$(mktemp -d)
trap 'kill $controller_pid $nginx_pid 2>/dev/null || true; rm -rf "$work"' EXIT
ui="$build/control/frontend/ui-build"

# The controller, with a browser that just waits.
mkdir -p "$work/bin" "$work/home" "$work/tmp"
printf '#!/bin/sh\nexec sleep 100000\n' > "$work/bin/chromium"
chmod +x "$work/bin/chromium"
start_ns=$(date +%s%N)
HOME="$work/home" TMPDIR="$work/tmp" PATH="$work/bin:$PATH" "$build/wvq-vexora-control" >/dev/null 2>&1 &
controller_pid=$!
until curl -s -o /dev/null http://127.0.0.1:8080/favicon.svg; do sleep 0.001; done
echo "first answered request: $(( ($(date +%s%N) - start_ns) / 1000000 )) ms after exec (includes curl start-up)"
echo "controller resident memory when idle: $(awk '/VmRSS/ {print $2, $3}' /proc/$controller_pid/status)"

# nginx on the same files, one worker per core.
cat > "$work/nginx.conf" <<CONF
worker_processes $(nproc);
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  include /etc/nginx/mime.types;
  sendfile on; tcp_nopush on; tcp_nodelay on; keepalive_requests 1000000;
  server { listen 127.0.0.1:8081; root $ui; }
}
CONF
nginx -c "$work/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
until curl -s -o /dev/null http://127.0.0.1:8081/favicon.svg; do sleep 0.01; done

module=$(cd "$ui" && find _app/immutable -name '*.js' -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2)
echo "largest module: $module ($(stat -c %s "$ui/$module") bytes)"

rate() { wrk -t "$1" -c "$2" -d "${seconds}s" "$3" | awk '/Requests\/sec/ {print $2}'; }
printf '%-40s %6s %12s %12s %7s\n' path conns controller nginx ratio
for path in /index.html "/$module"; do
  for conns in 1 64; do
    threads=$([ "$conns" = 1 ] && echo 1 || echo 2)
    ours=$(rate $threads $conns "http://127.0.0.1:8080$path")
    theirs=$(rate $threads $conns "http://127.0.0.1:8081$path")
    printf '%-40s %6s %12s %12s %7.2f\n' "$path" "$conns" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
  done
done
