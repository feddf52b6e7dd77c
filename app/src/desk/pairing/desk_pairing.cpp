/*
 * Keeps the pairing state of the open wallet and feeds it to the screens. watch() passes each
 * controller state to follow(), which builds a new API through use() when the wallet, session or
 * pairing switch changes; use() clears what belonged to the old API and starts a reload. Events
 * and commands also end in a reload, and a generation counter drops answers that an earlier API
 * gives late. NoPairing stands in when there is no API, so api_ can be used without a null check.
 * The rest forwards calls to the pairing service and remembers clipboard texts and the wallet's
 * own card.
 */
#include "desk_pairing.hpp"

#include <QCryptographicHash>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

#include "desk_controller.hpp"
#include "invoice_book.hpp"
#include "node/public_servers.hpp"
#include "session/contact_convert.hpp"
#include "session/korvo_pairing.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"

namespace korvo::app::desk {

using core::PairingState;

// ---------------------------------------------------------------- the APIs

core::AppError NoPairing::refusal(const QString& operation) {
    return core::AppError::of(core::WalletError{
        core::WalletErrorKind::other, operation + QStringLiteral(" needs KORVO with pairing (RFC 0002, U-24)")});
}

// Without pairing, reads succeed with nothing in them, so a list is empty and not in error.
// showCard() has no empty answer to give and refuses.
QCoro::Task<AppResult<std::vector<PairingRecord>>> NoPairing::pairings() { co_return std::vector<PairingRecord>{}; }
QCoro::Task<AppResult<PairingCard>> NoPairing::showCard(QString) {
    co_return std::unexpected(refusal(QStringLiteral("showCard")));
}
QCoro::Task<AppResult<std::optional<PairingSlate>>> NoPairing::slateOf(QString) {
    co_return std::optional<PairingSlate>();
}
QCoro::Task<int> NoPairing::collect(PairingCollectTrigger) { co_return 0; }
QCoro::Task<AppResult<int>> NoPairing::useImportedPairings() { co_return 0; }

// These are the base class's own answers: an API that does not override them refuses by the name
// of the operation.
QCoro::Task<AppResult<PairingInvitePreview>> PairingApi::openInvite(QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("openInvite")));
}
QCoro::Task<AppResult<PairingRecord>> PairingApi::acceptInvite(bool, bool, std::optional<QString>, QString, QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("acceptInvite")));
}
QCoro::Task<AppResult<PairingRecord>> PairingApi::openReply(QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("openReply")));
}
QCoro::Task<AppResult<PairingRecord>> PairingApi::openConfirm(QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("openConfirm")));
}

KorvoPairingApi::KorvoPairingApi(std::shared_ptr<core::KorvoPairing> pairing) : pairing_(std::move(pairing)) {
    // The pairing service tells a refused relay handshake by the relay client's rule.
    if (!core::relayRefusedHandshake) core::relayRefusedHandshake = node::refusedHandshake;
    connect(pairing_.get(), &core::KorvoPairing::pairingEvent, this, &PairingApi::pairingEvent);
}
bool KorvoPairingApi::supported() const { return pairing_->supported(); }
QCoro::Task<AppResult<std::vector<PairingRecord>>> KorvoPairingApi::pairings() {
    // The local copy lives in the coroutine frame and keeps the service alive across the await,
    // even if this wrapper is replaced meanwhile. The methods below do the same.
    auto p = pairing_;
    auto listing = p->pairings();
    co_return co_await listing;
}
QCoro::Task<AppResult<PairingCard>> KorvoPairingApi::showCard(QString name) {
    auto p = pairing_;
    auto showing = p->showCard(std::move(name));
    co_return co_await showing;
}
QCoro::Task<AppResult<std::optional<PairingSlate>>> KorvoPairingApi::slateOf(QString slateId) {
    auto p = pairing_;
    auto finding = p->slateOf(std::move(slateId));
    co_return co_await finding;
}
void KorvoPairingApi::setConnectionServers(std::optional<QStringList> servers) {
    pairing_->setConnectionServers(std::move(servers));
}
QCoro::Task<int> KorvoPairingApi::collect(PairingCollectTrigger trigger) {
    auto p = pairing_;
    auto collecting = p->collect(trigger);
    co_return co_await collecting;
}
QCoro::Task<AppResult<PairingInvitePreview>> KorvoPairingApi::openInvite(QString link) {
    auto p = pairing_;
    auto opening = p->openInvite(std::move(link));
    co_return co_await opening;
}
QCoro::Task<AppResult<PairingRecord>> KorvoPairingApi::acceptInvite(bool allowInvoices, bool offline,
                                                                    std::optional<QString> contactId, QString name,
                                                                    QString link) {
    auto p = pairing_;
    auto accepting = p->acceptInvite(allowInvoices, offline, std::move(contactId), std::move(name), std::move(link));
    co_return co_await accepting;
}
QCoro::Task<AppResult<PairingRecord>> KorvoPairingApi::openReply(QString link) {
    auto p = pairing_;
    auto opening = p->openReply(std::move(link));
    co_return co_await opening;
}
QCoro::Task<AppResult<PairingRecord>> KorvoPairingApi::openConfirm(QString link) {
    auto p = pairing_;
    auto opening = p->openConfirm(std::move(link));
    co_return co_await opening;
}

