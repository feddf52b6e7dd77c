// Payment methods, recipient parsing and the recipient rules of the send form.
#include <gtest/gtest.h>

#include "contact_picker.hpp"
#include "l10n/app_localizations.h"
#include "payment_methods.hpp"
#include "recipient.hpp"
#include "transfer_test_support.hpp"

namespace korvo::app::desk::transfer {
namespace {

using test::kKey;
using test::kOnion;
using test::kRelay;

// The flags are positional: relay (murabox), Link over HTTP, Link over Tor, QR, file, then the
// start method. All five are plain bools, so a swapped pair still compiles and quietly tests
// another setting.
PaymentPrefs prefs(bool m, bool h, bool t, bool q, bool f, MethodKind d = MethodKind::murabox) {
    return PaymentPrefs{m, h, t, q, f, d};
}

// A start method that is off is replaced. Link over Tor with only Link over HTTP on becomes HTTP,
// while QR that is off gives way to the relay even though file is on. With everything off the
// relay is still returned, so callers get a usable value for any settings in this table.
TEST(PaymentMethods, StartMethodAndTurningOff) {
    struct Case {
        PaymentPrefs p;
        MethodKind start;
        TxMethod txStart;
        // What nextTxMethod picks once the recipient is cleared. It differs from txStart only in
        // the two rows where QR is the start method and is on.
        TxMethod next;
    };
    const Case cases[] = {
        {PaymentPrefs{}, MethodKind::murabox, TxMethod::murabox, TxMethod::murabox},
        {prefs(true, true, false, false, true, MethodKind::linkTor), MethodKind::linkHttp, TxMethod::http,
         TxMethod::http},
        {prefs(true, false, false, false, true, MethodKind::directQr), MethodKind::murabox, TxMethod::murabox,
         TxMethod::murabox},
        {prefs(false, false, false, false, false), MethodKind::murabox, TxMethod::murabox, TxMethod::murabox},
        // Relay off, Link on: clearing the recipient picks Link although the
        // start method maps to the relay (the QR default).
        {prefs(false, false, true, true, false, MethodKind::directQr), MethodKind::directQr, TxMethod::murabox,
         TxMethod::http},
        {prefs(false, false, false, true, true, MethodKind::directQr), MethodKind::directQr, TxMethod::murabox,
         TxMethod::file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(encodePrefs(c.p).toStdString());
        EXPECT_EQ(startMethod(c.p), c.start);
        EXPECT_EQ(startTxMethod(c.p), c.txStart);
        EXPECT_EQ(nextTxMethod(c.p), c.next);
    }
    // With nothing on there is no last method to protect, so canTurnOff agrees for each kind.
    const PaymentPrefs none = prefs(false, false, false, false, false);
    EXPECT_TRUE(methodsOn(none).empty());
    for (MethodKind k :
         {MethodKind::murabox, MethodKind::linkHttp, MethodKind::linkTor, MethodKind::directQr, MethodKind::directFile})
        EXPECT_TRUE(canTurnOff(none, k));
    // The only method that is on cannot be turned off. Asking about one that is already off is
    // allowed, since that leaves the file method in place.
    const PaymentPrefs fileOnly = prefs(false, false, false, false, true);
    EXPECT_FALSE(canTurnOff(fileOnly, MethodKind::directFile));
    EXPECT_TRUE(canTurnOff(fileOnly, MethodKind::murabox));
    // The encoding names the relay and QR only when they are off, and the other three only when
    // they are on. The defaults therefore give "file,noqr", while the next line, with QR on and
    // file off, mentions neither.
    EXPECT_EQ(encodePrefs(PaymentPrefs{}), "v2,file,noqr|murabox");
    EXPECT_EQ(encodePrefs(prefs(false, true, true, true, false, MethodKind::linkTor)), "v2,http,tor,nomurabox|linkTor");
    EXPECT_EQ(methodKindDebug(MethodKind::linkTor), "MethodKind.linkTor");
    EXPECT_TRUE(offersFamily(withMethod(PaymentPrefs{}, MethodKind::linkTor, true), MethodFamily::link));
}

// Reading never rejects the stored value here: a number, an array, a flag of the wrong type or an
// unknown start method falls back to the defaults.
TEST(PaymentMethods, StoredFormsReadBack) {
    struct Case {
        const char* json;
        // Has the same effect as a stored "direct": true. Both switch on the two Link methods and
        // leave the relay and file at their defaults.
        bool legacyDirect;
        PaymentPrefs want;
    };
    // The specific key wins over the general or short one. A stored linkHttp, even false, makes
    // "direct" count for nothing, so Tor stays off too, and directQr false beats qr true. The
    // short names qr and file still work alone, and "qr" as the default is read as directQr.
    const Case cases[] = {
        {"{}", false, PaymentPrefs{}},
        {"12", false, PaymentPrefs{}},
        {"[]", true, prefs(true, true, true, false, true)},
        {R"({"direct": true})", false, prefs(true, true, true, false, true)},
        {R"({"direct": true, "linkHttp": false})", false, PaymentPrefs{}},
        {R"({"qr": true, "file": false, "default": "qr"})", false,
         prefs(true, false, false, true, false, MethodKind::directQr)},
        {R"({"qr": true, "directQr": false})", false, PaymentPrefs{}},
        {R"({"murabox": "yes", "default": "nothing"})", false, PaymentPrefs{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(paymentPrefsFromJson(nlohmann::json::parse(c.json), c.legacyDirect), c.want);
    }
    // Every setting except Tor differs from its default, so a key lost while writing or reading
    // would show up in the comparison.
    const PaymentPrefs p = prefs(false, true, false, true, false, MethodKind::linkHttp);
    EXPECT_EQ(paymentPrefsFromJson(nlohmann::json::parse(paymentPrefsToJson(p).dump())), p);
}

// Parsing only sorts and tidies the text. It does not judge it: "abc" after the scheme passes as a
// relay address, and empty text counts as the relay kind.
TEST(Recipient, Parsing) {
    struct Case {
        QString text;
        RecipientKind kind;
        QString address;
    };
    // Schemes match in any letter case, and a space inside a relay address is dropped while the
    // case of its domain is kept. An http onion address becomes kind tor, lowercased and without
    // port or path, but the same host under https stays an http address, unchanged.
    const Case cases[] = {
        {"murabox://" + kKey.left(10) + " " + kKey.mid(10) + "@Relay.Example", RecipientKind::murabox,
         kKey + "@Relay.Example"},
        {"MURABOX://abc", RecipientKind::murabox, "abc"},
        {"HTTP://" + kOnion.toUpper() + ".onion:3415/v2/foreign", RecipientKind::tor, kOnion + ".onion"},
        {"https://" + kOnion + ".onion", RecipientKind::http, "https://" + kOnion + ".onion"},
        {"http://10.0.0.2:3415", RecipientKind::http, "http://10.0.0.2:3415"},
        {"", RecipientKind::murabox, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Recipient r = parseRecipient(c.text);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.text, c.address);
    }
}

// This tells a finished address from one still being typed. Three number groups or a trailing dot
// or colon mean more is to come, and a host without a dot counts only if it is localhost.
TEST(Recipient, HttpAddressComplete) {
    struct Case {
        const char* text;
        bool complete;
    };
    const Case cases[] = {
        {"http://192.168.1.20:3415", true},
        {"http://192.168.1:3415", false},
        {"http://999.1.1.1", true},
        {"http://localhost:3415", true},
        {"https://wallet.example.org/", true},
        {"http://wallet.example.", false},
        {"http://user@wallet.example.org", false},
        {"http://wallet.example.org:0", false},
        {"http://wallet.example.org:65536", false},
        {"ftp://wallet.example.org", false},
        {"http://wallethost", false},
        {"http://x.onion", false},
        {"http://wallet.example.org:", false},
        {"  http://wallet.example.org:65535  ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(httpAddressComplete(c.text), c.complete);
    }
}

// The form's rules depend on the method: file ignores the text altogether, while the others report
// an empty field as noAddress. An http host without a dot is accepted here, although
// httpAddressComplete calls it unfinished.
TEST(Recipient, SendFormErrors) {
    using E = RecipientError;
    struct Case {
        TxMethod method;
        QString text;
        std::optional<E> error;
        // When set, this decides before the text does: true accepts an empty field, and false
        // gives noAddress even for the wallet's own key, which would otherwise be E::own. Unset
        // leaves the text to be judged.
        std::optional<bool> pairing{};
    };
    // An address is the wallet's own if the key matches and the domain is missing or the same,
    // ignoring letter case and a :443 port. The same key at other.example.org is a different
    // recipient and raises no error.
    const QString own = kKey + "@relay.example.org";
    const Case cases[] = {
        {TxMethod::file, "", std::nullopt},
        {TxMethod::file, "anything", std::nullopt},
        {TxMethod::murabox, "", E::noAddress},
        {TxMethod::murabox, "short@relay", E::murabox},
        {TxMethod::murabox, "7Xq9ZkLmNpQrStUvWxYz23456789abcdefghijkmnop0@x", E::murabox},
        {TxMethod::murabox, kKey + "@other.example.org", std::nullopt},
        {TxMethod::murabox, kKey, E::own},
        {TxMethod::murabox, kKey + "@RELAY.example.org:443", E::own},
        {TxMethod::http, kRelay, E::notDirect},
        {TxMethod::http, "http://wallethost:3415", std::nullopt},
        {TxMethod::http, "http://wallethost:99999", E::badHttp},
        {TxMethod::tor, kOnion, std::nullopt},
        {TxMethod::http, "", E::noAddress},
        {TxMethod::murabox, "", std::nullopt, true},
        {TxMethod::murabox, kKey, E::noAddress, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(recipientError({c.method, c.text, own, c.pairing, {}, {}}), c.error);
    }
    EXPECT_EQ(recipientErrorText(E::own, AppLocalizations::english()),
              QString::fromUtf8("This is the wallet’s own address."));
}

TEST(Recipient, TheWalletJudgesRelayAddressesOfTheRightShape) {
    using E = RecipientError;
    const QString mine = kKey + "@relay.example.org";
    const QString other = QStringLiteral("zzNzEPzvDbAwQdERJTBaVT76iEjow1MopVnkWP9Usqf4BgFp1uva");
    // Same length as a real key with only the last character replaced. Neither callback below
    // recognises it, so the plain murabox error is what remains.
    const QString refused = kKey.left(kKey.size() - 1) + "x@relay.example.org";
    auto check = [&](const QString& text) {
        // The wallet's own address is left unset, because otherwise `mine` could be reported as
        // E::own before the callbacks had a say. The two callbacks are empty in the table test
        // above, where the text alone decides.
        RecipientCheck c{TxMethod::murabox, text, std::nullopt, std::nullopt, {}, {}};
        c.relayValid = [&](const QString& a) { return a == mine; };
        c.relayOtherChain = [&](const QString& a) { return a == other; };
        return recipientError(c);
    };
    EXPECT_EQ(check(mine), std::nullopt);
    EXPECT_EQ(check(other), E::otherNetwork);
    EXPECT_EQ(check(refused), E::murabox);
    EXPECT_EQ(check("short@relay"), E::murabox) << "the shape is checked before the wallet is asked";
    EXPECT_EQ(recipientErrorText(E::otherNetwork, AppLocalizations::english()),
              QStringLiteral("This address is for a different Mura network. This wallet cannot pay it."));
}

// The method changes when the address becomes complete, when the text grows by many characters at
// once, or when the caller forces it. The tag appears when the switch crosses between the relay
// and a direct method, not between http and tor. The file method is left alone even when forced.
TEST(Recipient, MethodFollowsTheAddress) {
    struct Case {
        TxMethod method;
        QString text;
        // Length of the text before this edit. Going from 19 to 20 characters is typing and leaves
        // the method alone; going from 0 to 20 is treated like a paste and switches.
        qsizetype previous;
        bool forced;
        TxMethod want;
        bool tag;
    };
    const QString http = "http://10.0.0.2:3415";
    const Case cases[] = {
        // One more typed character of a relay address that is not complete yet.
        {TxMethod::http, kKey.left(20), 19, false, TxMethod::http, false},
        // The last character makes it complete: the relay method, with the tag.
        {TxMethod::http, kKey, kKey.size() - 1, false, TxMethod::murabox, true},
        {TxMethod::http, kKey.left(20), 0, true, TxMethod::murabox, true},
        {TxMethod::http, kKey.left(20), 0, false, TxMethod::murabox, true},  // a jump of 20 characters
        {TxMethod::http, kOnion, kOnion.size() - 1, false, TxMethod::tor, false},
        {TxMethod::tor, http, http.size() - 1, false, TxMethod::http, false},
        {TxMethod::murabox, http, 0, true, TxMethod::http, true},
        {TxMethod::file, kRelay, 0, true, TxMethod::file, false},
        {TxMethod::file, http, 0, true, TxMethod::file, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const SwitchStep s = autoSwitch(c.method, c.text, c.previous, c.forced);
        EXPECT_EQ(s.method, c.want);
        EXPECT_EQ(s.showTag, c.tag);
    }
    // The same switch shows the tag in the table above; passing false as the last argument holds
    // it back.
    EXPECT_FALSE(autoSwitch(TxMethod::murabox, http, 0, true, false).showTag);
}

// The relay address has no default, so a contact without one must say std::nullopt. This keeps a
// Tor or http address from landing in the relay slot unnoticed.
Contact contact(const char* name, std::optional<QString> relay, std::optional<QString> tor = std::nullopt,
                std::optional<QString> http = std::nullopt) {
    Contact c;
    c.id = QString::fromLatin1(name).toLower();
    c.name = QString::fromLatin1(name);
    c.murabox = std::move(relay);
    c.tor = std::move(tor);
    c.http = std::move(http);
    return c;
}

// The book is deliberately out of order, so the sorted result cannot come from insertion order.
// The query is trimmed and matched without regard to case, and an empty one returns the whole
// book.
TEST(ContactPicker, MatchesByNameOrAnyPartOfTheFirstAddressSortedByName) {
    const std::vector<Contact> book{
        contact("bob", kRelay), contact("Ana", std::nullopt, kOnion),
        contact("carl", std::nullopt, std::nullopt, QStringLiteral("http://10.0.0.2:3415"))};
    auto names = [&](const QString& q) {
        QStringList out;
        for (const Contact& c : contactMatches(book, q)) out << c.name;
        return out;
    };
    EXPECT_EQ(names(QString()), QStringList({"Ana", "bob", "carl"}));
    EXPECT_EQ(names(QStringLiteral("  BO ")), QStringList({"bob"}));
    EXPECT_EQ(names(QStringLiteral("relay.EXAMPLE")), QStringList({"bob"}));  // inside the relay address
    EXPECT_EQ(names(QStringLiteral("0.0.2")), QStringList({"carl"}));
    EXPECT_TRUE(names(QStringLiteral("zed")).isEmpty());
}

// An address whose method is on is preferred, so Tor beats the relay when only Tor and file are
// on. If none of the contact's methods is on, an address is still returned rather than nothing.
TEST(ContactPicker, TheAddressPaidFollowsTheMethodsThatAreOn) {
    const Contact both = contact("Ana", kRelay, kOnion);
    EXPECT_EQ(contactAddress(both, prefs(false, false, true, false, true)), kOnion);
    EXPECT_EQ(contactMethod(both, kOnion), TxMethod::tor);
    EXPECT_EQ(contactAddress(both, prefs(false, false, false, false, true)), kRelay);
    EXPECT_EQ(contactMethod(both, kRelay), TxMethod::murabox);
    // Only the relay and file are on, yet the http address comes back because it is the contact's
    // only one.
    const Contact web = contact("Carl", std::nullopt, std::nullopt, QStringLiteral("http://10.0.0.2:3415"));
    EXPECT_EQ(contactAddress(web, prefs(true, false, false, false, true)), QStringLiteral("http://10.0.0.2:3415"));
    EXPECT_EQ(contactMethod(web), TxMethod::http);
    // A contact without addresses gives an empty string, and its method falls back to the relay.
    EXPECT_EQ(contactAddress(contact("Nobody", std::nullopt), prefs(true, true, true, false, true)), QString());
    EXPECT_EQ(contactMethod(contact("Nobody", std::nullopt)), TxMethod::murabox);
}

}  // namespace
}  // namespace korvo::app::desk::transfer
