#!/usr/bin/env python3
"""Checks the text catalogue files and generates the AppLocalizations class.

Each catalogue file (app/l10n/<language>.json) maps a key to its text:
  - a string, for a key without parameters;
  - {"params": [...], "text": "..."} for a text joined from literal pieces and
    parameters, written {1}, {2}, ... in the order of "params";
  - {"params": [...], "plural": {"count": N, "one": "...", "other": "..."}} for a
    text chosen by the whole number parameter N (forms zero, one, two, few,
    many, other);
  - {"params": [...], "parts": [...]} for a text made of several such pieces in a
    row: each part is a literal string or {"plural": {...}}.
Parameter kinds: "text", "int" (a whole number), "any" (a value the text never
shows). Literal braces are written {{ and }}.

The first file given is the reference language. The check fails when a key is
missing or extra in a language, when its parameters differ from the reference,
when a text shows a parameter the reference never shows (or leaves out one it
shows), when a plural entry lacks a form its language needs, when a help text
has other bold runs or links than the reference (**bold**, [[place]] or
[[shown text|place]], the place named as in the reference), and on typography
that the catalogue does not use (straight apostrophes, three dots, another
language's quotation marks).
"""
import argparse
import json
import os
import re
import sys
from collections import OrderedDict

CATEGORIES = ('zero', 'one', 'two', 'few', 'many', 'other')
# Each language's row: its name in its own script as the language choice
# lists it (never translated), the country of its flag, the CLDR plural
# categories it uses for whole numbers ("zero" and "two" may be added to any
# entry: they are chosen for exactly 0 and 2), and the double quotation marks
# it writes (any other of them in its texts is a mark copied from another
# language). Which languages the application has, and in what order the
# choice lists them, is the order of the files given (KORVO_LANGUAGES).
LANGUAGES = {
    'en': ('English', 'gb', ('one', 'other'), '\u201c\u201d'),                          # “ ”
    'de': ('Deutsch', 'de', ('one', 'other'), '\u201e\u201c'),                          # „ “
    'pl': ('Polski', 'pl', ('one', 'few', 'many', 'other'), '\u201e\u201d\u00ab\u00bb'),  # „ ”, inner « »
    'ru': ('Русский', 'ru', ('one', 'few', 'many', 'other'), '\u00ab\u00bb\u201e\u201c'),  # « », inner „ “
    'th': ('ไทย', 'th', ('other',), '\u201c\u201d'),                                # “ ”
    'zh': ('简体中文', 'cn', ('other',), '\u201c\u201d'),                           # “ ”
}
LANGUAGE_NAMES = {lang: row[0] for lang, row in LANGUAGES.items()}
LANGUAGE_FLAGS = {lang: row[1] for lang, row in LANGUAGES.items()}
LANGUAGE_CATEGORIES = {lang: row[2] for lang, row in LANGUAGES.items()}
LANGUAGE_QUOTES = {lang: row[3] for lang, row in LANGUAGES.items()}
DOUBLE_QUOTES = '\u201c\u201d\u201e\u00ab\u00bb'   # “ ” „ « »
EXPLICIT = ('zero', 'two')
KINDS = {'text': 'const QString &', 'int': 'qint64', 'any': 'const QVariant &'}
# The coin's name and the relay's start with a consonant sound in English.
AN_MURA_RE = re.compile(r'\b[Aa]n Mura')

LINK_RE = re.compile(r'\[\[(?:[^\]|]*\|)?([^\]|]*)\]\]')
KEY_RE = re.compile(r'^[a-z][A-Za-z0-9]*$')
PLACEHOLDER_RE = re.compile(r'\{\{|\}\}|\{(\d+)\}|[{}]')


class CatalogueError(Exception):
    pass


def placeholders(template, where):
    """The parameter numbers a template shows; fails on a stray brace."""
    shown = []
    for m in PLACEHOLDER_RE.finditer(template):
        tok = m.group(0)
        if tok in ('{{', '}}'):
            continue
        if m.group(1) is None:
            raise CatalogueError('%s: stray brace in "%s" (write {{ or }})' % (where, template))
        shown.append(int(m.group(1)))
    return shown


