/*
 * Lists the wallet's outputs with filter, search and pages, and drives the dialog that splits or
 * consolidates them. State changes reach OutputsModel in onState, which reloads the outputs on a
 * new balance, rebuilds the rows and asks for the fee estimates shown on the cards. SelfSendModel
 * makes its own estimate for the chosen count, sends, and leads through posting again or
 * cancelling when the transaction was not posted. Answers arrive later and out of order, so
 * estimates and output lists carry a generation number, and an answer with an old number is
 * dropped.
 */
#include "outputs_model.hpp"

#include "activity_model.hpp"
#include "desk_devices.hpp"

namespace korvo::app::desk::wallet {

// An output must pass the spent switch, the filter and the search, in that order. The search looks
// for the trimmed text anywhere in the commitment, ignoring case; an empty search matches all.
bool outputMatches(const Output& o, OutputsFilter f, bool showSpent, const QString& query) {
    const OutputWord w = outputWordOf(o);
    // Tested before the filter, so spent outputs stay out of the "all" view too unless they are
    // switched on.
    if (w == OutputWord::spent && !showSpent) return false;
    switch (f) {
        case OutputsFilter::all: break;
        case OutputsFilter::spendable:
            if (w != OutputWord::spendable) return false;
            break;
        case OutputsFilter::confirming:
            // Finalizing outputs have no filter of their own and are found here.
            if (w != OutputWord::confirming && w != OutputWord::finalizing) return false;
            break;
        case OutputsFilter::locked:
            if (w != OutputWord::locked) return false;
            break;
    }
    const QString q = query.trimmed().toLower();
    return q.isEmpty() || o.commitment.toLower().contains(q);
}

OutputsModel::OutputsModel(QObject* parent) : PagedListModel(kPageSize, int(OutputsFilter::locked) + 1, parent) {
    // Whatever emits changed also refreshes the page's properties; setPage emits pageChanged
    // alone.
    connect(this, &OutputsModel::changed, this, &OutputsModel::pageChanged);
    // Another controller may mean another wallet, so the known outputs are forgotten. Clearing
    // requested_ makes the next onState load them even if the balance happens to be equal.
    connect(&vm_, &WalletViewModel::controllerChanged, this, [this] {
        outputs_.reset();
        requested_ = false;
        lastBalance_.reset();
        estimatedOnce_ = false;
        emit controllerChanged();
    });
    connect(&vm_, &WalletViewModel::changed, this, &OutputsModel::onState);
    connect(&vm_, &WalletViewModel::toast, this, &OutputsModel::toast);
}

// A height of 0 or less counts as unknown, so no note is worked out from it.
std::optional<std::int64_t> OutputsModel::tipHeight() const {
    const DeskController* c = vm_.controller();
    if (!c || !c->state().status || c->state().status->tipHeight <= 0) return std::nullopt;
    return c->state().status->tipHeight;
}

// Runs on each state change, but loads only on the first unlocked state or a changed balance. The
// rows are rebuilt in any case, because they also show the tip height and the transactions.
void OutputsModel::onState() {
    const DeskController* c = vm_.controller();
    const std::optional<Balance> balance = c ? c->state().balance : std::nullopt;
    // A new balance means the wallet was refreshed: the outputs and the
    // card estimates are asked again.
    if (c && c->unlocked() && (!requested_ || balance != lastBalance_)) {
        // Noted before the request goes out, so further state changes with the same balance do not
        // ask again while it runs.
        requested_ = true;
        lastBalance_ = balance;
        reload();
    }
    refilter();
    emit changed();
    estimate();
}

// Replaces the outputs once the newest request answers. If requests 4 and 5 are both out and 4
// answers last, its list is dropped.
void OutputsModel::reload() {
    DeskController* c = vm_.controller();
    if (!c) return;
    const quint64 generation = ++loadGeneration_;
    QPointer self(this);
    c->api().payments.outputs().then([self, generation](DeskResult<std::vector<Output>> r) {
        if (!self || generation != self->loadGeneration_) return;
        if (r) {
            self->outputs_ = std::move(*r);
            self->failed_ = false;
        } else {
            self->failed_ = true;  // the earlier list, when one is known, stays shown
        }
        // The rows refer to positions in outputs_, so they are rebuilt before changed lets anyone
        // read them.
        self->refilter();
        emit self->changed();
        self->estimate();
    });
}

// Asks both the balance and the outputs, because the two arrive separately and either may be the
// first to show something locked.
bool OutputsModel::busyWithSend() const {
    const DeskController* c = vm_.controller();
    const bool lockedAmount = c && c->state().balance && c->state().balance->locked >= 1;
    return lockedAmount || counts().locked >= 1;
}

// Asks at most once per balance, although onState and reload both call it. Nothing is asked while
// the dialog is open, since the dialog makes its own estimates.
void OutputsModel::estimate() {
    DeskController* c = vm_.controller();
    if (!c || dialogOpen_ || !outputs_ || !c->state().balance) return;
    const Balance& balance = *c->state().balance;
    // estimatedOnce_ can be cleared to force a new request for an unchanged balance, as
    // setDialogOpen does.
    if (estimatedOnce_ && estimatedFor_ == balance) return;
    estimatedOnce_ = true;
    estimatedFor_ = balance;
    PaymentsApi* self_send = &c->api().payments;
    const int spendable = counts().spendable;
    // With nothing spendable, or with an amount locked, no estimate applies: the old ones are
    // removed so that the cards show no outdated fee.
    if (!self_send || spendable < 1 || balance.locked > 0) {
        // Requests on the way are dropped as well.
        ++splitGeneration_;
        ++consolidateGeneration_;
        splitEstimate_.reset();
        consolidateEstimate_.reset();
        refilter();
        emit changed();
        return;
    }
    QPointer self(this);
    // Only the newest request of each kind may set its estimate: an answer
    // for an older balance that arrives late never replaces a newer one.
    const quint64 split = ++splitGeneration_;
    // The card assumes a split in two, the lowest count the dialog allows; the dialog asks again
    // for the chosen one.
    self_send->estimateSplit(2).then([self, split](DeskResult<SendEstimate> r) {
        if (!self || split != self->splitGeneration_) return;
        self->splitEstimate_ = r ? std::optional<SendEstimate>(*r) : std::nullopt;
        emit self->changed();
    });
    // Consolidating takes at least two outputs. With one, consolidateLine returns before it reads
    // an estimate.
    if (spendable >= 2) {
        const quint64 cons = ++consolidateGeneration_;
        self_send->estimateConsolidate().then([self, cons](DeskResult<SendEstimate> r) {
            if (!self || cons != self->consolidateGeneration_) return;
            self->consolidateEstimate_ = r ? std::optional<SendEstimate>(*r) : std::nullopt;
            emit self->changed();
        });
    }
}

// Opening only pauses the card estimates. Closing loads the outputs again, refreshes the
// controller and estimates anew, because the dialog may have sent something.
void OutputsModel::setDialogOpen(bool open) {
    if (open == dialogOpen_) return;
    dialogOpen_ = open;
    if (!open) {
        reload();
        // Without this an unchanged balance would end estimate early, and the cards would keep
        // what they had before the dialog.
        estimatedOnce_ = false;
        if (DeskController* c = vm_.controller()) {
            QPointer self(this);
            c->refresh().then([self](DeskResult<void>) {
                if (self) self->estimate();
            });
        }
    }
    emit changed();
}

// Outputs not yet loaded count as none, so a 0 here does not mean the wallet is empty; callers
// that must know the difference test loaded().
OutputCounts OutputsModel::counts() const { return outputCounts(outputs_.value_or(std::vector<Output>{})); }

void OutputsModel::setFilter(int f) {
    if (!setFilterValue(f)) return;
    refilter();
    emit changed();
}

void OutputsModel::setQuery(const QString& q) {
    if (!setQueryText(q)) return;
    refilter();
    emit changed();
}

// The page is set back because the list of matches grows or shrinks with this switch.
void OutputsModel::setShowSpent(bool on) {
    if (on == showSpent_) return;
    showSpent_ = on;
    resetPageValue();
    refilter();
    emit changed();
}

void OutputsModel::clearFilter() {
    clearQueryAndFilter();
    refilter();
    emit changed();
}

void OutputsModel::setPage(int p) {
    // The matches stay: only the page's rows are built, and only the
    // page's properties are told.
    setPageValue(p);
    showPage();
    emit pageChanged();
}

QString OutputsModel::pageText() const { return pageTextOf(vm_.texts(), pages(), page()); }

// The counts ignore the search text. The first segment follows the spent switch: of 5 outputs with
// 2 spent it counts 3 while spent ones are hidden and 5 when they are shown.
QVariantList OutputsModel::segments() const {
    const AppLocalizations& t = vm_.texts();
    const OutputCounts c = counts();
    int all = 0;
    for (const Output& o : outputs_.value_or(std::vector<Output>{}))
        if (showSpent_ || outputWordOf(o) != OutputWord::spent) ++all;
    auto seg = [](OutputsFilter f, const QString& label, int n) {
        return QVariantMap{
            {QStringLiteral("value"), int(f)}, {QStringLiteral("label"), label}, {QStringLiteral("count"), n}};
    };
    return {seg(OutputsFilter::all, t.deskOutFilterAll(), all),
            seg(OutputsFilter::spendable, t.deskOutFilterSpendable(), c.spendable),
            seg(OutputsFilter::confirming, t.deskOutFilterConfirming(), c.confirming),
            seg(OutputsFilter::locked, t.deskOutFilterLocked(), c.locked)};
}

// Amounts come from the balance and counts from the outputs. Without a balance there are no tiles;
// with a balance but no outputs yet, the tiles show amounts and mark their counts as loading.
QVariantList OutputsModel::tiles() const {
    QVariantList out;
    const DeskController* c = vm_.controller();
    if (!c || !c->state().balance) return out;
    const Balance& b = *c->state().balance;
    const AppLocalizations& t = vm_.texts();
    const OutputCounts n = counts();
    // The glyph of a tile: an icon name, "ring" for the confirmations ring
    // (one of the minimum confirmations), or none.
    auto tile = [&](const QString& key, const QString& label, std::int64_t amount, int count, const QString& glyph = {},
                    const QString& hint = {}) {
        return QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("glyph"), glyph},
                           {QStringLiteral("hint"), hint},
                           {QStringLiteral("amount"), hideAmounts() ? QStringLiteral("••••••")
                                                                    : formatMuraL(t, amount) + QStringLiteral(" MURA")},
                           {QStringLiteral("zero"), amount == 0},
                           // Until the outputs are known the count is a placeholder, never a 0.
                           {QStringLiteral("loading"), !loaded()},
                           {QStringLiteral("countZero"), loaded() && count == 0},
                           {QStringLiteral("count"), loaded() ? t.deskOutCount(count, localInt(t, count)) : QString()}};
    };
    // The confirming tile adds up both kinds of waiting: 3 awaiting confirmation and 2 awaiting
    // finalization show as 5.
    out << tile(QStringLiteral("spendable"), t.deskOutTileSpendable(), b.spendable, n.spendable,
                QStringLiteral("check-circle"))
        << tile(QStringLiteral("confirming"), t.deskOutTileConfirming(),
                b.awaitingConfirmation + b.awaitingFinalization, n.confirming, QStringLiteral("ring"));
    // Shown only when there is an immature amount, so the number of tiles varies.
    if (b.immature > 0)
        out << tile(QStringLiteral("immature"), t.deskOutTileImmature(), b.immature, n.immature,
                    QStringLiteral("hourglass"));
    out << tile(QStringLiteral("locked"), t.deskOutTileLocked(), b.locked, n.locked, QStringLiteral("lock"),
                b.locked > 0 ? t.deskOutLockedNote() : QString())
        << tile(QStringLiteral("total"), t.deskOutTileTotal(), b.total(), n.total);
    return out;
}

