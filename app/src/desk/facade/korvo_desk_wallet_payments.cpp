// Payments: the balance, the transactions and outputs as the screens show them (built
// off the UI thread from the rows held), a send with its slate file, and a transaction
// cancelled, posted again or sent again.
#include <qcoro/qcorofuture.h>
#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

#include "desk_errors.hpp"
#include "devices/device_history.hpp"
#include "devices/holder_names.hpp"
#include "files/owner_files.hpp"
#include "history/merge.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "korvo_desk_wallet_shown.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "session/worker_task.hpp"
#include "slate_files.hpp"

namespace korvo::app::desk::facade {

using core::AppError;
using core::WalletErrorKind;

// ---------------------------------------------------------------- reads

std::int64_t KorvoDeskWallet::minConf() const {
    if (lastSummary_ && lastSummary_->minimumConfirmations > 0)
        return static_cast<std::int64_t>(lastSummary_->minimumConfirmations);
    return kDefaultMinConf;
}

Tx KorvoDeskWallet::deskTx(const core::TxEntry& e, std::int64_t fallbackId, std::int64_t minConfs) const {
    return rowOfEntry(e, fallbackId, minConfs, tipHeight_, countedTip());
}

std::optional<std::int64_t> KorvoDeskWallet::countedTip() const {
    return lastSummary_ ? std::optional<std::int64_t>(static_cast<std::int64_t>(lastSummary_->lastConfirmedHeight))
                        : std::nullopt;
}

Tx rowOfEntry(const core::TxEntry& e, std::int64_t fallbackId, std::int64_t minConfs, std::int64_t tipHeight_,
              std::optional<std::int64_t> countedTip) {
    using core::TxKind;
    using core::TxStatus;
    Tx t;
    const bool sent = e.kind == TxKind::sent || e.kind == TxKind::sentCancelled;
    const bool received = e.kind == TxKind::received;
    const std::int64_t fee = e.fee ? static_cast<std::int64_t>(*e.fee) : 0;
    const std::optional<std::int64_t> height =
        e.confirmedHeight ? std::optional<std::int64_t>(static_cast<std::int64_t>(*e.confirmedHeight)) : std::nullopt;
    const std::int64_t confirmations = (!height || tipHeight_ < *height) ? 0 : tipHeight_ - *height + 1;
    if (e.status == TxStatus::cancelled)
        t.state = TxState::cancelled;
    else if (e.status == TxStatus::awaitingRecipient)
        t.state = TxState::waitingRecipient;
    else if (e.status == TxStatus::awaitingConfirmation && e.awaitingPayer())
        t.state = TxState::waitingRecipient;
    else if (e.status == TxStatus::awaitingConfirmation && e.flow == core::TxFlow::invoice &&
             (e.kind == TxKind::received || e.kind == TxKind::receivedCancelled) && !height &&
             e.source != core::TxSource::wallet)
        t.state = TxState::waitingRecipient;
    else if (e.status == TxStatus::confirmed)
        t.state = (confirmations > 0 && confirmations < minConfs) ? TxState::confirming : TxState::confirmed;
    else if (height)
        t.state = TxState::confirming;
    else if (!received || e.flow == core::TxFlow::invoice)
        t.state = TxState::posted;
    else
        t.state = TxState::waitingRecipient;

    const QString word = e.transport.value_or(QString());
    const QString cp = e.counterparty.value_or(QString());
    if (word == QStringLiteral("tor"))
        t.method = TxMethod::tor;
    else if (word == QStringLiteral("http"))
        t.method = TxMethod::http;
    else if (word == QStringLiteral("file") && e.source == core::TxSource::restored)
        t.method = TxMethod::file;
    else if (e.pairingId && cp.isEmpty())
        t.method = TxMethod::murabox;
    else if (cp.toLower().contains(QStringLiteral(".onion")))
        t.method = TxMethod::tor;
    else if (cp.isEmpty())
        t.method =
            (e.source != core::TxSource::wallet || e.kind == TxKind::coinbase) ? TxMethod::murabox : TxMethod::file;
    else if (cp.startsWith(QStringLiteral("http")))
        t.method = TxMethod::http;
    else
        t.method = TxMethod::murabox;

    const auto credited = static_cast<std::int64_t>(e.amountCredited);
    const auto debited = static_cast<std::int64_t>(e.amountDebited);
    t.amount = std::max<std::int64_t>(0, sent ? debited - credited - fee : credited - debited);
    t.fee = sent ? fee : 0;
    const QString senderMsg = core::messageBy(e.messages, core::SlateRole::sender).value_or(QString());
    const QString receiverMsg = core::messageBy(e.messages, core::SlateRole::receiver).value_or(QString());
    if (!senderMsg.isEmpty())
        t.message = senderMsg;
    else if (!receiverMsg.isEmpty())
        t.message = receiverMsg;
    t.messageFromSender = !(senderMsg.isEmpty() && !receiverMsg.isEmpty());

    t.fallbackId = e.txId ? *e.txId : fallbackId;
    t.historyKey = e.key.isEmpty() ? std::nullopt : std::optional<QString>(e.key);
    t.slateId = e.slateId.value_or(QString());
    t.direction = sent ? TxDirection::sent : TxDirection::received;
    t.time = QDateTime::fromSecsSinceEpoch(e.shownAt);
    t.createdAt = QDateTime::fromSecsSinceEpoch(e.createdAt);
    if (e.confirmedAt) t.confirmedAt = QDateTime::fromSecsSinceEpoch(*e.confirmedAt);
    t.confirmations = confirmations;
    t.confirmationsNeeded = minConfs;
    t.counterparty = e.counterparty;
    t.selfSend = word == QStringLiteral("self");
    t.transport = e.transport;
    t.label = e.label;
    t.note = e.note;
    if (e.userEditedAt) t.editedAt = QDateTime::fromSecsSinceEpoch(*e.userEditedAt);
    t.height = height;
    t.kernel = e.kernelExcess;
    t.coinbase = e.kind == TxKind::coinbase;
    // The core counts a reward immature while its lock height (its block and
    // the maturity) is above the tip the balance was counted at.
    if (t.coinbase && height && t.state != TxState::cancelled) {
        const std::int64_t lock = *height + core::kCoinbaseMaturity;
        const std::int64_t counted = countedTip.value_or(tipHeight_);
        if (lock > counted) t.immatureBlocks = lock - counted;
    }
    t.fromOtherWallet = e.origin == core::TxOrigin::otherWallet;
    // A linked device's payment carries its name, how it ended and why; a
    // payment of another installation the name it goes by.
    if (e.origin == core::TxOrigin::linkedDevice) {
        t.deviceName = e.originName;
        t.deviceEnding = e.deviceEnding;
        t.deviceNote = e.deviceWhy;
    } else if (e.origin == core::TxOrigin::otherWallet) {
        t.otherWalletName = e.originName;
    }
    t.restored = e.source == core::TxSource::restored;
    // A row a history file brought: the core holds nothing of it to act on.
    t.fromBackup = e.source == core::TxSource::imported;
    t.timeIsBlockTime = e.foundConfirmed;
    // An invoice this wallet paid waits for its issuer, not for an answer of its own.
    t.incomingCancellable = e.unfinalized && !(e.flow == core::TxFlow::invoice &&
                                               (e.kind == TxKind::received || e.kind == TxKind::receivedCancelled));
    if (e.foundDuring)
        t.foundDuring = *e.foundDuring == core::TxFoundDuring::restore ? FoundDuring::restore : FoundDuring::rescan;
    t.notPosted = e.unposted;
    t.undelivered = e.resendable;
    t.pairingId = e.pairingId;
    t.flow = e.flow == core::TxFlow::invoice ? TxFlow::invoice : TxFlow::payment;
    t.amountCredited = credited;
    t.unverified = e.unverified;
    t.senderCancelled = e.senderCancelledAt.has_value();
    return t;
}

QCoro::Task<void> KorvoDeskWallet::reload() {
    if (!session_) co_return;
    // Often started and left to run: the facade may be gone when a read
    // comes back, and then nothing of it may be touched.
    const std::weak_ptr<int> life = life_;
    auto session = session_;
    const auto mine = ++reloadCount_;
    auto summaryReading = session->summary();
    auto summary = co_await summaryReading;
    if (life.expired()) co_return;
    const std::uint64_t revision = sidecarRevision();
    auto listReading = session->transactions();
    auto list = co_await listReading;
    if (life.expired()) co_return;
    // An older read never replaces a newer one; a newer read still running
    // does not hold this one back, so whoever awaited this reload sees what
    // the wallet held when it started.
    if (mine <= reloadApplied_ || session_.get() != session.get()) co_return;
    if (!summary || !list) {
        const auto& e = !summary ? summary.error() : list.error();
        warn(QStringLiteral("reload: ") +
             (e.what == AppError::What::wallet ? core::walletErrorKindName(e.wallet.kind) : e.text()));
    } else {
        reloadApplied_ = mine;
        lastSummary_ = *summary;
        keepEntries(std::move(*list), revision);
        // The height the wallet has seen is a floor for the tip.
        tipHeight_ = std::max(tipHeight_, static_cast<std::int64_t>(summary->lastConfirmedHeight));
    }
    changed();
}

DeskTask<Balance> KorvoDeskWallet::balance() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = (*session)->summary();
    auto summary = co_await reading;
    if (!summary) co_return std::unexpected(deskError(summary.error()));
    if (session_.get() == session->get()) lastSummary_ = *summary;
    // Coins a linked installation is spending count as locked here.
    auto holding = heldValue(*session);
    auto heldNow = co_await holding;
    if (!heldNow) co_return std::unexpected(heldNow.error());
    const std::int64_t spendable = static_cast<std::int64_t>(summary->currentlySpendable);
    const std::int64_t held = std::min(*heldNow, spendable);
    Balance b;
    b.spendable = spendable - held;
    b.awaitingConfirmation = static_cast<std::int64_t>(summary->awaitingConfirmation);
    b.locked = static_cast<std::int64_t>(summary->locked) + held;
    b.awaitingFinalization = static_cast<std::int64_t>(summary->awaitingFinalization);
    b.immature = static_cast<std::int64_t>(summary->immature);
    b.minConfirmations = minConf();
    b.storedTotal = static_cast<std::int64_t>(summary->total);
    co_return b;
}