class Entry:
    """One key of one language, normalised to params and segments."""

    def __init__(self, lang, key, value):
        self.lang, self.key = lang, key
        where = '%s.json: %s' % (lang, key)
        self.where = where
        if isinstance(value, str):
            self.params = []
            self.segments = [(0, {'other': value})]
            return
        if not isinstance(value, dict):
            raise CatalogueError('%s: a text or an object expected' % where)
        params = value.get('params')
        if not isinstance(params, list) or not params:
            raise CatalogueError('%s: an object entry needs a non-empty "params" list' % where)
        for p in params:
            if p not in KINDS:
                raise CatalogueError('%s: unknown parameter kind "%s"' % (where, p))
        self.params = params
        shapes = [k for k in ('text', 'plural', 'parts') if k in value]
        extra = set(value) - {'params', 'text', 'plural', 'parts'}
        if len(shapes) != 1 or extra:
            raise CatalogueError('%s: exactly one of "text", "plural" or "parts" expected' % where)
        shape = shapes[0]
        if shape == 'text':
            if not isinstance(value['text'], str):
                raise CatalogueError('%s: "text" must be a string' % where)
            self.segments = [(0, {'other': value['text']})]
        elif shape == 'plural':
            self.segments = [self._plural(value['plural'])]
        else:
            parts = value['parts']
            if not isinstance(parts, list) or not parts:
                raise CatalogueError('%s: "parts" must be a non-empty list' % where)
            self.segments = []
            for part in parts:
                if isinstance(part, str):
                    self.segments.append((0, {'other': part}))
                elif isinstance(part, dict) and set(part) == {'plural'}:
                    self.segments.append(self._plural(part['plural']))
                else:
                    raise CatalogueError('%s: a part is a string or {"plural": ...}' % where)
        for _, forms in self.segments:
            for form, template in forms.items():
                for n in placeholders(template, where):
                    if n < 1 or n > len(self.params):
                        raise CatalogueError('%s: {%d} but the entry has %d parameter(s)'
                                             % (where, n, len(self.params)))

    def _plural(self, pl):
        where = self.where
        if not isinstance(pl, dict):
            raise CatalogueError('%s: "plural" must be an object' % where)
        count = pl.get('count')
        if not isinstance(count, int) or count < 1 or count > len(self.params):
            raise CatalogueError('%s: "count" must name a parameter' % where)
        if self.params[count - 1] != 'int':
            raise CatalogueError('%s: the count {%d} must be a whole number' % (where, count))
        forms = OrderedDict()
        for k, v in pl.items():
            if k == 'count':
                continue
            if k not in CATEGORIES:
                raise CatalogueError('%s: unknown plural form "%s"' % (where, k))
            if not isinstance(v, str):
                raise CatalogueError('%s: plural form "%s" must be a string' % (where, k))
            forms[k] = v
        allowed = LANGUAGE_CATEGORIES.get(self.lang)
        if allowed is None:
            raise CatalogueError('%s: no plural rules for language "%s"' % (where, self.lang))
        for k in forms:
            if k not in allowed and k not in EXPLICIT:
                raise CatalogueError('%s: plural form "%s" is not used in language "%s"'
                                     % (where, k, self.lang))
        for k in allowed:
            if k not in forms:
                raise CatalogueError('%s: plural form "%s" missing' % (where, k))
        return (count, forms)

    def texts(self):
        for _, forms in self.segments:
            yield from forms.values()

    def shown(self):
        return sorted({n for t in self.texts() for n in placeholders(t, self.where)})

    def markup(self):
        """The number of bold markers and the places linked to in each text."""
        return sorted({(t.count('**'), tuple(LINK_RE.findall(t))) for t in self.texts()})

    def plural_shape(self):
        """The count parameter of each plural segment, and its explicit forms."""
        return [(c, tuple(k for k in EXPLICIT if k in f)) for c, f in self.segments if c]


