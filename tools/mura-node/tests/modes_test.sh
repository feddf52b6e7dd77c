#!/usr/bin/env bash
# The stand-in keeps its chain data to its owner under any umask: started
# under umask 000, on a chain-data folder (with a folder and a file in it)
# that another program left open to everyone, as a folder the chain data was
# moved into may be, every folder it holds is 0700 and every file 0600 once
# the node listens and has mined a block. Usage: modes_test.sh <mura> <template>
source "$(dirname "${BASH_SOURCE[0]}")/stand_in.sh"
umask 000
mkdir -p "$dir/chain_data/txhashset/kernel"
echo kept > "$dir/chain_data/txhashset/kernel/earlier"
chmod 0777 "$dir/chain_data" "$dir/chain_data/txhashset" "$dir/chain_data/txhashset/kernel"
chmod 0666 "$dir/chain_data/txhashset/kernel/earlier"
start_node
secret="$(head -n1 "$dir/.api_secret")"
[[ "$(call /v2/owner mine_blocks "$secret")" == *'"height": 1'* ]] || { echo "mine_blocks did not answer height 1"; exit 1; }
open="$(find "$dir/chain_data" \( -type d -not -perm 0700 \) -o \( -type f -not -perm 0600 \) -printf '%m %p\n')"
[[ -z "$open" ]] || { echo "chain data open to others:"; echo "$open"; exit 1; }
files="$(find "$dir/chain_data" -type f | wc -l)"
(( files >= 3 )) || { echo "only $files files in the chain data"; exit 1; }
for f in "$dir/.api_secret" "$dir/mura-server.log"; do
  [[ "$(stat -c %a "$f")" == 600 ]] || { echo "$f is $(stat -c %a "$f")"; exit 1; }
done
echo "the chain data is the owner's alone under umask 000"
