#!/usr/bin/env python3
"""End-to-end test of moving the built-in node's chain data from its panel on
Settings › Node, in the real wallet_app window over the real wallet core, with
the node stand-in as the built-in node: a wallet set up on the built-in node,
three blocks on its chain; Data folder › Change… › Choose folder, another
folder picked in the folder chooser (nothing typed), Move: the node stops,
the chain data goes there, the node's configuration names it and the node
comes back with its height; then back to the node's own folder, the same
again. No journal and no second copy is left behind. The question names
the size of the data it moves (never "0 MB" for data that is there). Once the
node's configuration is edited by hand, Change… refuses before it asks,
and nothing is moved or stopped.
Usage (under run-under-xvfb and run-with-keyring):
ui_node_move_test.py <wallet_app> <mura> <settings.default.toml>"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402,F401
import ui_onboarding_test as ob  # noqa: E402  (the home, the wallet made, the setup on the built-in node)
import ui_local_node_test as ln  # noqa: E402  (the node's process)
import ui_node_ports_test as ports  # noqa: E402  (the page scrolled to its end)

BLOCKS = 3


def setUpModule():
    ln.setUpModule()


def tearDownModule():
    ln.tearDownModule()


def db_root_of(folder):
    with open(os.path.join(folder, "mura-server.toml"), encoding="utf-8") as f:
        found = re.search(r'^db_root\s*=\s*"([^"]*)"', f.read(), re.M)
    return found.group(1) if found else None


def tip_of(url):
    """The node's chain height; none while it does not answer."""
    try:
        return int(ob.call(url + "/v2/foreign", "get_tip", [])["result"]["Ok"]["height"])
    except (OSError, KeyError, TypeError, ValueError):
        return None


def chooser_row(app, name):
    """The folder chooser's row of the folder `name` in the folder it shows."""
    def row():
        for i in range(64):
            f = app.find(f"file-chooser-row{i}")
            if not f.get("found"):
                return None
            if f.get("accessibleName") == name + "/" and f.get("visible"):
                return f"file-chooser-row{i}"
        return None
    return app.wait(f"the chooser's row {name}/", row)