bool OutputsModel::defaultsMoved() const {
    const DeskController* c = vm_.controller();
    return c && c->state().settings.advanced.has(platform::AdvancedFeature::sendOptions);
}

bool OutputsModel::selfSendOffered() const {
    const DeskController* c = vm_.controller();
    return c != nullptr;
}

// Unlike consolidateEnabled, this also needs an estimate: while the split's estimate is on its way
// or has failed, the button stays off.
bool OutputsModel::splitEnabled() const {
    return selfSendOffered() && loaded() && !busyWithSend() && counts().spendable >= 1 && splitEstimate_.has_value();
}

bool OutputsModel::consolidateEnabled() const {
    return selfSendOffered() && loaded() && !busyWithSend() && counts().spendable >= 2;
}

// The order of the tests matters. When a send has locked everything, n is 0 as well, and the user
// is told to wait, not that there is nothing to split. The fee is added once an estimate is known.
QString OutputsModel::splitLine() const {
    if (!loaded()) return QString();
    const AppLocalizations& t = vm_.texts();
    const int n = counts().spendable;
    if (busyWithSend()) return t.deskOutCardWait(vm_.controller()->minConfirmations());
    if (n == 0) return t.deskOutSplitNothing();
    if (!splitEstimate_) return t.deskOutSplitSpends(n);
    return t.deskOutSplitSpendsFee(n, formatMuraL(t, splitEstimate_->fee));
}

