#!/usr/bin/env python3
"""Cold start of wallet_app to the first frame of its unlock page, against a
bare Qt Quick window's start to first frame, in the same run (both from the
launch to the moment the frame was shown, as each program notes it); then each one
left idle: its CPU ticks (user and system, /proc/<pid>/stat) over the idle
time and its resident memory after it. The bare window takes the size the
application's window took on the same screen, so both draw as many pixels
and keep buffers of one size. Usage:
start_bench.py <wallet_app> <bare_window> [runs] [idle seconds]
(under app/tests/run-bench, which draws as a desktop does)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
import uidriver  # noqa: E402

# The time a window is left after it showed before its idle is measured:
# past the application's rest of the text cursor's blink (10 s without input).
SETTLE_S = 15


def wallet_start(program):
    """Milliseconds from the launch to the first frame shown with the unlock
    page, as the application's probe noted the frame on its render thread,
    and the window's size ("WxH")."""
    t0 = time.time() * 1000
    app = uidriver.App(program, ["--demo"], env={"KORVO_UI_PROBE_FIRST_FRAME": "screen-unlock"})
    try:
        at = app.wait("the unlock page's first frame", lambda: app.ask({"firstFrame": True}).get("at"))
        width, height = max((uidriver.window_geometry(w)[2:] for w in app.windows()), key=lambda s: s[0] * s[1])
        return at - t0, f"{width}x{height}"
    finally:
        app.close()


def bare_start(program, size):
    """The same for the bare window of `size`, which prints when it showed its first frame."""
    t0 = time.time() * 1000
    out = subprocess.run([program, "--size", size], check=True, capture_output=True, text=True,
                         env=dict(os.environ, HOME=tempfile.mkdtemp())).stdout
    return float(out.split()[0]) - t0


def ticks(pid):
    """User and system clock ticks the process spent so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def idle(pid, seconds):
    """Ticks over `seconds` of idle after the settle time, and the memory after."""
    time.sleep(SETTLE_S)
    before = ticks(pid)
    time.sleep(seconds)
    return ticks(pid) - before, rss_mb(pid)


def wallet_idle(program, seconds):
    app = uidriver.App(program, ["--demo"])
    try:
        app.wait_shown("screen-unlock")
        # The probe's connection is closed: nothing asks the window anything while it idles.
        app.conn.close()
        app.conn = None
        return idle(app.proc.pid, seconds)
    finally:
        app.close()


def bare_idle(program, size, seconds):
    proc = subprocess.Popen([program, "--stay", "--size", size], env=dict(os.environ, HOME=tempfile.mkdtemp()))
    try:
        end = time.monotonic() + 30
        while time.monotonic() < end:
            shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)],
                                   capture_output=True, text=True).stdout.split()
            if shown:
                break
            time.sleep(0.1)
        return idle(proc.pid, seconds)
    finally:
        proc.terminate()
        proc.wait()


def main():
    wallet, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    idle_s = int(sys.argv[4]) if len(sys.argv) > 4 else 60
    starts = [wallet_start(wallet) for _ in range(runs)]
    w = [ms for ms, _ in starts]
    size = starts[0][1]
    b = [bare_start(bare, size) for _ in range(runs)]
    print(f"wallet_app launch to unlock page first frame: median {statistics.median(w):.0f} ms (runs {', '.join(f'{x:.0f}' for x in w)})")
    print(f"bare Qt Quick window ({size}) to first frame:   median {statistics.median(b):.0f} ms (runs {', '.join(f'{x:.0f}' for x in b)})")
    print(f"start ratio: {statistics.median(w) / statistics.median(b):.2f}x")
    if idle_s <= 0:
        return
    hz = os.sysconf("SC_CLK_TCK")
    wt, wm = wallet_idle(wallet, idle_s)
    bt, bm = bare_idle(bare, size, idle_s)
    for name, t, m in (("wallet_app --demo", wt, wm), ("bare Qt Quick window", bt, bm)):
        print(f"{name} idle {idle_s} s: {t} ticks ({100 * t / hz / idle_s:.2f} % of a core), RSS {m:.0f} MB")
    print(f"idle RSS ratio: {wm / bm:.2f}x")


if __name__ == "__main__":
    main()
