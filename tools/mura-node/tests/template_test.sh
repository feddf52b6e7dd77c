#!/usr/bin/env bash
# The configuration template in this folder starts the stand-in as it is on
# the user chain (only its two ports are set to 0, so that the system picks
# free ones): the node answers get_tip and mines on the owner API with the
# secret it created. Usage: template_test.sh <mura> <template>
set -euo pipefail
mura="$(realpath "$1")"
template="$(realpath "$2")"
dir="$(mktemp -d)"
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
grep -q '^chain_type = "UserChain"$' "$template"
sed -e 's/^api_http_addr = "127.0.0.1:[0-9]*"$/api_http_addr = "127.0.0.1:0"/' -e 's/^port = [0-9]*$/port = 0/' \
  "$template" > "$dir/mura-server.toml"
grep -q '^api_http_addr = "127.0.0.1:0"$' "$dir/mura-server.toml"
(cd "$dir" && exec "$mura" --usernet server run > out.txt 2>&1) &
pid=$!
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/.* listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$dir/out.txt" | head -n1)"
  [[ -n "$port" ]] && break
  sleep 0.1
done
[[ -n "$port" ]] || { cat "$dir/out.txt"; echo "the stand-in did not start"; exit 1; }
call() {
  /usr/bin/python3 - "$port" "$1" "$2" "$3" <<'PY'
import base64, json, sys, urllib.request
port, path, method, secret = sys.argv[1:5]
headers = {"Content-Type": "application/json"}
if secret:
    headers["Authorization"] = "Basic " + base64.b64encode(f"mura:{secret}".encode()).decode()
body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": [1] if method == "mine_blocks" else []})
req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=body.encode(), headers=headers)
with urllib.request.urlopen(req, timeout=20) as r:
    print(json.dumps(json.load(r)["result"]["Ok"]))
PY
}
[[ "$(call /v2/foreign get_tip "")" == *'"height": 0'* ]] || { echo "get_tip did not answer height 0"; exit 1; }
secret="$(head -n1 "$dir/.api_secret")"
[[ "$(call /v2/owner mine_blocks "$secret")" == *'"height": 1'* ]] || { echo "mine_blocks did not answer height 1"; exit 1; }
[[ -s "$dir/mura-server.log" ]] || { echo "no log file"; exit 1; }
echo "the template starts the stand-in on the user chain"
