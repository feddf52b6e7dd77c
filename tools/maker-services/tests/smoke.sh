#!/bin/bash
# The services stand-in as a client sees it: content types, a path outside
# its folder refused, and the fault controls. Loopback only; the certificate
# is made here and deleted with the folder.
set -euo pipefail
program=$1
work=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=localhost \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
mkdir -p "$work/site/status" "$work/site/manifest" "$work/site/icons"
echo '{"nodes":[]}' > "$work/site/status/mainnet.json"
echo '{"payload":"e30=","signatures":[]}' > "$work/site/manifest/public.json"
printf '\x89PNG\r\n\x1a\n' > "$work/site/icons/node.png"
echo secret > "$work/outside.txt"

"$program" --root "$work/site" --cert "$work/cert.pem" --key "$work/key.pem" --ports-file "$work/ports" > "$work/log" 2>&1 &
server=$!
for _ in $(seq 1 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
port=$(sed -n 's/^tls=//p' "$work/ports")
[ -n "$port" ] || fail "no port"
base="https://localhost:$port"
get() { curl -s --cacert "$work/cert.pem" --path-as-is -o "$work/body" -w '%{http_code} %{content_type}' "$base$1"; }

[ "$(get /status/mainnet.json)" = "200 application/json" ] || fail "status document"
[ "$(get /manifest/public.json)" = "200 application/json" ] || fail "manifest"
[ "$(get /icons/node.png)" = "200 image/png" ] || fail "icon"
cmp -s "$work/body" "$work/site/icons/node.png" || fail "icon bytes"
[ "$(get /../outside.txt | cut -d' ' -f1)" = "404" ] || fail "a path outside the folder was served"
[ "$(get /missing.json | cut -d' ' -f1)" = "404" ] || fail "missing file"

get "/admin/fault?set=pad-to&value=65537" > /dev/null
get /status/mainnet.json > /dev/null
[ "$(stat -c %s "$work/body")" = "65537" ] || fail "padding to a size"
get "/admin/fault?set=status&value=503" > /dev/null
[ "$(get /status/mainnet.json | cut -d' ' -f1)" = "503" ] || fail "status fault"
get "/admin/fault?clear=1" > /dev/null
get "/admin/fault?set=redirect&value=https://public.example/x" > /dev/null
[ "$(get /status/mainnet.json | cut -d' ' -f1)" = "302" ] || fail "redirect fault"
get "/admin/fault?clear=1" > /dev/null
[ "$(get /status/mainnet.json)" = "200 application/json" ] || fail "faults cleared"
echo "maker-services smoke: ok"
