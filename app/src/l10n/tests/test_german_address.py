#!/usr/bin/env python3
"""The German texts address the user formally: «Sie», «Ihr», «Ihnen», and the
imperative of «Sie» («Öffnen Sie», «Geben Sie … ein»). No text of the catalogue
or of the help says «du», «dein», «dich» or «dir» in any of their forms, «euch»
or «euer», or uses an imperative of «du» («Öffne», «Gib … ein», «Wähle»).

Four texts are the exception and read exactly as below: the screen shown when
the system keyring is locked or missing speaks with «du», and two notes of the
send page (the fee changed since the review, a message too long) are informal
imperatives.

Usage: test_german_address.py de.json help/de.json
"""
import json
import re
import sys
import unittest

from catalogue_texts import texts_of

CATALOGUE, HELP = sys.argv[1:3]

# The informal pronouns, whole words in any case («Du», «DEINE»).
PRONOUN = re.compile(r'(?<![\w-])(?:du|dein|deine|deinen|deinem|deiner|deines|dich|dir|'
                     r'euch|euer|eure|euren|eurem|eurer|eures)(?![\w-])', re.I)

# The imperatives of «du» (and of «ihr» where both people of a pairing were
# meant) that the texts used before they turned formal, as whole words with a
# capital or not. Imperatives that are also common nouns («Stelle», «Sperre»,
# «Teile», «Sorge», «Versuch») are named in the phrases that make them verbs.
IMPERATIVES = '''
    Achte Aktualisiere Beende Beginne Beschreibe Bestätige Bewahre Bezahle
    Entferne Entsperre Erlaube Erstelle Exportiere Fahre Frag Füge Genehmige Gib
    Importiere Installiere Kehre Kopiere Koppel Kopple Korrigiere Lass Lege Leite
    Lies Melde Nimm Nutze Prüfe Scanne Schaffe Schalte Schick Schicke Schließ
    Schließe Schreib Schreibe Sende Setze Signiere Speichere Starte
    Storniere Tippe Verfolge Vergleiche Verifiziere Verknüpfe Verschiebe
    Verwende Veröffentliche Warte Wechsle Wähle Zahle Zeig Zeige Ändere Öffne
    Überspringe
    Vergleicht
'''.split()
# Verb forms of «du» without the pronoun in front («Hast du» has it after).
DU_VERBS = '''
    bist hast kannst musst willst brauchst siehst weißt findest wählst zahlst
    sendest bestätigst gibst bekommst empfängst behältst öffnest prüfst
    schreibst löschst
'''.split()
PHRASES = [r'Stelle \S+(?: \S+)*? wieder her', r'Sperre die', r'Teile (?:sie|die neue|die Murabox)',
           r'Sorge für', r'Kürze (?:sie|ihn|es|den|die|das)', r'Versuch(?:e)? es', r'Versuche (?:ein|eine|den|die|das|Tor)', r'Verifiziert gemeinsam', r'verifiziert ihr', r'Prüft (?:dann|danach)']


def _words(words):
    forms = sorted({w for word in words for w in (word, word[:1].lower() + word[1:], word[:1].upper() + word[1:])})
    return '|'.join(re.escape(w) for w in forms)


INFORMAL = re.compile(r'(?<![\w-])(?:%s|%s)(?![\w-])|%s'
                      % (_words(IMPERATIVES), _words(DU_VERBS),
                         '|'.join(r'(?<!\w)[%s%s]%s(?!\w)' % (p[0].upper(), p[0].lower(), p[1:]) for p in PHRASES)))

# The texts that keep their informal wording, each exactly so.
INFORMAL_TEXTS = {
    'deskKeyringLockedText':
        'Mura Razo speichert seine Einstellungen und das versiegelte Passwort deiner Wallet im Schlüsselbund des '
        'Systems, und der ist gesperrt. Entsperre ihn (er öffnet sich mit deinem Anmeldepasswort) und wähle dann '
        'Wiederholen, oder wähle Jetzt entsperren, damit das System danach fragt.',
    'deskKeyringMissingText':
        'Mura Razo speichert seine Einstellungen und das versiegelte Passwort deiner Wallet im Schlüsselbund des '
        'Systems, aber keiner hat geantwortet. Installiere oder starte einen Schlüsselbund (GNOME Keyring oder '
        'KWallet), melde dich in einer Desktop-Sitzung an, die einen ausführt, und wähle dann Wiederholen.',
    'deskSendFeeChangedText': {
        'params': ['text', 'text'],
        'text': 'Die Outputs der Wallet haben sich seit dieser Prüfung geändert, daher kostet die Zahlung jetzt {1} '
                'MURA statt {2} MURA Gebühr. Prüfe sie und sende erneut.'},
    'deskSendMessageTooLong': {'params': ['int'], 'text': 'Die Nachricht ist länger als {1} Byte. Kürze sie.'},
}


