#!/usr/bin/env python3
"""End-to-end test of the built-in node's panel on Settings › Node, in the
real wallet_app window over the real wallet core, with the node stand-in as
the built-in node: a wallet set up on the built-in node; its stand-in made to
walk through the sync stages (its sync script); the panel follows the stages,
stops the node (the process ends), starts it again and restarts it (a new
process), and a node started from the panel holds none of the application's
sockets, pipes or files (a listener it inherited would stay bound after the
wallet closed its own); the log viewer shows the node's own log and copies it.
Usage (under run-under-xvfb and run-with-keyring):
ui_local_node_test.py <wallet_app> <mura> <settings.default.toml>"""
import http.server
import os
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_onboarding_test as ob  # noqa: E402  (the home, the wallet made, the setup on the built-in node)

# Each step lasts this many status answers of the stand-in (counted from each
# start of its process); the wallet asks every few seconds, so each stage is
# in view long enough to be seen.
SYNC_SCRIPT = ["header_sync:4", "txhashset_download:4", "body_sync:4", "no_sync"]


def setUpModule():
    ob.base.MURA = ob.restartable.fp.base.MURA = ob.MURA
    ob.NODE = ob.base.NODE = ob.Node()


def tearDownModule():
    ob.tearDownModule()


def pid_of(folder):
    try:
        with open(os.path.join(folder, "node.pid"), encoding="utf-8") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def alive(pid):
    return pid is not None and os.path.exists(f"/proc/{pid}")


def descriptors(pid, lowest=0):
    """{fd: link target} of a process's descriptors from `lowest` up."""
    out = {}
    base = f"/proc/{pid}/fd"
    for name in os.listdir(base):
        if int(name) < lowest:
            continue
        try:
            out[int(name)] = os.readlink(os.path.join(base, name))
        except OSError:
            pass  # closed meanwhile
    return out


def inherited(app_pid, child_pid):
    """The sockets and pipes the child holds beyond its standard input, output
    and error that the application holds too (one inode each: handed down,
    never opened twice)."""
    mine = set(descriptors(app_pid).values())
    return {fd: t for fd, t in descriptors(child_pid, 3).items()
            if t in mine and t.startswith(("socket:", "pipe:"))}


def answer_the_fallback_question(app):
    """The built-in node syncs and nobody has answered in this run: the
    once-per-run question about a public node meanwhile stands over the page.
    Waiting for the local node answers it (the first setup stores no answer
    of the node's own)."""
    app.wait_shown("fallback-question-wait")
    app.click("fallback-question-wait")
    app.wait("the question closed", lambda: not app.find("fallback-question-wait").get("visible") or None)