namespace {

ManualField deskField(int f) {
    switch (static_cast<core::ManualField>(f)) {
        case core::ManualField::label: return ManualField::label;
        case core::ManualField::counterparty: return ManualField::counterparty;
        case core::ManualField::transport: return ManualField::transport;
        case core::ManualField::note: break;
    }
    return ManualField::note;
}

}  // namespace

/// What dressing the rows needs of the wallet, read on the UI thread; the
/// dressing itself reads only this and the rows, on any thread.
struct KorvoDeskWallet::RowDressing {
    std::map<QString, QString> byAddress;
    InvoiceNames paired;
    std::map<QString, QString> pairingContact;
    BlockWatch watch;  // shares the watch's tables until the watch changes them
    std::int64_t now{0};
    std::int64_t tip{0};
    std::chrono::seconds window{0};

    std::optional<QString> contactNamed(const QString& id) const {
        for (const auto& c : paired.contacts)
            if (c.id == id) return c.name;
        return std::nullopt;
    }

    void dress(const std::vector<core::TxEntry>& entries, std::vector<Tx>& rows) const {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const core::TxEntry& e = entries[i];
            Tx& row = rows[i];
            row.wait = watch.waitOf(e, now, tip, window);
            row.senderPosted = e.kind == core::TxKind::received && e.senderPostedAt && *e.senderPostedAt <= now &&
                               now - *e.senderPostedAt < 3600;
            std::optional<QString> throughContact;
            if (e.pairingId)
                if (const auto it = pairingContact.find(*e.pairingId);
                    it != pairingContact.end() && contactNamed(it->second))
                    throughContact = it->second;
            if (row.selfSend || (byAddress.empty() && paired.pairings.empty() && !throughContact)) continue;
            if (e.counterparty) {
                const auto it = byAddress.find(parseRecipient(*e.counterparty).text);
                if (it != byAddress.end()) {
                    row.contactName = it->second;
                    continue;
                }
            }
            row.contactName = paired.pairedName(e.pairingId);
            if (!row.contactName && throughContact) row.contactName = contactNamed(*throughContact);
        }
    }
};

