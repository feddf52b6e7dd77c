#!/usr/bin/python3
"""The shell through AT-SPI: starts the demonstration wallet's shell with
accessibility on, finds the main navigation and its entries by their
accessible names, moves by pressing one through AT-SPI, and checks that
every showing node has a name. Usage: a11y_shell.py <wallet_app> (inside a
private D-Bus session with the accessibility bus, on a private display)."""
import os
import sys
import time

import pyatspi

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, ".."))
import uidriver  # noqa: E402
from a11y_check import find_app, walk  # noqa: E402

# The entries the demonstration wallet shows (outputs and invoices only
# appear where they apply: coin control on, invoices switched on).
ENTRIES = ["Overview", "Activity", "Contacts", "Send", "Receive", "Settings"]


def named(node, name, found):
    try:
        if node.name == name and node.getState().contains(pyatspi.STATE_SHOWING):
            found.append(node)
        for i in range(node.childCount):
            named(node.getChildAtIndex(i), name, found)
    except Exception:
        pass
    return found


def main():
    program = sys.argv[1]
    app = uidriver.App(program, ["--demo"], env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"})
    try:
        app.wait_route("unlock")
        app.ask({"demoUnlock": True})
        app.wait_route("overview")
        tree = find_app(os.path.basename(program), time.time() + 150)
        if tree is None:
            print("a11y: wallet_app never showed up on the accessibility bus")
            return 1
        problems = []
        nav = app.wait("the main navigation", lambda: named(tree, "Main navigation", []))
        for entry in ENTRIES:
            if not named(nav[0], entry, []):
                problems.append(f"no navigation entry named {entry}")
        activity = named(nav[0], "Activity", [])
        if activity:
            actions = activity[0].queryAction()
            names = [actions.getName(i) for i in range(actions.nActions)]
            press = names.index("Press") if "Press" in names else names.index("press") if "press" in names else 0
            actions.doAction(press)
            app.wait_route("activity")
        found, counts = [], [0]
        walk(tree, "", found, counts, "")
        problems += found
        print(f"a11y: {counts[0]} named nodes checked, {len(problems)} problems")
        for p in problems:
            print("  " + p)
        return 1 if problems else 0
    finally:
        app.close()


if __name__ == "__main__":
    sys.exit(main())
