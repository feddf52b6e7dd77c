#!/usr/bin/env python3
"""End-to-end test of the built-in node's ports on Settings › Node, in the
real wallet_app window over the real wallet core, with the node stand-in as
the built-in node: a port another program holds is told in its field and
nothing changes (the settings file keeps its ports, the node its process);
free ports are saved, the node restarts on them (a new process that answers
on the new API port) and the Ports row names them. A second installation
whose two ports another installation's node holds is offered a free port
for each in the local node set-up; taking both, Start runs the node there.
The first setup's local step tells a taken port the same way, and Save
starts the node on the free port taken there. A wallet that reads the
built-in node at its address follows it to new ports, and never reads
another installation's node on the old port for it.
Usage (under run-under-xvfb and run-with-keyring):
ui_node_ports_test.py <wallet_app> <mura> <settings.default.toml>"""
import json
import os
import re
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_onboarding_test as ob  # noqa: E402  (the home, the wallet made, the setup on the built-in node)
import ui_local_node_test as ln  # noqa: E402  (the node's process id file)
import ui_activity_test as activity  # noqa: E402  (bringing an element into sight)


def setUpModule():
    ln.setUpModule()


def tearDownModule():
    ln.tearDownModule()


def local_ports_of(home):
    with open(os.path.join(home, ".mura_cash_desktop", "settings.toml"), encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^\[local_node\]\n(.*?)(?=^\[|\Z)", text, re.S | re.M)
    assert section, text
    found = dict(re.findall(r"^(api_port|p2p_port)\s*=\s*(\d+)", section.group(1), re.M))
    return int(found.get("api_port", 0)), int(found.get("p2p_port", 0))


def hold(test, port):
    """Another program listening on the loopback port until the test ends."""
    holder = socket.socket()
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("127.0.0.1", port))
    holder.listen(64)
    test.addCleanup(holder.close)


def scroll_to_the_end(app, over):
    """Turns the wheel over an element at the top of the page until the page stands at its end."""
    app.activate()
    x, y = app.centre(over)
    uidriver.pointer_to(x, y)
    uidriver.xdotool("click", "--repeat", "20", "--delay", "30", "5")


class NodePorts(ob.OnboardingSteps, unittest.TestCase):
    into_view = activity.ActivityWindow.into_view
    feature_on = activity.ActivityWindow.feature_on

    def test_a_taken_port_changes_nothing_and_free_ports_restart_the_node_on_them(self):
        api, moved, taken = ob.free_ports(3)
        home = self.make_home(local_ports=(api, api + 1))
        app = self.start_in(home)
        self.make_wallet(app)
        self.set_up_on_the_built_in_node(app)
        self.unlock(app, ob.PASSWORD)
        folder = os.path.join(home, ".mura_cash_desktop", "node", "main")
        first = app.wait("the built-in node running", lambda: ln.alive(ln.pid_of(folder)) and ln.pid_of(folder),
                         deadline=120)
        app.wait("the built-in node answering", lambda: ob.built_in_owner(
            folder, f"http://127.0.0.1:{api}", "get_status", []).get("result") or None, deadline=120)
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.wait_shown("local-node-panel")
        app.wait("the ports named", lambda: app.find_named(f"^API {api} · P2P {api + 1}$").get("found") or None)
        scroll_to_the_end(app, "settings-node-screen")
        app.click("local-node-ports-change")
        app.wait_shown("node-ports-save")
        app.wait_shown("node-ports-restart-note")

        # Another program listens on the port typed: the field says so, nothing is written.
        hold(self, taken)
        self.type_into(app, "local-node-port-api", str(taken), clear=True)
        app.wait("Save enabled", lambda: app.find("node-ports-save").get("enabled") or None)
        app.click("node-ports-save")
        error = app.wait("the taken port told", lambda: (lambda f: f.get("visible") and f.get("text"))(
            app.find("local-node-port-api-error")) or None)
        self.assertTrue(error.startswith(f"Port {taken} is used by another program."), error)
        self.assertEqual(local_ports_of(home), (api, api + 1))
        self.assertEqual(ln.pid_of(folder), first)

        # Free ports: saved, and the node restarts on them.
        self.type_into(app, "local-node-port-api", str(moved), clear=True)
        self.type_into(app, "local-node-port-p2p", str(moved + 1), clear=True)
        app.wait("Save enabled", lambda: app.find("node-ports-save").get("enabled") or None)
        app.click("node-ports-save")
        app.wait("the save told", lambda: app.find_named(r"^Ports saved").get("visible") or None, deadline=120)
        self.assertEqual(local_ports_of(home), (moved, moved + 1))
        app.wait("a new node process", lambda: (ln.pid_of(folder) != first and ln.alive(ln.pid_of(folder))) or None,
                 deadline=120)
        self.assertFalse(ln.alive(first))
        app.wait("the node answering on its new port", lambda: ob.built_in_owner(
            folder, f"http://127.0.0.1:{moved}", "get_status", []).get("result") or None, deadline=120)
        app.wait("the new ports named", lambda: app.find_named(
            f"^API {moved} · P2P {moved + 1}$").get("found") or None)

    def test_ports_another_installations_node_holds_are_offered_free_ones_and_start_runs_the_node_on_them(self):
        # A second installation on this computer: the first one's node holds
        # both ports of its settings (here two listening sockets).
        api = ob.free_ports(1)[0]
        for port in (api, api + 1):
            hold(self, port)
        home = self.make_home(local_ports=(api, api + 1))
        app = self.start_in(home)
        self.make_wallet(app)
        app.wait_route("setup")
        app.click("setup-skip")
        self.unlock(app, ob.PASSWORD)
        folder = os.path.join(home, ".mura_cash_desktop", "node", "main")
        # The built-in node offered on Settings › Node (Advanced), picked there.
        self.feature_on(app, "builtInNode")
        app.click("subnav-settingsNode")
        app.wait_route("settingsNode")
        app.click("settings-node-list-button")
        app.wait_shown("server-row-local")
        app.click("server-row-local")
        app.wait_shown("local-node-confirm")
        app.wait("Start enabled", lambda: app.find("local-node-confirm").get("enabled") or None)
        app.click("local-node-confirm")

        # Both held ports are told, each with a free port of its own.
        offered = {}
        for which, port in (("api", api), ("p2p", api + 1)):
            error = app.wait(f"the {which} port told", lambda w=which: (lambda f: f.get("visible") and f.get("text"))(
                app.find(f"local-node-port-{w}-error")) or None)
            found = re.fullmatch(rf"Port {port} is used by another program\. (\d+) is free\.", error)
            self.assertTrue(found, error)
            offered[which] = int(found.group(1))
        self.assertNotEqual(offered["api"], offered["p2p"])
        self.assertFalse(ln.alive(ln.pid_of(folder)))
        for which in ("api", "p2p"):
            app.click(f"local-node-port-{which}-use")
            app.wait(f"the {which} field on the free port",
                     lambda w=which: app.find(f"local-node-port-{w}").get("text") == str(offered[w]) or None)
        app.wait("Start enabled", lambda: app.find("local-node-confirm").get("enabled") or None)
        app.click("local-node-confirm")

        # The node starts on the free ports, which the settings keep.
        app.wait("the built-in node running", lambda: ln.alive(ln.pid_of(folder)) or None, deadline=120)
        app.wait("the node answering on the free API port", lambda: ob.built_in_owner(
            folder, f"http://127.0.0.1:{offered['api']}", "get_status", []).get("result") or None, deadline=120)
        self.assertEqual(local_ports_of(home), (offered["api"], offered["p2p"]))
        app.wait_shown("local-node-panel")
        app.wait("the ports named", lambda: app.find_named(
            f"^API {offered['api']} · P2P {offered['p2p']}$").get("found") or None)

    def test_a_wallet_reading_the_built_in_node_at_its_address_follows_it_to_new_ports(self):
        # An installation that never stored its choice: its settings' first
        # node is the built-in node's address, so the wallet reads the built-in
        # node there. Its ports move, and another installation's node takes the
        # old API port: the wallet follows its own node to the new port and
        # never reads the other one for it.
        api, moved = ob.free_ports(2)
        home = self.make_home(local_ports=(api, api + 1))
        path = os.path.join(home, ".mura_cash_desktop", "settings.toml")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(json.dumps(ob.NODE.url), json.dumps(f"http://127.0.0.1:{api}"), 1))
        app = self.start_in(home)
        self.make_wallet(app)
        app.wait_route("setup")
        app.click("setup-skip")
        self.unlock(app, ob.PASSWORD)
        self.assertEqual(ob.first_node(home), f"http://127.0.0.1:{api}")
        folder = os.path.join(home, ".mura_cash_desktop", "node", "main")
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.wait_shown("local-node-panel")
        scroll_to_the_end(app, "settings-node-screen")
        app.click("local-node-ports-change")
        app.wait_shown("node-ports-save")
        self.type_into(app, "local-node-port-api", str(moved), clear=True)
        app.wait("Save enabled", lambda: app.find("node-ports-save").get("enabled") or None)
        app.click("node-ports-save")
        app.wait("the save told", lambda: app.find_named(r"^Ports saved").get("visible") or None, deadline=120)
        other = ob.base.Node(port=api)
        self.addCleanup(other.close)
        app.wait("the wallet on the new port", lambda: ob.first_node(home) == f"http://127.0.0.1:{moved}" or None,
                 deadline=120)
        app.wait("the built-in node answering on the new port", lambda: ob.built_in_owner(
            folder, f"http://127.0.0.1:{moved}", "get_status", []).get("result") or None, deadline=120)
        app.wait("the rail on the built-in node", lambda: app.find("rail-node").get("text") not in (None, "")
                 or None)
        self.assertFalse([n for n in app.names("rail-node") if "Own node" in n], app.names("rail-node"))

    def test_the_first_setup_offers_a_free_port_for_one_another_program_holds(self):
        # Another program holds the API port of the settings: the first setup's
        # local step tells it with a free port to take (there is no point in
        # saving again), and Save starts the node on the port taken.
        api = ob.free_ports(1)[0]
        hold(self, api)
        home = self.make_home(local_ports=(api, api + 1))
        app = self.start_in(home)
        self.make_wallet(app)
        folder = os.path.join(home, ".mura_cash_desktop", "node", "main")
        self.leave_the_local_step_on_the_built_in_node(app)
        error = app.wait("the taken port told on the local step", lambda: (lambda f: f.get("visible") and f.get(
            "text"))(app.find("local-node-port-api-error")) or None)
        found = re.fullmatch(rf"Port {api} is used by another program\. (\d+) is free\.", error)
        self.assertTrue(found, error)
        offered = int(found.group(1))
        self.assertFalse(app.find("setup-murabox-on").get("visible"))
        app.click("local-node-port-api-use")
        app.wait("the field on the free port", lambda: app.find("local-node-port-api").get("text") == str(offered)
                 or None)
        app.wait("Continue enabled", lambda: app.find("setup-continue").get("enabled") or None)
        app.click("setup-continue")
        self.save_setup_without_relay(app)
        self.unlock(app, ob.PASSWORD)
        app.wait("the node answering on the free API port", lambda: ob.built_in_owner(
            folder, f"http://127.0.0.1:{offered}", "get_status", []).get("result") or None, deadline=120)
        self.assertEqual(local_ports_of(home), (offered, api + 1))
        self.assertFalse(app.find("setup-save-failed").get("visible"))


if __name__ == "__main__":
    ob.PROGRAM, ob.MURA, ob.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    ob.base.PROGRAM, ob.base.SETTINGS = ob.PROGRAM, ob.SETTINGS
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