std::vector<Tx> rowsOfEntries(const std::vector<core::TxEntry>& shown, std::int64_t minConf, std::int64_t tipHeight,
                              std::optional<std::int64_t> countedTip) {
    std::vector<Tx> rows;
    rows.reserve(shown.size());
    std::int64_t i = 0;
    for (const auto& e : shown) {
        ++i;
        // A row the core holds no transaction of goes by an id of its key, so
        // that a row added above it does not give its id to another payment.
        const std::int64_t own = e.key.isEmpty() ? -i - 1 : rowIdOfKey(e.key);
        rows.push_back(rowOfEntry(e, own, minConf, tipHeight, countedTip));
        for (int f : e.userFields) rows.back().manualFields.insert(deskField(f));
    }
    return rows;
}

QCoro::Task<KorvoDeskWallet::RowsPtr> KorvoDeskWallet::shownRows() {
    const std::weak_ptr<int> life = life_;
    if (session_ && entries_ && !entriesCurrent()) {
        // Rows merged before the sidecar's last change are read again; when
        // that fails, the rows held stand.
        const core::SessionPtr session = session_;
        const std::uint64_t revision = sidecarRevision();
        auto reading = session->transactions();
        auto list = co_await reading;
        if (life.expired()) co_return std::make_shared<const RowsReady>();
        if (list && session_.get() == session.get())
            keepEntries(std::move(*list), revision);
        else if (!list)
            warn(QStringLiteral("rows not read again: ") + list.error().text());
    }
    const EntriesPtr live = entries_;
    if (!live) co_return std::make_shared<const RowsReady>();
    const std::int64_t minConfs = minConf();
    const std::int64_t tip = tipHeight_;
    const std::optional<std::int64_t> counted = countedTip();
    const std::optional<devices::DeviceBook> book = deviceBook();
    // The same rows, tips, confirmations and linked devices as the last build: its rows stand.
    for (;;) {
        if (!shown_ || shown_->live != live || shown_->tip != tip || shown_->counted != counted ||
            shown_->minConf != minConfs || shown_->book != book)
            break;
        if (shown_->rows) co_return RowsPtr(shown_->rows);
        auto building = shown_->built;
        co_await Gate::wait(building);
        if (life.expired()) co_return std::make_shared<const RowsReady>();
    }
    auto build = std::make_shared<ShownBuild>();
    build->live = live;
    build->tip = tip;
    build->counted = counted;
    build->minConf = minConfs;
    build->book = book;
    core::releaseOnWorker(std::exchange(shown_, build));
    // The rows of ten thousand payments take long: they are built on a
    // worker, from the rows held, and the UI thread only waits.
    // The sidecar as the rows held were merged with it: a row the linked
    // installation's payments split off takes what the user wrote on it.
    std::shared_ptr<const history::Meta> meta = book && history_ ? history_->snapshot() : nullptr;
    QFuture<RowsPtr> working = QtConcurrent::run([live, minConfs, tip, counted, book, meta]() -> RowsPtr {
        auto out = std::make_shared<RowsReady>();
        // The linked installation's payments laid over the wallet's rows.
        const devices::OwnFields own =
            meta ? devices::OwnFields([meta](core::TxEntry e) { return history::withOwnFields(std::move(e), *meta); })
                 : devices::OwnFields();
        out->entries = book ? devices::mergeDeviceHistory(*live, *book, own) : *live;
        out->rows = rowsOfEntries(out->entries, minConfs, tip, counted);
        return out;
    });
    RowsPtr ready = co_await working;
    // The future's own hold on the rows goes now, while the build holds
    // them: a future that outlived the build freed them on the UI thread.
    working = QFuture<RowsPtr>();
    build->rows = ready;
    build->built->open();
    co_return ready;
}

