#!/usr/bin/env python3
"""Makes the password estimator's word-list assets from the system's word
lists: one gzip file per list with a "@commonWords" section (the words in the
list's own order, at most --limit of them), and NOTICE.txt with the copyright
text of each list's package.

A word is skipped when it ends in a possessive "'s", when it is shorter than
--min-length characters (the lists rank by their own order, so a short word
such as "a" near the top would make any letter a known word), or when it
repeats an earlier word apart from case (the estimator matches words without
regard to case).

usage: word_lists.py --out DIR [--limit N] [--min-length N]
                     --list NAME=WORDS_FILE=COPYRIGHT_FILE=PACKAGE ...
"""
import argparse
import gzip
import io
import os
import sys


def words_of(path, limit, min_length):
    kept, seen = [], set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            word = line.rstrip("\n")
            if not word or word.endswith("'s") or len(word) < min_length:
                continue
            key = word.lower()
            if key in seen:
                continue
            seen.add(key)
            kept.append(word)
            if len(kept) == limit:
                break
    return kept


def write_if_changed(path, data):
    """Leaves an unchanged file alone, so that its dependants do not rebuild."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def gzipped(text):
    out = io.BytesIO()
    # No time and no name in the header: the same lists give the same bytes.
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as g:
        g.write(text.encode("utf-8"))
    return out.getvalue()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--limit", type=int, default=100000)
    p.add_argument("--min-length", type=int, default=4)
    p.add_argument("--list", action="append", default=[])
    a = p.parse_args()
    os.makedirs(a.out, exist_ok=True)
    notice = ["The password strength estimate uses these word lists, as their Debian packages ship them.",
              f"Each list keeps at most its first {a.limit:,} words of {a.min_length} or more characters,",
              "without possessive forms and without repeats."]
    for item in a.list:
        name, words_file, copyright_file, package = item.split("=")
        words = words_of(words_file, a.limit, a.min_length)
        if not words:
            sys.exit(f"word_lists.py: no words in {words_file}")
        write_if_changed(os.path.join(a.out, f"{name}.txt.gz"), gzipped("@commonWords\n" + "\n".join(words) + "\n"))
        with open(copyright_file, encoding="utf-8") as f:
            text = f.read().strip()
        notice += ["", "=" * 72, f"{name}.txt.gz: {len(words):,} words of {words_file} (Debian package {package})",
                   "=" * 72, "", text]
    write_if_changed(os.path.join(a.out, "NOTICE.txt"), ("\n".join(notice) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
