#!/usr/bin/python3
"""Writes the readers' test fixtures into a folder: LevelDB folders written by
a real LevelDB (plyvel, with the browser's comparator name and Snappy
compression), IndexedDB databases of the older GUI inside them, damaged copies
of both, and one JSON file per folder with what the writer put in.

    make_fixtures.py OUT_DIR
    make_fixtures.py --bench FOLDER MEGABYTES   a large IndexedDB folder
    make_fixtures.py --iterate FOLDER           plyvel's time over it: "seconds peak-kB"
    make_fixtures.py --hold FOLDER              keeps the folder open (and locked), a key
                                                written, until its input ends
"""
import json
import os
import random
import shutil
import sqlite3
import struct
import sys

import plyvel
import snappy


def bytewise(a, b):
    return (a > b) - (a < b)


def open_db(path):
    # The browser names its comparator "idb_cmp1"; the order it gives is not
    # what the readers rely on, so plain byte order stands in for it.
    # The write buffer holds everything written between compactions: a
    # background compaction calling the comparator while a write waits for it
    # would deadlock in the binding. Small files make compactions write
    # several tables.
    return plyvel.DB(path, create_if_missing=True, comparator=bytewise, comparator_name=b"idb_cmp1",
                     compression="snappy", write_buffer_size=8 * 1024 * 1024, max_file_size=16 * 1024,
                     block_size=4096)


def save(path, content):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(content, f, indent=1, sort_keys=True)


def copy(out, src, name):
    dst = os.path.join(out, name)
    shutil.copytree(os.path.join(out, src), dst)
    return dst


def files(folder, ext):
    return sorted(n for n in os.listdir(folder) if n.endswith(ext))


def flip(path, at):
    with open(path, "r+b") as f:
        f.seek(at)
        b = f.read(1)
        f.seek(at)
        f.write(bytes([b[0] ^ 0x40]))


# --- A plain LevelDB folder ---------------------------------------------------