def check_typography(entry):
    for t in entry.texts():
        if "'" in t:
            raise CatalogueError('%s: straight apostrophe in "%s" (use \u2019)' % (entry.where, t))
        if '...' in t:
            raise CatalogueError('%s: three dots in "%s" (use \u2026)' % (entry.where, t))
        if entry.lang == 'en' and AN_MURA_RE.search(t):
            raise CatalogueError('%s: "an Mura" in "%s" (the name is said with a consonant: "a Mura")'
                                 % (entry.where, t))
        for q in DOUBLE_QUOTES:
            if q in t and q not in LANGUAGE_QUOTES.get(entry.lang, ''):
                raise CatalogueError('%s: quotation mark %s is not used in this language'
                                     % (entry.where, q))


def load(path):
    lang = os.path.splitext(os.path.basename(path))[0]
    if lang not in LANGUAGES:
        raise CatalogueError('%s: no row for language "%s" in the generator\'s table' % (path, lang))
    try:
        with open(path, encoding='utf-8') as f:
            raw = json.load(f, object_pairs_hook=_no_duplicates)
    except (OSError, ValueError) as e:
        raise CatalogueError('%s: %s' % (path, e))
    if not isinstance(raw, dict):
        raise CatalogueError('%s: the file must hold one object' % path)
    entries = OrderedDict()
    for key, value in raw.items():
        if not KEY_RE.match(key):
            raise CatalogueError('%s.json: "%s" is not a key name' % (lang, key))
        entry = Entry(lang, key, value)
        check_typography(entry)
        entries[key] = entry
    return lang, entries


def _no_duplicates(pairs):
    d = OrderedDict()
    for k, v in pairs:
        if k in d:
            raise ValueError('key "%s" appears twice' % k)
        d[k] = v
    return d


def check(catalogues):
    """catalogues: list of (lang, entries), the reference first."""
    ref_lang, ref = catalogues[0]
    for e in ref.values():
        if any(p == 'any' for p in e.params):
            for n in e.shown():
                if e.params[n - 1] == 'any':
                    raise CatalogueError('%s: {%d} is an "any" parameter and must not be shown'
                                         % (e.where, n))
    for lang, entries in catalogues[1:]:
        for key in ref:
            if key not in entries:
                raise CatalogueError('%s.json: key %s missing' % (lang, key))
        for key in entries:
            if key not in ref:
                raise CatalogueError('%s.json: key %s is not in %s.json' % (lang, key, ref_lang))
        for key, r in ref.items():
            e = entries[key]
            if e.params != r.params:
                raise CatalogueError('%s: parameters (%s) differ from %s.json (%s)'
                                     % (e.where, ', '.join(e.params), ref_lang, ', '.join(r.params)))
            if e.shown() != r.shown():
                raise CatalogueError('%s: shows parameters %s, %s.json shows %s'
                                     % (e.where, e.shown(), ref_lang, r.shown()))
            if e.markup() != r.markup():
                raise CatalogueError('%s: bold runs or links differ from %s.json'
                                     % (e.where, ref_lang))
            rs, es = r.plural_shape(), e.plural_shape()
            if [c for c, _ in rs] != [c for c, _ in es]:
                raise CatalogueError('%s: plural counts %s differ from %s.json %s'
                                     % (e.where, [c for c, _ in es], ref_lang, [c for c, _ in rs]))
            for (c, rx), (_, ex) in zip(rs, es):
                for k in rx:
                    if k not in ex:
                        raise CatalogueError('%s: plural form "%s" missing (%s.json has it)'
                                             % (e.where, k, ref_lang))


def c_string(s):
    out = []
    for ch in s:
        o = ord(ch)
        if ch == '\\':
            out.append('\\\\')
        elif ch == '"':
            out.append('\\"')
        elif ch == '\n':
            out.append('\\n')
        elif 0x20 <= o < 0x7f:
            out.append(ch)
        else:
            out.extend('\\x%02x' % b for b in ch.encode('utf-8'))
    # Break after each escape run so that a following hex digit is not swallowed.
    text = ''.join(out)
    text = re.sub(r'(\\x[0-9a-f]{2})(?=[0-9A-Fa-f])', r'\1""', text)
    return '"' + text + '"'


