#!/usr/bin/env python3
"""The catalogue check refuses faulty files with a message that names the fault.

Usage: test_catalogue_check.py GENERATOR en.json de.json ... (every language's file)
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from catalogue_texts import texts_of

GENERATOR = sys.argv[1]
REAL_FILES = sys.argv[2:]

# A small valid catalogue: one key of each shape.
BASE = {
    'en': {
        'plain': 'Node',
        'help': 'Open [[Contacts]] and choose **Pair**.',
        'peers': {'params': ['text', 'int'], 'text': 'Forget {1} on port {2}'},
        'count': {'params': ['int'], 'plural': {'count': 1, 'one': '1 topic', 'other': '{1} topics'}},
        'ago': {'params': ['int'], 'plural': {'count': 1, 'zero': 'just now', 'one': '1 min ago',
                                              'other': '{1} min ago'}},
        'failed': {'params': ['text', 'any'], 'text': '{1}. Save again.'},
        'both': {'params': ['int', 'int'], 'parts': [
            {'plural': {'count': 1, 'one': '1 added', 'other': '{1} added'}}, ', ',
            {'plural': {'count': 2, 'one': '1 kept', 'other': '{2} kept'}}]},
    },
    'de': {
        'plain': 'Node',
        'help': 'Öffne [[Kontakte|Contacts]] und wähle **Koppeln**.',
        'peers': {'params': ['text', 'int'], 'text': '{1} an Port {2} vergessen'},
        'count': {'params': ['int'], 'plural': {'count': 1, 'one': '{1} Thema', 'other': '{1} Themen'}},
        'ago': {'params': ['int'], 'plural': {'count': 1, 'zero': 'gerade eben', 'one': 'vor 1 Min.',
                                              'other': 'vor {1} Min.'}},
        'failed': {'params': ['text', 'any'], 'text': '{1}. Erneut speichern.'},
        'both': {'params': ['int', 'int'], 'parts': [
            {'plural': {'count': 1, 'one': '{1} neu', 'other': '{1} neu'}}, ', ',
            {'plural': {'count': 2, 'one': '{2} behalten', 'other': '{2} behalten'}}]},
    },
    'pl': {
        'plain': 'Węzeł',
        'help': 'Otwórz [[Kontakty|Contacts]] i wybierz **Sparuj**.',
        'peers': {'params': ['text', 'int'], 'text': 'Zapomnij {1} na porcie {2}'},
        'count': {'params': ['int'], 'plural': {'count': 1, 'one': '{1} temat', 'few': '{1} tematy',
                                                'many': '{1} tematów', 'other': '{1} tematu'}},
        'ago': {'params': ['int'], 'plural': {'count': 1, 'zero': 'przed chwilą', 'one': '{1} minutę temu',
                                              'few': '{1} minuty temu', 'many': '{1} minut temu',
                                              'other': '{1} minuty temu'}},
        'failed': {'params': ['text', 'any'], 'text': '{1}. Zapisz ponownie.'},
        'both': {'params': ['int', 'int'], 'parts': [
            {'plural': {'count': 1, 'one': '{1}', 'few': '{1}', 'many': '{1}', 'other': '{1}'}}, ', ',
            {'plural': {'count': 2, 'one': '{2}', 'few': '{2}', 'many': '{2}', 'other': '{2}'}}]},
    },
    'ru': {
        'plain': 'Узел',
        'help': 'Откройте [[Контакты|Contacts]] и выберите **Связать**.',
        'peers': {'params': ['text', 'int'], 'text': 'Забыть {1} на порту {2}'},
        'count': {'params': ['int'], 'plural': {'count': 1, 'one': '{1} тема', 'few': '{1} темы',
                                                'many': '{1} тем', 'other': '{1} темы'}},
        'ago': {'params': ['int'], 'plural': {'count': 1, 'zero': 'только что', 'one': '{1} минуту назад',
                                              'few': '{1} минуты назад', 'many': '{1} минут назад',
                                              'other': '{1} минуты назад'}},
        'failed': {'params': ['text', 'any'], 'text': '{1}. Сохраните ещё раз.'},
        'both': {'params': ['int', 'int'], 'parts': [
            {'plural': {'count': 1, 'one': '{1}', 'few': '{1}', 'many': '{1}', 'other': '{1}'}}, ', ',
            {'plural': {'count': 2, 'one': '{2}', 'few': '{2}', 'many': '{2}', 'other': '{2}'}}]},
    },
    'zh': {
        'plain': '节点',
        'help': '打开[[联系人|Contacts]]并选择**配对**。',
        'peers': {'params': ['text', 'int'], 'text': '忘记端口 {2} 上的 {1}'},
        'count': {'params': ['int'], 'plural': {'count': 1, 'other': '{1} 个主题'}},
        'ago': {'params': ['int'], 'plural': {'count': 1, 'zero': '刚刚', 'other': '{1} 分钟前'}},
        'failed': {'params': ['text', 'any'], 'text': '{1}。请重新保存。'},
        'both': {'params': ['int', 'int'], 'parts': [
            {'plural': {'count': 1, 'other': '新增 {1} 个'}}, '，',
            {'plural': {'count': 2, 'other': '保留 {2} 个'}}]},
    },
}
LANGS = ('en', 'de', 'pl', 'ru', 'zh')


# Keys whose text is, in every language, that of another key ("as"), with the
# languages where it is another's ("except": a key, {"text": ...} for a text
# of its own, or null where no key says it).
RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'same_texts.json')


def same_text_faults(rules, catalogues):
    """The rules each catalogue ({language: {key: value}}) breaks, as lines."""
    faults = []
    for rule in rules:
        for lang, entries in catalogues.items():
            source = rule.get('except', {}).get(lang, rule['as'])
            if source is None:
                continue
            if isinstance(source, dict):
                want, whose = source['text'], ''
            elif source not in entries:
                faults.append('%s.json: %s should read as %s, which is missing' % (lang, rule['key'], source))
                continue
            else:
                want, whose = entries[source], 'as %s ' % source
            have = entries.get(rule['key'])
            if have != want:
                faults.append('%s.json: %s reads %s, not %s%s'
                              % (lang, rule['key'], json.dumps(have, ensure_ascii=False), whose,
                                 json.dumps(want, ensure_ascii=False)))
    return faults


# Words each language's glossary turns down, with the phrases where the word
# is right ("allowed"); read over every catalogue text and the language's help.
TERMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'rejected_terms.json')


def rejected_term_faults(rules, name, entries):
    """Lines naming each place in entries ({key: value}) that uses a word the
    rules ([{"word", "use", "allowed"?, "whole"?, "inside"?, "pattern"?}]) turn down."""
    # A word matches where a word begins ("Knoten" finds "Knotens" and
    # "Knotenserver"; "knoten" finds "Knoten" at a sentence's start too); with
    # "whole" only as a whole word ("das Wallet", not "das Wallet-Passwort");
    # with "inside" anywhere, for scripts written without spaces; "pattern", a
    # regular expression, stands for the word where a place in the sentence
    # decides (a capital inside a sentence). A help link's
    # target ([[Label|Target]]) is the English page name and is not read.
    found = []
    for rule in rules:
        word = rule['word']
        forms = {word, word[:1].upper() + word[1:]}
        pattern = '|'.join(re.escape(f) for f in sorted(forms))
        if not rule.get('inside'):
            pattern = r'(?<!\w)(?:%s)' % pattern
        if rule.get('whole'):
            pattern += r'(?![\w-])'
        compiled = re.compile(rule.get('pattern', pattern))
        for key, value in entries.items():
            for where, text in texts_of(value, key):
                text = re.sub(r'\|[^\]]*\]\]', ']]', text)
                spans = [(m.start(), m.end()) for phrase in rule.get('allowed', [])
                         for m in re.finditer(re.escape(phrase), text)]
                for m in compiled.finditer(text):
                    if any(a <= m.start() and m.end() <= b for a, b in spans):
                        continue
                    found.append('%s: %s: "%s" (the glossary says "%s")'
                                 % (name, where, m.group(0), rule['use']))
                    break
    return found


def run(files, out=None):
    cmd = [sys.executable, GENERATOR] + (['--out', out] if out else []) + files
    p = subprocess.run(cmd, capture_output=True, text=True)
    return p.returncode, p.stderr


class CatalogueCheck(unittest.TestCase):
    def write(self, catalogues, raw=None):
        d = tempfile.mkdtemp()
        self.addCleanup(lambda: [os.remove(os.path.join(d, f)) for f in os.listdir(d)] and None)
        paths = []
        for lang in LANGS:
            path = os.path.join(d, lang + '.json')
            with open(path, 'w', encoding='utf-8') as f:
                if raw and lang in raw:
                    f.write(raw[lang])
                else:
                    json.dump(catalogues[lang], f, ensure_ascii=False)
            paths.append(path)
        return paths

    def test_real_catalogue_passes(self):
        code, err = run(REAL_FILES)
        self.assertEqual(code, 0, err)

    def test_every_language_is_given(self):
        langs = [os.path.splitext(os.path.basename(f))[0] for f in REAL_FILES]
        self.assertEqual(langs, ['en', 'de', 'pl', 'ru', 'zh', 'th'])

    def test_real_catalogues_keep_the_same_texts(self):
        with open(RULES, encoding='utf-8') as f:
            rules = json.load(f)
        catalogues = {}
        for path in REAL_FILES:
            with open(path, encoding='utf-8') as f:
                catalogues[os.path.splitext(os.path.basename(path))[0]] = json.load(f)
        for rule in rules:
            with self.subTest(rule['key']):
                self.assertIn(rule['key'], catalogues['en'])
        faults = same_text_faults(rules, catalogues)
        self.assertEqual(faults, [], '\n'.join(faults))

    def test_real_texts_use_the_glossaries_words(self):
        with open(TERMS, encoding='utf-8') as f:
            table = json.load(f)
        faults = []
        for path in REAL_FILES:
            lang = os.path.splitext(os.path.basename(path))[0]
            help_path = os.path.join(os.path.dirname(path), os.pardir, 'help', lang + '.json')
            with open(path, encoding='utf-8') as f:
                faults += rejected_term_faults(table.get(lang, []), lang + '.json', json.load(f))
            with open(help_path, encoding='utf-8') as f:
                faults += rejected_term_faults(table.get(lang, []), 'help/%s.json' % lang, json.load(f))
        self.assertEqual(faults, [], '\n'.join(faults))

    def test_a_rejected_word_is_found(self):
        rules = [{'word': 'knoten', 'use': 'Node'}, {'word': 'das Wallet', 'use': 'die Wallet', 'whole': True},
                 {'word': 'Ihr', 'use': 'dein', 'allowed': ['Ihr Ordner']},
                 {'word': '短语', 'use': '恢复短语', 'inside': True, 'allowed': ['恢复短语']},
                 {'word': 'Twój', 'use': 'twój', 'pattern': r'(?<=\w )Twoj\w*'}]
        good = {'a': 'Der Node antwortet nicht.', 'b': 'Wallet geschlossen: Ihr Ordner fehlt.',
                'c': {'params': ['int'], 'plural': {'count': 1, 'one': '{1} Node', 'other': '{1} Nodes'}},
                'd': 'Öffne [[Einstellungen › Node|Settings › Knoten]].', 'e': '输入恢复短语。',
                'f': 'Die Person, mit der ihr koppelt.', 'g': 'Gib das Wallet-Passwort ein.',
                'h': 'Twoje monety są wolne. Zapisz twoją frazę.'}
        self.assertEqual(rejected_term_faults(rules, 'de.json', good), [])
        cases = [
            ('at a sentence start', 'a', 'Knoten antwortet nicht.', 'de.json: a: "Knoten" (the glossary says "Node")'),
            ('the start of a longer word', 'a', 'Im Knotenprotokoll.', 'de.json: a: "Knoten" (the glossary says "Node")'),
            ('in a plural form', 'c', {'params': ['int'], 'plural': {'count': 1, 'one': '{1} Knoten',
                                                                      'other': '{1} Nodes'}},
             'de.json: c.plural.one: "Knoten" (the glossary says "Node")'),
            ('a whole word', 'g', 'Das Wallet ist gesperrt.', 'de.json: g: "Das Wallet" (the glossary says "die Wallet")'),
            ('where the pattern says', 'h', 'Zapisz Twoją frazę.', 'de.json: h: "Twoją" (the glossary says "twój")'),
            ('outside the allowed phrase', 'b', 'Ihr Ordner fehlt. Ihr Passwort?', 'de.json: b: "Ihr" (the glossary says "dein")'),
            ('inside a word of a script without spaces', 'e', '输入短语。', 'de.json: e: "短语" (the glossary says "恢复短语")'),
            ('in a help link\'s label', 'd', 'Öffne [[Einstellungen › Knoten|Settings › Node]].',
             'de.json: d: "Knoten" (the glossary says "Node")'),
        ]
        for name, key, value, message in cases:
            with self.subTest(name):
                broken = dict(good, **{key: value})
                self.assertEqual(rejected_term_faults(rules, 'de.json', broken), [message])
        help_texts = {'topics': [{'id': 'node', 'title': 'Der Knoten', 'blocks': [{'kind': 'p', 'text': 'x'}]}]}
        self.assertEqual(rejected_term_faults(rules, 'help/de.json', help_texts),
                         ['help/de.json: topics[node].title: "Knoten" (the glossary says "Node")'])

    def test_a_broken_same_text_rule_is_found(self):
        rules = [{'key': 'nav', 'as': 'title', 'except': {'ru': 'short', 'th': None, 'de': {'text': 'Peers'}}}]
        good = {'en': {'nav': 'Peers', 'title': 'Peers', 'short': 'P'},
                'de': {'nav': 'Peers', 'title': 'Gegenstellen', 'short': 'G'},
                'ru': {'nav': 'Пиры', 'title': 'Узлы-пиры', 'short': 'Пиры'},
                'th': {'nav': 'อะไรก็ได้', 'title': 'เพียร์', 'short': 'พ'}}
        self.assertEqual(same_text_faults(rules, good), [])
        cases = [
            ('the common key', 'en', 'Peer', 'en.json: nav reads "Peer", not as title "Peers"'),
            ('the exception', 'ru', 'Узлы-пиры', 'ru.json: nav reads "Узлы-пиры", not as short "Пиры"'),
            ('a text of its own', 'de', 'Gegenstellen', 'de.json: nav reads "Gegenstellen", not "Peers"'),
        ]
        for name, lang, text, message in cases:
            with self.subTest(name):
                broken = json.loads(json.dumps(good))
                broken[lang]['nav'] = text
                self.assertEqual(same_text_faults(rules, broken), [message])

    def test_small_catalogue_passes_and_generates(self):
        out = tempfile.mkdtemp()
        code, err = run(self.write(BASE), out)
        self.assertEqual(code, 0, err)
        with open(os.path.join(out, 'l10n', 'app_localizations.h'), encoding='utf-8') as f:
            header = f.read()
        self.assertIn('Q_INVOKABLE QString peers(const QString & p1, qint64 p2) const;', header)
        self.assertIn('Q_INVOKABLE QString failed(const QString & p1, const QVariant & p2) const;', header)
        self.assertIn('Q_INVOKABLE QString plain() const;', header)

    def test_faults_are_refused(self):
        def change(fn):
            c = json.loads(json.dumps(BASE))
            fn(c)
            return c

        cases = [
            ('missing key', lambda c: c['pl'].pop('plain'), 'pl.json: key plain missing'),
            ('extra key', lambda c: c['de'].update(extra='x'), 'de.json: key extra is not in en.json'),
            ('parameter kinds', lambda c: c['de']['peers'].update(params=['text', 'text']),
             'de.json: peers: parameters (text, text) differ'),
            ('parameter left out', lambda c: c['pl']['peers'].update(text='Zapomnij {1}'),
             'pl.json: peers: shows parameters [1], en.json shows [1, 2]'),
            ('parameter out of range', lambda c: c['de']['peers'].update(text='{1} {3}'),
             'de.json: peers: {3} but the entry has 2 parameter(s)'),
            ('plain text where parameters are', lambda c: c['de'].update(peers='vergessen'),
             'de.json: peers: parameters () differ'),
            ('polish few missing', lambda c: c['pl']['count']['plural'].pop('few'),
             'pl.json: count: plural form "few" missing'),
            ('german other missing', lambda c: c['de']['count']['plural'].pop('other'),
             'de.json: count: plural form "other" missing'),
            ('zero form missing', lambda c: c['pl']['ago']['plural'].pop('zero'),
             'pl.json: ago: plural form "zero" missing (en.json has it)'),
            ('form of another language', lambda c: c['de']['count']['plural'].update(few='{1}'),
             'de.json: count: plural form "few" is not used in language "de"'),
            ('count on a text parameter', lambda c: c['de']['count'].update(params=['text']),
             'de.json: count: the count {1} must be a whole number'),
            ('plural part counts another number', lambda c: c['de']['both']['parts'][2]['plural'].update(count=1),
             'de.json: both: plural counts [1, 1] differ'),
            ('any value shown', lambda c: c['en']['failed'].update(text='{1} {2}'),
             'en.json: failed: {2} is an "any" parameter and must not be shown'),
            ('stray brace', lambda c: c['de'].update(plain='No{de'), 'de.json: plain: stray brace'),
            ('straight apostrophe', lambda c: c['en'].update(plain="node's"),
             'en.json: plain: straight apostrophe'),
            ('three dots', lambda c: c['pl'].update(plain='Węzeł...'), 'pl.json: plain: three dots'),
            ('an before the coin name in english', lambda c: c['en'].update(plain='Pay an Murabox address'),
             'en.json: plain: "an Mura"'),
            ('english closing quote in german', lambda c: c['de'].update(plain='„Node”'),
             'de.json: plain: quotation mark \u201d is not used in this language'),
            ('german closing quote in polish', lambda c: c['pl'].update(plain='„Węzeł“'),
             'pl.json: plain: quotation mark \u201c is not used in this language'),
            ('link to a translated place', lambda c: c['de'].update(help='Öffne [[Kontakte]] und **Koppeln**.'),
             'de.json: help: bold runs or links differ from en.json'),
            ('bold run lost', lambda c: c['pl'].update(help='Otwórz [[Kontakty|Contacts]] i wybierz Sparuj.'),
             'pl.json: help: bold runs or links differ from en.json'),
            ('russian many missing', lambda c: c['ru']['count']['plural'].pop('many'),
             'ru.json: count: plural form "many" missing'),
            ('a one form in chinese', lambda c: c['zh']['count']['plural'].update(one='1 个主题'),
             'zh.json: count: plural form "one" is not used in language "zh"'),
            ('english quotes in russian', lambda c: c['ru'].update(plain='“Узел”'),
             'ru.json: plain: quotation mark \u201d is not used in this language'),
            ('russian quotes in german', lambda c: c['de'].update(plain='«Node»'),
             'de.json: plain: quotation mark \u00ab is not used in this language'),
            ('german quotes in chinese', lambda c: c['zh'].update(plain='„节点“'),
             'zh.json: plain: quotation mark \u201e is not used in this language'),
            ('bad key name', lambda c: [x.update({'Bad-Key': 'x'}) for x in c.values()],
             'en.json: "Bad-Key" is not a key name'),
        ]
        for name, fn, message in cases:
            with self.subTest(name):
                code, err = run(self.write(change(fn)))
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)

    def test_duplicate_key_in_a_file(self):
        raw = {'de': '{"plain": "Node", "plain": "Knoten"}'}
        code, err = run(self.write(BASE, raw))
        self.assertEqual(code, 1)
        self.assertIn('key "plain" appears twice', err)

    def test_the_qml_singleton_has_the_keys_the_qml_calls(self):
        # The QML calls two keys by name, in a file and in QML held by C++; a
        # mention without a call (a comment's "plain") and a key read by a
        # name made at run time give no function; the type description keeps every key.
        users = tempfile.mkdtemp()
        with open(os.path.join(users, 'Page.qml'), 'w', encoding='utf-8') as f:
            f.write('Text { text: L10n.peers(host, 9) + L10n.byKey(model.key) } // not plain\n')
        os.makedirs(os.path.join(users, 'sub'))
        with open(os.path.join(users, 'sub', 'dialog.cpp'), 'w', encoding='utf-8') as f:
            f.write('const char* qml = "Text { text: L10n . count (3) }";\n')
        out = tempfile.mkdtemp()
        p = subprocess.run([sys.executable, GENERATOR, '--qml-out', out, '--qml-users', users] + self.write(BASE),
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(os.path.join(out, 'L10n.qml'), encoding='utf-8') as f:
            functions = re.findall(r'^    function (\w+)\(', f.read(), re.M)
        self.assertEqual(sorted(functions), ['byKey', 'catalogueNow', 'count', 'dayText', 'deskLanguageItems',
                                             'deskLanguageName', 'peers', 'setLanguage'])
        with open(os.path.join(out, 'catalogue.qmltypes'), encoding='utf-8') as f:
            # Every key, and setLanguage, languageItems, languageName and dayText.
            self.assertEqual(len(re.findall(r'Method \{\n\s+name: "(\w+)"', f.read())), len(BASE['en']) + 4)
        # A call to a key the catalogue lacks fails, naming it.
        with open(os.path.join(users, 'Page.qml'), 'a', encoding='utf-8') as f:
            f.write('Text { text: L10n.plainn() }\n')
        p = subprocess.run([sys.executable, GENERATOR, '--qml-out', out, '--qml-users', users] + self.write(BASE),
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 1)
        self.assertIn('plainn', p.stderr)

    def test_no_output_on_a_fault(self):
        out = tempfile.mkdtemp()
        c = json.loads(json.dumps(BASE))
        c['pl'].pop('plain')
        code, _ = run(self.write(c), out)
        self.assertEqual(code, 1)
        self.assertFalse(os.path.exists(os.path.join(out, 'l10n')))


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]])