// Follows the order of splitLine, with one more case: a single output has nothing to be joined
// with.
QString OutputsModel::consolidateLine() const {
    if (!loaded()) return QString();
    const AppLocalizations& t = vm_.texts();
    const int n = counts().spendable;
    if (busyWithSend()) return t.deskOutCardWait(vm_.controller()->minConfirmations());
    if (n == 0) return t.deskOutConsNothing();
    if (n == 1) return t.deskOutConsOne();
    if (!consolidateEstimate_) return t.deskOutConsInto(n);
    return t.deskOutConsIntoFee(n, formatMuraL(t, consolidateEstimate_->fee));
}

// refreshing_ keeps a second sync from starting while one runs. A failed sync shows a toast, and
// the outputs are loaded again all the same.
void OutputsModel::refresh() {
    DeskController* c = vm_.controller();
    if (!c || refreshing_) return;
    refreshing_ = true;
    emit changed();
    QPointer self(this);
    c->syncNow().then([self](DeskResult<void> r) {
        if (!self) return;
        if (!r) emit self->toast(3, self->vm_.texts().deskOutNotUpdated(), r.error().text(self->vm_.texts()));
        self->reload();
        self->refreshing_ = false;
        emit self->changed();
    });
}

// shownSource gives positions in outputs_, so it fits only the list it was filtered from; refilter
// has to run after the list is replaced, as it does in reload.
std::vector<Output> OutputsModel::shown() const {
    std::vector<Output> out;
    if (!outputs_) return out;
    for (int i : shownSource()) out.push_back((*outputs_)[i]);
    return out;
}

