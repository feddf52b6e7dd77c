#!/usr/bin/env python3
"""End-to-end test of a built-in node whose stop fails, on Settings › Node,
in the real wallet_app window over the real wallet core, with the node
stand-in as the built-in node: the stand-in is set to leave a process behind
on its ports when it is stopped (its own process ends, its ports stay
taken). Stop from the panel is told as failed in the window's words, the
status line says the node program does not stop, and Start is offered
again; a start over the leftover is refused on its port.
Usage (under run-under-xvfb and run-with-keyring):
ui_node_stop_test.py <wallet_app> <mura> <settings.default.toml>"""
import os
import re
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_onboarding_test as ob  # noqa: E402  (the home, the wallet made, the setup on the built-in node)
import ui_local_node_test as ln  # noqa: E402  (the node's process id file)


def setUpModule():
    ln.setUpModule()


def tearDownModule():
    ln.tearDownModule()


def left_behind(folder):
    """The process ids the stand-in's log names as left behind on a stop."""
    try:
        with open(os.path.join(folder, "mura-server.log"), encoding="utf-8", errors="replace") as f:
            return [int(p) for p in re.findall(r"left process (\d+) behind", f.read())]
    except OSError:
        return []


def end_left_behind(folder):
    for pid in left_behind(folder):
        if ln.alive(pid):
            os.kill(pid, signal.SIGKILL)


class NodeStopFails(ob.OnboardingSteps, unittest.TestCase):
    status = ln.LocalNodePanel.status

    def test_a_stop_that_leaves_the_nodes_ports_taken_is_told_as_failed(self):
        api = ob.free_ports(1)[0]
        home = self.make_home(local_ports=(api, api + 1))
        folder = os.path.join(home, ".mura_cash_desktop", "node", "main")
        # Whatever the stand-in leaves behind ends with the test (cleanups run last in, first out:
        # this one after the window's).
        self.addCleanup(end_left_behind, folder)
        app = self.start_in(home)
        self.make_wallet(app)
        self.set_up_on_the_built_in_node(app)
        self.unlock(app, ob.PASSWORD)
        first = app.wait("the built-in node running", lambda: ln.alive(ln.pid_of(folder)) and ln.pid_of(folder),
                         deadline=120)
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.wait_shown("local-node-panel")

        # From its next start the stand-in leaves a process behind on its ports when it is stopped.
        with open(os.path.join(folder, "mura-server.toml"), "a", encoding="utf-8") as f:
            f.write("\n[server.test_chain]\nleave_behind_on_stop = true\n")
        app.wait("Restart enabled", lambda: app.wait_shown("local-node-restart").get("enabled") or None)
        app.click("local-node-restart")
        second = app.wait("the restarted process", lambda: (ln.pid_of(folder) != first and ln.alive(ln.pid_of(folder))
                                                            and ln.pid_of(folder)) or None, deadline=120)
        self.assertEqual(left_behind(folder), [], "the first process had no switch")
        app.wait("the node answering", lambda: ob.built_in_owner(
            folder, f"http://127.0.0.1:{api}", "get_status", []).get("result") or None, deadline=120)

        # Stop: the process ends, its ports stay taken; the panel tells the failure.
        app.wait("Stop enabled", lambda: app.wait_shown("local-node-stop").get("enabled") or None)
        app.click("local-node-stop")
        app.wait("the failure told", lambda: app.find_named(r"^The node did not stop$").get("visible") or None,
                 deadline=120)
        # The reason in the window's words, under the title.
        self.assertTrue(app.find_named(r"^the node program does not stop$").get("visible"))
        # The notice stands over the page: Esc closes it.
        app.key("Escape")
        app.wait("the notice closed", lambda: not app.find_named(r"^The node did not stop$").get("visible") or None)
        self.assertFalse(ln.alive(second))
        [leftover] = left_behind(folder)
        self.assertTrue(ln.alive(leftover))
        line = app.wait("the status line", lambda: (lambda s: s if "does not stop" in s else None)(self.status(app)))
        self.assertNotIn("Stopped", line)
        # Start is offered again, Stop is not; nothing stays busy.
        app.wait_shown("local-node-start")
        self.assertFalse(app.find("local-node-stop").get("visible"))

        # A start over the leftover is refused on its port, and no node process is started.
        app.wait("Start enabled", lambda: app.find("local-node-start").get("enabled") or None)
        app.click("local-node-start")
        app.wait("the start refused", lambda: app.find_named(r"^The node did not start$").get("visible") or None,
                 deadline=120)
        self.assertTrue(app.find_named(rf"^port {api} is used by another program$").get("visible"))
        self.assertTrue(ln.alive(leftover))
        self.assertIn(ln.pid_of(folder), (None, second))
        self.assertFalse(ln.alive(ln.pid_of(folder)))


if __name__ == "__main__":
    ob.PROGRAM, ob.MURA, ob.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    ob.base.PROGRAM, ob.base.SETTINGS = ob.PROGRAM, ob.SETTINGS
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
