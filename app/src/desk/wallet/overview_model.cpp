/*
 * Turns the controller's wallet state into what the wallet's overview screen shows: balance cells,
 * the headline amount, recent payments, node trouble, and the backup reminder or import offer.
 * Most getters compute afresh from the current state, so a `changed` signal is enough to refresh
 * them. The backup answer and the busy flags are held here. `rebuild` picks up a replaced node
 * service and asks for the backup state, whose answer feeds both the reminder and the one-time
 * offer. Asynchronous answers go through a `QPointer`, because the model may be gone when they
 * arrive.
 */
#include "overview_model.hpp"

#include <QRegularExpression>
#include <algorithm>

#include "activity_model.hpp"
#include "invoices_card_model.hpp"
#include "node/node_views.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk::wallet {

// Splits `awaitingFinalization` into parts by reading the payment list. With 10 awaiting, own
// change of 3 and 9 reported as posted by senders, the posted part is cut to 7 and the waiting
// cell shows 0. Without a balance the same cells come back with no amounts, so the layout stands
// while loading.
std::vector<BalanceCell> balanceCells(const AppLocalizations& t, const std::optional<Balance>& balance,
                                      const std::vector<Tx>& txs) {
    const bool loading = !balance;
    std::int64_t ownChange = 0;
    std::int64_t senderPosted = 0;
    if (balance) {
        // The payment list and the balance are separate values and may disagree, so the own change
        // is capped by what the balance says is awaiting.
        ownChange = std::clamp<std::int64_t>(ownChangeOffChain(txs), 0, balance->awaitingFinalization);
        std::int64_t reported = 0;
        for (const Tx& tx : txs)
            if (tx.direction == TxDirection::received && tx.senderPosted) reported += tx.amount;
        // Capped by what the own change left over, so the two parts together never exceed the
        // awaiting amount and the waiting cell can't go below zero.
        senderPosted = std::clamp<std::int64_t>(reported, 0, balance->awaitingFinalization - ownChange);
    }
    // No amount means still loading, which callers must keep apart from a real zero.
    auto amount = [&](std::int64_t v) { return loading ? std::nullopt : std::optional<std::int64_t>(v); };
    std::vector<BalanceCell> cells;
    cells.push_back(
        {t.deskOvConfirming(), amount(balance ? balance->awaitingConfirmation : 0), QStringLiteral("ring")});
    // Shown while loading too; once the balance is known, the cell goes away unless something is
    // immature.
    if (loading || balance->immature > 0)
        cells.push_back({t.deskOvImmature(), amount(balance ? balance->immature : 0), QStringLiteral("clock")});
    cells.push_back({t.deskOvWaitingSender(),
                     amount(balance ? balance->awaitingFinalization - ownChange - senderPosted : 0),
                     QStringLiteral("pen")});
    if (senderPosted > 0)
        cells.push_back({t.deskTxStatusSenderPosted(), amount(senderPosted), QStringLiteral("clock")});
    cells.push_back({t.deskOvLocked(), amount(balance ? balance->locked : 0), QStringLiteral("lock")});
    cells.push_back({t.deskOvTotal(), amount(balance ? balance->total() : 0), QStringLiteral("wallet")});
    return cells;
}

// One count of decimals for all cells, at least 4, so the figures line up. If one amount needs 6
// and the others 2, all get 6; cells without an amount don't count.
int sharedDecimals(const std::vector<BalanceCell>& cells) {
    int d = 4;
    for (const BalanceCell& c : cells)
        if (c.amount) d = std::max(d, significantDecimals(*c.amount));
    return d;
}

OverviewModel::OverviewModel(QObject* parent) : WalletViewModel(parent) {
    // An invoice payment's word in the recent rows follows its invoice,
    // whose book changes on its own.
    if (DeskInvoices* invoices = InvoicesCardModel::defaultInvoices())
        connect(invoices, &DeskInvoices::bookChanged, this, [this] {
            const DeskState* s = state();
            if (!s || !s->txs || empty()) return;
            const auto& txs = *s->txs;
            // The same five newest-listed rows that `recent` builds; the minimum keeps the
            // iterator inside a shorter list.
            const auto shown = txs.begin() + std::ptrdiff_t(std::min<std::size_t>(txs.size(), 5));
            if (std::none_of(txs.begin(), shown, [](const Tx& tx) { return tx.flow == TxFlow::invoice; })) return;
            emit changed();
        });
}

