#!/usr/bin/env bash
# Measures ternox-hill serve against nginx, side by side in one run, with the same load tool
# (wrk), the same client cores and the same server cores: the standings page of a hill of 15
# residents as served by `serve` and as a static file served by nginx, requests a second and
# latency at 100 connections; the same while a challenge fights on the server's other cores;
# and the server's peak memory with a full queue. Not a test: it prints what it measured.
# Needs wrk and nginx-light (Debian), which scripts/packages.sh lists for the bench only.
# Usage: bench/server.sh [BUILD_BIN]   (SECONDS=10 a run; SERVER_CORES, CLIENT_CORES)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build/bin}" && pwd)
seconds=${SECONDS_A_RUN:-10}
server_cores=${SERVER_CORES:-0-3}
client_cores=${CLIENT_CORES:-4-5}
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
source scripts/packages.sh
scripts/ensure-packages.sh "${BENCH_PACKAGES[@]}"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# 1. A hill of 15 residents: the samples and variants of the hunter, each a program of its own.
mkdir "$work/programs"
cp programs/*.prg "$work/programs/"
n=0
while [ "$(ls "$work/programs" | wc -l)" -lt 15 ]; do
    n=$((n + 1))
    { cat programs/hunter.tsm; printf '        set 12, %d\n' "$n"; } >"$work/programs/hunter-$n.tsm"
done
"$bin/ternox-hill" init "$work/bench.db" --size 15 --rounds 20 --max-cycles 5000 --seed 1 >/dev/null
"$bin/ternox-hill" add "$work/bench.db" "$work"/programs/* --quiet >/dev/null

# 2. The server, and nginx serving its standings page as a file, on the same cores.
port=$(free_port)
taskset -c "$server_cores" "$bin/ternox-hill" serve "$work/bench.db" --listen "127.0.0.1:$port" \
    --jobs 2 --queue 100 --rate 100000 >"$work/serve.out" 2>/dev/null &
served=$!
pids+=("$served")
for _ in $(seq 100); do grep -q serving "$work/serve.out" && break; sleep 0.1; done
mkdir -p "$work/www/bench"
curl -s "http://127.0.0.1:$port/bench/" >"$work/www/bench/index.html"
# nginx's workers run as another user when it is started as root.
chmod a+rx "$work" && chmod -R a+rX "$work/www"
nginx_port=$(free_port)
workers=$(taskset -c "$server_cores" nproc)
cat >"$work/nginx.conf" <<CONF
worker_processes $workers;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    default_type text/html;
    client_body_temp_path $work/tmp-body;
    proxy_temp_path $work/tmp-proxy;
    fastcgi_temp_path $work/tmp-fastcgi;
    uwsgi_temp_path $work/tmp-uwsgi;
    scgi_temp_path $work/tmp-scgi;
    server { listen 127.0.0.1:$nginx_port; root $work/www; }
}
CONF
taskset -c "$server_cores" nginx -c "$work/nginx.conf" -g 'daemon off;' &
pids+=("$!")
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$nginx_port/bench/" >/dev/null && break; sleep 0.1; done
cmp -s <(curl -s "http://127.0.0.1:$nginx_port/bench/") "$work/www/bench/index.html" \
    || { echo "bench/server.sh: nginx does not serve the page" >&2; exit 1; }

# wrk's requests a second and 99th-percentile latency in ms.
load() {
    taskset -c "$client_cores" wrk -t2 -c100 -d"${seconds}s" --latency "$1" >"$work/wrk.txt"
    local rate p99
    rate=$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.txt")
    p99=$(awk '$1 == "99%" {v = $2; if (v ~ /us$/) {sub(/us/, "", v); v /= 1000} else if (v ~ /ms$/) {sub(/ms/, "", v)} else if (v ~ /s$/) {sub(/s/, "", v); v *= 1000}; print v}' "$work/wrk.txt")
    local errors
    errors=$(awk '/Non-2xx|Socket errors/ {print}' "$work/wrk.txt" | tr '\n' ' ')
    echo "$rate $p99 ${errors:-none}"
}

echo "The standings of a hill of 15 residents ($(stat -c %s "$work/www/bench/index.html") bytes), wrk -t2 -c100 -d${seconds}s"
echo "on cores $client_cores; the servers on cores $server_cores:"
read -r nginx_rate nginx_p99 nginx_errors < <(load "http://127.0.0.1:$nginx_port/bench/")
read -r serve_rate serve_p99 serve_errors < <(load "http://127.0.0.1:$port/bench/")
printf '  %-34s %10s req/s   p99 %7s ms   errors: %s\n' "nginx, the page as a static file" \
    "$nginx_rate" "$nginx_p99" "$nginx_errors"
printf '  %-34s %10s req/s   p99 %7s ms   errors: %s\n' "ternox-hill serve" "$serve_rate" \
    "$serve_p99" "$serve_errors"
awk -v a="$serve_rate" -v b="$nginx_rate" 'BEGIN { printf "  serve / nginx: %.2f\n", a / b }'

{ printf 'Counter\n'; printf 'add 1,1\ncmp #1,0\nadd 2,1\njmp -3\n'; } >"$work/counter.prg"

# 3. While a challenge fights on the server's other cores, and its peak memory with 15
# residents and the queue full: a hill whose challenges last (15 sitters, 2000 rounds a
# pairing to the draw), a challenger fighting with 2 jobs and 99 more waiting.
for i in $(seq 15); do printf 'Sitter %d\njmp 0\nset 12,%d\n' "$i" "$i" >"$work/sitter-$i.prg"; done
"$bin/ternox-hill" init "$work/full.db" --size 15 --rounds 2000 --max-cycles 50000 --seed 1 >/dev/null
"$bin/ternox-hill" add "$work/full.db" "$work"/sitter-*.prg --quiet >/dev/null
full_port=$(free_port)
taskset -c "$server_cores" "$bin/ternox-hill" serve "$work/full.db" --listen "127.0.0.1:$full_port" \
    --jobs 2 --queue 100 --rate 100000 >"$work/full.out" 2>/dev/null &
full_server=$!
pids+=("$full_server")
for _ in $(seq 100); do grep -q serving "$work/full.out" && break; sleep 0.1; done
curl -s -o /dev/null -F file=@"$work/counter.prg" -F author=bench "http://127.0.0.1:$full_port/api/full/submit"
for i in $(seq 2 100); do
    { cat programs/hunter.tsm; printf '        set 11, %d\n' "$i"; } >"$work/q.tsm"
    curl -s -o /dev/null -F file=@"$work/q.tsm" -F author="bench $i" "http://127.0.0.1:$full_port/api/full/submit"
done
{ cat programs/hunter.tsm; printf '        set 11, 101\n'; } >"$work/q.tsm"
full=$(curl -s -o /dev/null -w '%{http_code}' -F file=@"$work/q.tsm" -F author=late "http://127.0.0.1:$full_port/api/full/submit")
waiting=$(curl -s "http://127.0.0.1:$full_port/api/full/queue" | grep -o '"state":"queued"' | wc -l)
read -r full_rate full_p99 full_errors < <(load "http://127.0.0.1:$full_port/full/")
fighting=$(curl -s "http://127.0.0.1:$full_port/api/full/queue" | grep -c '"fighting":true' || true)
printf '  %-34s %10s req/s   p99 %7s ms   errors: %s (still fighting at the end: %s)\n' \
    "ternox-hill serve, a challenge on" "$full_rate" "$full_p99" "$full_errors" \
    "$([ "$fighting" -gt 0 ] && echo yes || echo no)"
peak=$(awk '/^VmHWM/ {print $2}' "/proc/$full_server/status")
echo "  peak memory of serve with 15 residents and $waiting waiting (one more answered $full): $((peak / 1024)) MiB"
