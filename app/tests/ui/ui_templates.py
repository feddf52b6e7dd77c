"""Wallet data templates for the window tests: what a wallet's set-up
through the window leaves behind (its part of the data folder and its items
in the Secret Service), made once per build folder and copied into each
test's home in place of the same window steps.

A template is made under a lock (tests running beside each other make it
once) by the same window steps the tests would take, in a home of its own,
on a node stand-in of its own that starts from a copy of the test's kept
chain, and with a private D-Bus session and keyring, so it holds only what
the steps wrote. It is kept under a name made of the scenario, the window
program with the libraries it loads from the build, the kept chain and
the steps' own code: a new build, a chain mined again or changed steps make
a new template, and a stale one is never used.

A copy takes the template's files into the test's home (never its
settings file or its logs, which are the test's own) with the template's
home folder written as the test's, and stores the template's items in the
test's keyring, as the window's steps would have left them there: the
preferences a test stored before are kept (the template's members added
where they have none), and so is the installation's phrase salt (every
template is made with the same one); the other items are the template's.
The items hold the secrets of the tests' own wallets; none is written to
the output."""
import base64
import fcntl
import functools
import hashlib
import inspect
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

DATA = ".mura_cash_desktop"
# The data folder's entries that belong to the home, not to the wallet.
HOMES_OWN = ("settings.toml", "logs")
SERVICE = "korvo-wallet"
# Hours after which a template is of a chain mined again (the kept chains'
# age, see ui_file_payment_test.KEPT_CHAIN_HOURS) or of an older build.
KEPT_HOURS = 6
# Items the window reads and keeps when they are there: the preferences
# (merged, the stored members first) and the installation's phrase salt.
MERGED = ("desk.settings",)
KEPT = ("desk.phraseSalt",)
# The phrase salt every template is made with, so their wallets' phrase
# fingerprints agree in one keyring.
SALT = base64.b64encode(hashlib.sha256(b"korvo window test templates").digest()).decode()


def folder():
    """Where the build folder keeps its templates; None: every test takes the window steps."""
    return os.environ.get("KORVO_UI_TEMPLATES") or None


def file_digest(digest, path):
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)


def program_files(program):
    """The program and the libraries it loads from outside the system's
    folders (the build's own): those it is linked with, and those in the
    "lib" folder beside it, where it opens the wallet core."""
    found = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    libs = {m for m in re.findall(r"=>\s+(/\S+)", found) if not m.startswith(("/usr/", "/lib"))}
    beside = os.path.join(os.path.dirname(program), "lib")
    if os.path.isdir(beside):
        libs.update(os.path.join(beside, n) for n in os.listdir(beside) if ".so" in n)
    return [program, *sorted(os.path.realpath(p) for p in libs if os.path.isfile(p))]


@functools.lru_cache(maxsize=None)
def program_digest(program):
    digest = hashlib.sha256()
    for path in program_files(program):
        digest.update(path.encode())
        file_digest(digest, path)
    return digest.hexdigest()


def identity(scenario, program, chain, code):
    """The template's name: the scenario and a digest of what it depends on
    (`code`: the classes and modules that take the steps)."""
    digest = hashlib.sha256(scenario.encode())
    digest.update(program_digest(program).encode())
    # A chain mined again is a folder made again, of another time.
    digest.update(f"{os.path.realpath(chain)} {os.stat(chain).st_mtime_ns}".encode())
    for part in code:
        digest.update(inspect.getsource(part).encode())
    with open(__file__, "rb") as f:
        digest.update(f.read())
    return f"{scenario}-{digest.hexdigest()[:16]}"


