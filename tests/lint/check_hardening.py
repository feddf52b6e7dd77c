#!/usr/bin/env python3
"""Checks that built programs and libraries carry the hardening they are built
with: relocations bound at start (BIND_NOW) in a read-only segment
(GNU_RELRO), a stack protector (__stack_chk_fail imported) and the checked
forms of the C library's calls (some __*_chk imported).

Usage: check_hardening.py FILE... ; with --expect-refused, passes only when
every file is refused (the probe built without the flags)."""
import re
import subprocess
import sys


def faults_of(path):
    dynamic = subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True, check=True).stdout
    segments = subprocess.run(["readelf", "-l", "-W", path], capture_output=True, text=True, check=True).stdout
    symbols = subprocess.run(["readelf", "--dyn-syms", "-W", path], capture_output=True, text=True, check=True).stdout
    imported = {m.group(1) for m in re.finditer(r"\sUND\s+([^\s@]+)", symbols)}
    faults = []
    if not re.search(r"\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b", dynamic):
        faults.append("no immediate binding (link with -z now)")
    if "GNU_RELRO" not in segments:
        faults.append("no read-only relocations (link with -z relro)")
    if "__stack_chk_fail" not in imported:
        faults.append("no stack protector (-fstack-protector-strong)")
    if not any(re.fullmatch(r"__\w+_chk", s) for s in imported):
        faults.append("no checked library calls (-D_FORTIFY_SOURCE=2)")
    return faults


def main(argv):
    expect_refused = "--expect-refused" in argv
    files = [a for a in argv[1:] if a != "--expect-refused"]
    failed = False
    for path in files:
        faults = faults_of(path)
        if expect_refused:
            if len(faults) < 4:
                print("%s: the check let through a build without hardening: %s" % (path, faults or "no fault"))
                failed = True
        elif faults:
            print("%s: %s" % (path, "; ".join(faults)))
            failed = True
    if not failed:
        print("hardening: %s" % ("every unhardened file refused" if expect_refused else "every file hardened"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
