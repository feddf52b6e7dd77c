#!/usr/bin/env python3
"""Checks that the programs and libraries the application ships carry the
hardening a distribution builds with: position-independent (a program is a
PIE), a stack that is not executable (GNU_STACK without E), no segment both
writable and executable, no RPATH or RUNPATH (a shipped file loads its
libraries from the system's folders or by its own path, never from a folder
named at build time), relocations bound at start (BIND_NOW) in a read-only
segment (GNU_RELRO), a stack protector (__stack_chk_fail imported) and the
checked forms of the C library's calls (some __*_chk imported).

Usage: check_hardening.py PATH... ; a folder stands for every ELF file under
it (the shipped bin/ and lib/ beside the program, the Tor copy among them).
With --expect-refused, passes only when every file fails every check (the
probe built without the flags)."""
import os
import re
import subprocess
import sys

CHECKS = 8


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], capture_output=True, text=True, check=True).stdout


def faults_of(path):
    header = readelf("-h", path)
    dynamic = readelf("-d", path)
    segments = readelf("-l", path)
    symbols = readelf("--dyn-syms", path)
    imported = {m.group(1) for m in re.finditer(r"\sUND\s+([^\s@]+)", symbols)}
    program = "INTERP" in segments
    faults = []
    # A shared library is position-independent by its type; a program is
    # when it is of that type too (a PIE), not EXEC at a fixed address.
    if not re.search(r"Type:\s+DYN\b", header) or (program and not re.search(r"\(FLAGS_1\).*\bPIE\b", dynamic)):
        faults.append("not position-independent (build with -fPIE, link with -pie)")
    stack = re.search(r"^\s*GNU_STACK\s+(?:\S+\s+){5}(.+?)\s+(?:0x)?[0-9a-f]+\s*$", segments, re.M)
    if not stack or "E" in stack.group(1):
        faults.append("an executable stack (link with -z noexecstack)")
    loads = re.findall(r"^\s*LOAD\s+(?:\S+\s+){5}(.+?)\s+(?:0x)?[0-9a-f]+\s*$", segments, re.M)
    if any("W" in flags and "E" in flags for flags in loads):
        faults.append("a segment both writable and executable")
    if re.search(r"\((RPATH|RUNPATH)\)", dynamic):
        faults.append("an RPATH or RUNPATH (the library search is the system's)")
    if not re.search(r"\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b", dynamic):
        faults.append("no immediate binding (link with -z now)")
    if "GNU_RELRO" not in segments:
        faults.append("no read-only relocations (link with -z relro)")
    if "__stack_chk_fail" not in imported:
        faults.append("no stack protector (-fstack-protector-strong)")
    if not any(re.fullmatch(r"__\w+_chk", s) for s in imported):
        faults.append("no checked library calls (-D_FORTIFY_SOURCE=2)")
    return faults


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def files_of(paths):
    """The named files, and every ELF file under the named folders."""
    out = []
    for p in paths:
        if os.path.isdir(p):
            found = [os.path.join(d, n) for d, _, names in os.walk(p) for n in names]
            out += sorted(f for f in found if os.path.isfile(f) and not os.path.islink(f) and is_elf(f))
        else:
            out.append(p)
    return out


def main(argv):
    expect_refused = "--expect-refused" in argv
    files = files_of([a for a in argv[1:] if a != "--expect-refused"])
    if not files:
        print("hardening: no file to check")
        return 1
    failed = False
    for path in files:
        faults = faults_of(path)
        if expect_refused:
            if len(faults) < CHECKS:
                print("%s: the check let through a build without hardening: %s" % (path, faults or "no fault"))
                failed = True
        elif faults:
            print("%s: %s" % (path, "; ".join(faults)))
            failed = True
        else:
            print("%s: hardened" % path)
    if not failed:
        print("hardening: %s" % ("every unhardened file refused" if expect_refused else "every file hardened"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
