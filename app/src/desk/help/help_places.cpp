/*
 * Maps the paths that help texts name, such as "Settings › Node", to a route, with an argument or
 * a settings jump where one is needed. The same lookup serves deciding whether a path is drawn as
 * a link and opening it when pressed, so an unknown path is neither shown nor opened. HelpAt
 * carries the opposite direction, a place within the help itself, as a map that can travel as a
 * page argument.
 */
#include "help_places.hpp"

#include <QJSValue>
#include <QMap>

namespace korvo::app::desk::help {

namespace {

using R = DeskRoute;
using J = SettingsJump;

// Built once, on first use, and then only read. The keys are exact and case matters, so a help
// text must use the wording given here.
const QMap<QString, HelpPlace>& places() {
    static const QMap<QString, HelpPlace> table = [] {
        const QString sep = QStringLiteral(" \u203a ");
        auto path = [&](std::initializer_list<const char*> pieces) {
            QStringList parts;
            for (const char* p : pieces) parts << QString::fromUtf8(p);
            return parts.join(sep);
        };
        QMap<QString, HelpPlace> t;
        // Only the path and route are required; the argument is otherwise an invalid QVariant.
        // Adding a path twice would keep the later entry.
        auto add = [&](std::initializer_list<const char*> pieces, R route, QVariant arg = {},
                       std::optional<J> jump = std::nullopt) {
            t.insert(path(pieces), HelpPlace{arg, jump, route});
        };
        add({"Receive"}, R::receive);
        add({"Receive", "Transaction files", "Sign a transaction file"}, R::importTx);
        add({"Receive", "Transaction files", "Finalize a response file"}, R::finalize);
        add({"Send"}, R::send);
        add({"Activity"}, R::activity);
        // A path may be more precise than its route: this one opens the activity list, since the
        // table cannot know which transaction is meant.
        add({"Activity", "the transaction", "Cancel"}, R::activity);
        add({"Outputs"}, R::outputs);
        add({"Contacts"}, R::contacts);
        add({"Invoices"}, R::invoices);
        add({"Invoices", "Pay"}, R::invoices, QStringLiteral("pay"));
        add({"Invoices", "Issue"}, R::invoices, QStringLiteral("issue"));
        add({"Outputs", "Manage outputs"}, R::outputs);
        add({"Settings", "Node"}, R::settingsNode, {}, J::node);
        add({"Settings", "Transactions"}, R::settingsReceiving);
        add({"Settings", "Transactions", "Murabox"}, R::settingsReceiving, {}, J::murabox);
        add({"Settings", "Privacy"}, R::settingsPrivacy);
        add({"Settings", "Privacy", "Tor"}, R::settingsPrivacy, {}, J::tor);
        add({"Settings", "Invoices"}, R::settingsInvoices);
        add({"Settings", "This wallet"}, R::settingsAccount);
        add({"Settings", "This wallet", "Export wallet data"}, R::settingsAccount);
        add({"Settings", "This wallet", "Wallet folder"}, R::settingsAccount);
        add({"Settings", "This wallet", "App files"}, R::settingsAccount);
        add({"Settings", "This wallet", "Linked devices"}, R::settingsDevices);
        add({"Settings", "All wallets"}, R::settingsWallets);
        add({"Settings", "Recovery phrase"}, R::settingsPhrase);
        add({"Settings", "Recheck balance"}, R::settingsRescan);
        add({"Settings", "Advanced"}, R::settingsAdvanced);
        add({"Settings", "Advanced", "Confirmations"}, R::settingsAdvanced, {}, J::confirmations);
        return t;
    }();
    return table;
}

}  // namespace

// Splits at the arrow and joins again with one space on each side, so "Settings›Node" finds the
// same entry as "Settings › Node". Spaces inside a piece are left as they are.
std::optional<HelpPlace> deskHelpPlace(const QString& path) {
    QStringList pieces = path.split(QChar(0x203a));
    for (QString& p : pieces) p = p.trimmed();
    const auto it = places().constFind(pieces.join(QStringLiteral(" \u203a ")));
    if (it == places().constEnd()) return std::nullopt;
    return *it;
}

// Decides by route alone, so all paths to one page share its feature. No value means that the
// place depends on no feature.
std::optional<platform::AdvancedFeature> helpPlaceFeature(const HelpPlace& place) {
    using F = platform::AdvancedFeature;
    switch (place.route) {
        case R::outputs: return F::outputs;
        case R::pair:
        case R::pairPending: return F::pairing;
        case R::invoices:
        case R::invoiceIssue:
        case R::invoiceReview:
        case R::settingsInvoices: return F::invoices;
        default: return std::nullopt;
    }
}

// The page must exist before the feature is asked. An empty built function skips that test, and
// pairing is asked through pairingOn instead of has.
bool deskHelpPlaceShown(const platform::AdvancedPrefs& prefs, const QString& path,
                        const std::function<bool(DeskRoute)>& built) {
    const auto place = deskHelpPlace(path);
    if (!place || (built && !built(place->route))) return false;
    const auto feature = helpPlaceFeature(*place);
    if (!feature) return true;
    if (*feature == platform::AdvancedFeature::pairing) return prefs.pairingOn();
    return prefs.has(*feature);
}

void openDeskHelpPlace(DeskNav& nav, SettingsPrefsController* prefs, const QString& path) {
    const auto place = deskHelpPlace(path);
    if (!place) return;
    // With a settings controller the jump is left to it and nav is not used. Without one, nav
    // still opens the page that belongs to the jump.
    if (place->jump && prefs) {
        prefs->jumpTo(*place->jump);
        return;
    }
    nav.go(place->jump ? settingsJumpRoute(*place->jump) : place->route, place->arg);
}

// Writes the keys that of reads back, including empty ones, so the two must change together.
QVariantMap HelpAt::toMap() const {
    return {{QStringLiteral("index"), index},
            {QStringLiteral("section"), section},
            {QStringLiteral("topic"), topic},
            {QStringLiteral("anchor"), anchor}};
}

// An object made in QML can arrive as a QJSValue, one from C++ as a QVariantMap. Other types, such
// as the text of a search, are no place.
std::optional<HelpAt> HelpAt::of(const QVariant& arg) {
    QVariantMap map;
    if (arg.metaType() == QMetaType::fromType<QJSValue>())
        map = arg.value<QJSValue>().toVariant().toMap();
    else if (arg.metaType().id() == QMetaType::QVariantMap)
        map = arg.toMap();
    else
        return std::nullopt;
    const QStringList fields{QStringLiteral("index"), QStringLiteral("section"), QStringLiteral("topic"),
                             QStringLiteral("anchor")};
    // One known field is enough; an empty or unrelated map gives no value instead of a place with
    // nothing in it.
    if (std::none_of(fields.begin(), fields.end(), [&](const QString& f) { return map.contains(f); }))
        return std::nullopt;
    HelpAt at;
    bool ok = false;
    const int index = map.value(QStringLiteral("index")).toInt(&ok);
    // A missing or non-numeric index becomes -1, not the 0 that toInt returns on failure, which
    // would mean the first topic. A map with only a section thus names the section and opens none
    // of its topics.
    at.index = ok ? index : -1;
    at.section = map.value(QStringLiteral("section")).toString();
    at.topic = map.value(QStringLiteral("topic")).toString();
    at.anchor = map.value(QStringLiteral("anchor")).toString();
    return at;
}

}  // namespace korvo::app::desk::help