HEADER = '''// Generated from app/l10n/*.json by gen_catalogue.py. Do not edit.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <expected>
#include <initializer_list>
#include <memory>

namespace korvo::l10n::detail { struct LanguageTable; struct Arg; }

// The message catalogue: one method per key, the text in the current language.
// A language switch bumps `revision`. QML reaches it through the singleton L10n
// of Korvo.L10n, whose functions read the revision, so that a binding such as
// `text: L10n.deskSetTxMethods()` is evaluated again after a switch.
class AppLocalizations : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString localeName READ localeName NOTIFY revisionChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    // The English catalogue.
    explicit AppLocalizations(QObject *parent = nullptr);

    // The language codes that have a catalogue, in canonical form.
    static QStringList supportedLanguages();
    // True when the locale's language (after the mapping of replaced codes)
    // has a catalogue. A locale is "de", "de_DE", "de-AT", "pl_PL.UTF-8", ...
    static bool isSupported(const QString &locale);
    // A new catalogue for the locale's language, or the error text for a
    // language without one.
    static std::expected<std::unique_ptr<AppLocalizations>, QString> lookup(const QString &locale);
    // The English catalogue shared by code that runs outside a screen.
    static const AppLocalizations &english();
    // Makes `catalogue` the one the QML singleton L10n of the module Korvo.L10n
    // 1.0 reads; the caller keeps it alive as long as the engine.
    static void registerForQml(AppLocalizations *catalogue);

    // The canonical code of the current language ("en", "de", "ru", ...).
    QString localeName() const;
    int revision() const { return revision_; }

    // Switches to the locale's language; false (and no change) when the
    // language has no catalogue.
    Q_INVOKABLE bool setLanguage(const QString &locale);

    // The language choice's items, for a select: the system language first
    // (empty value, this catalogue's word for it, the automatic icon), then
    // each language with a catalogue under its own name, with its flag.
    Q_INVOKABLE QVariantList languageItems() const;
    // The label of a language code in that list; the system language's word
    // for a code without a catalogue (the empty code included).
    Q_INVOKABLE QString languageName(const QString &code) const;
    // The first locale of a list (a desktop's languages, in its order of
    // preference) whose language has a catalogue, as its canonical code; empty
    // when none has.
    static QString firstSupported(const QStringList &locales);
    // A local date in this language's day form ("3 Mar 2025", "3 марта 2025",
    // "2025年3月3日"), the one the screens' C++ writes too.
    Q_INVOKABLE QString dayText(const QDateTime &time) const;
    // The language a window shows: the chosen one when it has a catalogue,
    // else (no choice, or one without a catalogue) the first of the system's
    // locales that has one, else English.
    static QString windowLanguage(const QString &chosen, const QStringList &systemLocales);
    // The system's locales in its order of preference (the desktop's language
    // list, then its locale).
    static QStringList systemLocales();

%(decls)s
signals:
    void revisionChanged();

private:
    QString compose(int key, std::initializer_list<korvo::l10n::detail::Arg> args) const;

    const korvo::l10n::detail::LanguageTable *table_;
    int revision_ = 0;
};
'''

TABLES = '''// Generated from app/l10n/*.json by gen_catalogue.py. Do not edit.
#include "l10n/app_localizations.h"
#include "l10n/catalogue_table.h"

namespace korvo::l10n::detail {
namespace {

%(tables)s
}  // namespace

const LanguageTable *const kLanguages[] = {%(langs)s};
const int kLanguageCount = %(nlangs)d;
const int kKeyCount = %(nkeys)d;

}  // namespace korvo::l10n::detail

using korvo::l10n::detail::Arg;

%(defs)s
'''


# The QML face of the catalogue: a function per key that reads the revision
# before it asks the catalogue, so that a binding calling it depends on the
# language by itself. The revision is read in a condition rather than on the
# left of a comma: the QML compiler drops a read whose value is unused, and
# with it the binding's dependency. Arguments are taken as they come (var) and
# converted by the catalogue's methods, as when QML calls those directly.
QML_TYPES = {'text': 'QString', 'int': 'qlonglong', 'any': 'QVariant'}

