#!/usr/bin/env python3
"""The wallet templates' making and copying without a window: a template
holds what its steps wrote (files and the private keyring's items, never the
run's), is refused when its files name their home in binary data, and a
copy writes the template's home as the test's, in files and in item names,
keeps the preferences and the phrase salt the test's keyring holds, and
takes the template's other items.
Usage (under run-with-keyring): ui_templates_test.py"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_templates  # noqa: E402


def store(key, secret):
    ui_templates.store_item({"label": ui_templates.SERVICE, "attributes": {
        "xdg:schema": "org.qt.keychain", "user": key, "server": ui_templates.SERVICE, "type": "plaintext"}}, secret)


def clear(key):
    subprocess.run(["secret-tool", "clear", "server", ui_templates.SERVICE, "user", key], check=False)


class Templates(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="korvo-ui-templates-test.")
        self.addCleanup(lambda: shutil.rmtree(self.root, ignore_errors=True))
        for item in ui_templates.keyring_items():
            clear(item["attributes"]["user"])

    def steps(self, binary=b"\x00\x01"):
        """Steps that leave a wallet list naming their home, a file of bytes
        and two items in the keyring they find."""
        def made():
            home = tempfile.mkdtemp(prefix="korvo-ui-template.")
            data = os.path.join(home, ui_templates.DATA)
            os.makedirs(os.path.join(data, "wallets", "mainnet"))
            os.makedirs(os.path.join(data, "logs"))
            with open(os.path.join(data, "wallets.json"), "w", encoding="utf-8") as f:
                json.dump({"dataDir": os.path.join(data, "wallets", "mainnet")}, f)
            with open(os.path.join(data, "wallets", "mainnet", "wallet.sqlite3"), "wb") as f:
                f.write(binary.replace(b"HOME", home.encode()))
            for name in ui_templates.HOMES_OWN[:1]:
                with open(os.path.join(data, name), "w", encoding="utf-8") as f:
                    f.write("the maker's own\n")
            store(f"korvo:mainnet:{data}/wallets/mainnet:korvo.vault", "vault of " + home)
            store("desk.settings", json.dumps({"theme": "dark", "advanced": {"features": [], "nodeFailover": True}}))
            store("desk.wallet.mainnet", json.dumps({"setupFlow": "restored"}))
            return home
        return made

    def test_made_in_a_private_keyring_and_copied_as_the_test_s_own(self):
        path = os.path.join(self.root, "restored-a-0123456789abcdef")
        ui_templates.make(path, self.steps())
        # Nothing of the steps reached the run's keyring.
        self.assertEqual(ui_templates.keyring_items(), [])
        with open(os.path.join(path, "template.json"), encoding="utf-8") as f:
            made = json.load(f)
        keys = [i["attributes"]["user"] for i in made["items"]]
        self.assertIn("desk.phraseSalt", keys)
        self.assertFalse(os.path.exists(os.path.join(path, "data", "settings.toml")))
        self.assertFalse(os.path.exists(os.path.join(path, "data", "logs")))
        self.assertFalse(os.path.exists(made["home"]))

        # The test's keyring: its preferences and an installation salt of its own.
        store("desk.settings", json.dumps({"httpPort": 4321, "advanced": {"features": ["pairing"]}}))
        store("desk.phraseSalt", "the test's salt")
        store("desk.wallet.mainnet", json.dumps({"setupFlow": "created"}))
        home = tempfile.mkdtemp(prefix="korvo-ui-home.")
        self.addCleanup(lambda: shutil.rmtree(home, ignore_errors=True))
        data = os.path.join(home, ui_templates.DATA)
        os.makedirs(data)
        with open(os.path.join(data, "settings.toml"), "w", encoding="utf-8") as f:
            f.write("the test's own\n")
        ui_templates.copy_made(path, home)

        with open(os.path.join(data, "wallets.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"dataDir": os.path.join(data, "wallets", "mainnet")})
        with open(os.path.join(data, "settings.toml"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "the test's own\n")
        self.assertEqual(ui_templates.lookup(f"korvo:mainnet:{data}/wallets/mainnet:korvo.vault"), "vault of " + home)
        self.assertEqual(json.loads(ui_templates.lookup("desk.settings")), {
            "httpPort": 4321, "advanced": {"features": ["pairing"], "nodeFailover": True}, "theme": "dark"})
        self.assertEqual(ui_templates.lookup("desk.phraseSalt"), "the test's salt")
        self.assertEqual(json.loads(ui_templates.lookup("desk.wallet.mainnet")), {"setupFlow": "restored"})
        # Into a keyring without them, the template's salt and preferences as made.
        for key in ("desk.settings", "desk.phraseSalt"):
            clear(key)
        ui_templates.copy_made(path, home)
        self.assertEqual(ui_templates.lookup("desk.phraseSalt"), ui_templates.SALT)
        self.assertEqual(json.loads(ui_templates.lookup("desk.settings"))["theme"], "dark")

    def test_a_home_named_in_binary_data_refuses_the_template(self):
        path = os.path.join(self.root, "created-b-0123456789abcdef")
        with self.assertRaisesRegex(AssertionError, "wallet.sqlite3 names its home in binary data"):
            ui_templates.make(path, self.steps(binary=b"\xff\xfeHOME\x00"))
        self.assertFalse(os.path.exists(path))
        self.assertEqual(os.listdir(self.root), [])

    def test_the_name_follows_the_program_its_core_the_chain_and_the_steps(self):
        program = os.path.join(self.root, "app", "wallet_app")
        os.makedirs(os.path.join(self.root, "app", "lib"))
        chain = os.path.join(self.root, "chain")
        os.makedirs(chain)
        for path in (program, os.path.join(self.root, "app", "lib", "libkorvo_ffi.so")):
            with open(path, "w") as f:
                f.write("one")

        def name(code=(Templates,)):
            ui_templates.program_digest.cache_clear()
            return ui_templates.identity("restored-a", program, chain, code)
        first = name()
        self.assertEqual(name(), first)
        self.assertRegex(first, r"^restored-a-[0-9a-f]{16}$")

        def rewrite(path):
            with open(path, "w") as f:
                f.write("two")

        def make_again(path):
            shutil.rmtree(path)
            os.makedirs(path)
            os.utime(path, ns=(os.stat(path).st_mtime_ns + 10**9,) * 2)
        for what, change in (("the program", lambda: rewrite(program)),
                             ("the core beside it", lambda: rewrite(os.path.join(self.root, "app", "lib",
                                                                                 "libkorvo_ffi.so"))),
                             ("the chain mined again", lambda: make_again(chain))):
            with self.subTest(what):
                before = name()
                change()
                self.assertNotEqual(name(), before)
        self.assertNotEqual(name(code=(Templates, ui_templates)), name())


if __name__ == "__main__":
    unittest.main(verbosity=2)