DeskTask<std::vector<Tx>> KorvoDeskWallet::transactions() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // The session's rows come merged with the history sidecar (the user's
    // labels, notes and details, the payments a history file brought that
    // the core does not list); the shown list reads them again when the
    // sidecar changed since.
    if (!entries_) {
        const std::uint64_t revision = sidecarRevision();
        auto reading = (*session)->transactions();
        auto list = co_await reading;
        if (!list) co_return std::unexpected(deskError(list.error()));
        if (session_.get() != session->get()) co_return fail<std::vector<Tx>>(refusals::walletLocked);
        keepEntries(std::move(*list), revision);
    }
    auto building = shownRows();
    const RowsPtr shown = co_await building;
    auto gathering = rowDressing(*session, shown->entries);
    auto dressing = co_await gathering;
    if (!dressing) co_return std::unexpected(dressing.error());
    // Ten thousand rows take long to copy and dress: a worker does both, and
    // the rows come back moved.
    auto working = core::onWorker([shown, d = dressing->dressing]() {
        std::vector<Tx> rows = shown->rows;
        d->dress(shown->entries, rows);
        return rows;
    });
    co_return co_await working;
}

DeskTask<KorvoDeskWallet::DressingRead> KorvoDeskWallet::rowDressing(core::SessionPtr session,
                                                                     const std::vector<core::TxEntry>& entries) {
    // Names by the counterparty's address (a later contact wins), else by the pairing.
    const bool anyPaired =
        std::any_of(entries.begin(), entries.end(), [](const core::TxEntry& e) { return e.pairingId.has_value(); });
    // Only the names: when each contact was last paid would build the whole shown list.
    auto reading = contactsPart_.undatedContacts();
    auto saved = co_await reading;
    if (!saved) co_return std::unexpected(saved.error());
    auto d = std::make_shared<RowDressing>();
    for (const auto& c : *saved)
        for (const auto* a : {&c.murabox, &c.http, &c.tor})
            if (*a && !(*a)->trimmed().isEmpty()) d->byAddress[parseRecipient(**a).text] = c.name;
    if (anyPaired) {
        d->paired.contacts = *saved;
        if (net::NetGate::pairingOn && session_.get() == session.get()) {
            auto listing = session->pairing().pairings();
            auto listed = co_await listing;
            if (listed)
                d->paired.pairings = std::move(*listed);
            else
                warn(QStringLiteral("pairing names: ") + (listed.error().what == AppError::What::wallet
                                                              ? core::walletErrorKindName(listed.error().wallet.kind)
                                                              : QStringLiteral("AppError")));
        }
    }
    // The contact behind each pairing: its record's, else the one a pairing
    // this wallet ended was attached to.
    if (!d->paired.contacts.empty()) {
        if (const auto& kept = session->history())
            for (const auto& [pairing, contact] : kept->endedPairings()) d->pairingContact[pairing] = contact;
        for (const auto& r : d->paired.pairings)
            if (r.contactId) d->pairingContact[r.id] = *r.contactId;
    }
    d->watch = blockWatch_;
    d->now = in_.clock->now().toSecsSinceEpoch();
    d->tip = tipHeight_;
    d->window = watchTimes_.window;
    co_return DressingRead{std::move(d)};
}