void OutputsModel::updateOutput(const QString& commitment) {
    updateSourceItem(commitment);
    emit changed();
}

// Reads outputs_ without a test, so it may be called only with a valid position while the list is
// loaded.
bool OutputsModel::sourceMatches(int i) const {
    return outputMatches((*outputs_)[i], OutputsFilter(filter()), showSpent_, query());
}

// Builds one row as a map for the view. Like sourceMatches, it needs a loaded list and a valid
// position.
ListRow OutputsModel::sourceRow(int i) const {
    const Output& o = (*outputs_)[i];
    const AppLocalizations& t = vm_.texts();
    const DeskController* c = vm_.controller();
    const OutputWord w = outputWordOf(o);
    QString txText;
    bool txIncoming = false;
    // Stays -1 when the output names no transaction or the state does not hold it; the row then
    // has no transaction text either.
    qint64 txLink = -1;
    // Looks through the transactions for each row built and stops at the first match, so the cost
    // grows with the history but is paid only for rows that are built.
    if (o.txId && c && c->state().txs) {
        for (const Tx& tx : *c->state().txs)
            if (tx.fallbackId == *o.txId) {
                txIncoming = tx.direction == TxDirection::received;
                txText = txIncoming ? t.deskOutTxReceived(shortDayMonth(t, tx.time))
                                    : t.deskOutTxSent(shortDayMonth(t, tx.time));
                txLink = tx.fallbackId;
                break;
            }
    }
    // Confirmations go out twice: as text in the user's language, and as plain numbers in done and
    // needed, which can be calculated with. A missing or zero height shows a dash, and hidden
    // amounts replace the value before it reaches the view.
    return {QVariantMap{
                {QStringLiteral("commitment"), o.commitment},
                {QStringLiteral("short"), shortCommitment(o.commitment)},
                {QStringLiteral("copyLabel"), t.deskOutCopyCommitment(shortCommitment(o.commitment))},
                {QStringLiteral("value"), hideAmounts() ? QStringLiteral("••••••") : formatMuraL(t, o.value)},
                {QStringLiteral("word"), int(w)},
                {QStringLiteral("status"), outputWordText(t, w)},
                {QStringLiteral("note"), outputNote(t, o, tipHeight()).value_or(QString())},
                {QStringLiteral("confirmations"), localInt(t, o.confirmations)},
                {QStringLiteral("confirmationsText"),
                 t.deskOutConfirmations(o.confirmations, localInt(t, o.confirmations))},
                {QStringLiteral("done"), qint64(o.confirmations)},
                {QStringLiteral("needed"), qint64(o.confirmationsNeeded)},
                {QStringLiteral("height"), o.height && *o.height > 0 ? localInt(t, *o.height) : QStringLiteral("–")},
                {QStringLiteral("spent"), w == OutputWord::spent},
                {QStringLiteral("held"), o.heldBy.has_value()},
                {QStringLiteral("txText"), txText},
                {QStringLiteral("txIncoming"), txIncoming},
                {QStringLiteral("txId"), txLink},
            },
            QString()};
}