bool OverviewModel::loading() const { return !state() || !state()->balance; }

std::optional<RestoreScan> OverviewModel::restoreView() const {
    if (!state() || !state()->status) return std::nullopt;
    return state()->status->restoreScan;
}

// True only when the balance and the payment list are both loaded and show nothing, and no restore
// scan is reported. A list that hasn't loaded yet is not an empty wallet.
bool OverviewModel::empty() const {
    const DeskState* s = state();
    return s && !restoreView() && s->balance && s->balance->total() == 0 && s->txs && s->txs->empty();
}

NetBlock OverviewModel::netBlock() const {
    const DeskState* s = state();
    return s ? deskNetBlock(*s, {.nodeOnly = true}) : NetBlock::none;
}

// A network block takes precedence: while one applies, the node isn't also reported as down.
bool OverviewModel::nodeDown() const {
    const DeskState* s = state();
    return s && netBlock() == NetBlock::none && s->status && s->status->nodeHealth == ServiceHealth::down;
}

bool OverviewModel::updating() const {
    // Checked before loading, so a missing balance doesn't count as updating when the node can't
    // be reached.
    if (offline() || nodeDown()) return false;
    if (loading()) return true;
    return state()->status && state()->status->syncing;
}

QString OverviewModel::refreshTip() const {
    return netBlockReason(texts(), netBlock()).value_or(texts().deskOvRefresh());
}

// The node's address for display: the one in the status, or the host's fallback when that is
// empty, without its leading http or https scheme. The match is case-sensitive and only at the
// start.
QString OverviewModel::nodeText() const {
    const DeskState* s = state();
    QString url = s && s->status ? s->status->node.url : QString();
    if (url.isEmpty())
        if (auto host = settings::hostSettings()) url = host->nodeFallback();
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    const auto m = scheme.match(url);
    return m.hasMatch() ? url.mid(m.capturedLength()) : url;
}

// Gives a state only if the built-in node is chosen, the address in use is this computer's, and
// the node stopped with an error. The address check keeps a built-in failure from being blamed for
// a remote node that is down.
std::optional<node::LocalNodeState> OverviewModel::failedBuiltIn() const {
    if (!builtinNode() || !node_ || !isThisComputerNode(nodeText())) return std::nullopt;
    auto st = node_->state();
    if (!st || st->phase != node::LocalNodePhase::error) return std::nullopt;
    return st;
}

QString OverviewModel::nodeDownTitle() const {
    if (const auto st = failedBuiltIn()) return texts().deskErrLocalNodeNotStarted(failureLine(texts(), *st));
    return texts().deskOvCantReachNode(nodeText());
}

QString OverviewModel::nodeDownText() const {
    const auto st = failedBuiltIn();
    if (st && st->failure == node::NodeFailure::portInUse) return texts().deskSetLnodePortInUseText();
    return texts().deskOvCantReachNodeText();
}

// Tells a node that is down from having no servers listed at all; without host settings the answer
// is no.
bool OverviewModel::noNode() const {
    if (!nodeDown()) return false;
    auto host = settings::hostSettings();
    return host && host->nodeServers().empty();
}

void OverviewModel::setPrefs(SettingsPrefsController* prefs) {
    // The old connection goes first, or the replaced preferences would keep triggering `changed`
    // here.
    disconnect(prefsConn_);
    prefs_ = prefs;
    if (prefs) prefsConn_ = connect(prefs, &SettingsPrefsController::changed, this, &OverviewModel::changed);
    emit changed();
}

bool OverviewModel::builtinNode() const {
    // Preferences set on this model win over the installed ones.
    SettingsPrefsController* p = prefs_ ? prefs_.data() : SettingsPrefsController::installed();
    return p && p->prefs().builtin;
}

bool OverviewModel::startOffered() const {
    if (!builtinNode()) return false;
    // A built-in node that runs already (syncing, synced or starting) is not
    // started again: the button would do nothing.
    const auto st = node_ ? node_->state() : std::nullopt;
    // An unknown state counts as not running, so the start button is offered.
    return !st || st->phase == node::LocalNodePhase::stopped || st->phase == node::LocalNodePhase::error;
}

void OverviewModel::setTourOpen(bool open) {
    if (open == tourOpen_) return;
    tourOpen_ = open;
    // Closing the tour may release an import offer that was held back while it was open.
    offerIfDue();
    emit changed();
}