class PrivateKeyring:
    """A D-Bus session with a keyring daemon of its own, in place of the
    run's while the template's steps take place: os.environ names it, so
    the window started meanwhile and secret-tool use it."""
    NAMES = ("DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "GNOME_KEYRING_CONTROL")

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="korvo-ui-keyring.")
        self.saved = {k: os.environ.get(k) for k in self.NAMES}
        self.pids = []
        try:
            for sub in ("data", "run"):
                os.makedirs(os.path.join(self.dir, sub), mode=0o700)
            os.environ["XDG_DATA_HOME"] = os.path.join(self.dir, "data")
            os.environ["XDG_RUNTIME_DIR"] = os.path.join(self.dir, "run")
            bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                                 capture_output=True, text=True, check=True, timeout=60).stdout.split()
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
            self.pids.append(int(bus[1]))
            started = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets", "--daemonize"],
                                     input="test-keyring\n", capture_output=True, text=True, check=True,
                                     timeout=60).stdout
            told = dict(line.split("=", 1) for line in started.split() if "=" in line)
            if "GNOME_KEYRING_PID" in told:
                self.pids.append(int(told["GNOME_KEYRING_PID"]))
            if "GNOME_KEYRING_CONTROL" in told:
                os.environ["GNOME_KEYRING_CONTROL"] = told["GNOME_KEYRING_CONTROL"]
            store_item({"label": SERVICE, "attributes": {"xdg:schema": "org.qt.keychain", "user": KEPT[0],
                                                         "server": SERVICE, "type": "plaintext"}}, SALT)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *_):
        for pid in reversed(self.pids):
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        for k, v in self.saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        shutil.rmtree(self.dir, ignore_errors=True)


def keyring_items():
    """The service's items in the keyring os.environ names: [{"attributes", "label", "secret"}]."""
    found = subprocess.run(["secret-tool", "search", "--all", "--unlock", "server", SERVICE],
                           capture_output=True, text=True, timeout=60)
    # secret-tool tells each item's path, label, secret and schema on stdout
    # and then its attributes on stderr, item by item in the same order.
    heads = re.split(r"^\[/", found.stdout, flags=re.M)[1:]
    attributes = []
    for name, value in re.findall(r"^attribute\.(\S+) = (.*)$", found.stderr, re.M):
        if not attributes or name in attributes[-1]:
            attributes.append({})
        attributes[-1][name] = value
    if len(heads) != len(attributes) or any("user" not in a for a in attributes):
        raise AssertionError(f"secret-tool listed {len(heads)} items and {len(attributes)} sets of attributes")
    items = []
    for head, attrs in zip(heads, attributes):
        schema = re.search(r"^schema = (.*)$", head, re.M)
        if schema:
            attrs["xdg:schema"] = schema.group(1)
        label = re.search(r"^label = (.*)$", head, re.M)
        secret = subprocess.run(["secret-tool", "lookup", "server", SERVICE, "user", attrs["user"]],
                                capture_output=True, text=True, check=True, timeout=60).stdout
        items.append({"attributes": attrs, "label": label.group(1) if label else SERVICE, "secret": secret})
    return sorted(items, key=lambda i: i["attributes"]["user"])


def store_item(item, secret):
    attributes = [x for k, v in sorted(item["attributes"].items()) for x in (k, v)]
    subprocess.run(["secret-tool", "store", "--label=" + item["label"], *attributes], input=secret, text=True,
                   check=True, timeout=60)


def lookup(key):
    got = subprocess.run(["secret-tool", "lookup", "server", SERVICE, "user", key], capture_output=True,
                         text=True, timeout=60)
    return got.stdout if got.returncode == 0 else None


def merged(theirs, ours):
    """A desktop item of the test (`ours`) with the template's members added where it has none."""
    def add(t, o):
        if isinstance(t, dict) and isinstance(o, dict):
            for key, value in t.items():
                o[key] = add(value, o[key]) if key in o else value
        return o
    try:
        return json.dumps(add(json.loads(theirs), json.loads(ours)))
    except ValueError:
        return ours


