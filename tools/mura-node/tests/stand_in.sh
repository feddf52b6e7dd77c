# What the stand-in's shell tests share; sourced with <mura> <template> as
# its arguments. It sets `mura`, `template` and `dir` (a folder removed at the
# end, holding mura-server.toml: the template with its two ports set to 0, so
# that the system picks free ones).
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
sed -e 's/^api_http_addr = "127.0.0.1:[0-9]*"$/api_http_addr = "127.0.0.1:0"/' -e 's/^port = [0-9]*$/port = 0/' \
  "$template" > "$dir/mura-server.toml"

# Starts the node in `dir` and sets `port` to its API port once its own line
# says it listens; its output ends when it stops, and the rest of it is read
# on, so that it never writes into a closed pipe.
start_node() {
  mkfifo "$dir/out"
  (cd "$dir" && exec "$mura" --usernet server run > out 2>&1) &
  pid=$!
  exec 3< "$dir/out"
  port=""
  while IFS= read -r line <&3; do
    port="$(sed -n 's/.* listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' <<<"$line")"
    [[ -n "$port" ]] && break
  done
  [[ -n "$port" ]] || { echo "the stand-in did not start"; exit 1; }
  cat <&3 > /dev/null &
}

# One JSON-RPC call: call <path> <method> <secret or "">; prints its "Ok" result.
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