DeskTask<Tx> KorvoDeskWallet::rowOfTransaction(core::SessionPtr session, std::uint32_t txId) {
    auto reading = session->transaction(txId);
    auto one = co_await reading;
    if (!one) co_return std::unexpected(deskError(one.error()));
    auto making = rowOfRead(std::move(session), std::move(*one));
    co_return co_await making;
}

DeskTask<Tx> KorvoDeskWallet::rowOfRead(core::SessionPtr session, core::TxEntry entry) {
    const std::vector<core::TxEntry> entries{std::move(entry)};
    std::vector<Tx> rows = rowsOfEntries(entries, minConf(), tipHeight_, countedTip());
    auto gathering = rowDressing(session, entries);
    auto dressing = co_await gathering;
    if (!dressing) co_return std::unexpected(dressing.error());
    dressing->dressing->dress(entries, rows);
    co_return std::move(rows.front());
}

DeskTask<std::optional<Tx>> KorvoDeskWallet::transaction(TxChange which) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    std::optional<std::int64_t> id = which.txId;
    // A row's key names its local id or slate when the history has no key of its own.
    std::optional<QString> slateId = which.slateId;
    if (!id && which.key && which.key->startsWith(QStringLiteral("l:"))) {
        bool ok = false;
        const std::int64_t n = which.key->mid(2).toLongLong(&ok);
        if (ok) id = n;
    }
    if (!slateId && which.key && which.key->startsWith(QStringLiteral("s:"))) slateId = which.key->mid(2);
    if (!id && entries_)
        for (const auto& e : *entries_)
            if ((which.key && e.key == *which.key) || (slateId && e.slateId == slateId)) {
                id = e.txId;
                break;
            }
    if (!id || *id <= 0) {
        // A row the core does not list (known from the history alone) is found in the list.
        auto listing = transactions();
        auto rows = co_await listing;
        if (!rows) co_return std::unexpected(rows.error());
        for (auto& r : *rows)
            if (which.names(r)) co_return std::optional<Tx>(std::move(r));
        co_return std::optional<Tx>();
    }
    // A row the last own edit put among the rows held, which are still
    // current: the same row as the core and the sidecar would give now.
    if (entriesCurrent() && ownEdit_.entries == entries_ &&
        std::find(ownEdit_.txIds.begin(), ownEdit_.txIds.end(), *id) != ownEdit_.txIds.end()) {
        const auto held =
            std::find_if(entries_->begin(), entries_->end(), [&](const core::TxEntry& e) { return e.txId == id; });
        if (held != entries_->end()) {
            auto making = rowOfRead(*session, *held);
            auto row = co_await making;
            if (!row) co_return std::unexpected(row.error());
            co_return std::optional<Tx>(std::move(*row));
        }
    }
    auto reading = rowOfTransaction(*session, static_cast<std::uint32_t>(*id));
    auto row = co_await reading;
    if (!row) co_return std::unexpected(row.error());
    co_return std::optional<Tx>(std::move(*row));
}

