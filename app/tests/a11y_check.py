#!/usr/bin/python3
"""Starts the gallery with accessibility on and walks its tree over AT-SPI:
every node that is showing must have a non-empty accessible name, except
plain containers, which must hold a named node. Run it inside a private
D-Bus session on a private display (see CMakeLists.txt)."""
import os
import subprocess
import sys
import time

import pyatspi

CONTAINERS = {
    pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL, pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW,
    pyatspi.ROLE_SCROLL_PANE, pyatspi.ROLE_APPLICATION, pyatspi.ROLE_REDUNDANT_OBJECT,
    pyatspi.ROLE_LAYERED_PANE, pyatspi.ROLE_VIEWPORT, pyatspi.ROLE_UNKNOWN,
}


def find_app(name, deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def walk(node, path, problems, counts, secret):
    try:
        states = node.getState()
        role = node.getRole()
        name = node.name or ""
    except Exception:
        return False
    # A hidden password never reaches assistive technology.
    try:
        text = node.queryText().getText(0, -1)
    except Exception:
        text = ""
    if secret and (secret in name or secret in text or secret in (node.description or "")):
        problems.append(f"{path}/{node.getRoleName()}: exposes the hidden password")
    showing = states.contains(pyatspi.STATE_SHOWING) or role in (pyatspi.ROLE_APPLICATION, pyatspi.ROLE_FRAME)
    if not showing:
        return False
    here = f"{path}/{node.getRoleName()}"
    named_below = False
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None and walk(child, here, problems, counts, secret):
            named_below = True
    if role in CONTAINERS:
        if not name.strip() and not named_below and node.childCount > 0:
            problems.append(f"{here}: container without any named node")
        return bool(name.strip()) or named_below
    counts[0] += 1
    if not name.strip():
        problems.append(f"{here}: no accessible name")
        return named_below
    return True


def main():
    gallery = sys.argv[1]
    secret = sys.argv[2] if len(sys.argv) > 2 else ""
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    proc = subprocess.Popen([gallery, "--reduced-motion"], env=env)
    try:
        # A loaded machine can take long to bring up the bus and the window.
        app = find_app(os.path.basename(gallery), time.time() + 150)
        if app is None:
            print("a11y: the gallery never showed up on the accessibility bus")
            return 1
        # Wait until the window's tree is filled (the gallery has hundreds of controls).
        problems, counts = [], [0]
        deadline = time.time() + 60
        while time.time() < deadline:
            problems, counts = [], [0]
            walk(app, "", problems, counts, secret)
            if counts[0] > 200:
                break
            time.sleep(0.5)
        print(f"a11y: {counts[0]} named nodes checked, {len(problems)} problems")
        for p in problems:
            print("  " + p)
        if counts[0] <= 200:
            print("a11y: the gallery's tree stayed too small to be the gallery")
            return 1
        return 1 if problems else 0
    finally:
        proc.terminate()
        proc.wait(timeout=20)


if __name__ == "__main__":
    sys.exit(main())