// A pending import offer hides the reminder, so the two are not shown together.
bool OverviewModel::reminderShown() const { return backup_ && backup_->reminder && !backup_->importOffer; }

QString OverviewModel::reminderTitle() const {
    if (!backup_) return QString();
    const int n = backup_->reminder.value_or(0);
    return backup_->exportedAt ? texts().deskSetBackupReminderChanged(n) : texts().deskSetBackupReminderNever(n);
}

void OverviewModel::rebuild() {
    DeskNodeApi* node = controller() ? controller()->api().node : nullptr;
    // Reconnects only when the service object differs; connecting on each rebuild would multiply
    // the signals.
    if (node != node_) {
        disconnect(nodeConn_);
        node_ = node;
        if (node) nodeConn_ = connect(node, &DeskNodeApi::stateChanged, this, &OverviewModel::changed);
    }
    const DeskState* s = state();
    if (!s) return;
    // The backup state is read again whenever the payment list changes.
    if (!backupFor_ || *backupFor_ != s->txs) {
        backupFor_ = s->txs;
        readBackup();
    }
    // Tried on every rebuild because the tour's seen flag is part of the state and may have just
    // been set.
    offerIfDue();
}

void OverviewModel::readBackup() {
    DeskController* c = controller();
    if (!c) return;
    // Each read takes a new number. If reads 4 and 5 are both open, only the answer to 5 is kept,
    // whichever arrives first.
    const std::uint64_t ask = ++backupAsk_;
    QPointer self(this);
    (c->api().history ? c->api().history->historyBackupState()
                      : deskRefused<HistoryBackupState>(historyBackupUnavailable()))
        .then([self, ask](DeskResult<HistoryBackupState> r) {
            // An answer overtaken by a newer question is dropped.
            if (!self || ask != self->backupAsk_) return;
            // A failed read counts as no state: no reminder and no offer.
            self->backup_ = r ? std::optional<HistoryBackupState>(*r) : std::nullopt;
            self->offerIfDue();
            emit self->changed();
        });
}

// Makes the import offer at most once per model, and only when the tour has been seen and is
// closed. It is called from each place where one of these conditions can change.
void OverviewModel::offerIfDue() {
    const DeskState* s = state();
    if (offerShown_ || !s || !backup_ || !backup_->importOffer) return;
    if (tourOpen_ || !s->settings.tourSeen) return;
    // Set before the dismissal starts, because the `readBackup` that follows calls this method
    // again and must not repeat the offer.
    offerShown_ = true;
    // Cleared locally at once, so a reminder hidden behind the offer can show without waiting for
    // the service.
    backup_->importOffer = false;
    QPointer self(this);
    (controller()->api().history ? controller()->api().history->dismissHistoryImportOffer()
                                 : deskRefused<void>(historyBackupUnavailable()))
        .then([self](DeskResult<void>) {
            // Read again whether or not the dismissal succeeded, so the model holds what the
            // service now says.
            if (self) self->readBackup();
        });
    emit historyImportOffer();
}

QString OverviewModel::warning() const {
    const DeskState* s = state();
    return s && s->status && s->status->nodeProblem ? s->status->nodeProblem->in(texts()) : QString();
}

std::optional<Balance> OverviewModel::shownBalance() const {
    // An empty wallet gets a plain zero balance with 6 confirmations, the same fallback
    // `minConfirmations` uses without a controller.
    if (empty()) {
        Balance zero;
        zero.minConfirmations = 6;
        return zero;
    }
    if (loading()) return std::nullopt;
    return state()->balance;
}

// The part of the spendable amount before the locale's decimal point; `amountRest` returns the
// point and what follows. A text of "12.3456" gives "12" and ".3456". Both must format with the
// same 4 decimals, or the halves won't fit together. While loading, the amount reads as zero.
QString OverviewModel::amountWhole() const {
    if (hideAmounts()) return QStringLiteral("••••••");
    const auto b = shownBalance();
    const QString text = formatMuraL(texts(), b ? b->spendable : 0, 4);
    const QString point = QLocale(texts().localeName()).decimalPoint();
    const auto cut = text.lastIndexOf(point);
    return cut < 0 ? text : text.left(cut);
}

QString OverviewModel::amountRest() const {
    if (hideAmounts()) return QString();
    const auto b = shownBalance();
    const QString text = formatMuraL(texts(), b ? b->spendable : 0, 4);
    const QString point = QLocale(texts().localeName()).decimalPoint();
    const auto cut = text.lastIndexOf(point);
    return cut < 0 ? QString() : text.mid(cut);
}

