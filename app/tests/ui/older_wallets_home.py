#!/usr/bin/python3
"""Writes a home folder that older programs left wallets in, for the import
window test, with the readers' own fixture writers (a real LevelDB through
plyvel for the older GUI's browser storage):

- ~/.mura/main: a command-line wallet, its seed file sealed with a short
  password (the import asks for a new one), with the history of the
  payments it received in its database;
- ~/.mura/Everyday/main: a wallet of the older GUI, its account "Everyday"
  in the GUI's profile under ~/.config/mura-desktop-wallet, with a relay, a
  node and an address book of three contacts (one without an address).

    older_wallets_home.py HOME FIXTURES_SCRIPT JSON

JSON gives, per wallet ("cli", "gui"): the BIP39 entropy as hex and the
password; the command-line wallet also its received outputs as
[commitment, height, value] (its history), the GUI wallet its node address. Run it with the system's
python3 (plyvel, python3-snappy, python3-cryptography)."""
import hashlib
import importlib.util
import json
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305


def sealed_seed(entropy, password):
    """A seed file as the older wallets write it: the entropy sealed with
    ChaCha20-Poly1305 under a PBKDF2-HMAC-SHA512 key of the password."""
    salt = bytes.fromhex("0102030405060708")
    nonce = bytes.fromhex("090807060504030201000102")
    key = hashlib.pbkdf2_hmac("sha512", password.encode(), salt, 100, 32)
    box = ChaCha20Poly1305(key).encrypt(nonce, entropy, None)
    return json.dumps({"encrypted_seed": box.hex(), "salt": salt.hex(), "nonce": nonce.hex()}).encode()


def main():
    home, script, spec = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
    loader = importlib.util.spec_from_file_location("make_fixtures", script)
    fx = importlib.util.module_from_spec(loader)
    loader.loader.exec_module(fx)

    cli, gui = spec["cli"], spec["gui"]
    fx.wallet(os.path.join(home, ".mura", "main"),
              sealed_seed(bytes.fromhex(cli["entropy"]), cli["password"]))
    if cli.get("history"):
        fx.history_db(os.path.join(home, ".mura", "main"), [tuple(r) for r in cli["history"]])
    folder = os.path.join(home, ".mura", "Everyday", "main")
    fx.wallet(folder, sealed_seed(bytes.fromhex(gui["entropy"]), gui["password"]))
    fx.write(os.path.join(folder, "config.json"), json.dumps({"check_node_api_http_addr": gui["node"]}))
    onion = "p53lf57qovyuvwsc6xnrppyply3vtqm7l6pcobkmyqsiofyeznfu5uqd"
    fx.gui_database(
        os.path.join(home, ".config", "mura-desktop-wallet", "IndexedDB", "app_._0.indexeddb.leveldb"),
        [(4, {"account": "Everyday", "name": "Everyday", "murabox_domain": "old-relay.example"}),
         (5, {"account": "Other", "name": "Other"})],
        [(1, {"user_id": 4, "name": "Http friend", "externalTwo": "http://friend.example:3415",
              "notice": "met at the fair"}),
         (2, {"user_id": 4, "name": "Onion friend", "onion": onion}),
         (3, {"user_id": 4, "name": "No address"}),
         (4, {"user_id": 5, "name": "Not this account", "onion": onion})])


if __name__ == "__main__":
    main()