// The row role carries the whole map; the display role gives the commitment alone.
QVariant OutputsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == RowRole) return rowAt(index.row());
    if (role == Qt::DisplayRole) return rowAt(index.row()).value(QStringLiteral("commitment"));
    return {};
}

QHash<int, QByteArray> OutputsModel::roleNames() const { return {{RowRole, "row"}, {Qt::DisplayRole, "display"}}; }

// --- The split and consolidate dialog -------------------------------------

SelfSendModel::SelfSendModel(QObject* parent) : WalletViewModel(parent) {}

// Takes back a waiting estimate, so the clock does not keep a callback for a model that is gone.
SelfSendModel::~SelfSendModel() {
    if (debounce_) clock()->cancel(debounce_);
}

PaymentsApi* SelfSendModel::api() const { return controller() ? &controller()->api().payments : nullptr; }

// The value of one new output: what the inputs lock, less the fee, divided by the count and
// rounded down. With 1000 locked, a fee of 10 and 3 outputs, each gets 330. count() must not be 0.
std::optional<std::int64_t> SelfSendModel::each() const {
    if (!estimate_) return std::nullopt;
    return (estimate_->locked - estimate_->fee) / count();
}

// A lack of funds is tested first, because that failure clears the estimate and each() then has
// nothing to compare. The minimum per output applies to splits only.
bool SelfSendModel::tooSmall() const {
    if (shortOfFunds_) return true;
    const auto e = each();
    return split_ && e && *e < kMinEach;
}

// closed_ must be cleared first, or the answer to the estimate would be dropped.
void SelfSendModel::start() {
    closed_ = false;
    runEstimate();
}

// Stops the waiting estimate and has later answers ignored. The generation covers estimates;
// closed_ also covers sending, posting and cancelling, which carry no generation. A send already
// on its way is not called back.
void SelfSendModel::close() {
    closed_ = true;
    ++generation_;
    if (debounce_) clock()->cancel(debounce_);
    debounce_ = 0;
}