QML_WRAPPER = '''// Generated from app/l10n/*.json by gen_catalogue.py. Do not edit.
pragma Singleton
import QtQml
import Korvo.L10n

// The texts in the current language, one function per key. Each reads the
// catalogue's revision, so a binding that calls one follows a language switch.
QtObject {
    readonly property string localeName: L10nCatalogue.localeName
    // The catalogue object, for a model's property.
    readonly property var catalogue: L10nCatalogue

    // The catalogue object, for a function that takes it: a binding that
    // passes it on is evaluated again after a switch.
    function catalogueNow(): var { return L10nCatalogue.revision >= 0 ? L10nCatalogue : null }

    function setLanguage(locale: string): bool { return L10nCatalogue.setLanguage(locale) }

    // The language choice: the system language, then every language in its
    // own name with its flag ({ value, label, icon | flag }).
    function deskLanguageItems(): var { return L10nCatalogue.revision >= 0 ? L10nCatalogue.languageItems() : [] }
    // A date in the language's day form (as the screens' C++ writes it).
    function dayText(time: var): string { return L10nCatalogue.revision >= 0 ? L10nCatalogue.dayText(time) : "" }
    // A language code's label in that list ("System" for any other code).
    function deskLanguageName(code: string): string { return L10nCatalogue.revision >= 0 ? L10nCatalogue.languageName(code) : "" }

    // A text by a key named at run time (a model's or a notice's key): the
    // catalogue's method of that name, for a key without parameters.
    function byKey(key: string): string { return L10nCatalogue.revision >= 0 ? L10nCatalogue[key]() : "" }

%(functions)s
}
'''

QML_TYPEINFO = '''// Generated from app/l10n/*.json by gen_catalogue.py. Do not edit.
import QtQuick.tooling 1.2

// The catalogue object that AppLocalizations::registerForQml makes the
// singleton L10nCatalogue, for the QML tools.
Module {
    Component {
        file: "l10n/app_localizations.h"
        name: "AppLocalizations"
        accessSemantics: "reference"
        prototype: "QObject"
        exports: ["Korvo.L10n/L10nCatalogue 1.0"]
        isCreatable: false
        isSingleton: true
        exportMetaObjectRevisions: [256]
        Property { name: "localeName"; type: "QString"; read: "localeName"; notify: "revisionChanged"; index: 0; isReadonly: true }
        Property { name: "revision"; type: "int"; read: "revision"; notify: "revisionChanged"; index: 1; isReadonly: true }
        Signal { name: "revisionChanged" }
        Method {
            name: "setLanguage"
            type: "bool"
            Parameter { name: "locale"; type: "QString" }
        }
        Method {
            name: "languageItems"
            type: "QVariantList"
        }
        Method {
            name: "dayText"
            type: "QString"
            Parameter { name: "time"; type: "QDateTime" }
        }
        Method {
            name: "languageName"
            type: "QString"
            Parameter { name: "code"; type: "QString" }
        }
%(methods)s
    }
}
'''


# A use of the QML singleton's function for a key: L10n.key( in QML, in a
# script, or in QML that C++ or a test holds as text.
USE_RE = re.compile(r'\bL10n\s*\.\s*([a-z][A-Za-z0-9]*)\s*\(')
USER_SUFFIXES = ('.qml', '.js', '.mjs', '.cpp', '.hpp', '.h')
# The singleton's own functions besides the keys'.
QML_HELPERS = {'catalogueNow', 'setLanguage', 'byKey', 'deskLanguageItems', 'deskLanguageName', 'dayText'}


def keys_used(roots):
    """The keys whose function the files under `roots` call by name."""
    used = set()
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in files:
                if name.endswith(USER_SUFFIXES):
                    with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                        used.update(USE_RE.findall(f.read()))
    return used


