#!/usr/bin/env python3
"""End-to-end test of the built-in node's peers tab on Settings › Node, in the
real wallet_app window over the real wallet core, with the node stand-in as
the built-in node reporting three connected peers: the tab lists them, a peer
banned from its row is banned in the node and listed as banned, and unbanned
from there it leaves the list again.
Usage (under run-under-xvfb and run-with-keyring):
ui_node_peers_test.py <wallet_app> <mura> <settings.default.toml>"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402,F401
import ui_onboarding_test as ob  # noqa: E402  (the home, the wallet made, the setup on the built-in node)
import ui_local_node_test as ln  # noqa: E402  (the node's process id file)

PEERS = 3
BANNED = "10.0.0.3:3414"


def setUpModule():
    ln.setUpModule()


def tearDownModule():
    ln.tearDownModule()


class PeersTab(ob.OnboardingSteps, unittest.TestCase):
    def banned_in_the_node(self, folder, url):
        peers = ob.built_in_owner(folder, url, "get_peers", []).get("result", {}).get("Ok") or []
        return {p.get("addr") for p in peers if p.get("flags") == "Banned"}

    def test_a_peer_banned_from_its_row_is_banned_in_the_node_and_unbanned_from_the_banned_list(self):
        api = ob.free_ports(1)[0]
        home = self.make_home(local_ports=(api, api + 1))
        app = self.start_in(home)
        self.make_wallet(app)
        self.set_up_on_the_built_in_node(app)
        self.unlock(app, ob.PASSWORD)
        folder = os.path.join(home, ".mura_cash_desktop", "node", "main")
        app.wait("the built-in node running", lambda: ln.alive(ln.pid_of(folder)) or None, deadline=120)
        app.close()
        # The stand-in reports three connected peers from its next start.
        with open(os.path.join(folder, "mura-server.toml"), "a", encoding="utf-8") as f:
            f.write("\n[server.test_chain]\nmine_interval_secs = 0\npeer_connections = %d\n" % PEERS)
        app = self.start_in(home)
        self.unlock(app, ob.PASSWORD)
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.wait_shown("local-node-panel")
        url = f"http://127.0.0.1:{api}"
        app.wait("the built-in node answering", lambda: ob.built_in_owner(folder, url, "get_status", []).get(
            "result") or None, deadline=120)
        # Its chain never counts as synced: the once-per-run question about a public node comes first.
        ln.answer_the_fallback_question(app)

        # The narrow panel's Peers tab: the summary and a row with its Ban button per peer.
        app.click_named(r"^Peers$")
        app.wait_shown("peers-tab")
        app.wait("the peers listed", lambda: app.find("peers-summary").get("accessibleName", "").startswith(
            "%d connected" % PEERS) or None, deadline=120)
        ban_buttons = [n for n in app.names("peers-tab") if n.startswith("Ban ")]
        self.assertEqual(sorted(ban_buttons), sorted("Ban 10.0.0.%d:3414" % (i + 1) for i in range(PEERS)))

        # Ban from the row: the node bans it, the tab lists it as banned.
        app.click("peer-ban-" + BANNED)
        app.wait("the ban told", lambda: app.find_named(r"^Peer banned").get("visible") or None)
        app.wait("banned in the node", lambda: BANNED in self.banned_in_the_node(folder, url) or None)
        app.wait_shown("banned-row-" + BANNED)
        app.wait("the summary counts it", lambda: app.find("peers-summary").get("accessibleName", "").endswith(
            "1 banned") or None)

        # Unban from the banned list: the node takes it back, the list is empty again.
        app.key("Escape")
        app.click("peer-unban-" + BANNED)
        app.wait("unbanned in the node", lambda: BANNED not in self.banned_in_the_node(folder, url) or None)
        app.wait("the banned list empty", lambda: not app.find("banned-row-" + BANNED).get("visible") or None)


if __name__ == "__main__":
    ob.PROGRAM, ob.MURA, ob.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    ob.base.PROGRAM, ob.base.SETTINGS = ob.PROGRAM, ob.SETTINGS
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
