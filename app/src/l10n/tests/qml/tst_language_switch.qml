import QtQuick
import QtTest
import Korvo.L10n
import L10nSwitchFixture

TestCase {
    id: test
    name: "LanguageSwitch"
    when: windowShown

    Component {
        id: page
        SwitchPage {}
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
        verify(!L10n.setLanguage("fr"))
        compare(L10n.localeName, "en")
        compare(p.title.text, "Advanced")
    }
}
