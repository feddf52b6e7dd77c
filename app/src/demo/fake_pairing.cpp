/*
 * Keeps one list of pairing records in memory and turns each step of a pairing into an edit of
 * that list, looked up by id. An own invite goes from `makeInvite` through `openReply` to paired;
 * an invite from outside goes through `openInvite` or `openWords`, then `acceptInvite`, and waits
 * for `openConfirm`. `checkWords` then settles whether a paired record becomes verified. Links
 * carry their fields as JSON, while check words and addresses are hashed from ids, so the same id
 * gives the same result. No operation here awaits anything.
 */
#include "fake_pairing.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

// The wallet core's check-word table: the application keeps the same list
// in the same order, so it links the table's own library.
#include "fake_pairing_parts.hpp"
#include "korvo/contact/words_table.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

using core::AppError;
using core::PairingEventKind;
using core::PairingFailure;
using core::PairingWay;
using core::WalletError;
using core::WalletErrorKind;
using json = nlohmann::json;
using namespace fake_pairing_parts;

namespace {

// Starting value and multiplier of 32-bit FNV-1a. The products wrap modulo 2^32, which is defined
// for unsigned integers and which the hash relies on.
constexpr std::uint32_t kFnvBasis = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;
// Ten minutes: the life of an invite with words, whatever validity the caller asks for.
constexpr std::int64_t kWordsInviteMs = 600'000;
// One hour, counted from the moment an invite is accepted and not from the invite's own expiry.
constexpr std::int64_t kReplyWaitMs = 3'600'000;
constexpr const char* kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

/// `fakePairedAddress` of `seed` on the relay in use when the pairing is made:
/// a relay changed in the settings since the service started takes the next
/// pairing's address; `started` serves while no settings are loaded.
QString pairedAddressOn(const QString& seed, const QString& started) {
    const auto host = settings::hostSettings();
    return fakePairedAddress(seed, host ? host->muraboxUse() : started);
}

}  // namespace

// ---------------------------------------------------------------- words, addresses and links

SasWord sasWordAt(int position) {
    // The mask wraps any position into 0 to 255: 256 gives entry 0 and -1 gives entry 255.
    const auto& row = contact::words::kRows.at(static_cast<std::size_t>(position & 0xff));
    // The emoji is one UTF-32 code point, which can become two UTF-16 units in the QString.
    return SasWord{QString::fromUcs4(&row.emoji, 1), QString::fromLatin1(row.word.data(), qsizetype(row.word.size()))};
}

std::optional<SasWord> sasWordNamed(const QString& text) {
    // Compared as UTF-8 bytes, so text with letters outside the table's spelling simply finds
    // nothing.
    const QByteArray word = text.trimmed().toLower().toUtf8();
    for (int i = 0; i < 256; ++i)
        if (contact::words::kRows[std::size_t(i)].word == std::string_view(word.constData(), std::size_t(word.size())))
            return sasWordAt(i);
    return std::nullopt;
}

std::optional<SasWord> sasWordOfEmoji(const QString& text) {
    const auto points = text.trimmed().toUcs4();
    // Exactly one code point is accepted: an emoji followed by a variation selector has two and is
    // not found. Empty text has none and leaves here, before `front()` is called.
    if (points.size() != 1) return std::nullopt;
    for (int i = 0; i < 256; ++i)
        if (contact::words::kRows[std::size_t(i)].emoji == points.front()) return sasWordAt(i);
    return std::nullopt;
}

// The hash state runs on from word to word, so a longer list begins with the shorter one: five
// words of a seed start with its four. Words may repeat within a list, and a count of 0 gives an
// empty one.
std::vector<SasWord> fakeSasWords(const QString& seed, int count) {
    std::uint32_t h = kFnvBasis;
    for (const char b : seed.toUtf8()) h = (h ^ static_cast<std::uint8_t>(b)) * kFnvPrime;
    std::vector<SasWord> out;
    for (int j = 0; j < count; ++j) {
        h = (h ^ static_cast<std::uint32_t>(j + 7)) * kFnvPrime;
        out.push_back(sasWordAt(static_cast<int>(h % 256)));
    }
    return out;
}

