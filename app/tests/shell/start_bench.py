#!/usr/bin/env python3
"""Cold start of wallet_app to the first frame of its unlock page, against a
bare Qt Quick window's start to first frame, in the same run. Usage:
start_bench.py <wallet_app> <bare_window> [runs] (under run-under-xvfb)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
import uidriver  # noqa: E402


def wallet_start(program):
    t0 = time.monotonic()
    app = uidriver.App(program, ["--demo"])
    try:
        app.wait_shown("screen-unlock")
        return (time.monotonic() - t0) * 1000
    finally:
        app.close()


def bare_start(program):
    t0 = time.monotonic()
    subprocess.run([program], check=True, env=dict(os.environ, HOME=tempfile.mkdtemp()))
    return (time.monotonic() - t0) * 1000


def main():
    wallet, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    w = [wallet_start(wallet) for _ in range(runs)]
    b = [bare_start(bare) for _ in range(runs)]
    print(f"wallet_app start to unlock page shown: median {statistics.median(w):.0f} ms (runs {', '.join(f'{x:.0f}' for x in w)})")
    print(f"bare Qt Quick window to first frame:   median {statistics.median(b):.0f} ms (runs {', '.join(f'{x:.0f}' for x in b)})")


if __name__ == "__main__":
    main()