class ChainDataMove(ob.OnboardingSteps, unittest.TestCase):
    def choose(self, app, chosen):
        """Data folder › Change… › Choose folder: the chooser opens beside the
        chain data; one step up or into a folder listed there reaches
        `chosen`, which it answers into the field › Continue. Nothing is typed."""
        ports.scroll_to_the_end(app, "settings-node-screen")
        data = app.find("local-node-data-folder-path").get("text") or ""
        beside = os.path.dirname(data)
        # The button waits while the node restarts after a move.
        app.wait("Change… enabled", lambda: app.find("local-node-data-folder-change").get("enabled") or None)
        app.click("local-node-data-folder-change")
        app.wait_shown("change-folder-path")
        app.click("change-folder-browse")
        app.wait("the chooser beside the chain data", lambda: app.find("file-chooser-folder").get("text") == beside
                 or None)
        if os.path.dirname(beside) == chosen:
            app.click("file-chooser-up")
        else:
            self.assertEqual(os.path.dirname(chosen), beside, "the chosen folder is not one step away")
            app.click(chooser_row(app, os.path.basename(chosen)))
        app.wait("the chooser in the chosen folder", lambda: app.find("file-chooser-folder").get("text") == chosen
                 or None)
        app.click("file-chooser-accept")
        app.wait("the field filled", lambda: app.find("change-folder-path").get("text") == chosen or None)
        app.click("change-folder-choose-go")

    def move_to(self, app, folder, chosen, url):
        """Data folder › Change… › the folder › Move; waits for the node to come back on it."""
        before = ln.pid_of(folder)
        self.choose(app, chosen)

        def asked():
            # The plan is made while the node runs on the data: its own lock is no problem.
            if app.find("change-folder-another").get("visible"):
                raise AssertionError(f"{chosen} refused (another program holds the data: "
                                     f"{bool(app.find_named('^Another program holds it').get('visible'))})")
            return app.find("change-folder-move").get("visible") or None
        app.wait("the move asked", asked, deadline=120)
        # The question counts the data it moves: some is there, so never none.
        title = app.find_named(r"^Move .* to .*\?$")
        self.assertTrue(title.get("visible"), "no move question")
        self.assertRegex(title.get("accessibleName"), r"^Move [1-9][0-9.,]* (KB|MB|GB) to ")
        app.click("change-folder-move")
        app.wait("the move told", lambda: app.find_named(r"^Chain data moved").get("visible") or None, deadline=180)
        app.key("Escape")
        app.wait("the toast closed", lambda: not app.find_named(r"^Chain data moved").get("visible") or None)
        app.wait("the node running again", lambda: (ln.pid_of(folder) != before and ln.alive(ln.pid_of(folder)))
                 or None, deadline=120)
        return app.wait("the node answering", lambda: tip_of(url), deadline=120)

    def test_the_chain_data_moves_to_another_folder_and_back_and_keeps_its_height(self):
        api = ob.free_ports(1)[0]
        home = self.make_home(local_ports=(api, api + 1))
        folder = os.path.join(home, ".mura_cash_desktop", "node", "main")
        app = self.start_in(home)
        self.make_wallet(app)
        self.set_up_on_the_built_in_node(app)
        self.unlock(app, ob.PASSWORD)
        url = f"http://127.0.0.1:{api}"
        app.wait("the built-in node running", lambda: ln.alive(ln.pid_of(folder)) or None, deadline=120)
        app.wait("the built-in node answering", lambda: ob.built_in_owner(folder, url, "get_status", []).get(
            "result") or None, deadline=120)
        self.assertIn("result", ob.built_in_owner(folder, url, "mine_blocks", [BLOCKS]))
        height = tip_of(url)
        self.assertGreaterEqual(height, BLOCKS)
        own = os.path.join(folder, "chain_data")
        self.assertTrue(os.path.isdir(own))
        # Another folder, one the chooser lists beside the chain data.
        elsewhere = os.path.join(folder, "moved")
        os.mkdir(elsewhere, 0o700)
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.wait_shown("local-node-panel")
        app.wait_shown("local-node-data-folder-change")

        # To another folder: the data is there, the node's configuration names it, the height is kept.
        target = os.path.join(elsewhere, "chain_data")
        self.assertEqual(self.move_to(app, folder, elsewhere, url), height)
        self.assertEqual(os.path.realpath(os.path.join(folder, db_root_of(folder))), os.path.realpath(target))
        self.assertTrue(os.path.isdir(target))
        self.assertFalse(os.path.exists(own))
        self.assertFalse(os.path.exists(os.path.join(folder, "chain-move.json")))
        app.wait("the row names the new folder", lambda: elsewhere in (app.find(
            "local-node-data-folder-path").get("text") or "") or None)

        # And back into the node's own folder: the same, and nothing left in the other one.
        self.assertEqual(self.move_to(app, folder, folder, url), height)
        self.assertEqual(os.path.realpath(os.path.join(folder, db_root_of(folder))), os.path.realpath(own))
        self.assertTrue(os.path.isdir(own))
        self.assertFalse(os.path.exists(target))
        self.assertFalse(os.path.exists(os.path.join(folder, "chain-move.json")))

        # A configuration edited by hand names its own db_root: refused before the question,
        # with the node still running on its data.
        running = ln.pid_of(folder)
        with open(os.path.join(folder, "mura-server.toml"), "a", encoding="utf-8") as f:
            f.write("\n# edited by hand\n")
        self.choose(app, elsewhere)
        app.wait("the refusal", lambda: app.find("change-folder-another").get("visible") or None, deadline=120)
        self.assertTrue(app.find_named(r"^The node’s configuration file was edited by hand").get("visible"))
        self.assertFalse(app.find("change-folder-move").get("visible"))
        app.click("change-folder-problems-cancel")
        self.assertEqual(ln.pid_of(folder), running)
        self.assertTrue(ln.alive(running))
        self.assertTrue(os.path.isdir(own))
        self.assertFalse(os.path.exists(target))


if __name__ == "__main__":
    ob.PROGRAM, ob.MURA, ob.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    ob.base.PROGRAM, ob.base.SETTINGS = ob.PROGRAM, ob.SETTINGS
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