def informal_places(name, entries, keep=None):
    """Lines naming each text in entries ({key: value}) that addresses the user
    informally; the keys in keep ({key: text}) must read exactly their text."""
    keep = keep or {}
    found = []
    for key, value in entries.items():
        if key in keep:
            if value != keep[key]:
                found.append('%s: %s does not read as its informal wording' % (name, key))
            continue
        for where, text in texts_of(value, key):
            # A help link's target ([[Label|Target]]) is the English page name.
            text = re.sub(r'\|[^\]]*\]\]', ']]', text)
            hits = [m.group(0) for m in PRONOUN.finditer(text)] + [m.group(0) for m in INFORMAL.finditer(text)]
            if hits:
                found.append('%s: %s: %s' % (name, where, ', '.join('„%s“' % h for h in hits)))
    for key in keep:
        if key not in entries:
            found.append('%s: %s missing' % (name, key))
    return found


class GermanAddress(unittest.TestCase):
    def test_the_real_texts_address_the_user_formally(self):
        with open(CATALOGUE, encoding='utf-8') as f:
            faults = informal_places('de.json', json.load(f), INFORMAL_TEXTS)
        with open(HELP, encoding='utf-8') as f:
            faults += informal_places('help/de.json', json.load(f))
        self.assertEqual(faults, [], '\n'.join(faults))

    def test_an_informal_text_is_found(self):
        good = {
            'open': 'Öffnen Sie [[Kontakte|Contacts]] und wählen Sie **Koppeln**.',
            'enter': 'Geben Sie das Wallet-Passwort ein.',
            'yours': 'Ihre Wallet prüft sie nicht. Für Sie ändert sich nichts; Ihnen bleibt Ihr Code.',
            'nouns': 'Optionale Teile, die Suche, eine Stelle, die automatische Sperre, drei Versuche übrig.',
            'button': 'Erneut versuchen',
            'words': 'Direkt · Dudelsack · Dirigent · Adresse (Tor) · die Verifizierung · verifiziert am 3. März',
            'count': {'params': ['int'], 'plural': {'count': 1, 'one': '{1} Zahlung braucht Sie',
                                                    'other': '{1} Zahlungen brauchen Sie'}},
            'deskKeyringLockedText': INFORMAL_TEXTS['deskKeyringLockedText'],
        }
        keep = {'deskKeyringLockedText': INFORMAL_TEXTS['deskKeyringLockedText']}
        self.assertEqual(informal_places('de.json', good, keep), [])
        cases = [
            ('a pronoun', 'yours', 'Deine Wallet prüft sie nicht.', '„Deine“'),
            ('a pronoun inside a sentence', 'yours', 'Für dich ändert sich nichts.', '„dich“'),
            ('a dative', 'yours', 'Niemand, der dir hilft.', '„dir“'),
            ('an inflected possessive', 'yours', 'In deinem Netzwerk.', '„deinem“'),
            ('«du» with a capital', 'yours', 'Du kannst diesen Bildschirm schließen.', '„Du“, „kannst“'),
            ('a verb of «du» alone', 'yours', 'Wann hast du die Wallet erstellt?', '„du“, „hast“'),
            ('the plural «ihr»', 'yours', 'Danach verifiziert ihr gemeinsam.', '„verifiziert ihr“'),
            ('«euch»', 'yours', 'Die Wörter zeigen euch, dass alles stimmt.', '„euch“'),
            ('an imperative', 'open', 'Öffne [[Kontakte|Contacts]] und wählen Sie **Koppeln**.', '„Öffne“'),
            ('a lower-case imperative', 'enter', 'Prüfen Sie den Betrag und fahre dann fort.', '„fahre“'),
            ('a separable verb', 'enter', 'Gib das Wallet-Passwort ein.', '„Gib“'),
            ('an imperative that is also a noun', 'nouns', 'Stelle sie aus der Phrase wieder her.',
             '„Stelle sie aus der Phrase wieder her“'),
            ('«Versuch es»', 'button', 'Versuch es noch einmal.', '„Versuch es“'),
            ('the plural imperative', 'open', 'Vergleicht sie am Telefon.', '„Vergleicht“'),
            ('in a plural form', 'count', {'params': ['int'], 'plural': {'count': 1, 'one': '{1} Zahlung braucht dich',
                                                                         'other': '{1} Zahlungen brauchen Sie'}},
             '„dich“'),
        ]
        for name, key, value, hits in cases:
            with self.subTest(name):
                broken = dict(good, **{key: value})
                where = key + ('.plural.one' if isinstance(value, dict) else '')
                self.assertEqual(informal_places('de.json', broken, keep), ['de.json: %s: %s' % (where, hits)])
        with self.subTest('the keyring text changed'):
            broken = dict(good, deskKeyringLockedText='Entsperren Sie den Schlüsselbund.')
            self.assertEqual(informal_places('de.json', broken, keep),
                             ['de.json: deskKeyringLockedText does not read as its informal wording'])
        with self.subTest('the keyring text as help'):
            self.assertEqual(informal_places('help/de.json', {'topics': [
                {'id': 'keyring', 'title': 'Schlüsselbund', 'blocks': [{'kind': 'p', 'text': 'Entsperre ihn.'}]}]}),
                ['help/de.json: topics[keyring].blocks[0].text: „Entsperre“'])


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]])
