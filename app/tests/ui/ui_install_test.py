#!/usr/bin/env python3
"""The installation as a package makes it: `cmake --install --strip` into a
temporary prefix puts the program, its core library, its node and Tor with
their licence texts, the desktop entry, the icons and the AppStream
metainfo in their GNU folders, with no debug information left; every
licence the About page names and every component compiled into what ships
has its text under share/doc/korvo/licenses, and the metainfo's licence
field names them;
desktop-file-validate and appstreamcli validate pass; and the installed
program, started by its command with the build and source trees out of its
reach (a mount namespace of its own in which both folders are empty), shows
its window with its own faces, its icon and its class.
Usage (under run-under-xvfb): ui_install_test.py <build folder> <source folder>"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402

BUILD = SOURCE = None
APP_ID = "org.murarazo.Korvo"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
# What is compiled into the shipped files (the program, its core library,
# its node), each with its licence text and a line of its own that the text
# holds (its copyright, or its licence's title where that is all it asks).
COMPILED_IN = {
    "Korvo": ("korvo.txt", "Copyright (c) The Korvo authors"),
    "secp256k1-zkp": ("secp256k1-zkp.txt", "Copyright (c) 2013 Pieter Wuille"),
    "nlohmann/json": ("nlohmann-json.txt", "Copyright (c) 2013-2022 Niels Lohmann"),
    "toml++": ("tomlplusplus.txt", "Copyright (c) 2020-2022 Mark Gillard"),
    "QCoro": ("qcoro.txt", "Copyright (c) 2021-2022 Daniel Vrátil"),
    "spdlog": ("spdlog.txt", "Copyright (c) 2014-2016 Gabi Melman"),
    "the BIP39 English word list": ("bip39-english.txt", "Copyright (c) 2013-2014 Pavol Rusnak"),
    "Boost": ("boost.txt", "Boost Software License - Version 1.0"),
    "Montserrat": ("ofl-1.1.txt", "Copyright 2011 The Montserrat Project Authors"),
    "JetBrains Mono": ("ofl-1.1.txt", "Copyright 2020 The JetBrains Mono Project Authors"),
    "flag-icons": ("flag-icons.txt", "Copyright (c) 2013 Panayiotis Lipiridis"),
}
# The password word lists the build compiles in, by their file in the build:
# the package whose notice the installed notice carries, and the licence
# text the list needs beside it.
WORD_LISTS = {"en": ("wamerican", None), "de": ("wngerman", "gpl-2.0.txt"), "pl": ("wpolish", "gpl-2.0.txt")}
# The About page's licence lines (catalogue keys) and the texts each names.
ABOUT = {
    "deskSetAboutLicenceApp": ["korvo.txt"],
    "licencesQt": ["lgpl-3.0.txt"],
    "licencesKorvo": ["korvo.txt", "secp256k1-zkp.txt", "nlohmann-json.txt", "tomlplusplus.txt", "qcoro.txt",
                      "spdlog.txt", "bip39-english.txt", "boost.txt"],
    "licencesTor": ["gpl-3.0.txt", "tor.txt", "tor-source.txt"],
    "licencesFonts": ["ofl-1.1.txt"],
    "licencesFlags": ["flag-icons.txt"],
    "licencesWordLists": ["gpl-2.0.txt", "password-word-lists.txt"],
}
# The opening of each licence's own text, and its identifier in the metainfo.
TITLES = {
    "lgpl-3.0.txt": ("GNU LESSER GENERAL PUBLIC LICENSE", None),
    "gpl-3.0.txt": ("GNU GENERAL PUBLIC LICENSE\n                       Version 3", "GPL-3.0-only"),
    "gpl-2.0.txt": ("GNU GENERAL PUBLIC LICENSE\n                       Version 2", "GPL-2.0-only"),
    "ofl-1.1.txt": ("SIL OPEN FONT LICENSE Version 1.1", "OFL-1.1"),
    "boost.txt": ("Boost Software License - Version 1.0", "BSL-1.0"),
    "korvo.txt": ("The MIT License", "MIT"),
    "tor.txt": ("Redistribution and use in source and binary forms", "BSD-3-Clause"),
}


def elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def hidden_run():
    """The command that runs a program with the build and source trees
    hidden, or None where this machine gives no mount namespace."""
    for unshare in (["unshare", "-m"], ["unshare", "-r", "-m"]):
        if subprocess.run(unshare + ["true"], capture_output=True).returncode == 0:
            return unshare
    return None


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="korvo-install.")
        done = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix, "--strip"],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)
        cls.command = os.path.join(cls.prefix, "bin", "korvo-wallet")
        cls.appdir = os.path.dirname(os.path.realpath(cls.command))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_every_part_is_in_its_folder_without_debug_information(self):
        self.assertTrue(os.path.islink(self.command))
        self.assertFalse(os.path.isabs(os.readlink(self.command)), "the command's link moves with the prefix")
        self.assertTrue(self.appdir.startswith(os.path.join(self.prefix, "lib")), self.appdir)
        shipped = ["wallet_app", "lib/libkorvo_ffi.so", "bin/mura", "bin/tor-bundle/tor", "bin/tor-bundle/tor.txt",
                   "bin/tor-bundle/tor-source.txt", "bin/tor-bundle/gpl-3.0.txt", "bin/tor-bundle/copyright"]
        for name in shipped:
            self.assertTrue(os.path.isfile(os.path.join(self.appdir, name)), name)
        share = os.path.join(self.prefix, "share")
        for name in [f"applications/{APP_ID}.desktop", f"metainfo/{APP_ID}.metainfo.xml",
                     f"icons/hicolor/scalable/apps/{APP_ID}.svg"] + [
                f"icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in ICON_SIZES]:
            self.assertTrue(os.path.isfile(os.path.join(share, name)), name)
        # Every licence text of the sources, beside the documentation, and
        # the word lists' notice where the build compiled lists in.
        texts = os.listdir(os.path.join(SOURCE, "app", "assets", "licenses"))
        if os.path.exists(self.word_list_notice()):
            texts.append("password-word-lists.txt")
        self.assertEqual(sorted(os.listdir(os.path.join(share, "doc", "korvo", "licenses"))), sorted(texts))
        # Stripped: no debug sections in what the build made.
        for name in ("wallet_app", "lib/libkorvo_ffi.so", "bin/mura"):
            path = os.path.join(self.appdir, name)
            self.assertTrue(elf(path), name)
            sections = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True,
                                      check=True).stdout
            self.assertNotIn(".debug_", sections, name)

    @staticmethod
    def word_list_notice():
        return os.path.join(BUILD, "app", "src", "desk", "transfer", "passwords", "NOTICE.txt")

    def installed_text(self, name):
        path = os.path.join(self.prefix, "share", "doc", "korvo", "licenses", name)
        self.assertTrue(os.path.isfile(path), f"{name} is not installed")
        with open(path, encoding="utf-8") as f:
            return f.read()

    def test_every_licence_named_and_every_component_compiled_in_has_its_text(self):
        for component, (name, line) in COMPILED_IN.items():
            with self.subTest(component=component):
                self.assertIn(line, self.installed_text(name))
        # The word lists the build made: their packages' notices, and the GPL 2 where a list needs it.
        lists = os.path.join(BUILD, "app", "src", "desk", "transfer", "passwords")
        for code, (package, licence) in WORD_LISTS.items():
            if not os.path.exists(os.path.join(lists, code + ".txt.gz")):
                continue
            with self.subTest(word_list=code):
                self.assertIn(f"(Debian package {package})", self.installed_text("password-word-lists.txt"))
                if licence:
                    self.assertIn(TITLES[licence][0], self.installed_text(licence))
        # Every licence line of the About page, as the catalogue has them, names installed texts.
        with open(os.path.join(SOURCE, "app", "l10n", "en.json"), encoding="utf-8") as f:
            catalogue = json.load(f)
        lines = {k for k in catalogue if re.fullmatch(r"licences(?!Full$|View$)[A-Z]\w*", k)}
        self.assertEqual(lines | {"deskSetAboutLicenceApp"}, set(ABOUT), "an About line this test does not know")
        for key, names in ABOUT.items():
            for name in names:
                with self.subTest(about=key, text=name):
                    text = self.installed_text(name)
                    if name in TITLES:
                        self.assertIn(TITLES[name][0], text)
        # The metainfo names the licence of each.
        with open(os.path.join(self.prefix, "share", "metainfo", APP_ID + ".metainfo.xml"), encoding="utf-8") as f:
            field = re.search(r"<project_license>([^<]+)</project_license>", f.read()).group(1)
        for name, (_, spdx) in TITLES.items():
            if spdx:
                self.assertIn(spdx, field.split(" AND "), name)

    def test_the_desktop_entry_and_the_metainfo_pass_their_validators(self):
        share = os.path.join(self.prefix, "share")
        for command in (["desktop-file-validate", os.path.join(share, "applications", APP_ID + ".desktop")],
                        ["appstreamcli", "validate", "--no-net",
                         os.path.join(share, "metainfo", APP_ID + ".metainfo.xml")]):
            done = subprocess.run(command, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, " ".join(command) + ":\n" + done.stdout + done.stderr)

    def test_the_installed_program_runs_without_the_build_tree(self):
        hide = hidden_run()
        if hide is None:
            self.skipTest("no mount namespace on this machine: the build tree cannot be hidden")
        bin_dir = tempfile.mkdtemp(prefix="korvo-install-bin.")
        self.addCleanup(lambda: shutil.rmtree(bin_dir, ignore_errors=True))
        stubs = uidriver.stub_dbus_send(bin_dir, "unlocked")
        # Both trees empty in the program's namespace; it starts from "/".
        run = os.path.join(bin_dir, "run-hidden")
        with open(run, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nexec " + " ".join(hide) + " sh -c '"
                    'mount -t tmpfs none "$1" && mount -t tmpfs none "$2" && shift 2 && cd / && exec "$@"'
                    f"' sh \"{BUILD}\" \"{SOURCE}\" \"{self.command}\" \"$@\"\n")
        os.chmod(run, 0o700)
        app = uidriver.App(run, env={"PATH": stubs + os.pathsep + os.environ.get("PATH", "")})
        self.addCleanup(app.close)
        app.wait_route("welcome")
        app.wait_shown("screen-welcome")
        app.wait_placed()
        # Its window carries its icon, and the class the desktop entry names (StartupWMClass).
        window = str(app.main_window())
        icon = subprocess.run(["xprop", "-id", window, "-len", "8", "_NET_WM_ICON"], capture_output=True, text=True,
                              check=True).stdout
        self.assertTrue(icon.startswith("_NET_WM_ICON(CARDINAL) = "), icon[:200])
        wm_class = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True,
                                  check=True).stdout
        self.assertTrue(wm_class.rstrip().endswith('"wallet_app"'), wm_class)
        # The program that runs is the installed one.
        self.assertEqual(os.path.realpath(f"/proc/{app.proc.pid}/exe"), os.path.join(self.appdir, "wallet_app"))
        self.assertFalse(os.listdir(f"/proc/{app.proc.pid}/root{SOURCE}"), "the source tree is hidden from it")

        # Its faces are the ones built into it: nothing says they are missing
        # (as a program that read them from the build tree said here).
        self.assertNotRegex(app.output(), "fonts missing|without its faces")


if __name__ == "__main__":
    BUILD, SOURCE = (os.path.realpath(a) for a in sys.argv[1:3])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