def plain(out):
    path = os.path.join(out, "plain")
    rnd = random.Random(61)
    expected = {}
    history = {}  # every value each key was given

    class Recording:
        def __init__(self, target):
            self.target = target

        def put(self, key, value):
            history.setdefault(key, []).append(value)
            self.target.put(key, value)

        def delete(self, key):
            self.target.delete(key)

    real = open_db(path)
    db = Recording(real)
    # Enough compressible and incompressible values for several data blocks,
    # Snappy-compressed and stored, in more than one table.
    # written twice over, the second time overwriting a third of the keys,
    # so that the second compaction merges and deletes files.
    for start, end, round_ in ((0, 2000, 1), (1000, 3000, 2)):
        for i in range(start, end):
            key = b"key-%05d" % i
            value = (b"value %d %d " % (i, round_)) * (1 + i % 7) if i % 3 else bytes(
                rnd.getrandbits(8) for _ in range(40))
            db.put(key, value)
            expected[key] = value
        real.compact_range()
    db.put(b"gone-later", b"stored in a table")
    db.put(b"changed-later", b"first value")
    real.compact_range()
    # What follows stays in the log: a deletion and a new value of keys held
    # by a table, a value spread over several log blocks, and a last record.
    db.delete(b"gone-later")
    db.put(b"changed-later", b"second value")
    expected[b"changed-later"] = b"second value"
    big = bytes(rnd.getrandbits(8) for _ in range(70000))
    db.put(b"big", big)
    expected[b"big"] = big
    with real.write_batch() as batch:
        wb = Recording(batch)
        for i in range(5):
            wb.put(b"batch-%d" % i, b"in one batch %d" % i)
            expected[b"batch-%d" % i] = b"in one batch %d" % i
        wb.delete(b"key-00001")
        del expected[b"key-00001"]
    last = bytes(rnd.getrandbits(8) for _ in range(3000))
    db.put(b"last", last)
    expected[b"last"] = last
    real.close()
    save(os.path.join(out, "plain.json"),
         {"values": {k.hex(): v.hex() for k, v in expected.items()},
          "history": {k.hex(): [v.hex() for v in vs] for k, vs in history.items()},
          "tables": files(path, ".ldb"), "logs": files(path, ".log")})

    os.remove(os.path.join(copy(out, "plain", "plain-no-current"), "CURRENT"))

    # A byte of the first data block (at offset 0) of the largest table.
    d = copy(out, "plain", "plain-flipped-table")
    tables = sorted(files(d, ".ldb"), key=lambda n: os.path.getsize(os.path.join(d, n)))
    flip(os.path.join(d, tables[-1]), 10)
    save(os.path.join(out, "plain-flipped-table.json"), {"table": tables[-1]})

    # A byte inside the log's first record.
    d = copy(out, "plain", "plain-flipped-log")
    flip(os.path.join(d, files(d, ".log")[0]), 20)

    # The log cut inside its last record.
    d = copy(out, "plain", "plain-cut-log")
    log = os.path.join(d, files(d, ".log")[0])
    os.truncate(log, os.path.getsize(log) - 1000)

    # The log cut inside the header after its last record.
    d = copy(out, "plain", "plain-partial-header")
    log = os.path.join(d, files(d, ".log")[0])
    with open(log, "ab") as f:
        f.write(b"\x01\x02\x03")

    # The largest table's index block damaged, and its first data block
    # marked with compression type 2 (its trailer's checksum made again).
    d = copy(out, "plain", "plain-flipped-index")
    t = os.path.join(d, tables[-1])
    data = bytearray(open(t, "rb").read())
    index_offset, index_size, first_offset, first_size = table_handles(data)
    flip(t, index_offset + 2)
    d = copy(out, "plain", "plain-compression-2")
    t = os.path.join(d, tables[-1])
    data[first_offset + first_size] = 2
    data[first_offset + first_size + 1:first_offset + first_size + 5] = struct.pack(
        "<I", masked(crc32c(bytes(data[first_offset:first_offset + first_size + 1]))))
    open(t, "wb").write(bytes(data))
    blocks = len(index_entries(data, index_offset, index_size))
    save(os.path.join(out, "plain-damaged-blocks.json"), {"table": tables[-1], "blocks": blocks})

    # A table cut in its footer.
    d = copy(out, "plain", "plain-cut-table")
    t = os.path.join(d, tables[-1])
    os.truncate(t, os.path.getsize(t) - 20)
    save(os.path.join(out, "plain-cut-table.json"), {"table": tables[-1]})


# --- Log and MANIFEST files written here, for what the library never writes --

