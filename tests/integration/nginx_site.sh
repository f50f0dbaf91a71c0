#!/usr/bin/env bash
# The start-up chain against a real content server: nginx (Debian's) serves a signed site over HTTPS with a
# certificate made here and gzip on for text files; reelhost runs from an empty data folder to the entry
# script, then again after a repack through the download of the new version and the sweep of the old one.
# The second run starts with half of the new bundle already on disk, as after a killed download, so it
# must resume it with a range request.
#
# usage: nginx_site.sh REELHOST REELPACK WORKDIR
# nginx is required: without it the test fails (scripts/install-deps installs it).
set -euo pipefail

reelhost=$1
reelpack=$2
work=$3
nginx=${NGINX:-/usr/sbin/nginx}

fail() {
  echo "nginx_site: FAIL: $*" >&2
  exit 1
}

[ -x "$nginx" ] || fail "nginx is not installed at $nginx (scripts/install-deps installs it)"
command -v openssl >/dev/null || fail "openssl is not installed"

rm -rf "$work"
mkdir -p "$work"
# What nginx reads lives under /tmp: its workers run as an unprivileged user, and a build tree under a
# home folder (/root in CI) is not traversable for them.
run=$(mktemp -d /tmp/rh-nginx-XXXXXX)
chmod 755 "$run"
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$run"
}
trap cleanup EXIT

# ---- certificates: a CA of this run, and a server certificate for 127.0.0.1 that it signs
openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -days 2 \
  -subj "/CN=reelhost test CA" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign \
  -keyout "$run/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -subj "/CN=127.0.0.1" \
  -keyout "$run/server.key" -out "$run/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$run/ext.cnf"
openssl x509 -req -in "$run/server.csr" -CA "$work/ca.pem" -CAkey "$run/ca.key" -CAcreateserial \
  -days 2 -extfile "$run/ext.cnf" -out "$run/server.pem" 2>/dev/null
chmod 600 "$run/ca.key" "$run/server.key"

# ---- the game: a new game folder, signed with a key of this run
"$reelhost" new "$work/game" >/dev/null
pub=$("$reelpack" --make-key "$work/signing.pem")
"$reelpack" --sign "$work/signing.pem" "$work/game" "$work/site" >/dev/null
publish() {
  rm -rf "$run/site"
  cp -rp "$work/site" "$run/site"  # times kept: they are the files' Last-Modified and ETag
  chmod -R a+rX "$run/site"
}
publish

# ---- nginx on a free loopback port, with its own configuration
mkdir -p "$run/tmp"
start_nginx() {
  local port=$1
  cat >"$run/nginx.conf" <<EOF
worker_processes 1;
pid $run/nginx.pid;
error_log $run/error.log warn;
events { worker_connections 256; }
http {
  log_format site '\$request_uri \$status \$bytes_sent ce=\$sent_http_content_encoding range=\$http_range';
  access_log $run/access.log site;
  client_body_temp_path $run/tmp/body;
  proxy_temp_path $run/tmp/proxy;
  fastcgi_temp_path $run/tmp/fastcgi;
  uwsgi_temp_path $run/tmp/uwsgi;
  scgi_temp_path $run/tmp/scgi;
  types { text/plain txt hash; application/json json; application/octet-stream bundle sig; }
  default_type application/octet-stream;
  gzip on;
  gzip_types text/plain application/json;
  gzip_min_length 1;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $run/server.pem;
    ssl_certificate_key $run/server.key;
    root $run/site;
  }
}
EOF
  "$nginx" -p "$run" -c "$run/nginx.conf" -e "$run/error.log" -g 'daemon off;' &
  pid=$!
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 1  # the port was taken (or the configuration is wrong)
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}
port=
for _ in $(seq 1 20); do
  candidate=$((20000 + RANDOM % 40000))
  if start_nginx "$candidate"; then
    port=$candidate
    break
  fi
  wait "$pid" 2>/dev/null || true
  pid=
done
[ -n "$port" ] || fail "nginx did not start: $(tail -3 "$run/error.log" 2>/dev/null)"
url="https://127.0.0.1:$port"

run_host() {  # run_host NAME [options...]: the host from Entry to the entry script, output in $work/NAME.*
  local name=$1
  shift
  set +e
  "$reelhost" run --content "$url" --data "$work/data" --catalog-key "$pub" --stop-at-entry "$@" \
    >"$work/$name.out" 2>"$work/$name.err"
  local rc=$?
  set -e
  return $rc
}

# ---- certificate checks are on: without the test CA the host gets nowhere
if run_host untrusted --seconds 3; then fail "the host accepted a certificate of an untrusted CA"; fi
grep -qi "certificate" "$work/untrusted.err" || fail "no certificate problem reported: $(cat "$work/untrusted.err")"
rm -rf "$work/data"

# ---- first start: empty data folder to the entry script
run_host first --ca-file "$work/ca.pem" --seconds 60 || fail "first start: status $? $(tail -5 "$work/first.err")"
grep -q "^hello from UIRoot" "$work/first.out" || fail "first start: the entry script did not run"
grep -q "^/catalog.json 200 .* ce=gzip" "$run/access.log" || fail "catalog.json was not served gzipped: $(cat "$run/access.log")"
grep -q "^/MinimumVersion.txt 200 .* ce=gzip" "$run/access.log" || fail "MinimumVersion.txt was not served gzipped"
grep -q "^/catalog.sig 200" "$run/access.log" || fail "the signature was not fetched"
cache=$(dirname "$(find "$work/data" -type d -name superres -path '*/bundles/*' | head -1)")
[ -d "$cache" ] || fail "no bundle cache in $work/data"
old=$(ls "$cache/superres")

# ---- a new build of the game. The data folder is left as by a start that took the new catalog and was
# killed half way through the new superres bundle: the catalog in the cache, half the bundle kept.
echo 'print("second build")' >>"$work/game/Assets/Games/SuperRes/Lua/EntryPoint.lua"
"$reelpack" --sign "$work/signing.pem" "$work/game" "$work/site" >/dev/null
publish
new=$(grep -A3 '"name": "superres"' "$work/site/catalog.json" | sed -n 's/.*"sha256": "\([0-9a-f]*\)".*/\1/p')
file=$(grep -A3 '"name": "superres"' "$work/site/catalog.json" | sed -n 's/.*"file": "\([^"]*\)".*/\1/p')
[ -n "$new" ] && [ "$new" != "$old" ] || fail "the repack made no new superres version"
size=$(stat -c %s "$work/site/$file")
half=$((size / 2))
head -c "$half" "$work/site/$file" >"$cache/.partial/superres.$new.part"
cp "$work/site/catalog.json" "$work/site/catalog.hash" "$(dirname "$cache")/catalog/"
: >"$run/access.log"

run_host second --ca-file "$work/ca.pem" --seconds 60 || fail "second start: status $? $(tail -5 "$work/second.err")"
grep -q "^second build" "$work/second.out" || fail "second start: the new entry script did not run"
grep -q "^/$file 206 .* range=bytes=$half-" "$run/access.log" ||
  fail "the kept half was not resumed with a range request: $(grep bundle "$run/access.log")"
grep -q "^/MinimumVersion.txt 304" "$run/access.log" || fail "the unchanged version file was not answered with 304"
[ "$(ls "$cache/superres")" = "$new" ] || fail "the sweep left $(ls "$cache/superres" | tr '\n' ' ')"
[ ! -e "$cache/.partial/superres.$new.part" ] || fail "the partial file stayed after its promotion"

echo "nginx_site: ok (port $port; first start, gzip, signature, resumed range request, 304, sweep)"
