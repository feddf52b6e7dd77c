/*
 * Turns loose text into typed recipients and addresses, and derives changed copies, keys and sums
 * from contact and payment records. Address reading goes in layers: white space is stripped, the
 * kind is chosen by its form, and the stricter check then accepts the result or hands the input
 * back as none. Record methods that change something return a copy and leave the original as it
 * was.
 */
#include "desk_models.hpp"
#include "desk_node_api.hpp"
#include "desk_wallet_api.hpp"

#include <QRegularExpression>
#include <QUrl>

#include "l10n/app_localizations.h"

namespace korvo::app::desk {

DeskText::DeskText(Of of)
    : english_(of(::AppLocalizations::english())), of_(std::make_shared<const Of>(std::move(of))) {}

QString DeskText::in(const ::AppLocalizations& catalogue) const {
    // A catalogue that gives an empty line falls back to the English.
    if (of_)
        if (QString t = (*of_)(catalogue); !t.isEmpty()) return t;
    return english_;
}

QString DeskNodeError::text(const ::AppLocalizations& catalogue) const {
    if (words_) return words_->in(catalogue);
    return catalogue.deskErrSomethingWrong();
}

DeskNodeError nodeSettingsNotSaved(const QString& why) {
    return DeskNodeError{DeskText([](const ::AppLocalizations& l) { return l.deskErrSettingsNotSaved(); }), why};
}

DeskNodeError nodeSettingsNotRead(const QString& why) {
    return DeskNodeError{DeskText([](const ::AppLocalizations& l) { return l.deskErrSettingsNotRead(); }), why};
}

std::optional<QString> HttpReach::publicAddress() const {
    if (!publicIp) return std::nullopt;
    return QStringLiteral("http://%1:%2").arg(*publicIp).arg(port);
}

std::optional<QString> HttpReach::lanAddress() const {
    if (!lan) return std::nullopt;
    return QStringLiteral("http://%1:%2").arg(*lan).arg(port);
}
namespace {

bool blank(const std::optional<QString>& t) { return !t || t->trimmed().isEmpty(); }

// Only a zero length counts as empty here; white space passes, unlike in the blank test.
std::optional<QString> nonEmpty(const QString& t) {
    if (t.isEmpty()) return std::nullopt;
    return t;
}

}  // namespace

QString txMethodName(TxMethod m) {
    switch (m) {
        case TxMethod::murabox: return QStringLiteral("murabox");
        case TxMethod::http: return QStringLiteral("http");
        case TxMethod::tor: return QStringLiteral("tor");
        case TxMethod::file: return QStringLiteral("file");
    }
    return QString();
}

// The match is exact: "tor" is found, "Tor" is not.
std::optional<TxMethod> txMethodOf(const QString& name) {
    for (TxMethod m : {TxMethod::murabox, TxMethod::http, TxMethod::tor, TxMethod::file})
        if (txMethodName(m) == name) return m;
    return std::nullopt;
}

QString txStateName(TxState s) {
    switch (s) {
        case TxState::waitingRecipient: return QStringLiteral("waitingRecipient");
        case TxState::posted: return QStringLiteral("posted");
        case TxState::confirming: return QStringLiteral("confirming");
        case TxState::confirmed: return QStringLiteral("confirmed");
        case TxState::cancelled: return QStringLiteral("cancelled");
    }
    return QString();
}

QString serviceHealthName(ServiceHealth h) {
    switch (h) {
        case ServiceHealth::ok: return QStringLiteral("ok");
        case ServiceHealth::slow: return QStringLiteral("slow");
        case ServiceHealth::down: return QStringLiteral("down");
        case ServiceHealth::off: return QStringLiteral("off");
        case ServiceHealth::checking: return QStringLiteral("checking");
    }
    return QString();
}

QString enumText(TxState s) { return QStringLiteral("TxState.") + txStateName(s); }
QString enumText(TxMethod m) { return QStringLiteral("TxMethod.") + txMethodName(m); }
QString enumText(ServiceHealth h) { return QStringLiteral("ServiceHealth.") + serviceHealthName(h); }

bool isOnionAddress(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("^(http://)?[a-z2-7]{55}d(\\.onion)?(:[0-9]+)?(/.*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re.match(text.trimmed()).hasMatch();
}

QString onionHost(const QString& text) {
    static const QRegularExpression run(QStringLiteral("[a-z2-7]{56}"), QRegularExpression::CaseInsensitiveOption);
    // Scheme, port and path fall away, as only the run itself is kept.
    const auto m = run.match(text);
    return m.hasMatch() ? m.captured(0).toLower() + QStringLiteral(".onion") : QString();
}

Recipient parseRecipient(const QString& text) {
    QString t;
    t.reserve(text.size());
    // An address broken over several lines joins up again.
    for (QChar c : text)
        if (!c.isSpace()) t.append(c);
    if (isOnionAddress(t)) return {RecipientKind::tor, onionHost(t)};
    const QString lower = t.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return {RecipientKind::http, t};
    // The lower-case copy serves only the comparison; the text keeps its case because Base58 tells
    // "a" from "A". The prefix is 10 characters long.
    if (lower.startsWith(QLatin1String("murabox://"))) t = t.mid(10);
    return {RecipientKind::murabox, t};
}

ParsedAddress parseDeskAddress(const QString& text) {
    static const QRegularExpression relayShape(QStringLiteral("^[1-9A-HJ-NP-Za-km-z]{40,}(?:@[^@\\s]+)?$"));
    const Recipient r = parseRecipient(text);
    switch (r.kind) {
        case RecipientKind::tor: return {AddressKind::tor, r.text};
        case RecipientKind::http:
            if (!QUrl(r.text).host().isEmpty()) return {AddressKind::http, r.text};
            break;
        case RecipientKind::murabox:
            if (relayShape.match(r.text).hasMatch()) return {AddressKind::murabox, r.text};
            break;
    }
    return {AddressKind::none, text};
}

Contact Contact::make(QString id, QString name, const Fields& f) {
    Contact c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.note = f.note;
    c.favourite = f.favourite;
    c.lastUsed = f.lastUsed;
    c.hasPicture = f.hasPicture;
    const std::optional<Recipient> parsed =
        blank(f.address) ? std::nullopt : std::optional<Recipient>(parseRecipient(*f.address));
    auto slot = [&](const std::optional<QString>& given, RecipientKind kind) -> std::optional<QString> {
        if (!blank(given)) return given;
        if (parsed && parsed->kind == kind) return f.address;
        return std::nullopt;
    };
    c.murabox = slot(f.murabox, RecipientKind::murabox);
    c.http = slot(f.http, RecipientKind::http);
    c.tor = slot(f.tor, RecipientKind::tor);
    return c;
}

// Tests presence alone, so a slot holding only spaces still counts here, though the first address
// skips it.
std::vector<RecipientKind> Contact::kinds() const {
    std::vector<RecipientKind> k;
    if (murabox) k.push_back(RecipientKind::murabox);
    if (http) k.push_back(RecipientKind::http);
    if (tor) k.push_back(RecipientKind::tor);
    return k;
}

QString Contact::firstAddress() const {
    for (const auto* a : {&murabox, &tor, &http})
        if (*a && !(*a)->trimmed().isEmpty()) return **a;
    return {};
}

QStringList Contact::addresses() const {
    QStringList a;
    for (const auto* slot : {&murabox, &http, &tor})
        if (*slot) a << **slot;
    return a;
}

Contact Contact::withFavourite(bool on) const {
    Contact c = *this;
    c.favourite = on;
    return c;
}

std::int64_t rowIdOfKey(const QString& key) {
    // FNV-1a of the key's UTF-8 bytes, in 52 bits, below the place ids of
    // keyless rows and far from -1; a double holds it exactly (the window's
    // numbers are doubles).
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : key.toUtf8()) {
        // Without the unsigned cast, a byte above 127 could be sign-extended and change the high
        // bits of the hash.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    constexpr std::int64_t kBelow = std::int64_t{1} << 20;
    // The mask leaves 0 to 2^52 - 1, so the highest id possible is -1048576.
    return -kBelow - static_cast<std::int64_t>(h & ((std::uint64_t{1} << 52) - 1));
}

// The prefixes keep the two sources apart: slate id "7" gives "s:7", local number 7 gives "l:7".
QString Tx::key() const {
    if (historyKey) return *historyKey;
    if (!slateId.isEmpty()) return QStringLiteral("s:") + slateId;
    return QStringLiteral("l:") + QString::number(fallbackId);
}

std::optional<QString> Tx::labelText() const {
    if (!label) return std::nullopt;
    return nonEmpty(label->trimmed());
}

Tx Tx::withManual(const Manual& m) const {
    Tx t = *this;
    auto apply = [](std::optional<QString>& field, const std::optional<QString>& given) {
        if (given) field = nonEmpty(*given);
    };
    apply(t.label, m.label);
    apply(t.counterparty, m.counterparty);
    apply(t.transport, m.transport);
    apply(t.note, m.note);
    if (m.contactName) t.contactName = *m.contactName;
    // The set is rebuilt from what the row now holds. A label is always the user's; the other
    // three count as manual only on a restored row.
    t.manualFields.clear();
    if (t.label) t.manualFields.insert(ManualField::label);
    if (restored) {
        if (t.counterparty) t.manualFields.insert(ManualField::counterparty);
        if (t.transport) t.manualFields.insert(ManualField::transport);
        if (t.note) t.manualFields.insert(ManualField::note);
    }
    // The method follows only a transport that names one; other text, or a cleared transport,
    // leaves it as it was.
    if (t.transport)
        if (auto method = txMethodOf(*t.transport)) t.method = *method;
    // With no manual field left there is no edit to date; otherwise a missing time keeps the
    // earlier one.
    if (t.manualFields.empty())
        t.editedAt.reset();
    else if (m.editedAtUnix)
        t.editedAt = QDateTime::fromSecsSinceEpoch(*m.editedAtUnix);
    // Fixes the key the row had before the edit, so it stays the same even if the slate id changes
    // later.
    t.historyKey = key();
    return t;
}

Tx Tx::withConfirmationsNeeded(std::int64_t n) const {
    Tx t = *this;
    t.confirmationsNeeded = n;
    // With 10 needed, 4 confirmations give confirming and 10 give confirmed. Rewards, rows at 0
    // confirmations and the other states keep their state.
    if (!coinbase && (state == TxState::confirming || state == TxState::confirmed) && confirmations > 0)
        t.state = confirmations < n ? TxState::confirming : TxState::confirmed;
    return t;
}

std::int64_t Balance::total() const {
    // A stored total wins even when it is 0. The amount awaiting finalization is not part of the
    // sum.
    if (storedTotal) return *storedTotal;
    return spendable + awaitingConfirmation + locked + immature;
}

// An emoji outside the basic plane counts once, though a QString holds it as two units.
bool passwordLongEnough(const QString& password) { return password.toUcs4().size() >= 8; }

std::int64_t ownChangeOffChain(const std::vector<Tx>& txs) {
    std::int64_t sum = 0;
    for (const Tx& t : txs)
        if (!t.height && t.state != TxState::cancelled && !t.coinbase &&
            (t.direction == TxDirection::sent || t.selfSend))
            sum += t.amountCredited;
    return sum;
}

}  // namespace korvo::app::desk

namespace korvo::app::desk {

bool muraboxAddressShape(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^es[0-9A-Za-z]{38,58}(@[\\w.-]+(:\\d+)?)?$"));
    return shape.match(text.trimmed()).hasMatch();
}

DeskError invoicesUnavailable() {
    return DeskError::of(DeskErrorKind::invalid, QStringLiteral("Invoices are not available in this wallet."));
}

}  // namespace korvo::app::desk