def crc32c(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x82F63B78 if crc & 1 else crc >> 1
    return crc ^ 0xFFFFFFFF


def masked(crc):
    return ((((crc >> 15) | (crc << 17)) & 0xFFFFFFFF) + 0xA282EAD8) & 0xFFFFFFFF


def fragment(kind, data):
    return struct.pack("<IHB", masked(crc32c(bytes([kind]) + data)), len(data), kind) + data


def batch(sequence, entries, count=None):
    out = struct.pack("<QI", sequence, len(entries) if count is None else count)
    for entry in entries:
        if entry[0] == 1:
            out += b"\x01" + varint(len(entry[1])) + entry[1] + varint(len(entry[2])) + entry[2]
        elif entry[0] == 0:
            out += b"\x00" + varint(len(entry[1])) + entry[1]
        else:
            out += bytes([entry[0]]) + varint(len(entry[1])) + entry[1]
    return out


def read_varint(data, pos):
    value, shift = 0, 0
    while True:
        b = data[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, pos


def index_entries(data, offset, size):
    """The data block handles of a table's index block."""
    block = bytes(data[offset:offset + size])
    if data[offset + size] == 1:
        block = snappy.decompress(block)
    restarts = struct.unpack("<I", block[-4:])[0]
    end = len(block) - 4 - 4 * restarts
    pos, handles = 0, []
    while pos < end:
        _, pos = read_varint(block, pos)
        unshared, pos = read_varint(block, pos)
        value_length, pos = read_varint(block, pos)
        pos += unshared
        handle = block[pos:pos + value_length]
        pos += value_length
        o, q = read_varint(handle, 0)
        z, _ = read_varint(handle, q)
        handles.append((o, z))
    return handles


def table_handles(data):
    footer = data[-48:]
    _, pos = read_varint(footer, 0)
    _, pos = read_varint(footer, pos)
    index_offset, pos = read_varint(footer, pos)
    index_size, pos = read_varint(footer, pos)
    first_offset, first_size = index_entries(data, index_offset, index_size)[0]
    return index_offset, index_size, first_offset, first_size


def crafted(out):
    """Copies of the plain folder with a log of fragments chosen one by one,
    a stale log and MANIFESTs the writer would never write."""
    d = copy(out, "plain", "plain-crafted-log")
    seq = 1_000_000
    block0 = b"".join([
        fragment(1, batch(seq, [(1, b"crafted-full", b"1")])),
        # A first fragment that a full record follows is dropped.
        fragment(2, batch(seq + 1, [(1, b"dropped-first", b"x")])[:15]),
        fragment(1, batch(seq + 2, [(1, b"after-first", b"2")])),
        # A last fragment with nothing being assembled is skipped.
        fragment(4, b"stray end"),
        # A count larger than the entries stops at the record's end.
        fragment(1, batch(seq + 3, [(1, b"short-count", b"3")], count=5)),
        fragment(1, b"too short"),
        fragment(1, batch(seq + 4, [(1, b"before-bad-tag", b"4"), (7, b"bad")])),
    ])
    block0 += bytes(32768 - len(block0))  # a zero-filled tail
    block1 = b"".join([
        fragment(1, batch(seq + 10, [(1, b"next-block", b"5"), (0, b"key-00002")])),
        # Read last but older than the tables' value: the table's value stays.
        fragment(1, batch(1, [(1, b"key-00003", b"older")])),
        fragment(9, b"unknown"),
        fragment(1, batch(seq + 11, [(1, b"never", b"6")])),
    ])
    with open(os.path.join(d, "000100.log"), "wb") as f:
        f.write(block0 + block1)
    # Below the MANIFEST's log number: not read.
    with open(os.path.join(d, "000001.log"), "wb") as f:
        f.write(fragment(1, batch(seq + 20, [(1, b"stale", b"7")])))

    for name, edit in (("plain-manifest-level", varint(7) + varint(21) + varint(5) + varint(100) + b"\x01a\x01b"),
                       ("plain-manifest-tag", varint(8) + varint(1))):
        d = copy(out, "plain", name)
        manifest = open(os.path.join(d, "CURRENT")).read().strip()
        with open(os.path.join(d, manifest), "wb") as f:
            f.write(fragment(1, varint(2) + varint(8)) + fragment(1, edit))


# --- IndexedDB ----------------------------------------------------------------

def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def prefix(database, store, index):
    return bytes([0, database, store, index])


def string_with_length(s):
    data = s.encode("utf-16-be")
    return varint(len(data) // 2) + data


def database_key(origin, name):
    return prefix(0, 0, 0) + b"\xc9" + string_with_length(origin) + string_with_length(name)


def store_key(database, store):
    return prefix(database, 0, 0) + b"\x32" + varint(store) + b"\x00"


def number_key(n):
    return b"\x03" + struct.pack("<d", n)


def text_key(s):
    return b"\x01" + string_with_length(s)


class Ref:
    def __init__(self, index):
        self.index = index


def v8(value):
    """The serializer's form of a plain value, as the browser writes it."""
    if value is None:
        return b"0"
    if value is True:
        return b"T"
    if value is False:
        return b"F"
    if isinstance(value, Ref):
        return b"^" + varint(value.index)
    if isinstance(value, int) and -2**31 <= value < 2**31:
        return b"I" + varint((value << 1) ^ (value >> 63) if value >= 0 else ((-value) << 1) - 1)
    if isinstance(value, (int, float)):
        return b"N" + struct.pack("<d", float(value))
    if isinstance(value, str):
        try:
            data = value.encode("latin-1")
            return b'"' + varint(len(data)) + data
        except UnicodeEncodeError:
            data = value.encode("utf-16-le")
            # The browser pads so that two-byte data starts aligned.
            return b"\x00c" + varint(len(data)) + data
    if isinstance(value, list):
        body = b"".join(v8(v) for v in value)
        return b"A" + varint(len(value)) + body + b"$" + varint(0) + varint(len(value))
    if isinstance(value, dict):
        body = b"".join(v8(k) + v8(v) for k, v in value.items())
        return b"o" + body + b"{" + varint(len(value))
    raise TypeError(value)


def envelope(serialized, trailer=False):
    # The browser's header (version 20, or 21 with its trailer offset and
    # size), then the serializer's header (version 15).
    head = b"\xff" + varint(21) + b"\xfe" + bytes(12) if trailer else b"\xff" + varint(20)
    return head + b"\xff" + varint(15) + serialized


def record_value(serialized, version=1):
    return varint(version) + serialized


def plain_json(value):
    if isinstance(value, dict):
        return {k: plain_json(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain_json(v) for v in value]
    return value


USERS = [
    (1, {"account": "default", "name": "Alice", "murabox_domain": "Relay.Example.ORG"}),
    (2, {"account": "savings", "name": "Zoë \u0141ódź", "murabox_domain": ""}),
]
CONTACTS = [
    (10, {"user_id": 1, "name": "Ten", "onion": "tenonion", "externalOne": "ten@relay", "notice": "n10"}),
    (9, {"user_id": 1, "name": "Nine", "onion": "nineonion", "externalTwo": "http://nine", "tags": [1, 2.5, "x"]}),
    (2.5, {"user_id": 2.0, "name": "Half \u263a", "onion": "", "notice": "line\nbreak"}),
    (-1, {"user_id": "1", "name": "Text id", "flag": True, "nothing": None}),
]


def idb(out):
    path = os.path.join(out, "idb")
    db = open_db(path)
    # A database of the same name in a second origin whose name key sorts
    # after the first one's, and one whose name differs only by case.
    db.put(database_key("file__0", "Dodivoviru"), varint(1))
    db.put(database_key("https_other_0", "Dodivoviru"), varint(2))
    db.put(database_key("file__0", "dodivoviru"), varint(3))
    for database in (1, 2):
        db.put(store_key(database, 1), "User".encode("utf-16-be"))
        db.put(store_key(database, 2), "Addressbook".encode("utf-16-be"))
        db.put(store_key(database, 3), "Empty".encode("utf-16-be"))
        db.put(store_key(database, 4), "Unwanted".encode("utf-16-be"))
    for key, user in USERS:
        db.put(prefix(1, 1, 1) + number_key(key), record_value(envelope(v8(user))))
    for i, (key, contact) in enumerate(CONTACTS):
        db.put(prefix(1, 2, 1) + number_key(key), record_value(envelope(v8(contact), trailer=i % 2 == 1)))
    db.compact_range()
    # A large contact compressed by the browser's wrapper, in the log.
    big = {"user_id": 2, "name": "Big", "onion": "big", "notice": "long note " * 5000}
    db.put(prefix(1, 2, 1) + number_key(100), record_value(b"\xff\x11\x02" + snappy.compress(envelope(v8(big)))))
    # The other database's records and an unwanted store's record.
    db.put(prefix(2, 2, 1) + number_key(1), record_value(envelope(v8({"name": "other origin"}))))
    db.put(prefix(1, 4, 1) + number_key(1), record_value(envelope(v8({"name": "unwanted"}))))
    # A value kept in a blob file.
    db.put(prefix(1, 2, 1) + number_key(200), record_value(b"\xff\x11\x01" + bytes(8)))
    db.close()
    contacts = sorted(CONTACTS + [(100, big)], key=lambda kv: kv[0])
    save(os.path.join(out, "idb.json"), {
        "stores": {
            "User": [{"key": k, "value": plain_json(v)} for k, v in USERS],
            "Addressbook": [{"key": k, "value": plain_json(v)} for k, v in contacts],
            "Empty": [],
        },
        "problems": ["indexeddb: a record in Addressbook could not be decoded "
                     "(the value is kept in a separate blob file)"],
    })

    # Only a database whose name differs by case.
    path = os.path.join(out, "idb-other-name")
    db = open_db(path)
    db.put(database_key("file__0", "DODIVOVIRU"), varint(1))
    db.put(store_key(1, 1), "User".encode("utf-16-be"))
    db.put(prefix(1, 1, 1) + number_key(1), record_value(envelope(v8({"account": "x"}))))
    db.close()

    # Seven records that cannot be decoded beside two that can, text keys.
    path = os.path.join(out, "idb-bad-records")
    db = open_db(path)
    db.put(database_key("file__0", "Dodivoviru"), varint(5))
    db.put(store_key(5, 7), "User".encode("utf-16-be"))
    for i in range(7):
        db.put(prefix(5, 7, 1) + text_key("bad%d" % i), record_value(envelope(b"R" + varint(0))))
    db.put(prefix(5, 7, 1) + text_key("bb"), record_value(envelope(v8("two"))))
    db.put(prefix(5, 7, 1) + text_key("a"), record_value(envelope(v8("one"))))
    db.put(prefix(5, 7, 1) + text_key("ab"), record_value(envelope(v8("three"))))
    db.close()


# --- Older wallets' folders and GUI profiles --------------------------------

def gui_database(path, users, contacts):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    db = open_db(path)
    db.put(database_key("file__0", "Dodivoviru"), varint(1))
    db.put(store_key(1, 1), "User".encode("utf-16-be"))
    db.put(store_key(1, 2), "Addressbook".encode("utf-16-be"))
    for key, user in users:
        db.put(prefix(1, 1, 1) + number_key(key), record_value(envelope(v8(user))))
    for key, contact in contacts:
        db.put(prefix(1, 2, 1) + number_key(key), record_value(envelope(v8(contact))))
    db.close()


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def profiles(out):
    root = os.path.join(out, "profiles")
    config = os.path.join(root, "config")
    shared = {"user_id": 1, "name": "Both", "onion": "bothonion", "notice": "from the newer"}
    gui_database(os.path.join(config, "mura-desktop-wallet", "IndexedDB", "app_._0.indexeddb.leveldb"),
                 [(1, {"account": "savings", "name": " Saver ", "murabox_domain": "Old.Relay.Example"}),
                  (2, {"account": "other", "name": "Other"})],
                 [(1, {"user_id": 1, "name": "Newer", "externalOne": "key@relay.example", "onion": "n"}),
                  (2, shared),
                  (3, {"user_id": 2, "name": "Not ours"}),
                  (4, {"user_id": "1", "name": "Text id"})])
    gui_database(os.path.join(config, "DodiVoviru", "IndexedDB", "file__0.indexeddb.leveldb"),
                 [(3.0, {"account": "savings", "name": "Older name", "murabox_domain": "older.example"})],
                 [(1, dict(shared, user_id=3, notice="from the older")),
                  (2, {"user_id": 3, "name": "  Older  ", "externalTwo": "http://older.example",
                       "notice": "x" * 5000})])
    older = os.path.join(root, "older", "savings")
    write(os.path.join(older, "config.json"), json.dumps({
        "check_node_api_http_addr": "node.example:3413/", "murabox_domain": "ignored.example"}))
    write(os.path.join(older, "mura-wallet.toml"), '[murabox]\nmurabox_port = "8443"\n')

    cli = os.path.join(root, "cli")
    write(os.path.join(cli, "mura-wallet.toml"), "\r\n".join([
        'murabox_domain = "before.any.section"',
        "[wallet]",
        'check_node_api_http_addr = "https://cli.node.example:3413/" # the node',
        "[murabox] # relay",
        "murabox_domain = ' Relay.Example#1 '",
        "murabox_port = 70000",
    ]))

    gui61 = os.path.join(root, "gui61")
    os.makedirs(os.path.join(gui61, "wallets", "w1"))
    os.symlink(os.path.join(gui61, "wallets", "w1"), os.path.join(root, "w1-link"))
    nodes = [{"address": "https://n%d.example/" % (i // 2) + ("/" if i % 2 else ""), "label": "Node\t%d" % i}
             for i in range(120)]
    write(os.path.join(gui61, "settings.json"), json.dumps({
        "myNodes": {"mainnet": nodes, "zevadev": [{"address": "ftp://x"}, 3, {"address": "192.168.1.9:13413"}]},
        "wallets": [{"dataDir": "/elsewhere", "id": "zzz"},
                    {"dataDir": os.path.join(root, "w1-link") + "/", "id": "abc", "label": "Six\none",
                     "settings": {"check_node_api_http_addr": "https://six.node.example",
                                  "murabox_domain": "six.relay.example"}}]}))
    gui_database(os.path.join(gui61, "app", "IndexedDB", "app_._0.indexeddb.leveldb"),
                 [(7, {"account": "abc", "name": "ignored"})],
                 [(1, {"user_id": 7, "name": "Six contact", "onion": "sixonion"})])


# --- Older wallets' folders under a home, for the search ---------------------

def wallet(folder, seed, files=None, tor=None, times=None):
    """A wallet folder: wallet_data/wallet.seed, more files under wallet_data
    and, when given, wallet_tor. `times` sets modification times (seconds)."""
    write_bytes(os.path.join(folder, "wallet_data", "wallet.seed"), seed)
    for name, content in (files or {}).items():
        write_bytes(os.path.join(folder, "wallet_data", name), content)
    for name, content in (tor or {}).items():
        write_bytes(os.path.join(folder, "wallet_tor", name), content)
    for name, when in (times or {}).items():
        os.utime(os.path.join(folder, name), (when, when))


def write_bytes(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


def key_hex(depth, path):
    """A key identifier as the older wallets store it: the depth, then four
    32-bit path steps, big-endian, 34 hexadecimal digits."""
    return "%02x" % depth + "".join("%08x" % step for step in path)


def history_db(folder, received, label="default", address="http://old-payer.example:3415"):
    """The history of an older wallet in its folder's database
    (wallet_data/db/sqlite/mura.db, one key-value table "data", JSON values):
    account 0 with its label, and per entry of `received` (commitment as hex,
    block height, value) a confirmed receive from `address` and the unspent
    output it received, the output's key the one of account 0 at that height's
    child number, as the wallet's own key chain derives it."""
    path = os.path.join(folder, "wallet_data", "db", "sqlite", "mura.db")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    account = key_hex(2, (0, 0, 0, 0))
    rows = [("a", "a0", json.dumps({"label": label, "path": account}))]
    for i, (commit, height, value) in enumerate(received, start=1):
        rows.append(("t", "t%d" % i, json.dumps({
            "parent_key_id": account, "id": i, "tx_type": "TxReceived", "creation_ts": "2021-03-04T05:06:07.5Z",
            "confirmed": True, "confirmation_ts": "2021-03-04T06:00:00Z", "num_inputs": 0, "num_outputs": 1,
            "amount_credited": str(value), "amount_debited": "0", "fee": None, "public_addr": address})))
        rows.append(("o", "o%d" % i, json.dumps({
            "root_key_id": account, "key_id": key_hex(3, (0, 0, height, 0)), "n_child": height,
            "mmr_index": None, "value": value, "status": "Unspent", "height": height, "lock_height": 0,
            "is_coinbase": False, "commit": commit, "tx_log_entry": i})))
    db = sqlite3.connect(path)
    with db:
        db.execute("CREATE TABLE data (prefix TEXT, key BLOB, data BLOB)")
        db.executemany("INSERT INTO data (prefix, key, data) VALUES (?, ?, ?)", rows)
    db.close()


def search(out):
    home = os.path.join(out, "search", "home")
    mura = os.path.join(home, ".mura")
    # The command-line wallet's own layout, with its database and tor keys.
    wallet(os.path.join(mura, "main"), b"seed of main",
           files={"db/lmdb/data.mdb": b"d" * 100}, tor={"tor.key": b"t" * 10},
           times={"wallet_data/wallet.seed": 1_600_000_000, "wallet_data/db/lmdb/data.mdb": 1_700_000_000.5,
                  "wallet_tor/tor.key": 1_800_000_000})
    # The GUI 3.0 account style under a network folder, a TOML-less folder.
    wallet(os.path.join(mura, "zeva", "alice"), b"seed of alice")
    # A GUI account folder whose network folder is main; the TOML names the
    # owner API of 6.x.
    wallet(os.path.join(mura, "work", "main"), b"seed of work")
    write(os.path.join(mura, "work", "main", "mura-wallet.toml"), "[wallet]\n  owner_api_interface = \"127.0.0.1\"\n")
    # An empty seed: no wallet. A seed above the limit and one at it.
    wallet(os.path.join(mura, "work", "zeva"), b"")
    wallet(os.path.join(mura, "big", "main"), b"s" * 5000)
    wallet(os.path.join(mura, "exact", "user"), b"e" * 4096, tor={"x": b""})
    # A link inside wallet_data, and a wallet_data that is itself a link.
    wallet(os.path.join(mura, "linked", "main"), b"seed of linked")
    os.symlink("/etc/hostname", os.path.join(mura, "linked", "main", "wallet_data", "elsewhere"))
    wallet(os.path.join(out, "search", "outside"), b"seed outside")
    os.makedirs(os.path.join(mura, "datalink", "main"))
    os.symlink(os.path.join(out, "search", "outside", "wallet_data"),
               os.path.join(mura, "datalink", "main", "wallet_data"))
    # The same seed in a second folder.
    wallet(os.path.join(mura, "copy", "main"), b"seed of main")
    # The GUI 3.0 account list: an account in both of its layouts, one of
    # them a link to the other, and the same home again through a link.
    gui30 = os.path.join(home, "gui30")
    wallet(os.path.join(gui30, "zeva", "bob"), b"seed of bob")
    os.makedirs(os.path.join(gui30, "bob"))
    os.symlink(os.path.join(gui30, "zeva", "bob"), os.path.join(gui30, "bob", "zeva"))
    os.symlink(gui30, os.path.join(home, "gui30-alias"))
    wallet(os.path.join(gui30, "main"), b"seed of gui30 main")
    write(os.path.join(gui30, "main", "config.json"), json.dumps({"version": "3.0.2"}))
    write(os.path.join(mura, "mura_3-0-0_config.json"), json.dumps({"account_dirs": [
        {"userhomedir": gui30, "network": "zevadev", "account": "bob"},
        {"userhomedir": os.path.join(home, "gui30-alias"), "network": "zevadev", "account": "bob"},
        {"userhomedir": gui30, "network": "mainnet", "account": "default"},
        {"userhomedir": "relative/path", "account": "x"},
        "not an object"]}))

    # Folders a user might choose by hand.
    picks = os.path.join(out, "picks")
    wallet(os.path.join(picks, "node-wallet"), b"seed of node wallet")
    os.makedirs(os.path.join(picks, "node-wallet", "chain_data", "lmdb"))
    os.makedirs(os.path.join(picks, "node", "lmdb"))
    wallet(os.path.join(picks, "gui61", "wallets", "w1"), b"seed of w1")
    wallet(os.path.join(picks, "gui61", "wallets", "w2"), b"seed of w2")
    os.makedirs(os.path.join(picks, "gui61", "wallets", "not-a-wallet"))
    wallet(os.path.join(picks, "gui61", "deeper", "w3"), b"seed of w3")
    os.makedirs(os.path.join(picks, "empty"))
    # A folder whose names tell no network: its TOML does.
    wallet(os.path.join(picks, "tomlonly"), b"seed of tomlonly")
    write(os.path.join(picks, "tomlonly", "mura-wallet.toml"), '# network\n  chain_type = " UserChain "\n')


def bench(path, megabytes):
    """An address book of records of about 2 KB, half of them compressible,
    until the folder holds about `megabytes` MB."""
    rnd = random.Random(7)
    db = open_db(path)
    db.put(database_key("file__0", "Dodivoviru"), varint(1))
    db.put(store_key(1, 2), "Addressbook".encode("utf-16-be"))
    written = 0
    key = 0
    while written < megabytes * 1_000_000:
        note = ("note %d " % key) * 200 if key % 2 else "".join(rnd.choice("abcdefghij0123456789") for _ in range(1600))
        value = record_value(envelope(v8({"user_id": 1, "name": "Contact %d" % key, "onion": "o%d" % key,
                                          "notice": note})))
        db.put(prefix(1, 2, 1) + number_key(key), value)
        written += len(value)
        key += 1
        if key % 5000 == 0:
            db.compact_range()
    db.compact_range()
    db.close()


def iterate(path):
    import resource
    import time
    start = time.perf_counter()
    db = plyvel.DB(path, comparator=bytewise, comparator_name=b"idb_cmp1")
    n = sum(1 for _ in db.iterator())
    db.close()
    seconds = time.perf_counter() - start
    print("%f %d %d" % (seconds, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, n))


def gui_wallet(root, seed_file):
    """A 6.x GUI root holding one wallet (the seed file given), its settings
    with a node and a relay, and an address book of three contacts: one with an
    HTTP address and a note, one with an onion address, one with no address."""
    with open(seed_file, "rb") as f:
        wallet(os.path.join(root, "wallets", "w1"), f.read())
    write(os.path.join(root, "settings.json"), json.dumps({
        "myNodes": {"mainnet": [{"address": "https://listed-node.example/", "label": "Listed node"},
                                {"address": "http://127.0.0.1:3413", "label": "loopback"}]},
        "wallets": [{"dataDir": os.path.join(root, "wallets", "w1"), "id": "abc", "label": "Six wallet",
                     "settings": {"check_node_api_http_addr": "https://six-node.example",
                                  "murabox_domain": "six-relay.example"}}]}))
    onion = "p53lf57qovyuvwsc6xnrppyply3vtqm7l6pcobkmyqsiofyeznfu5uqd"
    gui_database(os.path.join(root, "app", "IndexedDB", "app_._0.indexeddb.leveldb"),
                 [(7, {"account": "abc", "name": "ignored"})],
                 [(1, {"user_id": 7, "name": "Http friend", "externalTwo": "http://friend.example:3415",
                       "notice": "met at the fair"}),
                  (2, {"user_id": 7, "name": "Onion friend", "onion": onion}),
                  (3, {"user_id": 7, "name": "No address"})])


def main():
    if sys.argv[1] == "--gui-wallet":
        gui_wallet(sys.argv[2], sys.argv[3])
        return
    if sys.argv[1] == "--bench":
        bench(sys.argv[2], int(sys.argv[3]))
        return
    if sys.argv[1] == "--hold":
        db = open_db(sys.argv[2])
        db.put(b"written-while-open", b"yes")
        print("open", flush=True)
        sys.stdin.read()
        db.close()
        return
    if sys.argv[1] == "--iterate":
        iterate(sys.argv[2])
        return
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    plain(out)
    crafted(out)
    idb(out)
    profiles(out)
    search(out)


if __name__ == "__main__":
    main()