// ---------------------------------------------------------------- free helpers

bool deskPairingOn(const DeskState& state) { return state.settings.advanced.pairingOn(); }

DeskPairNet deskPairNet(const DeskSettings& settings) {
    // Offline is tested first, so it is reported whatever the murabox setting says.
    if (settings.advanced.networkMode() == platform::NetworkMode::offline) return DeskPairNet::offline;
    return settings.payments.murabox ? DeskPairNet::online : DeskPairNet::muraboxOff;
}

QString deskPairingName(const PairingRecord& record, const std::optional<std::vector<Contact>>& contacts) {
    // A contactId that matches no loaded contact falls through to the record's own label and name.
    if (record.contactId && contacts) {
        const auto it = std::find_if(contacts->begin(), contacts->end(),
                                     [&](const Contact& c) { return c.id == *record.contactId; });
        if (it != contacts->end()) return it->name;
    }
    if (record.label) return *record.label;
    if (record.name) return *record.name;
    return QString();
}

QString pairingClipHash(const QString& text) {
    // Trimming makes a text copied with a trailing line break hash the same as the text without
    // it.
    return QString::fromLatin1(QCryptographicHash::hash(text.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex());
}

PairingClipSeen PairingClipSeen::decode(const std::optional<QString>& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    PairingClipSeen out;
    if (!text) return out;
    // Pieces that are not 64 lowercase hex digits are dropped, so a damaged setting loses those
    // entries and keeps the others. The comma cannot occur in a hash, which lets encode() join
    // with it.
    for (const auto& piece : text->split(QLatin1Char(',')))
        if (hex.match(piece).hasMatch()) out.hashes.push_back(piece);
    return out;
}

QString PairingClipSeen::encode() const { return hashes.join(QLatin1Char(',')); }

bool PairingClipSeen::has(const QString& text) const { return hashes.contains(pairingClipHash(text)); }

PairingClipSeen PairingClipSeen::add(const QString& text) const {
    const QString h = pairingClipHash(text);
    PairingClipSeen out;
    // The old entry is left out before the hash goes in at the end. With 32 kept, a new text makes
    // 33 and the oldest goes; a repeated one goes from 32 to 31 and back, and none is lost.
    for (const auto& s : hashes)
        if (s != h) out.hashes.push_back(s);
    out.hashes.push_back(h);
    while (out.hashes.size() > kKept) out.hashes.removeFirst();
    return out;
}

PairingClipPending PairingClipPending::of(const std::vector<PairingRecord>& records, bool cardOut, std::int64_t nowMs) {
    PairingClipPending p;
    p.cardOut = cardOut;
    for (const auto& r : records) {
        // An expired invite is no longer waited for; a pending reply counts without a look at its
        // expiry.
        if (r.state == PairingState::pendingInvite && !r.expiredAt(nowMs)) p.inviteOut = true;
        if (r.state == PairingState::pendingReply) p.replyOut = true;
    }
    return p;
}

QCoro::Task<void> deskMarkPairingLinkSeen(DeskController& controller, QString text) {
    auto settings = controller.state().settings;
    // The setting holds only hashes, not the pairing texts themselves.
    settings.pairingClipSeen = PairingClipSeen::decode(settings.pairingClipSeen).add(text).encode();
    auto saving = controller.saveSettings(std::move(settings));
    (void)co_await saving;
}

// ---------------------------------------------------------------- own card

void DeskOwnCard::set(std::optional<PairingCard> card, QString seenAs) {
    // Counted before the early return: dropping an already empty card must still keep out one that
    // cardFor() is waiting for.
    if (!card) ++drops_;
    if (card_ == card && seenAs_ == seenAs) return;
    card_ = std::move(card);
    // card_ already has its new value here, so a dropped card leaves no name behind.
    seenAs_ = card_ ? std::move(seenAs) : QString();
    emit changed();
}

QCoro::Task<AppResult<PairingCard>> DeskOwnCard::cardFor(std::shared_ptr<PairingApi> api, QString name) {
    if (card_ && seenAs_ == name) co_return PairingCard(*card_);
    // If drops_ is 3 now and 4 when the card arrives, the caller still gets the card but it is not
    // kept.
    const std::uint64_t drops = drops_;
    auto showing = api->showCard(name);
    auto card = co_await showing;
    if (!card) co_return std::unexpected(card.error());
    // Another wallet or session opened meanwhile (or a pairing took the card):
    // this card is not the one to keep.
    if (drops == drops_) set(*card, name);
    co_return PairingCard(*card);
}

// ---------------------------------------------------------------- the state

DeskPairing::DeskPairing(ApiFor apiFor, QObject* parent)
    : QObject(parent), apiFor_(std::move(apiFor)), api_(std::make_shared<NoPairing>()) {
    // The relays where pairings meet follow the settings file while the API
    // stays the same: an edited relay list reaches the next pairing at once.
    connect(&settings::HostSettingsStreams::instance(), &settings::HostSettingsStreams::changed, this,
            [this](const settings::SettingsChange& change) { useServers(change.settings.pairingServers()); });
}

void DeskPairing::useServers(std::optional<QStringList> servers) {
    // An unchanged list is not handed over again; use() does not go through here, because a new
    // API needs the list even when it is the same.
    if (servers == servers_) return;
    servers_ = std::move(servers);
    api_->setConnectionServers(servers_);
}

void DeskPairing::watch(DeskController* controller) {
    connect(controller, &DeskController::stateChanged, this, [this, controller] { follow(controller->state()); });
    // The signal tells only later changes, so the present state is taken at once.
    follow(controller->state());
}

void DeskPairing::follow(const DeskState& state) {
    const bool on = deskPairingOn(state);
    // Switched on while the wallet could not offer its pairing yet: asked
    // again with each state until it can, not only after a lock and unlock.
    const bool changed = !watching_ || on != deskPairingOn(state_) || state.account != state_.account ||
                         state.session != state_.session || (on && !api_->supported());
    // Stored even when the API stays, since names, orphans and the network state are read from it.
    // The comparison above needs the old state and so comes first.
    state_ = state;
    watching_ = true;
    if (!changed) return;
    std::shared_ptr<PairingApi> api;
    if (on && apiFor_) api = apiFor_(state);
    // An absent factory and one that returns null both end in NoPairing.
    use(api ? std::move(api) : std::make_shared<NoPairing>());
}

std::optional<QString> DeskPairing::wallet() const {
    if (!state_.account) return std::nullopt;
    // An empty id counts as none, and the folder is used.
    if (state_.account->id && !state_.account->id->isEmpty()) return *state_.account->id;
    if (!state_.account->folder.isEmpty()) return state_.account->folder;
    return std::nullopt;
}

void DeskPairing::use(std::shared_ptr<PairingApi> api) {
    // Cut first, so that a late event of the old API cannot reach the screens as one of the new.
    if (events_) disconnect(events_);
    api_ = std::move(api);
    // A reload still waiting for the old API sees another number and drops its answer.
    ++generation_;
    records_.clear();
    loadError_.reset();
    // Another API: the kept card and the open keys-back notices belong to the one before.
    ownCard_.set(std::nullopt);
    if (!keysBack_.isEmpty()) {
        keysBack_.clear();
        emit keysBackChanged();
    }
    servers_.reset();
    if (auto host = settings::hostSettings()) servers_ = host->pairingServers();
    api_->setConnectionServers(servers_);
    events_ = connect(api_.get(), &PairingApi::pairingEvent, this, [this](const PairingEvent& e) {
        // The notice opens once for each pairing: a repeated event for an id already in the set
        // sends no second keysBackChanged().
        if (e.kind == core::PairingEventKind::keysRestored && !e.pairingId.isEmpty() &&
            !keysBack_.contains(e.pairingId)) {
            keysBack_.insert(e.pairingId);
            emit keysBackChanged();
        }
        // The event goes out before the reload, so directly connected slots can still look up a
        // record that the reload may remove.
        emit pairingEvent(e);
        startReload();
    });
    emit apiChanged();
    emit recordsChanged();
    startReload();
}

void DeskPairing::startReload() {
    // The pointer is a parameter because parameters are copied into the coroutine frame. A capture
    // would live in the temporary lambda, which is gone after the first suspension.
    [](DeskPairing* self) -> QCoro::Task<> {
        auto reading = self->reload();
        co_await reading;
    }(this);
}

QCoro::Task<void> DeskPairing::reload() {
    // During the await this object can be destroyed or use() can change the API, hence the watched
    // pointer, the noted generation and the own reference to the API.
    QPointer<DeskPairing> alive(this);
    const auto generation = generation_;
    auto api = api_;
    if (!api->supported()) {
        records_.clear();
        emit recordsChanged();
        co_return;
    }
    auto listing = api->pairings();
    auto list = co_await listing;
    // An answer of an API no longer in use is dropped.
    if (!alive || generation != generation_) co_return;
    if (list) {
        records_ = std::move(*list);
        loadError_.reset();
    } else {
        // A failed read empties the list, so old records are not shown beside the error.
        records_.clear();
        loadError_ = list.error();
    }
    emit recordsChanged();
}

std::optional<PairingRecord> DeskPairing::byId(const QString& id) const {
    for (const auto& r : records_)
        if (r.id == id) return r;
    return std::nullopt;
}

QString DeskPairing::name(const QString& id) const {
    const auto r = byId(id);
    return r ? deskPairingName(*r, state_.contacts) : QString();
}

std::vector<PairingRecord> DeskPairing::paired() const {
    std::vector<PairingRecord> out;
    for (const auto& r : records_)
        if (r.state == PairingState::paired || r.state == PairingState::verified ||
            r.state == PairingState::keysChanged)
            out.push_back(r);
    return out;
}

std::vector<PairingRecord> DeskPairing::pending() const {
    std::vector<PairingRecord> out;
    // A paired record whose check was not skipped is in both this list and paired(); a verified
    // one is only in the latter.
    for (const auto& r : records_)
        if (r.state == PairingState::pendingInvite || r.state == PairingState::pendingReply ||
            (r.state == PairingState::paired && !r.checkSkipped))
            out.push_back(r);
    return out;
}

std::vector<PairingRecord> DeskPairing::orphans() const {
    std::vector<PairingRecord> out;
    // paired() returns copies, so moving a record out leaves records_ untouched. A record linked
    // to a contact that is not in the loaded book is an orphan too, and while no contacts are
    // loaded each paired one is.
    for (auto& r : paired()) {
        const bool known = r.contactId && state_.contacts &&
                           std::any_of(state_.contacts->begin(), state_.contacts->end(),
                                       [&](const Contact& c) { return c.id == *r.contactId; });
        if (!known) out.push_back(std::move(r));
    }
    return out;
}

std::optional<PairingRecord> DeskPairing::contactPairing(const QString& contactId) const {
    return core::contactPairingOf(records_, contactId);
}

void DeskPairing::closeKeysBack(const QString& id) {
    // Nothing is signalled when no notice was open for the id.
    if (keysBack_.remove(id)) emit keysBackChanged();
}

QCoro::Task<AppResult<std::optional<PairingSlate>>> DeskPairing::slateOf(QString slateId) {
    auto api = api_;
    // Without pairing this is a success with no slate, so callers need not treat it as an error.
    if (!api->supported()) co_return std::optional<PairingSlate>();
    auto finding = api->slateOf(std::move(slateId));
    co_return co_await finding;
}

QString DeskPairing::failureKind(const core::AppError& e) {
    // Gives the text that call() logs: wallet errors are reduced to their kind, others give their
    // own text.
    if (e.what == core::AppError::What::wallet) return deskFailureKind(e.wallet);
    return e.text();
}

}  // namespace korvo::app::desk
