#!/usr/bin/python3
"""Writes the seeds of fuzz-legacy_gui_storage: IndexedDB databases of the
older GUI written by a real LevelDB (the readers' test fixtures' writer), each
folder's files packed as the target reads them ("@@@ <name>" lines).

    make_storage_seeds.py OUT_DIR
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import make_fixtures as fx  # noqa: E402

SIX = [(7, {"account": "abc", "name": "Six user", "murabox_domain": "six.relay.example"}),
       (1, {"account": "savings", "name": " Saver ", "murabox_domain": "Old.Relay.Example"})]
CONTACTS = [
    (1, {"user_id": 7, "name": "Six contact", "onion": "sixonion", "externalOne": "key@relay.example",
         "notice": "from the 6.x GUI"}),
    (2, {"user_id": 1, "name": "Newer", "externalOne": "key2@relay.example", "onion": "n"}),
    (3, {"user_id": 1, "name": "  Older  ", "externalTwo": "http://older.example", "notice": "line\nbreak"}),
    (4, {"user_id": "1", "name": "Text id", "flag": True, "nothing": None, "tags": [1, 2.5, "x"]}),
    (2.5, {"user_id": 1.0, "name": "Half \u263a", "onion": ""}),
    (9, {"user_id": 2, "name": "Not ours"}),
]


def pack(folder):
    out = b""
    for name in sorted(os.listdir(folder)):
        if name in ("LOCK", "LOG", "LOG.old"):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        out += b"@@@ " + name.encode() + b"\n" + data + b"\n"
    return out[:-1]


def seed(out, name, users, contacts, compact=False):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "app_._0.indexeddb.leveldb")
        fx.gui_database(path, users, contacts)
        if compact:
            db = fx.open_db(path)
            db.compact_range()
            db.close()
        with open(os.path.join(out, name), "wb") as f:
            f.write(pack(path))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seed(out, "log_only", SIX, CONTACTS)
    seed(out, "compacted", SIX, CONTACTS, compact=True)
    seed(out, "users_only", SIX, [])
    many = [(100 + i, {"user_id": 7 if i % 3 else 1, "name": "Contact %d" % i, "onion": "onion%d" % (i % 40),
                       "externalOne": "k%d@relay.example" % i, "notice": "n" * (i % 50)}) for i in range(400)]
    seed(out, "many_tables", SIX, CONTACTS + many, compact=True)


if __name__ == "__main__":
    main()
