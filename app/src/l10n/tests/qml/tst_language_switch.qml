import QtQuick
import QtTest
import Korvo.L10n

TestCase {
    id: test
    name: "LanguageSwitch"
    when: windowShown

    Component {
        id: page
        Column {
            property alias title: title
            property alias peers: peers
            property alias count: count
            property int confirmations: 5
            Text { id: title; text: L10n.revision, L10n.deskSetFrameAdvanced() }
            Text { id: peers; text: L10n.revision, L10n.deskSetPeersNote(8, 500, 128) }
            Text { id: count; text: L10n.revision, L10n.deskSetAdvConfirmationsCount(confirmations) }
        }
    }

    function init() {
        failOnWarning(/.*/)
        L10n.setLanguage("en")
    }

    function test_switchRerendersBoundTexts() {
        const p = createTemporaryObject(page, test)
        verify(p)
        compare(p.title.text, "Advanced")
        compare(p.peers.text, "Max incoming and outgoing: 8 to 500 (default 128).")
        compare(p.count.text, "5 confirmations")

        verify(L10n.setLanguage("de"))
        compare(L10n.localeName, "de")
        compare(p.title.text, "Erweitert")
        compare(p.peers.text, "Max. eingehend und ausgehend: 8 bis 500 (Standard 128).")
        compare(p.count.text, "5 Bestätigungen")

        verify(L10n.setLanguage("pl_PL"))
        compare(p.title.text, "Zaawansowane")
        compare(p.peers.text, "Maks. przychodzących i wychodzących: od 8 do 500 (domyślnie 128).")
        compare(p.count.text, "5 potwierdzeń")

        // A count from QML picks the Polish form too.
        p.confirmations = 22
        compare(p.count.text, "22 potwierdzenia")
    }

    function test_unsupportedLanguageKeepsTexts() {
        const p = createTemporaryObject(page, test)
        const before = L10n.revision
        verify(!L10n.setLanguage("fr"))
        compare(L10n.revision, before)
        compare(p.title.text, "Advanced")
    }
}
