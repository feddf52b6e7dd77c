#!/usr/bin/env python3
"""End-to-end tests of the node a wallet uses, in the real wallet_app window
over the real wallet core, with node stand-ins: a stopped built-in node
after a restart still shows its chain data and free space; the saved
network mode holds from the start of the run, before the first unlock; a
plain-http node of the shared address space is kept as agreed when the
user answers "Use this node"; a node typed without its scheme is added; the
Murabox field offers to add only what it takes; and a wallet set up on
another node at the built-in node's address is never told about the
built-in node, also beside another installation of the same account that
runs on its built-in node (their keyring holds that one's choice).
Usage (under run-under-xvfb and run-with-keyring):
ui_node_choice_test.py <wallet_app> <mura> <settings.default.toml> [test name]"""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_onboarding_test as ob  # noqa: E402  (the home, the wallet made, the setup)
import ui_local_node_test as ln  # noqa: E402  (the built-in node's process)
import ui_wallet_test as base  # noqa: E402  (a node stand-in of its own)


def setUpModule():
    ln.setUpModule()


def tearDownModule():
    ln.tearDownModule()


class NodeChoice(ob.OnboardingSteps, unittest.TestCase):
    status = ln.LocalNodePanel.status
    def open_node_page(self, app):
        app.click("nav-settings")
        app.wait_route("settingsNode")

    def into_view(self, app, name):
        """Turns the wheel over the node panel until the element shows whole,
        as a user brings a row below the fold into sight; each turn waits for
        it to move (or the page to stand at its end)."""
        app.activate()
        for _ in range(40):
            f = app.wait_shown(name)
            if f.get("shown", {}).get("h", 0) >= f["h"] - 0.5:
                return
            part = app.wait_shown("local-node-panel")["shown"]
            uidriver.xdotool("mousemove", "--sync", str(int(part["x"] + part["w"] / 2)),
                             str(int(part["y"] + part["h"] / 2)))
            uidriver.xdotool("click", "5")
            app.wait(f"{name} moved by the wheel, or its page at its end",
                     lambda: (lambda g: abs(g["y"] - f["y"]) >= 0.5 or g.get("atEnd", True) or None)(
                         app.wait_shown(name)))
        raise AssertionError(f"{name} never came into sight")

    def type_in_list(self, app, key, text):
        """Opens a server list, types the text into its field and presses Enter."""
        app.click(f"{key}-button")
        app.wait_shown(f"{key}-field")
        self.type_into(app, f"{key}-field", text)

    def set_up_on(self, app, url):
        """First setup: a node typed in the remote list; no relay."""
        app.wait_route("setup")
        app.click("setup-remote")
        self.type_in_list(app, "setup-node-list", url)
        app.key("Return")
        app.wait("the node taken", lambda: not app.find("setup-node-list-field").get("visible") or None, deadline=60)
        app.wait("Continue on the node step", lambda: app.find("setup-continue").get("enabled"))
        app.click("setup-continue")
        self.save_setup_without_relay(app)

    def wallet_on_the_stand_in(self, home):
        """A new wallet in `home`, set up on the node stand-in and unlocked."""
        app = self.start_in(home)
        self.make_wallet(app)
        self.set_up_on(app, ob.NODE.url)
        self.unlock(app, ob.PASSWORD)
        return app

    def wait_balance(self, app):
        app.wait("the balance shown", lambda: app.find("balance-whole").get("text") or None, deadline=120)

    def test_a_stopped_built_in_node_shows_its_chain_data_and_free_space_after_a_restart(self):
        api = ob.free_ports(1)[0]
        home = self.make_home(local_ports=(api, api + 1))
        folder = os.path.join(home, ".mura_cash_desktop", "node", "main")
        app = self.start_in(home)
        self.make_wallet(app)
        self.set_up_on_the_built_in_node(app)
        self.unlock(app, ob.PASSWORD)
        app.wait("the built-in node running", lambda: ln.alive(ln.pid_of(folder)) or None, deadline=120)
        built_in = f"http://127.0.0.1:{api}"
        app.wait("the built-in node answering", lambda: ob.built_in_owner(folder, built_in, "get_status", []).get(
            "result") or None, deadline=120)
        self.assertIn("result", ob.built_in_owner(folder, built_in, "mine_blocks", [2]))
        # Not started with the application from now on.
        self.open_node_page(app)
        # The switch reads off until the saved value is read; with nothing
        # saved the node starts with the application, so it turns on first.
        app.wait("start with the application read as on",
                 lambda: app.wait_shown("local-node-autostart-switch").get("checked") or None, deadline=60)
        self.into_view(app, "local-node-autostart-switch")
        app.click("local-node-autostart-switch")
        # Off once the store took it (the switch shows the value read back).
        app.wait("start with the application off",
                 lambda: not app.find("local-node-autostart-switch").get("checked") or None)
        app.close()
        chain = os.path.join(folder, "chain_data")
        self.assertTrue(any(files for _, _, files in os.walk(chain)), "the stand-in wrote no chain data")

        app = self.start_in(home)
        self.unlock(app, ob.PASSWORD)
        self.open_node_page(app)
        app.wait_shown("local-node-panel")
        ln.LocalNodePanel.wait_status(self, app, "stopped", lambda s: s.startswith("Stopped"))
        self.assertIsNone(ln.pid_of(folder) if ln.alive(ln.pid_of(folder)) else None, "the node was started")
        # The chain data is measured from the start of the run: its size and the disk's free space.
        seen = []

        def measured():
            seen.append(app.find("local-node-data-folder-line").get("accessibleName")
                        or app.find("local-node-data-folder-line").get("text") or "")
            return ("used" in seen[-1] and "free space unknown" not in seen[-1]) or None
        try:
            app.wait("the chain data measured", measured, deadline=60)
        except AssertionError:
            raise AssertionError(f"the data folder line read {seen[-1:]!r}") from None
        self.assertFalse(app.find_named(r"Not set up").get("visible"), "a node with chain data reads as not set up")

    def test_the_saved_offline_mode_holds_from_the_start_of_the_run(self):
        home = self.make_home()
        app = self.wallet_on_the_stand_in(home)
        self.wait_balance(app)
        app.close()
        first_run = len(app.log())
        # Offline saved in the desktop settings, as Settings › Advanced saves it.
        got = subprocess.run(["secret-tool", "lookup", *ob.DESK_SETTINGS_ITEM], capture_output=True, text=True)
        before = got.stdout if got.returncode == 0 and got.stdout.strip() else None
        settings = json.loads(before) if before else {}
        settings.setdefault("advanced", {})["networkMode"] = "offline"

        def store(text):
            subprocess.run(["secret-tool", "store", "--label", "korvo-wallet desk.settings", *ob.DESK_SETTINGS_ITEM],
                           input=text, text=True, check=True)
        store(json.dumps(settings))
        self.addCleanup(lambda: store(before) if before else subprocess.run(
            ["secret-tool", "clear", *ob.DESK_SETTINGS_ITEM], check=False))

        app = self.start_in(home)

        def this_run():
            log = app.log()
            return log[first_run:] if len(log) >= first_run else log
        app.wait_route("unlock")
        # In force before the first unlock (whose tip check, sync and resends
        # obey it): start-up put the saved mode on the gate.
        app.wait("the saved mode in force before the unlock",
                 lambda: "network mode offline" in this_run() or None, deadline=60)
        self.unlock(app, ob.PASSWORD)
        self.wait_balance(app)
        self.assertNotIn("network mode standard", this_run())

    def test_a_plain_http_node_of_the_shared_range_is_kept_as_agreed(self):
        home = self.make_home()
        app = self.wallet_on_the_stand_in(home)
        self.open_node_page(app)
        consent = os.path.join(home, ".mura_cash_desktop", "lan_nodes.json")
        before = open(consent, encoding="utf-8").read() if os.path.exists(consent) else None
        self.type_in_list(app, "settings-node-list", "http://100.64.0.9:3413")
        app.key("Return")
        # Asked first: "Use this node without encryption?"
        app.wait_shown("settings-node-list-plain-http-use")
        app.click("settings-node-list-plain-http-use")
        # The answer is kept before the node is asked (through the loopback relay).
        app.wait("the consent kept", lambda: os.path.exists(consent) and "100.64.0.9:3413" in json.load(
            open(consent, encoding="utf-8")).get("plainHttp", []) or None, deadline=60)
        self.assertNotEqual(before, open(consent, encoding="utf-8").read())

    def test_a_node_typed_without_its_scheme_is_added_and_the_relay_field_offers_what_it_takes(self):
        other = base.Node()
        self.addCleanup(other.close)
        home = self.make_home()
        app = self.wallet_on_the_stand_in(home)
        self.open_node_page(app)
        typed = other.url.split("://", 1)[1]
        self.type_in_list(app, "settings-node-list", typed)
        app.key("Return")

        def added():
            error = app.find("settings-node-list-error")
            if error.get("visible") and error.get("text"):
                raise AssertionError(f"{typed} refused: {error.get('text')}")
            return app.find_named(r"^Added " + typed.replace(".", r"\.") + r"\.$").get("visible") or None
        app.wait(f"{typed} added", added, deadline=120)
        app.key("Escape")

        # The Murabox field: an address over http is no relay address, and no Add is offered for it.
        app.click("nav-settings")
        app.wait("a settings page", lambda: app.route().startswith("settings"))
        app.click("subnav-settingsReceiving")
        app.wait_route("settingsReceiving")
        self.type_in_list(app, "st-relay-list", "http://127.0.0.1:24107")
        app.wait("the field typed", lambda: app.find("st-relay-list-field").get("text") == "http://127.0.0.1:24107"
                 or None)
        self.assertFalse(app.find_named(r"^Add 127\.0\.0\.1:24107").get("visible"),
                         "an Add the field then refuses is offered")
        app.key("Return")
        app.wait("the refusal told", lambda: app.find("st-relay-list-error").get("text") == (
            "Not a server address. Use host or host:port.") or None)

    def test_a_wallet_on_another_node_at_the_built_in_nodes_address_is_not_told_about_the_built_in_node(self):
        self.wallet_on_the_built_in_nodes_address()

    def test_beside_an_installation_on_its_built_in_node_another_node_is_not_taken_for_it(self):
        # Another installation of this account runs on its built-in node: the
        # keyring they share holds its choice and its desktop preferences.
        for key, value in (("node.builtin.mainnet", "true"), ("desk.prefs", json.dumps({"builtin": True}))):
            item = ["xdg:schema", "org.qt.keychain", "user", key, "server", "korvo-wallet", "type", "plaintext"]
            subprocess.run(["secret-tool", "store", "--label", f"korvo-wallet {key}", *item],
                           input=value, text=True, check=True)
            self.addCleanup(lambda item=item: subprocess.run(["secret-tool", "clear", *item], check=False))
        self.wallet_on_the_built_in_nodes_address()

    def wallet_on_the_built_in_nodes_address(self):
        port = int(ob.NODE.url.rsplit(":", 1)[1])
        home = self.make_home(local_ports=(port, ob.free_ports(1)[0]))
        folder = os.path.join(home, ".mura_cash_desktop", "node", "main")
        app = self.wallet_on_the_stand_in(home)
        self.wait_balance(app)
        seen = []

        def settled():
            f = app.find("rail-node")
            seen.append((f.get("text", ""), f.get("accessibleName", "")))
            return seen[-1][0] not in ("", "Checking") or None
        try:
            app.wait("the rail's node row", settled, deadline=120)
        except AssertionError:
            raise AssertionError(f"the rail read {seen[-1:]!r}") from None
        text, name = seen[-1]
        self.assertNotIn(text, ("Stopped", "Failed"), name)
        self.assertNotIn("Turn on in Settings", name)
        # Nor the window's connection status.
        status = app.find("bar-status").get("accessibleName", "")
        self.assertNotIn("Stopped", status)
        self.assertNotIn("Turn on in Settings", status)
        self.open_node_page(app)
        app.wait("the node page", lambda: app.find("own-node-panel").get("visible")
                 or app.find("settings-node-card").get("visible") or None, deadline=60)
        self.assertFalse(app.find("local-node-panel").get("visible"), "the built-in node's panel for another node")
        self.assertFalse(app.find_named(r"nothing can be sent until it runs").get("visible"))
        self.assertIsNone(ln.pid_of(folder), "the built-in node was started")


if __name__ == "__main__":
    ob.PROGRAM, ob.MURA, ob.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    ob.base.PROGRAM, ob.base.SETTINGS = ob.PROGRAM, ob.SETTINGS
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
