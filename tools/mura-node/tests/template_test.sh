#!/usr/bin/env bash
# The configuration template in this folder starts the stand-in as it is on
# the user chain (only its two ports are set to 0, so that the system picks
# free ones): the node answers get_tip and mines on the owner API with the
# secret it created. Usage: template_test.sh <mura> <template>
source "$(dirname "${BASH_SOURCE[0]}")/stand_in.sh"
grep -q '^chain_type = "UserChain"$' "$template"
grep -q '^api_http_addr = "127.0.0.1:0"$' "$dir/mura-server.toml"
start_node
[[ "$(call /v2/foreign get_tip "")" == *'"height": 0'* ]] || { echo "get_tip did not answer height 0"; exit 1; }
secret="$(head -n1 "$dir/.api_secret")"
[[ "$(call /v2/owner mine_blocks "$secret")" == *'"height": 1'* ]] || { echo "mine_blocks did not answer height 1"; exit 1; }
[[ -s "$dir/mura-server.log" ]] || { echo "no log file"; exit 1; }
echo "the template starts the stand-in on the user chain"