// Keeps the count from 2 to 10, so 1 becomes 2 and 15 becomes 10. The estimate waits for a pause:
// going from 2 over 3 and 4 to 5 quickly sends one request, for 5.
void SelfSendModel::setCount(int n) {
    n = std::clamp(n, 2, 10);
    if (n == n_) return;
    ++generation_;  // an answer on the way is dropped
    n_ = n;
    // Set already during the pause, so that the old figures do not pass for those of the new
    // count.
    estimating_ = true;
    if (debounce_) clock()->cancel(debounce_);
    QPointer self(this);
    debounce_ = clock()->callAfter(kDebounce, [self] {
        if (!self) return;
        // The timer has run; a later close or setCount must not cancel its old number.
        self->debounce_ = 0;
        self->runEstimate();
    });
    emit changed();
}

// Asks for the figures of the chosen action. Each call takes a new generation, so only the latest
// request may fill in the result.
void SelfSendModel::runEstimate() {
    PaymentsApi* a = api();
    const quint64 generation = ++generation_;
    estimating_ = true;
    emit changed();
    if (!a) {
        estimating_ = false;
        estimateError_ = texts().deskOutSomethingWrong();
        emit changed();
        return;
    }
    QPointer self(this);
    auto apply = [self, generation](DeskResult<SendEstimate> r) {
        if (!self || self->closed_ || generation != self->generation_) return;
        self->estimating_ = false;
        if (r) {
            self->estimate_ = *r;
            self->estimateError_.clear();
            self->shortOfFunds_ = false;
        } else {
            // Cleared on failure, so the summary and the fee turn empty instead of showing figures
            // from an earlier count.
            self->estimate_.reset();
            self->estimateError_ = r.error().text(self->texts());
            self->shortOfFunds_ = r.error().kind == DeskErrorKind::insufficientFunds;
            if (r.error().kind == DeskErrorKind::nothingToConsolidate) self->nothing_ = true;
        }
        emit self->changed();
    };
    if (split_)
        a->estimateSplit(n_).then(apply);
    else
        a->estimateConsolidate().then(apply);
}

// Sends the split or the consolidation and ends in one of three phases: Done, NotPosted or Failed.
// busy_ is set before the request, so postAgain and cancelIt refuse until it answers.
void SelfSendModel::go() {
    PaymentsApi* a = api();
    if (!a || !canGo()) return;
    phase_ = Posting;
    busy_ = true;
    emit changed();
    QPointer self(this);
    auto apply = [self](DeskResult<SelfSend> r) {
        if (!self || self->closed_) return;
        self->busy_ = false;
        if (r) {
            self->result_ = *r;
            self->phase_ = Done;
        } else if (r.error().notPostedTx) {
            self->txId_ = *r.error().notPostedTx;
            self->phase_ = NotPosted;
        } else {
            self->goError_ = r.error().text(self->texts());
            if (r.error().kind == DeskErrorKind::nothingToConsolidate) self->nothing_ = true;
            self->phase_ = Failed;
        }
        emit self->changed();
    };
    if (split_)
        a->splitOutputs(n_).then(apply);
    else
        a->consolidateOutputs().then(apply);
}

// Posts the transaction that go left unposted. On failure the phase stays as it was and a toast
// tells why, so the user can post again or cancel.
void SelfSendModel::postAgain() {
    if (!txId_ || busy_ || !controller()) return;
    busy_ = true;
    emit changed();
    QPointer self(this);
    controller()->api().payments.repostTx(*txId_).then([self](DeskResult<void> r) {
        if (!self || self->closed_) return;
        self->busy_ = false;
        if (r) {
            self->result_.reset();  // the done text uses the chosen count
            self->phase_ = Done;
        } else {
            emit self->toast(3, self->texts().deskOutToastNotPosted(), r.error().text(self->texts()));
        }
        emit self->changed();
    });
}