def generate_qml(catalogues, qml_dir, used=None):
    """The singleton and the catalogue's type description. With `used`, the
    singleton has functions only for those keys: a function is a method of
    the singleton's type, and the engine builds that type's meta-object, all
    its methods, the first time a page reads a text."""
    ref = catalogues[0][1]
    functions, methods = [], []
    for key, r in ref.items():
        names = ['p%d' % (n + 1) for n in range(len(r.params))]
        params = ''.join('\n            Parameter { name: "%s"; type: "%s" }' % (a, QML_TYPES[k])
                         for a, k in zip(names, r.params))
        methods.append('        Method {\n            name: "%s"\n            type: "QString"%s\n        }'
                       % (key, params))
        if used is not None and key not in used:
            continue
        sig = ', '.join('%s: var' % a for a in names)
        functions.append('    function %s(%s): string { return L10nCatalogue.revision >= 0 ? L10nCatalogue.%s(%s) : "" }'
                         % (key, sig, key, ', '.join(names)))
    os.makedirs(qml_dir, exist_ok=True)
    _write(os.path.join(qml_dir, 'L10n.qml'), QML_WRAPPER % {'functions': '\n'.join(functions)})
    _write(os.path.join(qml_dir, 'catalogue.qmltypes'), QML_TYPEINFO % {'methods': '\n'.join(methods)})


def generate(catalogues, out_dir):
    ref_lang, ref = catalogues[0]
    keys = list(ref)
    decls, defs = [], []
    for i, key in enumerate(keys):
        r = ref[key]
        sig = ', '.join('%s p%d' % (KINDS[k], n + 1) for n, k in enumerate(r.params))
        english = ' | '.join(t.replace('\n', ' ') for t in r.texts())
        decls.append('    // %s' % english)
        decls.append('    Q_INVOKABLE QString %s(%s) const;' % (key, sig))
        args = ', '.join('Arg(p%d)' % (n + 1) for n in range(len(r.params)))
        defs.append('QString AppLocalizations::%s(%s) const { return compose(%d, {%s}); }'
                    % (key, sig, i, args))
    tables, names = [], []
    for lang, entries in catalogues:
        segs, starts = [], [0]
        for key in keys:
            for count, forms in entries[key].segments:
                cells = ', '.join(c_string(forms[c]) if c in forms else 'nullptr' for c in CATEGORIES)
                segs.append('    {%d, {%s}},' % (count, cells))
            starts.append(len(segs))
        ident = lang.capitalize()
        tables.append('const Segment kSegments%s[] = {\n%s\n};' % (ident, '\n'.join(segs)))
        tables.append('const int kStarts%s[] = {%s};' % (ident, ', '.join(map(str, starts))))
        tables.append('const LanguageTable kTable%s = {"%s", %s, "%s", kSegments%s, kStarts%s};\n'
                      % (ident, lang, c_string(LANGUAGE_NAMES[lang]), LANGUAGE_FLAGS[lang], ident, ident))
        names.append('&kTable%s' % ident)
    os.makedirs(os.path.join(out_dir, 'l10n'), exist_ok=True)
    _write(os.path.join(out_dir, 'l10n', 'app_localizations.h'), HEADER % {'decls': '\n'.join(decls)})
    _write(os.path.join(out_dir, 'app_localizations_tables.cpp'), TABLES % {
        'tables': '\n'.join(tables), 'langs': ', '.join(names), 'nlangs': len(names),
        'nkeys': len(keys), 'defs': '\n'.join(defs)})


def _write(path, text):
    # Rewrite only on change, so that an unchanged catalogue rebuilds nothing.
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--out', help='output folder; without it the files are only checked')
    ap.add_argument('--qml-out', help='output folder of the QML singleton L10n and its type description')
    ap.add_argument('--qml-users', action='append', default=None,
                    help='a folder whose QML, scripts and C++ call the singleton: only the keys they call get a '
                         'function (repeatable); without it every key gets one')
    ap.add_argument('files', nargs='+', help='catalogue files, the reference language first')
    a = ap.parse_args(argv)
    try:
        catalogues = [load(p) for p in a.files]
        check(catalogues)
    except CatalogueError as e:
        print('catalogue: %s' % e, file=sys.stderr)
        return 1
    if a.out:
        generate(catalogues, a.out)
    if a.qml_out:
        used = keys_used(a.qml_users) if a.qml_users else None
        if used is not None:
            unknown = sorted(used - set(catalogues[0][1]) - QML_HELPERS)
            if unknown:
                print('catalogue: QML calls L10n functions of no key: %s' % ', '.join(unknown), file=sys.stderr)
                return 1
        generate_qml(catalogues, a.qml_out, used)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
