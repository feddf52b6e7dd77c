/*
 * Runs one open wallet: it awaits calls into the core on wallet_, turns the answers into the
 * application's records and keeps the history sidecar and the contacts beside them. openOn builds
 * a session together with its history, and dispose takes both down. Transaction rows come from
 * live(), which transactions() merges with the sidecar and entry() searches for the row of a
 * finished payment. Payments let optionsFor choose their coins, which ties them to the shared
 * maxSendable_ and heldOutputs_: estimateMax stores the amount by which a payment of everything is
 * later recognised. Failures travel back as values in AppResult.
 */
#include "session/wallet_session.hpp"

#include <algorithm>

#include "local_address.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "secrets/kept_secret.hpp"
#include "session/contact_store.hpp"
#include "session/contacts_file.hpp"
#include "session/convert.hpp"
#include "session/history_failure.hpp"
#include "session/send_steps.hpp"
#include "session/session_calls.hpp"
#include "session/wallet_service.hpp"
#include "session/worker_task.hpp"

namespace korvo::app::core {

namespace b = korvo::bridge;
namespace calls = korvo::bridge::calls;

using namespace session_calls;

namespace {
/// Each session's turns have a key of their own, never reused in the process.
std::atomic<std::uint64_t> g_sessionSerial{0};
}  // namespace

// The number is raised before it is read, so the first session of the process gets
// "wallet-session-turn:1" and the second "wallet-session-turn:2", even when both stand on the same
// folder.
KorvoWalletSession::KorvoWalletSession(bridge::WalletRef wallet, QString folder,
                                       std::shared_ptr<history::WalletHistory> history)
    : wallet_(std::move(wallet)),
      folder_(std::move(folder)),
      history_(std::move(history)),
      turnKey_(QStringLiteral("wallet-session-turn:") + QString::number(++g_sessionSerial)) {}

// A session dropped without an explicit dispose still locks and releases its wallet here; after an
// explicit one the wallet part is skipped, because the handle already counts as disposed.
KorvoWalletSession::~KorvoWalletSession() { dispose(); }

namespace {

// `what` must end with an open bracket, which is closed here: "seed contacts not added (" with a
// kind name of io is logged as "seed contacts not added (io)". Just the kind goes to the log, not
// the message of the error.
void warnContacts(const QString& what, const history::HistoryError& e) {
    platform::logWarn(QStringLiteral("contacts"),
                      what + walletErrorKindName(historyFailure(e).wallet.kind) + QLatin1Char(')'));
}

}  // namespace

// Builds a session in a fixed order: check the handle, read the history file, move contacts into
// the shared book, add the seed contacts, construct. A failed read of the history ends the opening
// with an io error, while trouble with contacts is only logged, so a wallet stays usable without
// them. `book` may be null; the history is then opened without a shared book and the move is
// skipped.
QCoro::Task<AppResult<bridge::Shared<KorvoWalletSession>>> KorvoWalletSession::openOn(bridge::WalletRef wallet,
                                                                                      QString folder,
                                                                                      ContactStore* book) {
    // Checked before the worker starts, so a dead handle costs no parsing of the history file.
    if (!wallet || wallet->isDisposed())
        co_return std::unexpected(AppError::state(QStringLiteral("the wallet handle is already released")));
    // The history file of a large wallet takes long to parse: a worker reads
    // it. The result travels in a record: a bare expected breaks the task's
    // machinery.
    struct Opened {
        history::HistoryResult<std::unique_ptr<history::WalletHistory>> result;
    };
    // The book is borrowed, not owned: the history gets a raw pointer to it, which
    // moveContactsToBook relies on later. The ContactStore therefore has to outlive that use.
    history::ContactBook* const shared = book ? &book->book() : nullptr;
    auto opening = onWorker([folder, shared] { return Opened{history::WalletHistory::open(folder, shared)}; });
    Opened read = co_await opening;
    // A reference into `read`, which stays in the coroutine frame; the history itself is moved out
    // of it below, after the error check.
    auto& opened = read.result;
    if (!opened) co_return std::unexpected(AppError::of(WalletError{WalletErrorKind::io, opened.error().message}));
    std::shared_ptr<history::WalletHistory> history(std::move(*opened));
    if (book) {
        // Contacts kept here while the shared book could not be opened join it now.
        auto moving = history->moveContactsToBook();
        auto moved = co_await std::move(moving);
        if (!moved) warnContacts(QStringLiteral("contacts not moved into the shared address book ("), moved.error());
    }
    // Seeding comes after the move, so the contacts kept in this wallet's own history have had
    // their chance to join the book before the bundled ones are offered.
    auto seeding = history->seedContacts(bundledSeedContacts());
    auto seeded = co_await std::move(seeding);
    if (!seeded) warnContacts(QStringLiteral("seed contacts not added ("), seeded.error());
    // The handle and the folder are moved in only now; the steps above still need them, and an
    // early return leaves no half-built session behind.
    co_return bridge::Shared<KorvoWalletSession>(std::shared_ptr<KorvoWalletSession>(
        new KorvoWalletSession(std::move(wallet), std::move(folder), std::move(history))));
}

// ---------------------------------------------------------------- contacts

std::vector<history::ContactRec> KorvoWalletSession::contacts() const {
    if (!history_) return {};
    return history_->contacts();
}

// The favourites are copied into one local first, so that begin and end surely belong to the same
// container. The ids come out in that container's order.
std::vector<QString> KorvoWalletSession::favouriteContacts() const {
    if (!history_) return {};
    const auto stars = history_->favourites();
    return {stars.begin(), stars.end()};
}

// Returns the contact as the history stored it, which the caller should use in place of the one it
// passed in. A history error is translated by historyFailure, as in the other contact changes.
QCoro::Task<AppResult<history::ContactRec>> KorvoWalletSession::saveContact(history::ContactRec contact) {
    // The history outlives a dispose that comes while the save waits its turn.
    const auto kept = history_;
    auto saving = kept->saveContact(std::move(contact));
    auto saved = co_await std::move(saving);
    if (!saved) co_return std::unexpected(historyFailure(saved.error()));
    history::ContactRec out = *saved;
    co_return out;
}

// Merges both lists in one updateContacts call instead of saving contact by contact, so the whole
// import is a single change of the list. The result is the count that importIntoContacts returns.
QCoro::Task<AppResult<int>> KorvoWalletSession::importContacts(std::vector<history::ContactRec> adds,
                                                               std::vector<history::ContactRec> fills) {
    const auto kept = history_;
    // The function holds references to `adds` and `fills`. They are parameters of this coroutine
    // and live in its frame until it returns, so the change must be awaited here and not handed on
    // to something that runs later.
    std::function<int(std::vector<history::ContactRec>&)> change = [&adds,
                                                                    &fills](std::vector<history::ContactRec>& list) {
        return importIntoContacts(list, adds, fills, [] { return history::randomHexId(); });
    };
    auto importing = kept->updateContacts(std::move(change));
    auto imported = co_await std::move(importing);
    if (!imported) co_return std::unexpected(historyFailure(imported.error()));
    co_return *imported;
}

QCoro::Task<AppResult<void>> KorvoWalletSession::deleteContact(QString id) {
    const auto kept = history_;
    auto deleting = kept->deleteContact(std::move(id));
    auto deleted = co_await std::move(deleting);
    if (!deleted) co_return std::unexpected(historyFailure(deleted.error()));
    co_return AppResult<void>{};
}

// `on` is the wanted state and not a toggle, so the caller says explicitly whether the star is set
// or removed.
QCoro::Task<AppResult<void>> KorvoWalletSession::setFavouriteContact(QString id, bool on) {
    const auto kept = history_;
    auto starring = kept->setFavourite(std::move(id), on);
    auto starred = co_await std::move(starring);
    if (!starred) co_return std::unexpected(historyFailure(starred.error()));
    co_return AppResult<void>{};
}

// The switch has no default, so a compiler that checks enum switches can point at a newly added
// status. otherHistory leaves the switch and shares the last return with a value that matches no
// case.
QString legacyHistoryStatusName(LegacyHistoryStatus status) {
    switch (status) {
        case LegacyHistoryStatus::imported: return QStringLiteral("imported");
        case LegacyHistoryStatus::alreadyImported: return QStringLiteral("alreadyImported");
        case LegacyHistoryStatus::noHistory: return QStringLiteral("noHistory");
        case LegacyHistoryStatus::oldFormat: return QStringLiteral("oldFormat");
        case LegacyHistoryStatus::unreadable: return QStringLiteral("unreadable");
        case LegacyHistoryStatus::sourceBusy: return QStringLiteral("sourceBusy");
        case LegacyHistoryStatus::tooLarge: return QStringLiteral("tooLarge");
        case LegacyHistoryStatus::otherWallet: return QStringLiteral("otherWallet");
        case LegacyHistoryStatus::otherHistory: break;
    }
    return QStringLiteral("otherHistory");
}

// Maps a number from the core to the status at the same position, so the two enums have to keep
// the same order. otherHistory has to stay last, as it is both the upper bound and the answer for
// anything out of range: -1 and 1000 both give otherHistory.
LegacyHistoryStatus legacyHistoryStatusAt(int position) {
    if (position < 0 || position >= static_cast<int>(LegacyHistoryStatus::otherHistory))
        return LegacyHistoryStatus::otherHistory;
    return static_cast<LegacyHistoryStatus>(position);
}

// Ends the sources of new work first (events, pairing), then closes the history, and locks and
// releases the core wallet last. A repeated call stops at the isDisposed check, so the wallet is
// not locked or released twice. history_ is closed but not reset, so the contact changes that hold
// a copy of the pointer keep a valid object.
void KorvoWalletSession::dispose() {
    if (events_) {
        events_->cancel();
        events_.reset();
    }
    if (pairing_) pairing_->close();
    if (history_) history_->close();
    pairings_.clear();
    if (!wallet_ || wallet_->isDisposed()) return;
    // The lock drops the wallet's secrets in the core.
    if (auto locked = lockWallet(); !locked)
        platform::logWarn(QStringLiteral("session"), QStringLiteral("lock failed: ") + locked.error().text());
    // Has to follow the lock: lockWallet answers with success and does nothing once the handle is
    // disposed, so the other order would skip the lock without a sign. A failed lock is logged and
    // does not keep the handle from being released.
    wallet_->dispose();
}

// A missing or disposed wallet counts as locked, so callers need no check of their own. The call
// is synchronous, which lets dispose, and through it the destructor, use it without awaiting.
AppResult<void> KorvoWalletSession::lockWallet() {
    if (!wallet_ || wallet_->isDisposed()) return {};
    return guardedVoid(bridge::callSync<calls::DodiVoviru_lock>(wallet_));
}

// ---------------------------------------------------------------- reads

QCoro::Task<AppResult<WalletSummary>> KorvoWalletSession::summary() {
    // Every core read below follows this shape: callPort sends the call, the await gives the
    // answer, and guarded turns it into an AppResult whose error can be returned as it is.
    auto readingSummary = bridge::callPort<calls::DodiVoviru_summary>(wallet_, false);
    auto s = guarded(co_await readingSummary);
    if (!s) co_return std::unexpected(s.error());
    auto out = korvoSummary(*s);
    auto readingMinConf = minimumConfirmations();
    auto minConf = co_await readingMinConf;
    if (!minConf) co_return std::unexpected(minConf.error());
    out.minimumConfirmations = *minConf;
    co_return out;
}

// Gives the wallet's rows as the core knows them, without the sidecar. It takes three steps: list
// the rows, find the contact behind each, convert. entry(), transactions() and
// importLegacyHistory() build on it, so a change here reaches all of them.
QCoro::Task<AppResult<std::vector<TxEntry>>> KorvoWalletSession::live() {
    ++listReads_;
    // The events tell of contacts linked later; while they arrive the rows'
    // contacts are asked of the core once, not at every read.
    watchEvents();
    auto listingTransactions = bridge::callPort<calls::DodiVoviru_transactions>(wallet_);
    auto rows = guarded(co_await listingTransactions);
    if (!rows) co_return std::unexpected(rows.error());
    // The contacts behind the wallet's own rows: the rows not asked before
    // in one call to the core. The rows of a restored wallet of tens of
    // thousands of payments are then converted on a worker, and the UI
    // thread only waits.
    auto finding = pairingsOfRows(*rows);
    std::vector<std::optional<QString>> pairings = co_await finding;
    // `pairings` is matched to the rows by position, so it must hold one element per row in the
    // same order; a row without a contact has an empty optional. The sending state is read here on
    // the calling thread and captured by value, so the worker does not touch the session and all
    // rows are converted with the same state.
    auto converting = onWorker([details = std::move(*rows), pairings = std::move(pairings), sendingNow = sending()] {
        std::vector<TxEntry> out;
        out.reserve(details.size());
        for (std::size_t i = 0; i < details.size(); ++i)
            out.push_back(korvoTxEntry(details[i], sendingNow, pairings[i]));
        return out;
    });
    std::vector<TxEntry> out = co_await converting;
    co_return out;
}

// The rows of live() under a public name, for callers that want the core's view without the
// history merged in.
QCoro::Task<AppResult<std::vector<TxEntry>>> KorvoWalletSession::coreTransactions() {
    auto rows = live();
    co_return co_await rows;
}

QCoro::Task<AppResult<std::vector<TxEntry>>> KorvoWalletSession::transactions() {
    auto reading = live();
    auto rows = co_await reading;
    // A failed read is returned with its error, and without a history the live rows are already
    // the full answer.
    if (!rows || !history_) co_return rows;
    // The merge of a large wallet takes long: it runs on a worker over the
    // rows and the sidecar as they are now, and the UI thread only waits.
    std::shared_ptr<const history::Meta> meta = history_->snapshot();
    auto merging =
        onWorker([live = std::move(*rows), meta = std::move(meta)] { return history::mergedEntries(live, *meta); });
    std::vector<TxEntry> merged = co_await merging;
    co_return merged;
}

// The converted list keeps the order of the core's outputs. The worker owns the moved list, so it
// needs nothing from the session.
QCoro::Task<AppResult<std::vector<WalletOutput>>> KorvoWalletSession::outputs() {
    auto listingOutputs = bridge::callPort<calls::DodiVoviru_outputs>(wallet_);
    auto list = guarded(co_await listingOutputs);
    if (!list) co_return std::unexpected(list.error());
    // A restored wallet has tens of thousands: converted on a worker.
    auto converting = onWorker([core = std::move(*list)] {
        std::vector<WalletOutput> out;
        out.reserve(core.size());
        for (const auto& o : core) out.push_back(korvoWalletOutput(o));
        return out;
    });
    std::vector<WalletOutput> out = co_await converting;
    co_return out;
}

QCoro::Task<AppResult<QString>> KorvoWalletSession::fingerprint() {
    auto readingFingerprint = bridge::callPort<calls::DodiVoviru_fingerprint>(wallet_);
    auto r = guarded(co_await readingFingerprint);
    if (!r) co_return std::unexpected(r.error());
    co_return QString::fromStdString(*r);
}

QCoro::Task<AppResult<QString>> KorvoWalletSession::muraboxAddress() {
    auto readingMuraboxAddress = bridge::callPort<calls::DodiVoviru_murabox_address>(wallet_);
    auto r = guarded(co_await readingMuraboxAddress);
    if (!r) co_return std::unexpected(r.error());
    co_return QString::fromStdString(*r);
}

QCoro::Task<AppResult<bool>> KorvoWalletSession::restoreScanRequired() {
    auto askingRestoreScan = bridge::callPort<calls::DodiVoviru_restore_scan_required>(wallet_);
    co_return guarded(co_await askingRestoreScan);
}

QCoro::Task<AppResult<std::uint64_t>> KorvoWalletSession::minimumConfirmations() {
    auto readingMinConf = bridge::callPort<calls::DodiVoviru_minimum_confirmations>(wallet_);
    co_return guarded(co_await readingMinConf);
}

QCoro::Task<AppResult<void>> KorvoWalletSession::setMinimumConfirmations(std::uint64_t n) {
    auto settingMinConf = bridge::callPort<calls::DodiVoviru_set_minimum_confirmations>(wallet_, n);
    co_return guardedVoid(co_await settingMinConf);
}

// Three outcomes: an error when the call fails, an empty optional when the core has no first
// point, and otherwise its height and time. The empty case is a success, so callers must test the
// optional as well.
QCoro::Task<AppResult<std::optional<ChainPoint>>> KorvoWalletSession::chainFirst() {
    auto readingFirst = bridge::callPort<calls::DodiVoviru_chain_first>(wallet_);
    auto first = guarded(co_await readingFirst);
    if (!first) co_return std::unexpected(first.error());
    if (!*first) co_return std::optional<ChainPoint>{};
    co_return std::optional<ChainPoint>(ChainPoint{(*first)->height, (*first)->time});
}

QCoro::Task<AppResult<bool>> KorvoWalletSession::offerChainFirst(ChainPoint point) {
    auto offering =
        bridge::callPort<calls::DodiVoviru_offer_chain_first>(wallet_, wire::ChainPoint{point.height, point.time});
    co_return guarded(co_await offering);
}

// Asks the node named in `config`, which may differ from the one this session uses; for that
// reason the gate looks at config.nodeUrl and not at nodeUrl_.
QCoro::Task<AppResult<NodeTip>> KorvoWalletSession::nodeTipFor(WalletConfig config) {
    if (auto g = net::NetGate::check(QStringLiteral("node tip"), net::isLocalAddressUrl(config.nodeUrl)); !g)
        co_return std::unexpected(AppError::of(g.error()));
    // `false` takes the wallet folder itself and not its inner "korvo" folder.
    auto building = KorvoWalletService::korvoConfig(config, false);
    auto cfg = co_await building;
    if (!cfg) co_return std::unexpected(cfg.error());
    auto asking = bridge::callPort<calls::DodiVoviru_node_tip_for>(wallet_, *cfg);
    auto tip = guarded(co_await asking);
    if (!tip) co_return std::unexpected(tip.error());
    co_return korvoNodeTip(*tip);
}

// ---------------------------------------------------------------- the older wallet's history

QCoro::Task<AppResult<LegacyHistoryImport>> KorvoWalletSession::importLegacyHistory(
    QString folder, std::optional<history::Choices> useOldWallet) {
    auto importing = bridge::callPort<calls::DodiVoviru_import_legacy_history>(wallet_, folder.toStdString());
    auto core = guarded(co_await importing);
    if (!core) co_return std::unexpected(core.error());
    LegacyHistoryImport out;
    out.status = legacyHistoryStatusAt(static_cast<int>(core->status));
    out.imported = static_cast<int>(core->transactions_imported);
    std::vector<TxEntry> rows;
    std::vector<history::ImportConflict> conflicts;
    // alreadyImported counts as well: the core may have finished its part in an earlier round
    // while conflicts in the sidecar are still waiting for answers.
    const bool found =
        out.status == LegacyHistoryStatus::imported || out.status == LegacyHistoryStatus::alreadyImported;
    if (found && history_) {
        auto reading = live();
        auto read = co_await reading;
        if (!read) co_return std::unexpected(read.error());
        rows = std::move(*read);
        // Compares the sidecar with the freshly read rows, so it has to come after the core's
        // import and the read above. The same rows are handed to resolveLegacyConflicts later,
        // which keeps question and answer on one set of rows.
        conflicts = history_->legacyConflicts(rows);
    }
    if (!conflicts.empty() && !useOldWallet) {
        // The core has made its own import; the history waits for the user's answers.
        out.conflicts = std::move(conflicts);
        out.applied = false;
        co_return out;
    }
    if (!conflicts.empty()) {
        auto resolving = history_->resolveLegacyConflicts(std::move(rows), *useOldWallet);
        auto resolved = co_await resolving;
        if (!resolved)
            co_return std::unexpected(AppError::of(WalletError{WalletErrorKind::io, resolved.error().message}));
        out.resolved = *resolved;
    }
    out.updated = static_cast<int>(core->outputs_moved);
    out.skipped = static_cast<int>(core->rows_skipped);
    // Says that no answers are awaited, not that something was imported: a status of noHistory
    // also ends here with applied true. Whether there was an import is told by `status` and
    // `imported`.
    out.applied = true;
    co_return out;
}

// ---------------------------------------------------------------- secrets

// A password or a phrase goes to the core in the wiping type, written from it
// straight into the call's wiped buffer; the phrase comes back in that type and
// becomes the one text the screen shows.

QCoro::Task<AppResult<bool>> KorvoWalletSession::checkPassword(QString password) {
    auto checkingPassword = bridge::callPort<calls::DodiVoviru_check_password>(wallet_, keptSecret(password));
    co_return guarded(co_await checkingPassword);
}

QCoro::Task<AppResult<QString>> KorvoWalletSession::mnemonic(QString password) {
    auto readingMnemonic = bridge::callPort<calls::DodiVoviru_mnemonic>(wallet_, keptSecret(password));
    auto r = guarded(co_await readingMnemonic);
    if (!r) co_return std::unexpected(r.error());
    co_return keptText(*r);
}

// Both passwords have the same type and go to the core as old, then new; swapped arguments would
// still compile.
QCoro::Task<AppResult<void>> KorvoWalletSession::changePassword(QString oldPassword, QString newPassword) {
    auto changingPassword =
        bridge::callPort<calls::DodiVoviru_change_password>(wallet_, keptSecret(oldPassword), keptSecret(newPassword));
    co_return guardedVoid(co_await changingPassword);
}

// ---------------------------------------------------------------- streams

QCoro::Task<AppResult<void>> KorvoWalletSession::refresh(std::function<void(const RefreshProgress&)> progress) {
    if (auto g = net::NetGate::check(QStringLiteral("refresh"), net::isLocalAddressUrl(nodeUrl_)); !g)
        co_return std::unexpected(AppError::of(g.error()));
    auto stream = bridge::Stream<b::RefreshProgress>::make();
    // The stream is passed twice: first as the one to open, then as an argument of the core call
    // itself.
    bridge::openStream<calls::DodiVoviru_refresh>(stream, wallet_, stream);
    for (;;) {
        auto m = co_await stream->next();
        if (m.isItem()) {
            if (progress) progress(korvoRefreshProgress(m.item));
            continue;
        }
        if (m.what == bridge::StreamMessage<b::RefreshProgress>::What::end) co_return AppResult<void>{};
        auto e = AppError::of(m.error);
        if (!e.isWallet(WalletErrorKind::nodeUnreachable)) co_return std::unexpected(e);
        auto readingSummary = summary();
        // The node did not answer: the stored balances, marked as not refreshed.
        auto stored = co_await readingSummary;
        // If even the stored summary cannot be read there is nothing to show, and that error is
        // returned in place of the node's.
        if (!stored) co_return std::unexpected(stored.error());
        stored->refreshed = false;
        // Reported as 100 so that a progress display finishes, although no refresh took place; the
        // text and the flag tell the difference.
        if (progress) progress(RefreshProgress{100, QStringLiteral("Could not reach the node"), *stored});
        co_return AppResult<void>{};
    }
}

// Scans from `startHeight`, or leaves the start to the core when it is empty, and passes progress
// on until the stream ends. Unlike refresh, an unreachable node is returned as an error here,
// because stored data cannot stand in for a scan.
QCoro::Task<AppResult<void>> KorvoWalletSession::scan(std::optional<std::uint64_t> startHeight,
                                                      std::function<void(const ScanProgress&)> progress,
                                                      bool deleteUnconfirmed) {
    // Refused when the application is offline, except for a node on a local address. The refusal
    // is built by hand, as this path does not go through NetGate::check.
    if (net::NetGate::offline() && !net::isLocalAddressUrl(nodeUrl_))
        co_return std::unexpected(AppError::of(
            net::NetBlocked{net::NetworkMode::offline, QStringLiteral("scan"), false, false, std::nullopt}));
    auto stream = bridge::Stream<b::ScanProgress>::make();
    bridge::openStream<calls::DodiVoviru_scan>(stream, wallet_, b::Opt<b::u64>(startHeight), deleteUnconfirmed, stream);
    for (;;) {
        auto m = co_await stream->next();
        if (m.isItem()) {
            if (progress) progress(korvoScanProgress(m.item));
            continue;
        }
        if (m.what == bridge::StreamMessage<b::ScanProgress>::What::end) co_return AppResult<void>{};
        // A cancelled scan just ends.
        if (m.error.isWallet() && m.error.wallet.kind == b::WalletErrorKind::cancelled) co_return AppResult<void>{};
        co_return std::unexpected(AppError::of(m.error));
    }
}

// Does not wait for the scan to stop: the running scan() gets the cancelled error on its stream
// and ends with success. After a dispose there is nothing to cancel, so that is a success too.
AppResult<void> KorvoWalletSession::cancelScan() {
    if (disposed()) return {};
    return guardedVoid(bridge::callSync<calls::DodiVoviru_cancel_scan>(wallet_));
}

// ---------------------------------------------------------------- estimates

b::SendOptions KorvoWalletSession::sendAll() const {
    return korvoSendOptions(SendOptions{SelectionStrategy::all, 1}, heldOutputs_);
}

// Decides how a payment picks its coins, in this order: the caller's own options, then "all" when
// the amount is the current maximum, then default options that carry the held outputs, and an
// empty optional when nothing is held. The held outputs are added in every case where options are
// returned.
QCoro::Task<AppResult<std::optional<b::SendOptions>>> KorvoWalletSession::optionsFor(
    Amount amount, std::uint64_t minConf, std::optional<SendOptions> options) {
    if (options) co_return std::optional(korvoSendOptions(*options, heldOutputs_));
    std::optional<b::SendOptions> held;
    if (!heldOutputs_.isEmpty()) held = korvoSendOptions(SendOptions{}, heldOutputs_);
    // The stored maximum may be out of date or belong to another minConf, so a match is asked of
    // the core again. With 500 stored and 500 wanted, a fresh maximum of 500 gives sendAll(). A
    // fresh maximum of 480 is stored instead, and the payment of 500 goes on with `held`. An
    // amount of 300 skips the extra call.
    if (maxSendable_ && *maxSendable_ == amount) {
        auto estimatingMax =
            bridge::callPort<calls::DodiVoviru_estimate_max>(wallet_, minConf, b::Opt<b::SendOptions>(sendAll()));
        auto max = guarded(co_await estimatingMax);
        if (!max) co_return std::unexpected(max.error());
        maxSendable_ = max->amount;
        if (max->amount == amount) co_return std::optional(sendAll());
    }
    co_return held;
}

// Chooses options exactly as the payments do, so the fee shown for an amount is worked out with
// the coin choice a payment with the same arguments starts from.
QCoro::Task<AppResult<FeeEstimate>> KorvoWalletSession::estimateFee(Amount amount, std::uint64_t minConf,
                                                                    std::optional<SendOptions> options) {
    auto choosingOptions = optionsFor(amount, minConf, options);
    auto o = co_await choosingOptions;
    if (!o) co_return std::unexpected(o.error());
    auto estimatingFee = bridge::callPort<calls::DodiVoviru_estimate_fee>(wallet_, amount, minConf, *o);
    auto e = guarded(co_await estimatingFee);
    if (!e) co_return std::unexpected(e.error());
    co_return korvoFeeEstimate(*e);
}

QCoro::Task<AppResult<FeeEstimate>> KorvoWalletSession::estimateMax(std::uint64_t minConf) {
    auto estimatingMax =
        bridge::callPort<calls::DodiVoviru_estimate_max>(wallet_, minConf, b::Opt<b::SendOptions>(sendAll()));
    auto e = guarded(co_await estimatingMax);
    if (!e) co_return std::unexpected(e.error());
    // Remembered for optionsFor: a payment of exactly this amount without options of its own is
    // then treated as one of everything.
    maxSendable_ = e->amount;
    co_return korvoFeeEstimate(*e);
}

// ---------------------------------------------------------------- payments

QCoro::Task<AppResult<TxEntry>> KorvoWalletSession::entry(std::uint32_t txId) {
    auto readingLive = live();
    auto rows = co_await readingLive;
    if (rows)
        for (const auto& r : *rows)
            if (r.txId == static_cast<std::int64_t>(txId)) co_return r;
    auto readingTransaction = bridge::callPort<calls::DodiVoviru_transaction>(wallet_, txId);
    auto one = guarded(co_await readingTransaction);
    if (!one) co_return std::unexpected(one.error());
    co_return korvoTxEntry(*one, sending());
}

// Settles the address, asks the gate, sends by the chosen route, then returns the row of the new
// transaction. A failure in that last read is returned as an error although the payment has been
// made, so an error does not prove that nothing was sent.
QCoro::Task<AppResult<TxEntry>> KorvoWalletSession::send(SendRoute route, QString address, Amount amount,
                                                         std::optional<QString> text, std::uint64_t minConf,
                                                         std::optional<SendOptions> options, bool plainHttpConsent) {
    // Has to come before the gate, which judges the HTTP route by the address: a local or loopback
    // address can be treated differently from a remote one.
    if (route == SendRoute::http) {
        auto settling = directAddress(address);
        address = co_await settling;
    }
    // Asked before coins are chosen or the core is called, so a blocked send leaves no transaction
    // behind. The lambda runs on the spot, which makes its captures by reference valid; each route
    // has its own check, and Tor leaves the switch for the last line.
    const auto allowed = [&]() -> std::expected<void, net::NetBlocked> {
        switch (route) {
            case SendRoute::relay: return net::NetGate::checkMurabox(QStringLiteral("send over Murabox"));
            case SendRoute::http:
                return net::NetGate::checkDirect(QStringLiteral("send over HTTP"), net::isLocalAddressUrl(address),
                                                 net::isLoopbackUrl(QUrl(address.trimmed())));
            case SendRoute::tor: break;
        }
        return net::NetGate::check(QStringLiteral("send over Tor"));
    }();
    if (!allowed) co_return std::unexpected(AppError::of(allowed.error()));
    // Tor leaves early because sendTor chooses the options and does its counting itself; going
    // through the block below as well would count the send twice.
    if (route == SendRoute::tor) {
        auto sendingByTor = sendTor(address.trimmed(), amount, std::move(text), minConf, std::move(options));
        auto id = co_await sendingByTor;
        if (!id) co_return std::unexpected(id.error());
        auto readingEntry = entry(*id);
        co_return co_await readingEntry;
    }
    std::uint32_t id = 0;
    {
        // Counts this payment from the choice of coins to the core's answer, and the early returns
        // end the count too. The block closes before entry() is called, so the row is read when
        // this send no longer counts as in flight.
        Counted counted(sendsInFlight_);
        auto choosingOptions = optionsFor(amount, minConf, options);
        auto o = co_await choosingOptions;
        if (!o) co_return std::unexpected(o.error());
        if (route == SendRoute::relay) {
            auto sendingByRelay = bridge::callPort<calls::DodiVoviru_send_murabox>(
                wallet_, amount, minConf, korvoMuraboxAddress(address).toStdString(), trimmedMessage(text), *o);
            auto sent = guarded(co_await sendingByRelay);
            if (!sent) co_return std::unexpected(sent.error());
            id = sent->tx_id;
        } else {
            auto sendingByHttp = bridge::callPort<calls::DodiVoviru_send_http>(
                wallet_, amount, minConf, address.trimmed().toStdString(), plainHttpConsent, trimmedMessage(text), *o);
            auto sent = guarded(co_await sendingByHttp);
            if (!sent) co_return std::unexpected(sent.error());
            id = sent->tx_id;
        }
    }
    auto readingEntry = entry(id);
    co_return co_await readingEntry;
}

// Sends to an onion address with one retry, which sendTorRetryingOnce drives through the three
// functions set up below. Returns the transaction id only; send() reads the row.
QCoro::Task<AppResult<std::uint32_t>> KorvoWalletSession::sendTor(QString onion, Amount amount,
                                                                  std::optional<QString> text, std::uint64_t minConf,
                                                                  std::optional<SendOptions> options) {
    // Read first, so that a failure here ends the call before anything is sent.
    const auto wait = onionRetryWait();
    if (!wait) co_return std::unexpected(wait.error());
    auto choosingOptions = optionsFor(amount, minConf, options);
    auto o = co_await choosingOptions;
    if (!o) co_return std::unexpected(o.error());
    TorRetrySteps steps;
    steps.wait = *wait;
    // This lambda and the retry one are coroutines, and their captures live in the closure and not
    // in the coroutine's frame. `steps` must therefore stay alive until their tasks have ended.
    // The options and the trimmed note are captured by value, and the counter covers the core call
    // alone, not the waiting around it.
    steps.send = [this, onion, amount, minConf, note = trimmedMessage(text),
                  chosen = *o]() -> QCoro::Task<AppResult<std::uint32_t>> {
        Counted counted(sendsInFlight_);
        auto sendingByTor =
            bridge::callPort<calls::DodiVoviru_send_tor>(wallet_, amount, minConf, onion.toStdString(), note, chosen);
        auto sent = guarded(co_await sendingByTor);
        if (!sent) co_return std::unexpected(sent.error());
        co_return sent->tx_id;
    };
    steps.list = [this]() { return transactions(); };
    // Works on the transaction that already exists instead of making a second one, and so answers
    // with the id it was given.
    steps.retry = [this, onion](std::uint32_t txId) -> QCoro::Task<AppResult<std::uint32_t>> {
        auto resending = resendTor(txId, onion);
        auto r = co_await resending;
        if (!r) co_return std::unexpected(r.error());
        co_return txId;
    };
    auto sending = sendTorRetryingOnce(std::move(steps));
    co_return co_await sending;
}

// The gate is asked before the key is parsed, so a blocked network is reported even for a
// malformed key. The count starts after both checks and covers just the core call.
QCoro::Task<AppResult<void>> KorvoWalletSession::resendMurabox(QString key) {
    if (auto g = net::NetGate::checkMurabox(QStringLiteral("resend over Murabox")); !g)
        co_return std::unexpected(AppError::of(g.error()));
    auto id = korvoTxId(key);
    if (!id) co_return std::unexpected(AppError::of(id.error()));
    Counted counted(sendsInFlight_);
    auto resendingMurabox = bridge::callPort<calls::DodiVoviru_resend_murabox>(wallet_, *id);
    co_return guardedVoid(co_await resendingMurabox);
}

// Gives back the slate's id and text for the caller to pass on; the method delivers them to nobody
// itself. The coins are chosen as for a direct payment.
QCoro::Task<AppResult<Slate>> KorvoWalletSession::createSendSlate(Amount amount, std::optional<QString> text,
                                                                  std::uint64_t minConf,
                                                                  std::optional<SendOptions> options) {
    auto choosingOptions = optionsFor(amount, minConf, options);
    auto o = co_await choosingOptions;
    if (!o) co_return std::unexpected(o.error());
    auto creatingSendSlate =
        bridge::callPort<calls::DodiVoviru_create_send_slate>(wallet_, amount, minConf, trimmedMessage(text), *o);
    auto s = guarded(co_await creatingSendSlate);
    if (!s) co_return std::unexpected(s.error());
    co_return Slate{QString::fromStdString(s->slate_id), QString::fromStdString(s->slate)};
}

// Like createSendSlate, but the core is given `path` for the slate and just the slate's id comes
// back.
QCoro::Task<AppResult<QString>> KorvoWalletSession::sendFile(Amount amount, QString path, std::optional<QString> text,
                                                             std::uint64_t minConf,
                                                             std::optional<SendOptions> options) {
    auto choosingOptions = optionsFor(amount, minConf, options);
    auto o = co_await choosingOptions;
    if (!o) co_return std::unexpected(o.error());
    auto sendingFile = bridge::callPort<calls::DodiVoviru_send_file>(wallet_, amount, minConf, path.toStdString(),
                                                                     trimmedMessage(text), *o);
    auto s = guarded(co_await sendingFile);
    if (!s) co_return std::unexpected(s.error());
    co_return QString::fromStdString(s->slate_id);
}

QCoro::Task<AppResult<ReceivedSlate>> KorvoWalletSession::receiveSlate(QString slate) {
    auto receivingSlate = bridge::callPort<calls::DodiVoviru_receive_slate>(wallet_, slate.toStdString());
    auto r = guarded(co_await receivingSlate);
    if (!r) co_return std::unexpected(r.error());
    co_return korvoReceivedSlate(*r);
}

// The core answers with a transaction id, which entry() turns into a full row. As in send(), an
// error from that read can come after the posting has succeeded.
QCoro::Task<AppResult<TxEntry>> KorvoWalletSession::finalizeAndPost(QString slate) {
    auto finalizing = bridge::callPort<calls::DodiVoviru_finalize_and_post>(wallet_, slate.toStdString());
    auto r = guarded(co_await finalizing);
    if (!r) co_return std::unexpected(r.error());
    auto readingEntry = entry(r->tx_id);
    co_return co_await readingEntry;
}

QCoro::Task<AppResult<void>> KorvoWalletSession::repostTransaction(QString key) {
    auto id = korvoTxId(key);
    if (!id) co_return std::unexpected(AppError::of(id.error()));
    auto reposting = bridge::callPort<calls::DodiVoviru_repost_transaction>(wallet_, *id);
    co_return guardedVoid(co_await reposting);
}

QCoro::Task<AppResult<void>> KorvoWalletSession::cancelTransaction(std::uint32_t txId) {
    auto cancelling = bridge::callPort<calls::DodiVoviru_cancel_transaction>(wallet_, txId);
    co_return guardedVoid(co_await cancelling);
}

// ---------------------------------------------------------------- sends to self

std::optional<AppError> KorvoWalletSession::heldRefusal(const char* action) const {
    if (heldOutputs_.isEmpty()) return std::nullopt;
    return AppError::of(
        WalletError{WalletErrorKind::walletBusy,
                    QString::fromLatin1(action) + QStringLiteral(" waits: coins are held by a linked device")});
}

QCoro::Task<AppResult<FeeEstimate>> KorvoWalletSession::estimateConsolidate(std::uint64_t minConf) {
    if (auto refused = heldRefusal("consolidate")) co_return std::unexpected(*refused);
    auto estimatingConsolidation = bridge::callPort<calls::DodiVoviru_estimate_consolidate>(wallet_, minConf);
    auto e = guarded(co_await estimatingConsolidation);
    if (!e) co_return std::unexpected(e.error());
    co_return korvoFeeEstimate(*e);
}

// The core takes the number of outputs before minConf, the reverse of this method. Both are
// integers, so a swap would compile: estimateSplit(10, 3) must reach the core as 3, 10.
QCoro::Task<AppResult<FeeEstimate>> KorvoWalletSession::estimateSplit(std::uint64_t minConf, std::uint32_t outputs) {
    if (auto refused = heldRefusal("split")) co_return std::unexpected(*refused);
    auto estimatingSplit = bridge::callPort<calls::DodiVoviru_estimate_split>(wallet_, outputs, minConf);
    auto e = guarded(co_await estimatingSplit);
    if (!e) co_return std::unexpected(e.error());
    co_return korvoFeeEstimate(*e);
}

// Checks for held coins again, since a device may have taken some after the estimate was shown.
// The count starts after the refusal, so a refused call does not appear as a send in flight.
QCoro::Task<AppResult<SelfSentTx>> KorvoWalletSession::consolidateOutputs(std::uint64_t minConf) {
    if (auto refused = heldRefusal("consolidate")) co_return std::unexpected(*refused);
    Counted counted(sendsInFlight_);
    auto consolidating = bridge::callPort<calls::DodiVoviru_consolidate_outputs>(wallet_, minConf);
    auto t = guarded(co_await consolidating);
    if (!t) co_return std::unexpected(t.error());
    co_return korvoSelfSentTx(*t);
}

QCoro::Task<AppResult<SelfSentTx>> KorvoWalletSession::splitOutputs(std::uint64_t minConf, std::uint32_t outputs) {
    if (auto refused = heldRefusal("split")) co_return std::unexpected(*refused);
    Counted counted(sendsInFlight_);
    auto splitting = bridge::callPort<calls::DodiVoviru_split_outputs>(wallet_, outputs, minConf);
    auto t = guarded(co_await splitting);
    if (!t) co_return std::unexpected(t.error());
    co_return korvoSelfSentTx(*t);
}

// ---------------------------------------------------------------- application data

namespace {
// These two copy by length and not up to a terminator, so zero bytes inside the data survive in
// both directions.
b::Bytes bytesOf(const QByteArray& a) { return b::Bytes(a.begin(), a.end()); }
QByteArray qbytesOf(const b::Bytes& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}
}  // namespace

QCoro::Task<AppResult<KorvoWalletSession::AppBytes>> KorvoWalletSession::sealAppData(QByteArray plain) {
    auto sealingAppData = bridge::callPort<calls::DodiVoviru_seal_app_data>(wallet_, bytesOf(plain));
    auto r = guarded(co_await sealingAppData);
    if (!r) co_return std::unexpected(r.error());
    co_return AppBytes{qbytesOf(*r)};
}

// Returns a record in place of an AppResult, because a caller may need the core's own name of the
// error kind beside the translated error. On success `plain` is set and `error` stays empty;
// coreKind is filled only when the failure is a wallet error.
QCoro::Task<KorvoWalletSession::OpenedAppData> KorvoWalletSession::openAppData(QByteArray sealed) {
    auto openingAppData = bridge::callPort<calls::DodiVoviru_open_app_data>(wallet_, bytesOf(sealed));
    auto r = co_await openingAppData;
    OpenedAppData out;
    if (r) {
        out.plain = qbytesOf(*r);
        co_return out;
    }
    out.error = AppError::of(r.error());
    if (r.error().isWallet()) out.coreKind = bridge::enumName(r.error().wallet.kind);
    co_return out;
}

QCoro::Task<AppResult<QString>> KorvoWalletSession::contactsExport() {
    auto exportingContacts = bridge::callPort<calls::DodiVoviru_contacts_export>(wallet_);
    auto r = guarded(co_await exportingContacts);
    if (!r) co_return std::unexpected(r.error());
    co_return QString::fromStdString(*r);
}

QCoro::Task<AppResult<int>> KorvoWalletSession::contactsImport(QString text) {
    auto importingContacts = bridge::callPort<calls::DodiVoviru_contacts_import>(wallet_, text.toStdString());
    auto r = guarded(co_await importingContacts);
    if (!r) co_return std::unexpected(r.error());
    co_return static_cast<int>(r->imported);
}

}  // namespace korvo::app::core