DeskTask<std::vector<Tx>> KorvoDeskWallet::txsAfterReload() {
    auto reloading = reload();
    co_await reloading;
    auto reading = transactions();
    co_return co_await reading;
}

namespace {

/// The coins a linked device holds show as locked, with its name.
void markHeld(std::vector<Output>& rows, const devices::DeviceBook& book) {
    const auto held = devices::holderNames(book);
    if (held.empty()) return;
    for (auto& x : rows) {
        const auto it = held.find(x.commitment);
        if (it == held.end()) continue;
        if (x.status == OutputStatus::unspent || x.status == OutputStatus::confirming) x.status = OutputStatus::locked;
        if (x.status == OutputStatus::locked) x.heldBy = it->second;
    }
}

std::vector<Output> outputRows(const std::vector<core::WalletOutput>& list, std::int64_t n) {
    std::vector<Output> out;
    out.reserve(list.size());
    for (const auto& o : list) {
        Output x;
        x.commitment = o.commitment;
        x.value = static_cast<std::int64_t>(o.value);
        switch (o.status) {
            case core::WalletOutputStatus::unconfirmed: x.status = OutputStatus::unconfirmed; break;
            case core::WalletOutputStatus::unspent:
                x.status = o.category == core::OutputCategory::immature     ? OutputStatus::immature
                           : static_cast<std::int64_t>(o.confirmations) < n ? OutputStatus::confirming
                                                                            : OutputStatus::unspent;
                break;
            case core::WalletOutputStatus::locked: x.status = OutputStatus::locked; break;
            case core::WalletOutputStatus::spent: x.status = OutputStatus::spent; break;
        }
        if (o.height > 0) x.height = static_cast<std::int64_t>(o.height);
        x.confirmations = static_cast<std::int64_t>(o.confirmations);
        x.confirmationsNeeded = n;
        if (o.lockHeight > 0) x.lockHeight = static_cast<std::int64_t>(o.lockHeight);
        x.coinbase = o.coinbase;
        x.awaitingFinalization = o.category == core::OutputCategory::awaitingFinalization;
        x.unpaidInvoice = o.category == core::OutputCategory::unpaidInvoice;
        x.categoryKnown = o.category.has_value();
        if (o.mmrIndex) x.coreIndex = static_cast<std::int64_t>(*o.mmrIndex);
        x.txId = o.txId;
        out.push_back(x);
    }
    return out;
}

}  // namespace