class PortHolder:
    """Another program on a port: an HTTP listener that answers every request
    with an error and keeps the bodies it was sent."""

    def __init__(self, port):
        self.bodies = []
        holder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                holder.bodies.append(self.rfile.read(length).decode("utf-8", "replace"))
                self.send_response(500)
                self.send_header("Content-Length", "0")
                self.end_headers()

            do_GET = do_POST

            def log_message(self, *args):
                pass
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class LocalNodePanel(ob.OnboardingSteps, unittest.TestCase):
    def status(self, app):
        return app.wait_shown("local-node-status").get("accessibleName", "")

    def wait_status(self, app, what, check, deadline=180):
        seen = []

        def matches():
            seen.append(self.status(app))
            return check(seen[-1]) or None
        try:
            return app.wait(what, matches, deadline=deadline)
        except AssertionError:
            raise AssertionError(f"{what}: the status line read {seen[-1:]!r}") from None

    def test_the_panel_follows_stops_starts_and_restarts_the_built_in_node_and_shows_its_log(self):
        api = ob.free_ports(1)[0]
        home = self.make_home(local_ports=(api, api + 1))
        app = self.start_in(home)
        self.make_wallet(app)
        self.set_up_on_the_built_in_node(app)
        self.unlock(app, ob.PASSWORD)
        folder = os.path.join(home, ".mura_cash_desktop", "node", "main")
        app.wait("the built-in node running", lambda: alive(pid_of(folder)) or None, deadline=120)
        # Two blocks on its own chain: a node at height 0 never counts as synced.
        built_in = f"http://127.0.0.1:{api}"
        app.wait("the built-in node answering", lambda: ob.built_in_owner(folder, built_in, "get_status", []).get(
            "result") or None, deadline=120)
        self.assertIn("result", ob.built_in_owner(folder, built_in, "mine_blocks", [2]))
        app.close()

        # The stand-in walks through the sync stages from its next start.
        with open(os.path.join(folder, "mura-server.toml"), "a", encoding="utf-8") as f:
            f.write("\n[server.test_chain]\nmine_interval_secs = 0\npeer_connections = 8\nsync_script = [%s]\n"
                    % ", ".join(f'"{s}"' for s in SYNC_SCRIPT))
        app = self.start_in(home)
        self.unlock(app, ob.PASSWORD)
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.wait_shown("local-node-panel")
        first = app.wait("the built-in node running again", lambda: alive(pid_of(folder)) and pid_of(folder),
                         deadline=120)
        answer_the_fallback_question(app)
        app.wait_shown("local-node-stop")

        # Stop: the process ends, the panel says so and offers Start instead of Stop.
        app.wait("Stop enabled", lambda: app.find("local-node-stop").get("enabled") or None)
        app.click("local-node-stop")
        app.wait("the node process ended", lambda: not alive(first) or None, deadline=120)
        app.wait_shown("local-node-start")
        self.wait_status(app, "stopped", lambda s: s.startswith("Stopped"))
        self.assertFalse(app.find("local-node-stop").get("visible"))

        # Start: a new process, whose sync script the panel follows from its first stage,
        # the line's stage and the step strip together, to synced.
        app.click("local-node-start")
        app.wait("a new node process", lambda: (pid_of(folder) != first and alive(pid_of(folder))) or None,
                 deadline=120)
        second = pid_of(folder)
        # Started from the panel after a stop: it holds nothing of the application's.
        self.assertEqual(inherited(app.proc.pid, second), {})
        app.wait("the headers stage with its step", lambda: (
            "headers" in self.status(app).lower()
            and app.find("local-node-steps").get("accessibleName") == "Sync step 1 of 4: Headers") or None,
            deadline=180)
        app.wait("the blocks stage with its step", lambda: (
            "blocks" in self.status(app).lower()
            and app.find("local-node-steps").get("accessibleName") == "Sync step 3 of 4: Blocks") or None,
            deadline=180)
        self.wait_status(app, "synced", lambda s: s.startswith("Synced"))
        self.assertFalse(app.find("local-node-steps").get("visible"))

        # Restart: one more process, which syncs again and comes back synced.
        app.wait("Restart enabled", lambda: app.find("local-node-restart").get("enabled") or None)
        app.click("local-node-restart")
        app.wait("the restarted process", lambda: (pid_of(folder) not in (first, second)
                                                   and alive(pid_of(folder))) or None, deadline=120)
        self.wait_status(app, "syncing after the restart", lambda s: s.startswith("Syncing"))
        self.wait_status(app, "synced after the restart", lambda s: s.startswith("Synced"))

        # The log viewer shows the node's own log, newest at the bottom, and copies it.
        app.click("local-node-view-log")
        text = app.wait("the log read", lambda: app.wait_shown("node-log-text").get("accessibleName") or None)
        with open(os.path.join(folder, "mura-server.log"), encoding="utf-8", errors="replace") as f:
            tail = [line.rstrip("\r\n") for line in f.read().splitlines()][-200:]
        shown = text.split("\n")
        self.assertLessEqual(len(shown), 200)
        # The lines shown are the file's last ones, in its order (the node may have written more since).
        self.assertIn(shown[0], tail, text)
        start = tail.index(shown[0])
        self.assertEqual(shown, tail[start:start + len(shown)])
        self.assertTrue(any("listening on 127.0.0.1:%d" % api in line for line in shown), text)
        app.click("node-log-copy")
        # The toast names the lines copied.
        app.wait("the copy told", lambda: app.find_named(r"\b%d lines\b" % len(shown)).get("visible") or None)

    def rail_node(self, app):
        """The rail's node row: its text and what a screen reader reads of it."""
        # Found is enough: the rail may fold into the status cluster.
        f = app.find("rail-node")
        if not f.get("found"):
            return "", ""
        return f.get("text", ""), f.get("accessibleName", "")

    def test_a_program_on_the_built_in_nodes_port_is_never_asked_as_the_node(self):
        # A wallet set up on the built-in node; at the next start another
        # program holds the node's port, so the built-in node cannot start.
        # The window says so (the overview names the taken port), and the
        # wallet sends that program none of its chain questions: it knows the
        # program is not its node.
        api = ob.free_ports(1)[0]
        home = self.make_home(local_ports=(api, api + 1))
        app = self.start_in(home)
        self.make_wallet(app)
        self.set_up_on_the_built_in_node(app)
        app.wait("the unlock page", lambda: app.route() == "unlock" or None, deadline=180)
        self.assertEqual(ob.first_node(home), f"http://127.0.0.1:{api}")
        app.close()
        holder = PortHolder(api)
        self.addCleanup(holder.close)
        app = self.start_in(home)
        self.unlock(app, ob.PASSWORD)
        app.wait("the window telling the port taken",
                 lambda: self.rail_node(app)[0] == "Failed"
                 and any("another program" in n for n in app.names("nowSlot")) or None, deadline=120)
        # The overview's node notice tells that cause, not an address that does not answer.
        told = app.wait("the overview naming the taken port", lambda: (lambda name: name if (
            f"port {api} is used by another program" in name) else None)(
            app.find("overview-node-down").get("accessibleName") or ""), deadline=120)
        self.assertNotIn("Cannot reach", told)
        # The wallet's check of its node after the unlock ended (no node
        # answered it), so its questions are behind us.
        app.wait("the wallet's node check ended", lambda: "node check failed" in app.log() or None, deadline=120)
        self.assertEqual(holder.bodies, [], "the wallet asked the program on the port as its node")

    def test_a_node_already_running_at_the_built_in_nodes_address_is_read_as_that_node(self):
        # Another program's node (the stand-in) answers at the built-in
        # node's own address; the first setup uses it as "a node already
        # running here". Then and after the next start the wallet reads that
        # node: the built-in node is not started over it, and the rail never
        # tells the built-in node's state (stopped, or failed on a port
        # "used by another program") for it. Nor was the built-in node tried
        # before the setup chose: nothing of it is written, and the now slot
        # never tells its failure.
        port = int(ob.NODE.url.rsplit(":", 1)[1])
        home = self.make_home(local_ports=(port, ob.free_ports(1)[0]))
        folder = os.path.join(home, ".mura_cash_desktop", "node", "main")
        app = self.start_in(home)
        self.make_wallet(app)
        app.wait_route("setup")
        self.assertFalse(os.path.exists(os.path.join(folder, "mura-server.toml")),
                         "the built-in node was tried before the setup chose a node:\n" + app.log())
        app.click("setup-local")
        app.click("setup-continue")
        app.click("setup-local-existing")
        app.wait("the node found at the address", lambda: app.find("setup-local-probe").get("visible")
                 and app.find("setup-continue").get("enabled") or None, deadline=60)
        app.click("setup-continue")
        self.save_setup_without_relay(app)
        app.wait("the unlock page", lambda: app.route() == "unlock" or None, deadline=180)
        self.assertEqual(ob.first_node(home), ob.NODE.url)
        for run in ("after the setup", "after the next start"):
            if run != "after the setup":
                app.close()
                app = self.start_in(home)
            self.unlock(app, ob.PASSWORD)
            app.wait(f"the balance shown {run}", lambda: app.find("balance-whole").get("text") or None,
                     deadline=120)
            seen = []

            def settled():
                seen.append(self.rail_node(app))
                return seen[-1][0] not in ("", "Checking") or None
            try:
                app.wait(f"the rail's node row {run}", settled, deadline=120)
            except AssertionError:
                raise AssertionError(f"{run}: the rail read {seen[-1:]!r}") from None
            text, name = self.rail_node(app)
            self.assertNotIn(text, ("Failed", "Stopped"), f"{run}: {name}")
            self.assertNotIn("another program", name, run)
            self.assertFalse(any("another program" in n for n in app.names("nowSlot")), run)
            self.assertIsNone(pid_of(folder), f"{run}: the built-in node was started")
            self.assertFalse(os.path.exists(os.path.join(folder, "mura-server.toml")), f"{run}: the built-in node was tried")


if __name__ == "__main__":
    ob.PROGRAM, ob.MURA, ob.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    ob.base.PROGRAM, ob.base.SETTINGS = ob.PROGRAM, ob.SETTINGS
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
