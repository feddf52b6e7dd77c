#!/usr/bin/env bash
# The stand-in keeps its chain data to its owner under any umask: started
# under umask 000, on a chain-data folder (with a folder and a file in it)
# that another program left open to everyone, as a folder the chain data was
# moved into may be, every folder it holds is 0700 and every file 0600 once
# the node listens and has mined a block. Usage: modes_test.sh <mura> <template>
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
umask 000
mkdir -p "$dir/chain_data/txhashset/kernel"
echo kept > "$dir/chain_data/txhashset/kernel/earlier"
chmod 0777 "$dir/chain_data" "$dir/chain_data/txhashset" "$dir/chain_data/txhashset/kernel"
chmod 0666 "$dir/chain_data/txhashset/kernel/earlier"
mkfifo "$dir/out"
(cd "$dir" && exec "$mura" --usernet server run > out 2>&1) &
pid=$!
exec 3< "$dir/out"
port=""
# The node's own line says when it listens; its output ends when it stops.
while IFS= read -r line <&3; do
  port="$(sed -n 's/.* listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' <<<"$line")"
  [[ -n "$port" ]] && break
done
[[ -n "$port" ]] || { echo "the stand-in did not start"; exit 1; }
# The rest of its output is read on, so that it never writes into a closed pipe.
cat <&3 > /dev/null &
secret="$(head -n1 "$dir/.api_secret")"
/usr/bin/python3 - "$port" "$secret" <<'PY'
import base64, json, sys, urllib.request
port, secret = sys.argv[1:3]
headers = {"Content-Type": "application/json",
           "Authorization": "Basic " + base64.b64encode(f"mura:{secret}".encode()).decode()}
body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "mine_blocks", "params": [1]})
req = urllib.request.Request(f"http://127.0.0.1:{port}/v2/owner", data=body.encode(), headers=headers)
with urllib.request.urlopen(req, timeout=20) as r:
    assert json.load(r)["result"]["Ok"]["height"] == 1
PY
open="$(find "$dir/chain_data" \( -type d -not -perm 0700 \) -o \( -type f -not -perm 0600 \) -printf '%m %p\n')"
[[ -z "$open" ]] || { echo "chain data open to others:"; echo "$open"; exit 1; }
files="$(find "$dir/chain_data" -type f | wc -l)"
(( files >= 3 )) || { echo "only $files files in the chain data"; exit 1; }
for f in "$dir/.api_secret" "$dir/mura-server.log"; do
  [[ "$(stat -c %a "$f")" == 600 ]] || { echo "$f is $(stat -c %a "$f")"; exit 1; }
done
echo "the chain data is the owner's alone under umask 000"