DeskTask<std::vector<Output>> KorvoDeskWallet::outputs() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = (*session)->outputs();
    auto list = co_await reading;
    if (!list) co_return std::unexpected(deskError(list.error()));
    // A restored wallet has tens of thousands: the rows are built on a
    // worker, and only when the core's outputs or the confirmations asked
    // for changed since the last build; the caller's copy is made there too.
    struct Built {
        OutputsPtr kept;
        std::vector<Output> rows;
    };
    auto building = core::onWorker([list = std::move(*list), n = minConf(), held = outputs_]() mutable {
        Built out;
        if (held && held->minConf == n && held->core == list) {
            out.kept = std::move(held);
        } else {
            auto made = std::make_shared<OutputsReady>();
            made->rows = outputRows(list, n);
            made->core = std::move(list);
            made->minConf = n;
            out.kept = std::move(made);
        }
        out.rows = out.kept->rows;
        return out;
    });
    Built built = co_await building;
    if (session_.get() == session->get()) outputs_ = std::move(built.kept);
    if (const auto book = deviceBook()) markHeld(built.rows, *book);
    co_return std::move(built.rows);
}

// ---------------------------------------------------------------- slate files

// ---------------------------------------------------------------- payments

DeskTask<SendResult> KorvoDeskWallet::send(SendRequest request) {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    if (auto refused = sendRefusal(request, SendTor{settings_.tor, receiving_.torReached()}))
        co_return std::unexpected(*refused);
    std::optional<core::SendOptions> options;
    if (request.options)
        options = core::SendOptions{
            request.options->sendAll ? core::SelectionStrategy::all : core::SelectionStrategy::smallest,
            request.options->changeOutputs};
    const auto amount = static_cast<core::Amount>(request.amount);
    const auto confs = static_cast<std::uint64_t>(minConf());
    auto findRow = [](const std::vector<Tx>& rows, const QString& slateId) -> std::optional<Tx> {
        for (const auto& r : rows)
            if (r.slateId == slateId) return r;
        return std::nullopt;
    };
    if (request.method == TxMethod::file) {
        // The core writes the file before it records the send, so no send is stored without its file. The slate
        // does not exist yet: the file goes under a name of its own and takes the slate's name once the send is
        // stored; a stop in between leaves the whole file under that first name.
        const QString folder = saveFolder();
        auto notSaved = [&folder](const QString& why, DeskError e) {
            platform::logWarn(QStringLiteral("desk"), QStringLiteral("slate file not written: ") + why);
            e.kind = DeskErrorKind::sendFailed;
            return e;
        };
        if (!QDir().mkpath(folder))
            co_return std::unexpected(notSaved(QStringLiteral("the folder cannot be made"), diskFailure(folder)));
        const QDir dir(folder);
        auto taken = [&dir](const QString& n) { return dir.exists(n); };
        const QString staged = dir.filePath(transfer::uniqueFileName(transfer::stagedSendFileName(), taken));
        auto sending = (*session)->sendFile(amount, staged, request.message, confs, options);
        auto sent = co_await sending;
        if (!sent) {
            auto reloading = reload();
            co_await reloading;
            // A file that could not be written left no send behind.
            if (sent.error().isWallet(WalletErrorKind::transportFailed))
                co_return std::unexpected(notSaved(sent.error().text(), fileNotWritten(sent.error(), folder)));
            co_return std::unexpected(sendFailure(sent.error()));
        }
        QString path = staged;
        const QString named = dir.filePath(transfer::uniqueFileName(transfer::sendFileName(*sent), taken));
        if (QFile::rename(staged, named))
            path = named;
        else
            platform::logWarn(QStringLiteral("desk"), QStringLiteral("slate file kept under its first name"));
        auto reading = txsAfterReload();
        auto rows = co_await reading;
        std::optional<Tx> row = rows ? findRow(*rows, *sent) : std::nullopt;
        Tx tx = row ? *row : Tx{};
        if (!row) tx.slateId = *sent;
        co_return SendResult(SendFileReady{tx, path});
    }
    if (request.pairingId && request.method == TxMethod::murabox) {
        // A paired contact is paid sealed, through its own mailbox, never at
        // a relay address. The core cancels what it could not queue, so a
        // failure leaves nothing waiting and is told in its own words.
        auto& pairing = (*session)->pairing();
        const QString contactId = *request.pairingId;
        auto sending = pairing.sendViaMailbox(amount, contactId, request.message, confs, options);
        auto sent = co_await sending;
        if (!sent) {
            auto reloading = reload();
            co_await reloading;
            co_return std::unexpected(sendFailure(sent.error()));
        }
        entriesBehind_ = true;
        std::optional<Tx> row;
        if (sent->txId && *sent->txId > 0) {
            auto readingRow = rowOfTransaction(*session, static_cast<std::uint32_t>(*sent->txId));
            auto one = co_await readingRow;
            if (one) row = std::move(*one);
        }
        Tx done = row ? *row : deskTx(*sent, -1, minConf());
        if (!done.pairingId) done.pairingId = contactId;
        co_return SendResult(SendDone{done});
    }
    {
        if (!request.address || request.address->trimmed().isEmpty())
            co_return std::unexpected(
                DeskError::keyed(DeskErrorKind::sendNoAddress, &AppLocalizations::deskErrNoAddress));
        std::set<QString> before;
        if (entries_)
            for (const auto& e : *entries_) before.insert(e.key);
        const QString address = *request.address;
        const auto route = request.method == TxMethod::http  ? core::SendRoute::http
                           : request.method == TxMethod::tor ? core::SendRoute::tor
                                                             : core::SendRoute::relay;
        // A relay payment goes only to what the core reads as a relay address; nothing is made otherwise.
        if (route == core::SendRoute::relay && korvo_ && !korvo_->validateMuraboxAddress(address.trimmed()))
            co_return std::unexpected(
                DeskError::keyed(DeskErrorKind::sendFailed, &AppLocalizations::deskErrNotMuraboxAddress));
        auto sending =
            (*session)->send(route, address, amount, request.message, confs, options, request.plainHttpConsent);
        auto sent = co_await sending;
        if (!sent) {
            // The core may have stored the payment before the delivery failed:
            // then it waits in Activity and must not be sent a second time.
            auto reading = txsAfterReload();
            auto rows = co_await reading;
            bool stored = false;
            if (rows && entries_)
                for (const auto& e : *entries_)
                    if (!before.contains(e.key) && e.status == core::TxStatus::awaitingRecipient) stored = true;
            const auto way = route == core::SendRoute::http  ? SendWay::http
                             : route == core::SendRoute::tor ? SendWay::tor
                                                             : SendWay::relay;
            co_return std::unexpected(sendFailureOf(way, sent.error(), stored, address, request.pairingId.has_value()));
        }
        // The new payment's row is read alone; the list held misses it, so
        // the next read of the list asks the core again.
        entriesBehind_ = true;
        std::optional<Tx> row;
        if (sent->txId && *sent->txId > 0) {
            auto readingRow = rowOfTransaction(*session, static_cast<std::uint32_t>(*sent->txId));
            auto one = co_await readingRow;
            if (one) row = std::move(*one);
        }
        co_return SendResult(SendDone{row ? *row : deskTx(*sent, -1, minConf())});
    }
}

