#!/usr/bin/env python3
"""End-to-end test of a node of the user's own on Settings › Node, in the
real wallet_app window over the real wallet core: a wallet set up on a second
node stand-in on this computer; its panel shows the node's facts and offers
owner access; a wrong secret is refused and nothing is kept; the node's own
secret (pasted with its line end) is kept in the private Secret Service and
in no file of the home, and the panel then shows the node's own status and,
on its Peers tab, the node's peers: one banned from its row is banned in that
node and unbanned from the banned list; Remove takes the secret out of the
keyring again.
Usage (under run-under-xvfb and run-with-keyring):
ui_own_node_test.py <wallet_app> <mura> <settings.default.toml>"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402,F401
import ui_onboarding_test as ob  # noqa: E402  (the home and the wallet made)
import ui_wallet_test as base  # noqa: E402  (a node stand-in of its own)


def setUpModule():
    ob.setUpModule()


def tearDownModule():
    ob.tearDownModule()


def keyring_secret(address):
    """The owner secret the Secret Service keeps for the address; none when there is none."""
    got = subprocess.run(["secret-tool", "lookup", "user", "node.ownerSecret." + address, "server", "korvo-wallet"],
                         capture_output=True, text=True)
    return got.stdout.strip() if got.returncode == 0 and got.stdout.strip() else None


def files_holding(folder, text):
    """The files under the folder whose bytes contain the text."""
    found = []
    needle = text.encode()
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    if needle in f.read():
                        found.append(path)
            except OSError:
                pass
    return found


def scroll_to_the_end(app, over, up=False):
    """Turns the wheel over an element at the top of the page until the page stands at its end (or its top)."""
    app.activate()
    x, y = app.centre(over)
    uidriver.pointer_to(x, y)
    uidriver.xdotool("click", "--repeat", "20", "--delay", "30", "4" if up else "5")


# The own node reports this many connected peers, 10.0.0.1:3414 and on.
PEERS = 3
BANNED = "10.0.0.2:3414"


def with_peers(node, count):
    """Restarts the stand-in on its port, reporting `count` connected peers."""
    port = int(node.url.rsplit(":", 1)[1])
    node.proc.terminate()
    node.proc.wait(60)
    node.write_config(port)
    path = os.path.join(node.dir, "mura-server.toml")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace("mine_interval_secs = 0\n", "mine_interval_secs = 0\npeer_connections = %d\n" % count))
    if not node.launch(port):
        raise AssertionError("mura did not listen again: " + node.output())


def banned_in(node):
    peers = node.owner("get_peers", []).get("result", {}).get("Ok") or []
    return {p.get("addr") for p in peers if p.get("flags") == "Banned"}


class OwnNode(ob.OnboardingSteps, unittest.TestCase):
    def pick_in_list(self, app, key, text):
        """Types the server into the list's field and takes it; the list closes once it is the value."""
        app.click(f"{key}-button")
        app.wait_shown(f"{key}-field")
        self.type_into(app, f"{key}-field", text)
        app.key("Return")

        def taken():
            error = app.find(f"{key}-error")
            if error.get("visible"):
                raise AssertionError(f"{text} not taken: {error.get('text') or error.get('accessibleName')}")
            return not app.find(f"{key}-field").get("visible")
        app.wait(f"{text} taken in {key}", taken, deadline=60)

    def test_the_owner_secret_is_checked_kept_in_the_keyring_only_and_removed(self):
        own = base.Node()
        self.addCleanup(own.close)
        with_peers(own, PEERS)
        with open(os.path.join(own.dir, ".api_secret"), encoding="utf-8") as f:
            secret = f.readline().strip()
        self.assertTrue(secret)
        home = self.make_home()
        app = self.start_in(home)
        self.make_wallet(app)
        # First setup: the second stand-in, typed as a node of this computer; no relay.
        app.wait_route("setup")
        app.click("setup-remote")
        self.pick_in_list(app, "setup-node-list", own.url)
        app.wait("Continue on the node step", lambda: app.find("setup-continue").get("enabled"))
        app.click("setup-continue")
        app.wait_shown("setup-murabox-on")
        if app.find("setup-murabox-on").get("checked"):
            app.click("setup-murabox-on")
        app.click("setup-continue")
        app.click("setup-save")
        self.unlock(app, ob.PASSWORD)
        app.click("nav-settings")
        app.wait_route("settingsNode")

        # The own node's panel with its facts, no status block yet, owner access offered.
        app.wait_shown("own-node-panel")
        self.assertFalse(app.find("settings-node-card").get("visible"))
        app.wait_shown("own-node-fact-0")
        self.assertFalse(app.find("own-node-status").get("visible"))
        # The access row stands at the page's end, under the window's lower edge at its first size.
        scroll_to_the_end(app, "settings-node-screen")
        app.click("own-node-access-add")
        app.wait_shown("owner-access-secret")
        # A node on this computer: its secret file can be picked, no plain-http warning.
        app.wait_shown("owner-access-pick")
        self.assertFalse(app.find("owner-access-plain").get("visible"))

        # A wrong secret: refused, nothing kept.
        self.type_into(app, "owner-access-secret", "not-the-secret")
        app.click("owner-access-add")
        error = app.wait("the refusal told", lambda: (lambda f: f.get("visible") and f.get("text"))(
            app.find("owner-access-error")) or None, deadline=120)
        self.assertEqual(error, "The node refused this secret")
        self.assertIsNone(keyring_secret(own.url))

        # The node's own secret: kept in the keyring, and in no file of the home.
        self.type_into(app, "owner-access-secret", secret, clear=True)
        app.click("owner-access-add")
        app.wait("the access told", lambda: app.find_named(r"^Owner access added").get("visible") or None,
                 deadline=120)
        # The toast stands over the page: Esc closes it.
        app.key("Escape")
        app.wait("the toast closed", lambda: not app.find_named(r"^Owner access added").get("visible") or None)
        self.assertEqual(keyring_secret(own.url), secret)
        self.assertEqual(files_holding(home, secret), [])
        self.assertEqual(files_holding(os.environ["HOME"], secret), [])
        # The node's own status through its owner API.
        app.wait_shown("own-node-status")
        app.wait_shown("own-node-tile-0")

        # Its peers, through its owner API: the Peers switch, a row with its Ban button per peer, no peer settings.
        scroll_to_the_end(app, "settings-node-screen", up=True)
        app.click_named(r"^Peers$")
        app.wait_shown("peers-tab")
        app.wait("the peers listed", lambda: app.find("peers-summary").get("accessibleName", "").startswith(
            "%d connected" % PEERS) or None, deadline=120)
        self.assertFalse(app.find("own-node-status").get("visible"))
        self.assertFalse(app.find("peers-preferred-input").get("visible"))
        ban_buttons = [n for n in app.names("peers-tab") if n.startswith("Ban ")]
        self.assertEqual(sorted(ban_buttons), sorted("Ban 10.0.0.%d:3414" % (i + 1) for i in range(PEERS)))
        # Ban from the row (the rows stand under the window's lower edge until the page is at its end):
        # that node bans it, the tab lists it as banned.
        scroll_to_the_end(app, "settings-node-screen")
        app.click("peer-ban-" + BANNED)

        def banned_told():
            if app.find_named(r"^That did not work").get("visible"):
                raise AssertionError("the ban refused: %r" % app.find_named(r"^That did not work"))
            return app.find_named(r"^Peer banned").get("visible") or None
        try:
            app.wait("the ban told", banned_told)
        except AssertionError as e:
            raise AssertionError(f"{e}\nthe button: {app.find('peer-ban-' + BANNED)!r}\n"
                                 f"the own node's output:\n{own.output()[-3000:]}") from None
        app.wait("banned in the own node", lambda: BANNED in banned_in(own) or None)
        app.wait_shown("banned-row-" + BANNED)
        app.wait("the summary counts it", lambda: app.find("peers-summary").get("accessibleName", "").endswith(
            "1 banned") or None)
        # Unban from the banned list: the node takes it back, the list is empty again.
        app.key("Escape")
        scroll_to_the_end(app, "settings-node-screen")
        app.click("peer-unban-" + BANNED)
        app.wait("unbanned in the own node", lambda: BANNED not in banned_in(own) or None)
        app.wait("the unban told", lambda: app.find_named(r"^Peer unbanned").get("visible") or None)
        app.wait("the banned list empty", lambda: not app.find("banned-row-" + BANNED).get("visible") or None)
        app.key("Escape")
        app.wait("the toast closed", lambda: not app.find_named(r"^Peer unbanned").get("visible") or None)
        self.assertEqual(files_holding(home, secret), [])

        scroll_to_the_end(app, "settings-node-screen")
        app.wait_shown("own-node-access-remove")

        # Remove: out of the keyring, the panel offers to add it again.
        app.click("own-node-access-remove")
        app.wait("the removal told", lambda: app.find_named(r"^Owner access removed").get("visible") or None)
        self.assertIsNone(keyring_secret(own.url))
        app.wait_shown("own-node-access-add")


if __name__ == "__main__":
    ob.PROGRAM, ob.MURA, ob.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    ob.base.PROGRAM, ob.base.SETTINGS = ob.PROGRAM, ob.SETTINGS
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