def text_files(root):
    """Every file under root: (path, its text or None for bytes that are no UTF-8)."""
    for base, _, names in os.walk(root):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                raw = f.read()
            try:
                yield path, raw, raw.decode("utf-8")
            except UnicodeDecodeError:
                yield path, raw, None


def make(path, steps):
    """Makes the template at `path`: `steps()` sets the wallet up in a home
    it makes and gives that home, with the private keyring in place. Nothing
    is left at `path` when a step fails."""
    part = path + ".part"
    shutil.rmtree(part, ignore_errors=True)
    os.makedirs(part)
    try:
        with PrivateKeyring():
            home = steps()
            try:
                items = keyring_items()
                shutil.copytree(os.path.join(home, DATA), os.path.join(part, "data"),
                                ignore=lambda d, names: [n for n in names if d == os.path.join(home, DATA)
                                                         and n in HOMES_OWN])
            finally:
                shutil.rmtree(home, ignore_errors=True)
        # The home's folder is written again as each test's; one in bytes that
        # are no text could not be, and the template is refused.
        marker = home.encode()
        for file, raw, text in text_files(os.path.join(part, "data")):
            if text is None and marker in raw:
                raise AssertionError(f"the template's {os.path.relpath(file, part)} names its home in binary data")
        with open(os.path.join(part, "template.json"), "w", encoding="utf-8") as f:
            os.chmod(f.name, 0o600)
            json.dump({"home": home, "items": items}, f)
        os.rename(part, path)
    except BaseException:
        shutil.rmtree(part, ignore_errors=True)
        raise


def copy(scenario, home, chain, program, steps, code):
    """Copies the template of `scenario` into `home` (made first when the
    build folder has none for what it depends on) and gives True; False
    when the build folder keeps no templates or the chain is not a kept one,
    and the caller takes the window steps itself. `steps()` sets the wallet
    up in a home it makes and gives that home. With `home` None the
    template is only made where it is missing (the set-up tests that make
    the templates before the tests that copy them start)."""
    root = folder()
    if not root or not chain:
        return False
    os.makedirs(root, exist_ok=True)
    name = identity(scenario, program, chain, code)
    path = os.path.join(root, name)
    # Made, copied and cleared away under the scenario's lock: a copy never
    # meets a template half made or half removed.
    with open(os.path.join(root, scenario + ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(path):
            # The scenario's templates older than KEPT_HOURS are of an older
            # build or of a chain mined again since: removed.
            for old in os.listdir(root):
                if re.fullmatch(re.escape(scenario) + r"-[0-9a-f]{16}", old) and \
                        time.time() - os.path.getmtime(os.path.join(root, old)) > KEPT_HOURS * 3600:
                    shutil.rmtree(os.path.join(root, old), ignore_errors=True)
            started = time.time()
            make(path, steps)
            print(f"made the template {name} in {time.time() - started:.1f} s", flush=True)
        if home is not None:
            copy_made(path, home)
    return True


def copy_made(path, home):
    """Copies the template at `path` into `home` and the test's keyring."""
    with open(os.path.join(path, "template.json"), encoding="utf-8") as f:
        made = json.load(f)
    data = os.path.join(home, DATA)
    os.makedirs(data, mode=0o700, exist_ok=True)
    shutil.copytree(os.path.join(path, "data"), data, dirs_exist_ok=True)
    for file, raw, text in text_files(data):
        if text is not None and made["home"] in text and os.path.relpath(file, data) not in HOMES_OWN:
            with open(file, "w", encoding="utf-8") as f:
                f.write(text.replace(made["home"], home))
    for item in made["items"]:
        item["attributes"] = {k: v.replace(made["home"], home) for k, v in item["attributes"].items()}
        secret = item["secret"].replace(made["home"], home)
        key = item["attributes"]["user"]
        ours = lookup(key) if key in MERGED + KEPT else None
        if ours is None:
            store_item(item, secret)
        elif key in MERGED:
            store_item(item, merged(secret, ours))