// Transaction actions work on the local id of a row.
DeskTask<void> KorvoDeskWallet::txAction(std::function<QCoro::Task<core::AppResult<void>>(core::SessionPtr)> act) {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    auto acting = act(*session);
    auto r = co_await acting;
    if (!r) co_return std::unexpected(deskError(r.error()));
    auto reloading = reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::cancelTx(std::int64_t id) {
    // A placeholder row has no local transaction yet: nothing to ask the wallet.
    if (id < 0) co_return fail<void>(refusals::cannotCancel);
    std::function<QCoro::Task<core::AppResult<void>>(core::SessionPtr)> act = [id](core::SessionPtr s) {
        return s->cancelTransaction(static_cast<std::uint32_t>(id));
    };
    auto acting = txAction(act);
    auto r = co_await acting;
    if (!r && r.error().walletKind == WalletErrorKind::invalidArgument) {
        // The core refuses a cancel of a payment the network already has.
        DeskError e = deskFailure(refusals::cancelRefused);
        e.walletKind = r.error().walletKind;
        co_return std::unexpected(e);
    }
    co_return r;
}

DeskTask<void> KorvoDeskWallet::repostTx(std::int64_t id) {
    std::function<QCoro::Task<core::AppResult<void>>(core::SessionPtr)> act = [id](core::SessionPtr s) {
        return s->repostTransaction(QStringLiteral("l:") + QString::number(id));
    };
    auto acting = txAction(act);
    co_return co_await acting;
}

// The body of a resend lives with the other payment repairs.
DeskTask<void> KorvoDeskWallet::resendTx(std::int64_t id) {
    auto resending = resendBy(id);
    co_return co_await resending;
}

}  // namespace korvo::app::desk::facade