// The key depends on the seed alone: the same seed on another relay changes just the part after
// "@".
QString fakePairedAddress(const QString& seed, const QString& host) {
    QString key = QStringLiteral("es");
    std::uint32_t h = 2654435769u;
    // The prefix fills two places, so the loop runs 50 times, one character a step. Each step
    // hashes the seed with the step number ("a0", "a1", … for seed "a") on top of the previous
    // state.
    for (int i = 0; key.size() < 52; ++i) {
        for (const char b : (seed + QString::number(i)).toUtf8()) h = (h ^ static_cast<std::uint8_t>(b)) * kFnvPrime;
        key += QLatin1Char(kBase58[h % 58]);
    }
    return key + QLatin1Char('@') + host;
}

QString fakePairingLink(const QString& kind, const nlohmann::ordered_json& fields) {
    // `ordered_json` writes the fields in the order they were added, so equal fields in equal
    // order give the same link text.
    const QByteArray body = QByteArray::fromStdString(fields.dump());
    return QStringLiteral("ravideri://") + kind + QStringLiteral("/1/") +
           QString::fromLatin1(body.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Undoes `fakePairingLink`: prefix, base64url, JSON. A failure at any stage gives no value, and
// the callers choose which error to report.
std::optional<json> FakePairing::readLink(const QString& text, const QString& kind) {
    const auto link = pairingLinkIn(text);
    if (!link) return std::nullopt;
    // The "/1/" right after the kind keeps "pair" from also matching "pair-reply" or
    // "pair-confirm" links.
    const QString prefix = QStringLiteral("ravideri://") + kind + QStringLiteral("/1/");
    if (!link->toLower().startsWith(prefix)) return std::nullopt;
    // Cut from the link as written and not from its lower-cased copy, because base64 is
    // case-sensitive. The loop below restores the padding that `fakePairingLink` leaves out: 10
    // characters get two "=".
    QByteArray rest = link->mid(prefix.size()).toLatin1();
    while (rest.size() % 4 != 0) rest.append('=');
    // With the abort option a stray character fails the decoding; without it Qt would skip the
    // character and decode the rest.
    const auto decoded =
        QByteArray::fromBase64Encoding(rest, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // The last argument turns exceptions off, so broken JSON comes back as a discarded value.
    json fields = json::parse(decoded.decoded.toStdString(), nullptr, false);
    // Callers look members up by name, so a valid array or number is refused as well.
    if (fields.is_discarded() || !fields.is_object()) return std::nullopt;
    return fields;
}

// ---------------------------------------------------------------- the service

std::expected<std::shared_ptr<FakePairing>, settings::SettingsStateError> FakePairing::create() {
    auto host = settings::hostSettings();
    if (!host) return std::unexpected(host.error());
    return std::make_shared<FakePairing>(host->muraboxUse());
}

// Members are initialised in declaration order: `defaultRelay_` copies `relay` before
// `addressHost_` takes it by move, so their order in the class matters. A later `setDefaultRelay`
// leaves `addressHost_` as it was.
FakePairing::FakePairing(QString relay)
    : clock_([] { return QDateTime::currentMSecsSinceEpoch(); }),
      defaultRelay_(relay),
      addressHost_(std::move(relay)) {}

// All prefixes share one counter, so "invite-1" may be followed by "pairing-2", and a number is
// not used twice within a service.
QString FakePairing::nextId(const QString& prefix) { return prefix + QLatin1Char('-') + QString::number(++idCounter_); }

// Replaces the record with the same id where it stands, or puts a new one first, so the list runs
// from newest to oldest. Inserting moves the elements: no reference or iterator into `records_`
// may be used after this call.
void FakePairing::put(PairingRecord record) {
    const auto it =
        std::find_if(records_.begin(), records_.end(), [&](const PairingRecord& r) { return r.id == record.id; });
    if (it != records_.end())
        *it = std::move(record);
    else
        records_.insert(records_.begin(), std::move(record));
}

// Hands out a copy: a change to it takes effect only once it is passed to `put`.
AppResult<PairingRecord> FakePairing::get(const QString& id) const {
    if (auto r = record(id)) return *r;
    return std::unexpected(refused("no pairing with that id"));
}

std::optional<PairingRecord> FakePairing::record(const QString& id) const {
    const auto it = std::find_if(records_.begin(), records_.end(), [&](const PairingRecord& r) { return r.id == id; });
    if (it == records_.end()) return std::nullopt;
    return *it;
}

// Uses up an id but stores nothing; the caller fills in the remaining fields and calls `put`.
PairingRecord FakePairing::otherSide(PairingState state, PairingWay way, QString name, PairingParty kind) {
    PairingRecord r;
    r.id = nextId(QStringLiteral("pairing"));
    r.state = state;
    r.way = way;
    r.inviter = false;
    r.createdAtMs = now();
    r.name = std::move(name);
    r.kind = kind;
    return r;
}

// The label given on this side wins over the name the other side sent; with neither, the name is
// empty.
QString FakePairing::nameOf(const PairingRecord& record) {
    if (record.label) return *record.label;
    if (record.name) return *record.name;
    return QString();
}

// Directly connected slots run before `emit` returns and may read the records, so callers change
// the list first and emit afterwards.
void FakePairing::emitEvent(PairingEventKind kind, const PairingRecord& record, std::optional<PairingFailure> failure) {
    core::PairingEvent e;
    e.kind = kind;
    e.pairingId = record.id;
    e.name = nameOf(record);
    e.failure = failure;
    emit pairingEvent(e);
}

// The key must be spelled as `openWords` builds it: lower-case words with one space between them.
// Offering the same words again replaces the earlier invite.
void FakePairing::offerWords(const QStringList& words, PairingInvitePreview preview) {
    wordInvites_.insert(words.join(QLatin1Char(' ')), std::move(preview));
}

void FakePairing::keepBeforeKeyChange(PairingRecord record) {
    // Copied first, since the record is moved away in the call that also needs its id.
    const QString id = record.id;
    savedBeforeKeyChange_.insert(id, std::move(record));
}

QCoro::Task<AppResult<std::vector<PairingRecord>>> FakePairing::pairings() {
    co_return std::vector<PairingRecord>(records_);
}

// An unknown slate is a success with an empty value, not an error.
QCoro::Task<AppResult<std::optional<PairingSlate>>> FakePairing::slateOf(QString slateId) {
    const auto it = slates_.constFind(slateId);
    if (it == slates_.constEnd()) co_return std::optional<PairingSlate>();
    co_return std::optional<PairingSlate>(*it);
}

// Affects later word operations only: each logged `ServerCall` holds its own copy of the servers
// of its time.
void FakePairing::setConnectionServers(std::optional<QStringList> servers) { connectionServers_ = std::move(servers); }

// ---------------------------------------------------------------- invites, answers and cards

QCoro::Task<AppResult<PairingRecord>> FakePairing::makeInvite(std::optional<QString> contactId,
                                                              std::chrono::microseconds validity,
                                                              std::optional<QString> label, QString name, bool words) {
    name = name.trimmed();
    // The limit counts UTF-8 bytes after trimming, not characters: 24 times "é" is 48 bytes and
    // passes, 25 times is 50 and is refused.
    if (name.isEmpty() || name.toUtf8().size() > 48)
        co_return std::unexpected(refused("the name must be 1 to 48 bytes"));
    // Logged after the name check, so a refused invite leaves no entry.
    if (words) serverCalls_.push_back(ServerCall{QStringLiteral("invite"), connectionServers_});
    calls_ << QStringLiteral("makeInvite");
    PairingRecord r;
    r.id = nextId(QStringLiteral("invite"));
    r.createdAtMs = now();
    // A link invite made at 1,000,000 with one hour of validity expires at 4,600,000; with words
    // it expires at 1,600,000. Fractions of a millisecond in `validity` are cut off.
    const std::int64_t expiry =
        r.createdAtMs +
        (words ? kWordsInviteMs : std::chrono::duration_cast<std::chrono::milliseconds>(validity).count());
    nlohmann::ordered_json fields;
    // The token is the record's own id, which lets `openInvite` recognise an invite made here. The
    // other letters must match those `openInvite` reads.
    fields["t"] = r.id.toStdString();
    fields["n"] = name.toStdString();
    fields["e"] = expiry;
    fields["k"] = "person";
    fields["i"] = false;
    fields["r"] = defaultRelay_.toStdString();
    r.state = PairingState::pendingInvite;
    r.way = words ? PairingWay::words : PairingWay::link;
    r.inviter = true;
    r.label = std::move(label);
    r.kind = PairingParty::person;
    r.homeRelay = defaultRelay_;
    r.contactId = std::move(contactId);
    r.expiresAtMs = expiry;
    r.inviteLink = fakePairingLink(QStringLiteral("pair"), fields);
    // The prefix keeps these words apart from the check words, which `pairedNow` seeds with the
    // bare id. With the same seed, the four check words would be the first four invite words.
    if (words) r.words = fakeSasWords(QStringLiteral("words:") + r.id, 5);
    put(r);
    co_return r;
}

QCoro::Task<AppResult<PairingInvitePreview>> FakePairing::openInvite(QString text) {
    const auto fields = readLink(text, QStringLiteral("pair"));
    // Invites of the private class use the same link kind but are refused here as invalid.
    if (!fields || textField(*fields, "class") == QStringLiteral("private"))
        co_return std::unexpected(failed(PairingFailure::invalid));
    // A member of the wrong type is no invite of this grammar.
    const auto e = fields->find("e");
    const auto i = fields->find("i");
    // Has to come before the `get` calls below, which throw when the JSON type does not fit.
    if ((e != fields->end() && !e->is_number_integer()) || (i != fields->end() && !i->is_boolean()))
        co_return std::unexpected(failed(PairingFailure::invalid));
    PairingInvitePreview p;
    p.link = textField(*fields, "t").value_or(QString());
    // A link without a token gets a fresh one; otherwise such invites would all share the empty
    // key in `openedInvites_`.
    if (p.link.isEmpty()) p.link = nextId(QStringLiteral("invite"));
    // The token of an own invite is the id of a record in the list.
    if (record(p.link)) co_return std::unexpected(failed(PairingFailure::ownCard));
    // A missing expiry counts as 0, so the next check reports such a link as expired under any
    // present-day clock.
    p.expiresAtMs = e != fields->end() ? e->get<std::int64_t>() : 0;
    // The expiry itself is already too late: an invite that ends at 5,000 is refused at 5,000.
    if (now() >= p.expiresAtMs) co_return std::unexpected(failed(PairingFailure::expired));
    p.name = textField(*fields, "n").value_or(QString());
    const auto k = fields->find("k");
    // A party that is absent, not a string or unknown is taken as a person.
    p.party = (k != fields->end() && k->is_string() ? partyNamed(k->get<std::string>()) : std::nullopt)
                  .value_or(PairingParty::person);
    p.flag = i != fields->end() && i->get<bool>();
    p.relay = textField(*fields, "r").value_or(defaultRelay_);
    // `acceptInvite` looks the token up here, so an invite must be opened before it can be
    // accepted. Opening it again replaces the entry.
    openedInvites_.insert(p.link, p);
    co_return p;
}

QCoro::Task<AppResult<PairingInvitePreview>> FakePairing::openWords(QStringList words) {
    // Logged before anything is checked, so searches that find nothing are listed too.
    serverCalls_.push_back(ServerCall{QStringLiteral("find"), connectionServers_});
    QStringList named;
    for (const QString& w : words) {
        // Each entry may be a table word or its emoji, and both end up as the table's word.
        // Unknown text stays as typed, trimmed and in lower case, and is still looked up.
        QString word = w.trimmed().toLower();
        if (auto s = sasWordNamed(word))
            word = s->word;
        else if (auto e = sasWordOfEmoji(word))
            word = e->word;
        named << word;
    }
    if (named.size() == 5) {
        const auto it = wordInvites_.find(named.join(QLatin1Char(' ')));
        if (it != wordInvites_.end()) {
            // An expired invite stays in the map, so asking again still answers expired and not
            // notFound.
            if (now() >= it->expiresAtMs) co_return std::unexpected(failed(PairingFailure::expired));
            // Copied before `erase` ends the iterator. The erase means that the words find this
            // invite once; from then on its token leads to it.
            PairingInvitePreview p = *it;
            wordInvites_.erase(it);
            openedInvites_.insert(p.link, p);
            co_return p;
        }
    }
    co_return std::unexpected(failed(PairingFailure::notFound));
}

// The two unnamed arguments, `offline` and `name` in the header, have no effect here.
QCoro::Task<AppResult<PairingRecord>> FakePairing::acceptInvite(bool invoicesOnCheck, bool,
                                                                std::optional<QString> contactId, QString,
                                                                QString token) {
    const auto it = openedInvites_.constFind(token);
    if (it == openedInvites_.constEnd()) co_return std::unexpected(failed(PairingFailure::invalid));
    if (now() >= it->expiresAtMs) co_return std::unexpected(failed(PairingFailure::expired));
    calls_ << QStringLiteral("accept");
    // Copied because `remove` invalidates the iterator. Once removed, a second accept with the
    // same token is invalid.
    const PairingInvitePreview p = *it;
    openedInvites_.remove(token);
    const PairingParty party = p.party.value_or(PairingParty::person);
    PairingRecord r = otherSide(PairingState::pendingReply, PairingWay::link, p.name, party);
    // A person's invite sets this entry only when flagged; every other party sets it regardless.
    // An unflagged exchange therefore gets entries 2 and 4.
    r.caps.caps[2] = p.flag || party != PairingParty::person;
    r.caps.caps[4] = party == PairingParty::exchange;
    // Needs both the invite's flag and the user's consent. Nothing is allowed yet: `checkWords`
    // turns this into `allowInvoices` on a match.
    r.invoicesOnVerify = p.flag && invoicesOnCheck;
    r.homeRelay = p.relay;
    r.contactId = std::move(contactId);
    // Once this time is over, `collect` removes the record and reports the pairing as not
    // completed.
    r.expiresAtMs = r.createdAtMs + kReplyWaitMs;
    put(r);
    co_return r;
}

// The link names the record asked for, so the one made for an own pending invite is a link
// `openReply` accepts for that invite.
AppResult<QString> FakePairing::replyLinkText(const QString& id) const {
    auto r = get(id);
    if (!r) return std::unexpected(r.error());
    nlohmann::ordered_json fields;
    fields["t"] = r->id.toStdString();
    fields["n"] = kReplyName.toStdString();
    return fakePairingLink(QStringLiteral("pair-reply"), fields);
}

QCoro::Task<AppResult<PairingRecord>> FakePairing::openReply(QString text) {
    const auto fields = readLink(text, QStringLiteral("pair-reply"));
    if (!fields) co_return std::unexpected(failed(PairingFailure::invalid));
    const auto r = record(textField(*fields, "t").value_or(QString()));
    if (!r) co_return std::unexpected(failed(PairingFailure::notFound));
    // Opening the reply of an already finished invite again succeeds with the record as it is,
    // without another event.
    if (r->inviter && finished(r->state)) co_return *r;
    if (r->state != PairingState::pendingInvite) co_return std::unexpected(failed(PairingFailure::alreadyUsed));
    calls_ << QStringLiteral("openReply");
    // `confirmLinkText` gives a finish link only for ids noted here.
    repliedInvites_.insert(r->id);
    co_return answerInvite(r->id, textField(*fields, "n"));
}

PairingRecord FakePairing::answerInvite(const QString& id, std::optional<QString> name) {
    // Dereferenced without a check: the caller must already have found the record.
    PairingRecord r = *record(id);
    // The reply's name comes first, then the label of the invite, then the sample peer.
    r.name = name ? *name : (r.label ? *r.label : kPeerName);
    r.kind = PairingParty::person;
    return pairedNow(std::move(r), PairingEventKind::replied);
}

// Shared last step of `openReply` and `openConfirm`; they differ in the event announced.
PairingRecord FakePairing::pairedNow(PairingRecord r, PairingEventKind announced) {
    r.state = PairingState::paired;
    r.sas = fakeSasWords(r.id);
    r.paymentsAddress = pairedAddressOn(r.id, addressHost_);
    // Stored before the event goes out, so a listener that reads the records sees the pairing as
    // paired.
    put(r);
    emitEvent(announced, r);
    return r;
}

AppResult<QString> FakePairing::confirmLinkText(const QString& id) const {
    auto r = get(id);
    if (!r) return std::unexpected(r.error());
    if (!repliedInvites_.contains(id)) return std::unexpected(failed(PairingFailure::notFound));
    nlohmann::ordered_json fields;
    fields["t"] = r->id.toStdString();
    fields["n"] = nameOf(*r).toStdString();
    return fakePairingLink(QStringLiteral("pair-confirm"), fields);
}

QCoro::Task<AppResult<PairingRecord>> FakePairing::openConfirm(QString text) {
    const auto fields = readLink(text, QStringLiteral("pair-confirm"));
    if (!fields) co_return std::unexpected(failed(PairingFailure::invalid));
    const QString wanted = textField(*fields, "t").value_or(QString());
    std::optional<QString> id;
    // The finish link names the inviter's record, an id this side may not have. An exact match
    // wins; failing that, the first pending reply is taken, which is the newest. With "pairing-5"
    // and "pairing-3" waiting, a link naming "invite-1" completes "pairing-5".
    for (const auto& r : records_) {
        if (r.state != PairingState::pendingReply) continue;
        if (r.id == wanted) {
            id = r.id;
            break;
        }
        if (!id) id = r.id;
    }
    if (!id) co_return std::unexpected(failed(PairingFailure::notFound));
    calls_ << QStringLiteral("openConfirm");
    co_return confirmAnswer(*id);
}

// As in `answerInvite`, the id must belong to a stored record.
PairingRecord FakePairing::confirmAnswer(const QString& id) {
    return pairedNow(*record(id), PairingEventKind::confirmed);
}

QCoro::Task<AppResult<PairingCard>> FakePairing::showCard(QString name) {
    const QString id = nextId(QStringLiteral("card"));
    // Remembered so that `scanCard` can refuse a card shown by this same service.
    shownCards_.insert(id, name);
    nlohmann::ordered_json fields;
    fields["c"] = id.toStdString();
    fields["n"] = name.toStdString();
    co_return PairingCard{id, fakePairingLink(QStringLiteral("contact"), fields)};
}

QCoro::Task<AppResult<PairingRecord>> FakePairing::scanCard(QString name, QString text) {
    const auto fields = readLink(text, QStringLiteral("contact"));
    if (!fields) co_return std::unexpected(failed(PairingFailure::invalid));
    const QString card = textField(*fields, "c").value_or(QString());
    if (shownCards_.contains(card)) co_return std::unexpected(failed(PairingFailure::ownCard));
    calls_ << QStringLiteral("scanCard");
    // A scan pairs at once: there is no pending state and no event, just the returned record.
    PairingRecord r = otherSide(PairingState::paired, PairingWay::inPerson, textField(*fields, "n").value_or(QString()),
                                PairingParty::person);
    // The words depend on the scanner's name and the card, while the address below depends on the
    // card alone.
    r.sas = fakeSasWords(name + QLatin1Char(':') + card);
    r.homeRelay = defaultRelay_;
    r.paymentsAddress = pairedAddressOn(card, addressHost_);
    put(r);
    co_return r;
}

QCoro::Task<AppResult<void>> FakePairing::cancelInvite(QString id) {
    calls_ << QStringLiteral("cancelInvite");
    // Matches the state as well as the id, so a completed pairing is left alone. An unknown id
    // also counts as success.
    std::erase_if(records_, [&](const PairingRecord& r) {
        return r.id == id && (r.state == PairingState::pendingInvite || r.state == PairingState::pendingReply);
    });
    co_return AppResult<void>{};
}

// ---------------------------------------------------------------- completed pairings

QCoro::Task<AppResult<std::optional<PairingRecord>>> FakePairing::checkWords(QString id, PairingCheck check) {
    calls_ << QStringLiteral("check:") + checkName(check);
    // Private pairings live in a list of their own that `get` does not search, so they are sorted
    // out first.
    if (privateIndex(id) >= 0) co_return checkPrivate(id, check);
    auto found = get(id);
    if (!found) co_return std::unexpected(found.error());
    PairingRecord r = *found;
    switch (check) {
        // Leaves the state alone: a skipped check does not verify the pairing.
        case PairingCheck::skip: r.checkSkipped = true; break;
        case PairingCheck::mismatch:
            // A mismatch drops the pairing altogether, and the empty result tells the caller that
            // it is gone.
            std::erase_if(records_, [&](const PairingRecord& x) { return x.id == id; });
            co_return std::optional<PairingRecord>();
        case PairingCheck::match:
            r.state = PairingState::verified;
            r.verifiedAtMs = now();
            // Consent given at acceptance takes effect only now. Without it, an earlier
            // `allowInvoices` keeps its value.
            if (r.invoicesOnVerify) r.allowInvoices = true;
            r.checkSkipped = false;
            break;
    }
    put(r);
    co_return std::optional<PairingRecord>(r);
}

QCoro::Task<AppResult<PairingRecord>> FakePairing::attach(QString id, QString contactId) {
    calls_ << QStringLiteral("attach");
    auto found = get(id);
    if (!found) co_return std::unexpected(found.error());
    // Looks for a different pairing that already belongs to this contact. If "pairing-2" is
    // finished and tied to the contact, attaching "pairing-7" deletes "pairing-7" and returns
    // "pairing-2", so callers must go on with the id they get back.
    const auto other = std::find_if(records_.begin(), records_.end(),
                                    [&](const PairingRecord& r) { return r.id != id && r.contactId == contactId; });
    if (other != records_.end() && finished(other->state)) {
        // The contact's keys came back: the known pairing stays, the new one goes.
        const PairingRecord known = *other;
        // `known` is a copy because this erase shifts the elements `other` points into.
        std::erase_if(records_, [&](const PairingRecord& r) { return r.id == id; });
        emitEvent(PairingEventKind::keysRestored, known);
        co_return known;
    }
    PairingRecord r = *found;
    r.contactId = contactId;
    put(r);
    co_return r;
}

QCoro::Task<AppResult<void>> FakePairing::removePairing(QString id) {
    calls_ << QStringLiteral("remove");
    if (privateIndex(id) >= 0) {
        removePrivate(id);
        co_return AppResult<void>{};
    }
    // Removes the pairing in any state; an unknown id is no error.
    std::erase_if(records_, [&](const PairingRecord& r) { return r.id == id; });
    co_return AppResult<void>{};
}

// ---------------------------------------------------------------- private pairings

QCoro::Task<AppResult<PairingRecord>> FakePairing::resolveKeysChanged(QString id, KeysChoice choice) {
    auto found = get(id);
    if (!found) co_return std::unexpected(found.error());
    if (found->state != PairingState::keysChanged)
        co_return std::unexpected(refused("the keys of this pairing did not change"));
    calls_ << (choice == KeysChoice::useNew ? QStringLiteral("keys:useNew") : QStringLiteral("keys:keepOld"));
    // `take` removes the saved record under either choice, so it can be restored once at most.
    const std::optional<PairingRecord> saved = savedBeforeKeyChange_.contains(id)
                                                   ? std::optional<PairingRecord>(savedBeforeKeyChange_.take(id))
                                                   : std::nullopt;
    PairingRecord r = *found;
    if (choice == KeysChoice::useNew) {
        // New keys count as never checked: the verification and the permission for invoices go,
        // and the words must match again before invoices can be allowed.
        r.state = PairingState::paired;
        r.verifiedAtMs.reset();
        r.checkSkipped = false;
        r.allowInvoices = false;
    } else {
        // Erasing first makes `put` insert the record at the front, whereas `useNew` leaves it in
        // its place.
        std::erase_if(records_, [&](const PairingRecord& x) { return x.id == id; });
        if (saved) {
            r = *saved;
        } else {
            // With no saved copy, the current record is marked verified and keeps an earlier
            // verification time if it has one.
            r.state = PairingState::verified;
            if (!r.verifiedAtMs) r.verifiedAtMs = now();
        }
    }
    put(r);
    co_return r;
}

QCoro::Task<AppResult<PairingRecord>> FakePairing::setSeal(QString id, bool on) {
    auto found = get(id);
    if (!found) co_return std::unexpected(found.error());
    // Sealing cannot be switched either way until `resolveKeysChanged` has settled the keys.
    if (found->state == PairingState::keysChanged)
        co_return std::unexpected(refused("keys changed: check the words first"));
    PairingRecord r = *found;
    r.seal = on ? core::SealMode::on : core::SealMode::off;
    put(r);
    co_return r;
}

QCoro::Task<AppResult<int>> FakePairing::setAllowInvoices(QString id, bool allow) {
    auto found = get(id);
    if (!found) co_return std::unexpected(found.error());
    // Only allowing needs a verified pairing; withdrawing the permission works in every state.
    if (allow && found->state != PairingState::verified) co_return std::unexpected(refused("check the words first"));
    calls_ << (allow ? QStringLiteral("allowInvoices:true") : QStringLiteral("allowInvoices:false"));
    PairingRecord r = *found;
    r.allowInvoices = allow;
    put(r);
    co_return 0;
}

QCoro::Task<int> FakePairing::collect(PairingCollectTrigger trigger) {
    collectTriggers_.push_back(trigger);
    const std::int64_t at = now();
    int failedCount = 0;
    // Walks a copy, because the loop erases from `records_` and listeners of the event may change
    // the list too.
    for (const PairingRecord& r : std::vector<PairingRecord>(records_)) {
        // Own invites are not touched, even when expired. Of two pending replies accepted 61 and
        // 10 minutes ago, only the first fails and the result is 1.
        if (r.state != PairingState::pendingReply || !r.expiredAt(at)) continue;
        std::erase_if(records_, [&](const PairingRecord& x) { return x.id == r.id; });
        emitEvent(PairingEventKind::failed, r, PairingFailure::notCompleted);
        ++failedCount;
    }
    co_return failedCount;
}

QCoro::Task<AppResult<int>> FakePairing::useImportedPairings() {
    calls_ << QStringLiteral("useImported");
    int n = 0;
    // Changes the records in place, so their order stays. A second call finds nothing left to
    // change and returns 0.
    for (auto& r : records_)
        if (r.otherDevice) {
            r.otherDevice = false;
            ++n;
        }
    co_return n;
}

// ---------------------------------------------------------------- the demonstration wallet's side

PairingRecord FakePairing::seedPaired(const QString& contactId, const QString& pairingId, const QString& name,
                                      Seed seed) {
    // Read once, so that the times derived below keep fixed distances from each other.
    const std::int64_t at = now();
    PairingRecord r;
    r.id = pairingId;
    r.state = seed.state;
    r.way = PairingWay::inPerson;
    r.inviter = false;
    r.createdAtMs = at - 3 * kDayMs;
    r.name = name;
    r.kind = seed.kind;
    r.caps = seed.caps;
    r.sas = fakeSasWords(pairingId);
    // A verification time given in the seed is ignored unless the seeded state is verified.
    if (seed.state == PairingState::verified) r.verifiedAtMs = seed.verifiedAtMs.value_or(at - kDayMs);
    r.checkSkipped = seed.checkSkipped;
    // Follows the rule of `setAllowInvoices`: no permission without a verified pairing.
    r.allowInvoices = seed.allowInvoices && seed.state == PairingState::verified;
    r.seal = seed.seal;
    r.homeRelay = seed.relay.value_or(defaultRelay_);
    r.contactId = contactId;
    r.paymentsAddress = seed.paymentsAddress.value_or(pairedAddressOn(pairingId, addressHost_));
    r.updatedAtMs = at - 5 * 3'600'000;
    // Seeding an id that exists replaces that record in place.
    put(r);
    return r;
}

}  // namespace korvo::app::desk