// Cancels the unposted transaction through the controller. Success emits finished and leaves the
// phase alone; a failure shows a toast, and both choices remain.
void SelfSendModel::cancelIt() {
    if (!txId_ || busy_ || !controller()) return;
    busy_ = true;
    emit changed();
    QPointer self(this);
    controller()->cancelTx(*txId_).then([self](DeskResult<void> r) {
        if (!self || self->closed_) return;
        self->busy_ = false;
        if (r)
            emit self->finished();
        else
            emit self->toast(3, self->texts().deskOutToastNotCancelled(), r.error().text(self->texts()));
        emit self->changed();
    });
}

// Works only from Failed. The estimate is asked again, since the figures from before the failure
// may no longer hold.
void SelfSendModel::tryAgain() {
    if (phase_ != Failed) return;
    phase_ = Choose;
    goError_.clear();
    runEstimate();
}

// Empty without an estimate. A split names the count and the value of each output, a consolidation
// the whole amount left after the fee. Without a controller, 6 confirmations are told.
QString SelfSendModel::summary() const {
    if (!estimate_) return QString();
    const AppLocalizations& t = texts();
    const int m = controller() ? controller()->minConfirmations() : 6;
    const QString spent = t.deskOutSplitSpentPart(estimate_->inputs, formatMuraL(t, estimate_->locked));
    if (split_) {
        const QString made = t.deskOutSplitMadePart(QString::number(n_), formatMuraL(t, each().value_or(0)));
        return t.deskOutSplitDialogText(spent, made, m);
    }
    return t.deskOutConsDialogText(spent, t.deskOutConsMadePart(formatMuraL(t, estimate_->locked - estimate_->fee)), m);
}

QString SelfSendModel::feeText() const {
    return estimate_ ? formatMuraL(texts(), estimate_->fee) + QStringLiteral(" MURA") : QString();
}

QString SelfSendModel::eachText() const {
    const auto e = each();
    return e ? texts().deskOutFactAbout(formatMuraL(texts(), *e)) : QString();
}

QString SelfSendModel::lockedText() const {
    if (!estimate_) return QString();
    const int m = controller() ? controller()->minConfirmations() : 6;
    return texts().deskOutFactLockedValue(m, formatMuraL(texts(), estimate_->locked));
}

// Prefers the number of outputs the send reported over the chosen count; after postAgain there is
// no result and the chosen count is used. With 1000 locked, a fee of 10 and 4 outputs, it tells
// 247 each. std::max keeps a reported 0 from dividing by zero.
QString SelfSendModel::doneText() const {
    if (phase_ != Done) return QString();
    const AppLocalizations& t = texts();
    const int m = controller() ? controller()->minConfirmations() : 6;
    const int d = result_ ? result_->outputs : count();
    const std::int64_t value = estimate_ ? (estimate_->locked - estimate_->fee) / std::max(d, 1) : 0;
    return split_ ? t.deskOutSplitDoneText(d, formatMuraL(t, value), m)
                  : t.deskOutConsDoneText(m, formatMuraL(t, value));
}

// Tells which device holds an output and for which slate. Without a device run, a service or a
// hold the map is empty. The desk:: prefix is needed because this method hides the free function
// of the same name.
QVariantMap OutputsModel::holdOf(const QString& commitment) const {
    auto* run = DeskDeviceRun::installed();
    const auto service = run ? run->service() : nullptr;
    if (!service) return {};
    const auto hold = desk::holdOf(service->book(), commitment);
    if (!hold) return {};
    return {{QStringLiteral("deviceId"), hold->deviceId},
            {QStringLiteral("slateId"), hold->slateId},
            {QStringLiteral("name"), deviceNameOf(service->book(), hold->deviceId)}};
}

// Does nothing when no device service runs. The cast drops the service's answer deliberately, so
// the caller is not told how the release went.
void OutputsModel::releaseHeld(const QString& deviceId, const QString& slateId) {
    auto* run = DeskDeviceRun::installed();
    if (const auto service = run ? run->service() : nullptr)
        static_cast<void>(service->releaseByHandOf(deviceId, slateId));
}

}  // namespace korvo::app::desk::wallet