QString OverviewModel::amountExact() const {
    if (hideAmounts()) return texts().deskOvHiddenAmount();
    const auto b = shownBalance();
    return formatMuraL(texts(), b ? b->spendable : 0, 8) + QStringLiteral(" MURA");
}

QVariantList OverviewModel::cells() const {
    static const std::vector<Tx> none;
    const DeskState* s = state();
    const auto cs = balanceCells(texts(), shownBalance(), s && s->txs ? *s->txs : none);
    const int decimals = sharedDecimals(cs);
    QVariantList out;
    for (const BalanceCell& c : cs) {
        QString amount;
        // A loading cell keeps an empty text even when amounts are hidden, so the dots stand only
        // for known values.
        if (c.amount) amount = hideAmounts() ? QStringLiteral("••••••") : formatMuraL(texts(), *c.amount, decimals);
        out << QVariantMap{{QStringLiteral("label"), c.label},
                           {QStringLiteral("amount"), amount},
                           {QStringLiteral("loading"), !c.amount},
                           {QStringLiteral("zero"), c.amount.value_or(0) == 0},
                           {QStringLiteral("icon"), c.icon}};
    }
    return out;
}

// An empty wallet counts as loaded: there are no rows to wait for.
bool OverviewModel::recentLoaded() const { return empty() || (state() && state()->txs); }

QVariantList OverviewModel::recent() const {
    QVariantList out;
    const DeskState* s = state();
    if (empty() || !s || !s->txs) return out;
    // Read once, so all rows measure their age from the same moment.
    const QDateTime n = now();
    for (std::size_t i = 0; i < s->txs->size() && i < 5; ++i)
        out << txRowMap(texts(), (*s->txs)[i], n, hideAmounts(), rowMailboxOf((*s->txs)[i]), runInvoiceBook());
    return out;
}

int OverviewModel::paymentCount() const {
    const DeskState* s = state();
    return s && s->txs ? int(s->txs->size()) : 0;
}

// During a restore scan the list appears only once it has payments.
bool OverviewModel::showRecent() const {
    if (!restoreView()) return true;
    return state()->txs && !state()->txs->empty();
}

int OverviewModel::pendingFiles() const { return empty() || !state() ? 0 : state()->pendingFiles(); }

int OverviewModel::minConfirmations() const { return controller() ? controller()->minConfirmations() : 6; }

bool OverviewModel::restoreShown() const { return restoreView().has_value(); }
void OverviewModel::refresh() {
    DeskController* c = controller();
    // A second press while one sync is running is ignored; the flag is lowered on success and
    // failure alike.
    if (!c || refreshing_) return;
    refreshing_ = true;
    emit changed();
    QPointer self(this);
    c->syncNow().then([self](DeskResult<void> r) {
        if (!self) return;
        if (!r) emit self->toast(3, self->texts().deskOvNotUpdated(), r.error().text(self->texts()));
        self->refreshing_ = false;
        emit self->changed();
    });
}

// On success the reminder isn't cleared here: the backup state is read again and decides. On
// failure it stays and a toast gives the reason.
void OverviewModel::reminderNotNow() {
    DeskController* c = controller();
    if (!c || reminderBusy_) return;
    reminderBusy_ = true;
    emit changed();
    QPointer self(this);
    (c->api().history ? c->api().history->dismissHistoryReminder(now()) : deskRefused<void>(historyBackupUnavailable()))
        .then([self](DeskResult<void> r) {
            if (!self) return;
            self->reminderBusy_ = false;
            if (!r)
                emit self->toast(3, self->texts().deskSetBackupNotDismissed(), r.error().text(self->texts()));
            else
                self->readBackup();
            emit self->changed();
        });
}

void OverviewModel::startNode() {
    DeskController* c = controller();
    // Blocks a second start until the first has answered.
    if (!c || nodeStarting_) return;
    nodeStarting_ = true;
    emit changed();
    QPointer self(this);
    c->useBuiltInNode().then([self](DeskResult<void> r) {
        if (!self) return;
        if (!r) emit self->toast(3, self->texts().deskOvNodeNotStarted(), r.error().text(self->texts()));
        self->nodeStarting_ = false;
        emit self->changed();
    });
}

}  // namespace korvo::app::desk::wallet
