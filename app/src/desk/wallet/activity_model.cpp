/*
 * Turns the controller's payment list into the rows of one page, together with the filter counts,
 * the selection and the label edits that belong to it. State changes arrive as signals of `vm_`;
 * they mark the counts stale and run `rebuild`, which ends in `refilter`, and the paged base then
 * reads the list back through `sourceSize`, `sourceMatches` and `sourceRow`. A filter or query
 * change enters at `refilter`, a page turn at `showPage`, and a change of one payment at
 * `updatePayment`, so each does no more than it needs. The payments are not kept here: `txs` looks
 * them up in the controller's state on each use.
 */
#include "activity_model.hpp"

#include <array>

#include "invoices_card_model.hpp"
#include "tx_label_editing.hpp"

namespace korvo::app::desk::wallet {
namespace {

// Turns the no-break space (U+00A0) and the narrow no-break space (U+202F) into plain ones. A
// formatted amount may group its digits with either, while a typed query usually has the ordinary
// space, so both sides must pass through here before they are compared.
QString spaced(QString s) {
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    s.replace(QChar(0x202F), QLatin1Char(' '));
    return s;
}

// The order decides when several conditions hold: an immature payment gets the hourglass even if
// it came from a backup, and a backup payment gets the box even while it waits for its recipient.
// Undelivered matters only in the waiting state.
int stateMark(const Tx& tx) {
    // 0 ring, 1 hourglass, 2 box, 3 warn hourglass
    if (txImmature(tx)) return 1;
    if (tx.fromBackup) return 2;
    if (tx.state == TxState::waitingRecipient) return tx.undelivered ? 3 : 1;
    return 0;
}

}  // namespace

// The filters overlap, so their counts need not add up to the total. A sent payment that waits for
// its recipient and is not from a backup passes `all`, `sent` and `pending`; once cancelled it
// passes only `all` and `cancelled`. An invoice payment passes `all` and `requests` alone,
// whatever its direction or state.
bool activityMatches(ActivityFilter f, const Tx& tx) {
    const bool invoice = tx.flow == TxFlow::invoice;
    switch (f) {
        case ActivityFilter::all: return true;
        case ActivityFilter::sent:
            return !invoice && tx.direction == TxDirection::sent && tx.state != TxState::cancelled;
        case ActivityFilter::received:
            return !invoice && tx.direction == TxDirection::received && tx.state != TxState::cancelled;
        case ActivityFilter::pending:
            // A payment restored from a backup is kept out even when its stored state is one of
            // the three below.
            return !invoice && !tx.fromBackup &&
                   (tx.state == TxState::waitingRecipient || tx.state == TxState::posted ||
                    tx.state == TxState::confirming);
        case ActivityFilter::cancelled: return !invoice && tx.state == TxState::cancelled;
        case ActivityFilter::requests: return invoice;
    }
    // Callers cast plain ints to `ActivityFilter`, so a value without a case can get here; it
    // hides nothing.
    return true;
}

// A blank query finds every payment. The names, label, counterparty and message are lowered before
// the comparison, and a hit in one field is enough.
bool activitySearchHit(const AppLocalizations& t, const Tx& tx, const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return true;
    if (whoOf(t, tx).toLower().contains(q)) return true;
    if (auto l = tx.labelText(); l && l->toLower().contains(q)) return true;
    if (tx.counterparty && tx.counterparty->toLower().contains(q)) return true;
    if (tx.message && tx.message->toLower().contains(q)) return true;
    // The slate id is compared as stored, against the lowered query.
    if (tx.slateId.contains(q)) return true;
    // An amount can be found in three spellings: the plain format, the one cut to four decimals,
    // and last the shown language's own.
    if (formatMura(tx.amount).contains(q)) return true;
    if (cutMura(tx.amount, 4).contains(q)) return true;
    return spaced(formatMuraL(t, tx.amount, 4)).contains(spaced(q));
}

// `current` counts from 0 and the text from 1: page 0 of 3 is given to the translation as "1" and
// "3".
QString pageTextOf(const AppLocalizations& t, int pages, int current) {
    return t.deskActPageOf(QString::number(current + 1), QString::number(pages));
}

QVariantMap txRowMap(const AppLocalizations& t, const Tx& tx, const QDateTime& now, bool hideAmounts,
                     const TxMailbox& mailbox, const InvoiceBook* invoices) {
    const std::optional<StatusWord> invoiceStatus = invoiceStatusOf(t, tx, invoices);
    // The invoice's word wins when there is one; the mailbox wording is used only for payments
    // without it.
    const StatusWord status = invoiceStatus.value_or(statusWithMailbox(t, tx, mailbox.name, mailbox.relayOff));
    const bool received = tx.direction == TxDirection::received;
    const bool asked = txAsked(tx);
    QString sub;
    // The line under the amount has room for one thing: an unpaid request says so, and otherwise
    // an outgoing payment shows its fee. A zero fee leaves the line empty.
    if (asked && tx.state == TxState::waitingRecipient)
        sub = t.deskInvUnpaid();
    else if (!received && tx.fee >= 1)
        sub = t.deskTxFee(formatMuraL(t, tx.fee));
    // Incoming money gets a plus, but a payment that was asked for stays bare. Outgoing amounts
    // use the true minus sign (U+2212), not the hyphen, so text compared with it must use the same
    // character.
    const QString sign = received ? (asked ? QString() : QStringLiteral("+")) : QStringLiteral("−");
    const std::optional<QString> who = rowWhoOf(tx);
    return {
        {QStringLiteral("txId"), qint64(tx.fallbackId)},
        {QStringLiteral("key"), tx.key()},
        {QStringLiteral("title"), rowTitleOf(t, tx, mailbox.name)},
        {QStringLiteral("titleAddress"), rowTitleAddressOf(tx).value_or(QString())},
        {QStringLiteral("whoTip"), whoTipOf(t, tx).value_or(QString())},
        {QStringLiteral("label"), tx.labelText().value_or(QString())},
        // A linked device's payment keeps the label that device gave it.
        {QStringLiteral("labelEditable"), !tx.deviceName},
        {QStringLiteral("detail"), detailLine(t, tx, mailbox.name)},
        // The stacked row's second line names who after the status.
        {QStringLiteral("whoAfter"), who ? QStringLiteral("  ·  ") + *who : QString()},
        {QStringLiteral("status"), status.text},
        {QStringLiteral("tone"), int(status.tone)},
        {QStringLiteral("time"), timeOf(tx.time)},
        {QStringLiteral("compactTime"), compactTime(t, tx.time, now)},
        {QStringLiteral("amount"), hideAmounts ? QStringLiteral("••••••") : sign + formatMuraL(t, tx.amount)},
        {QStringLiteral("sub"), hideAmounts && !asked ? QString() : sub},
        {QStringLiteral("incoming"), received},
        {QStringLiteral("asked"), asked},
        {QStringLiteral("invoice"), tx.flow == TxFlow::invoice},
        {QStringLiteral("cancelled"), tx.state == TxState::cancelled},
        {QStringLiteral("posted"), tx.state == TxState::posted},
        {QStringLiteral("file"), tx.method == TxMethod::file},
        {QStringLiteral("mark"), stateMark(tx)},
        {QStringLiteral("confirmations"), qint64(tx.confirmations)},
        {QStringLiteral("needed"), qint64(tx.confirmationsNeeded)},
        // A linked device's file payment is finalized where it was made.
        {QStringLiteral("finalize"),
         !received && !tx.deviceName && tx.method == TxMethod::file && tx.state == TxState::waitingRecipient},
        {QStringLiteral("manual"),
         !tx.manualFields.empty() && !(tx.manualFields.size() == 1 && tx.manualFields.contains(ManualField::label))},
        {QStringLiteral("manualTip"), manualTipOf(t, tx).value_or(QString())},
        {QStringLiteral("labelTip"), labelTipOf(t, tx).value_or(QString())},
        // A linked device's word for a payment the chain has not placed yet.
        {QStringLiteral("deviceInfo"), tx.deviceName && !tx.height ? t.devicesStatusInfo(*tx.deviceName) : QString()},
        {QStringLiteral("deviceSpoken"), tx.deviceName && !tx.height ? t.txSentFromDevice(*tx.deviceName) : QString()},
        {QStringLiteral("spoken"),
         rowSpoken(t, tx, hideAmounts, mailbox,
                   invoiceStatus ? std::optional<QString>(invoiceStatus->text) : std::nullopt)},
    };
}

// The base takes the page size and the number of filters: `requests` is the last value, 5, which
// makes 6. A filter added after it has to be used here instead.
ActivityModel::ActivityModel(QObject* parent) : PagedListModel(kPageSize, int(ActivityFilter::requests) + 1, parent) {
    connect(this, &ActivityModel::changed, this, &ActivityModel::pageChanged);
    connect(&vm_, &WalletViewModel::controllerChanged, this, &ActivityModel::controllerChanged);
    // The flag has to be set before `rebuild`, which recounts only when it is set; a new state
    // would otherwise keep the old counts.
    connect(&vm_, &WalletViewModel::changed, this, [this] {
        countsDirty_ = true;
        rebuild();
        emit changed();
    });
    vm_.setRowsInPlace(true);
    // A change of one payment takes this path, which updates its row and the counts without a full
    // rebuild.
    connect(&vm_, &WalletViewModel::rowChanged, this, &ActivityModel::updatePayment);
    connect(&vm_, &WalletViewModel::toast, this, &ActivityModel::toast);
    // An invoice payment's word follows its invoice, whose book changes on its own.
    if (DeskInvoices* invoices = InvoicesCardModel::defaultInvoices())
        connect(invoices, &DeskInvoices::bookChanged, this, [this] {
            // A changed book matters only when the loaded list has an invoice payment; otherwise
            // the rows would be built again for nothing. The counts stay as they are, since
            // `activityMatches` does not look at the book.
            const DeskController* c = vm_.controller();
            if (!c || !c->state().txs) return;
            if (std::ranges::none_of(*c->state().txs, [](const Tx& tx) { return tx.flow == TxFlow::invoice; })) return;
            rebuild();
            emit changed();
        });
    connect(TxLabelEditing::instance(), &TxLabelEditing::committed, this,
            [this](const QString& key, const QString& place, const QString& text) {
                // The label editor is one shared instance, and its commits name the place they
                // come from. Commits from other places are ignored here.
                if (place == QLatin1String("row")) saveLabel(key, text);
            });
}

// Day headers and compact times are worked out from the clock's now, so the rows are built again.
// The counts do not depend on the time and are not marked stale.
void ActivityModel::setClock(DeskClockPtr clock) {
    vm_.setClock(std::move(clock));
    rebuild();
    emit changed();
}

// Null means that there is no controller or that its state has no list yet; a loaded wallet
// without payments gives an empty list instead. The pointer reaches into the controller's state,
// so it is fetched anew for each use and must not be stored.
const std::vector<Tx>* ActivityModel::txs() const {
    const DeskController* c = vm_.controller();
    if (!c || !c->state().txs) return nullptr;
    return &*c->state().txs;
}

// Without a controller this also reads as loading. `loading` and `empty` are never both true, and
// both are false once there are payments to show.
bool ActivityModel::loading() const { return txs() == nullptr; }
bool ActivityModel::empty() const { return txs() && txs()->empty(); }

void ActivityModel::setFilter(int f) {
    // When the base reports no change, neither the filtering nor the signal follows.
    if (!setFilterValue(f)) return;
    refilter();
    emit changed();
}

void ActivityModel::setQuery(const QString& q) {
    if (!setQueryText(q)) return;
    refilter();
    emit changed();
}

void ActivityModel::clearSearch() {
    // The page stays; it is clamped to the new count.
    clearQueryAndFilter();
    refilter();
    emit changed();
}

void ActivityModel::setPage(int p) {
    // The matches stay: only the page's rows are built, and only the
    // page's properties are told.
    setPageValue(p);
    showPage();
    emit pageChanged();
}

void ActivityModel::setSelectedId(qint64 id) {
    // -1 stands for no selection, the same value `selectedId` gives back.
    if (id == -1)
        selected_.reset();
    else
        selected_ = id;
    // Only the rows' selected mark follows.
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
    emit changed();
}

void ActivityModel::setArg(const QVariant& a) {
    // Stored before `setSelectedId` emits `changed`, so a binding that reads `arg` on that signal
    // sees the new value.
    arg_ = a;
    bool ok = false;
    const qint64 id = a.toLongLong(&ok);
    // The conversion alone is not enough, because the string "42" converts too. Only real number
    // types select a payment, Double among them since script numbers may arrive that way; anything
    // else clears the selection.
    const bool number = a.typeId() == QMetaType::Int || a.typeId() == QMetaType::LongLong ||
                        a.typeId() == QMetaType::Double || a.typeId() == QMetaType::UInt;
    setSelectedId(ok && number ? id : -1);
}

// An id whose payment has left the list reads as not selected here, though `selectedId` still
// returns it; if the payment comes back, so does its selection.
bool ActivityModel::hasSelected() const { return !selectedRow().isEmpty(); }

QVariantMap ActivityModel::selectedRow() const {
    // The whole list is searched, not the page, so the selected payment stays available when a
    // filter, a search or a page turn hides its row.
    const auto* list = txs();
    if (!list || !selected_) return {};
    for (const Tx& tx : *list)
        if (tx.fallbackId == *selected_)
            return txRowMap(vm_.texts(), tx, vm_.now(), hideAmounts(), vm_.rowMailboxOf(tx), runInvoiceBook());
    return {};
}

QVariantList ActivityModel::segments() const { return segments_; }

QVariantList ActivityModel::countSegments() const {
    const AppLocalizations& t = vm_.texts();
    const auto* list = txs();
    // One pass over the list for every count.
    std::array<int, 6> counts{};
    bool invoices = false;
    if (list)
        for (const Tx& tx : *list) {
            // One invoice payment is enough to make the requests segment appear below; a list
            // without any leaves it out.
            invoices = invoices || tx.flow == TxFlow::invoice;
            // The index into `counts` is the filter's enum value and each match adds 1. The 6 here
            // and the array's size must both grow with `ActivityFilter`.
            for (int f = 0; f < 6; ++f) counts[f] += activityMatches(ActivityFilter(f), tx);
        }
    auto count = [&](ActivityFilter f) { return counts[int(f)]; };
    auto seg = [&](ActivityFilter f, const QString& label) {
        return QVariantMap{
            {QStringLiteral("value"), int(f)}, {QStringLiteral("label"), label}, {QStringLiteral("count"), count(f)}};
    };
    QVariantList out{seg(ActivityFilter::all, t.deskActFilterAll()), seg(ActivityFilter::sent, t.deskActFilterSent()),
                     seg(ActivityFilter::received, t.deskActFilterReceived()),
                     seg(ActivityFilter::pending, t.historyFilterPending()),
                     seg(ActivityFilter::cancelled, t.historyFilterCancelled())};
    if (invoices) out << seg(ActivityFilter::requests, t.deskActFilterRequests());
    return out;
}

QString ActivityModel::pageText() const { return pageTextOf(vm_.texts(), pages(), page()); }

QString ActivityModel::noMatchTitle() const {
    // With a blank query it was the filter that left nothing, so the text speaks of the filter and
    // not of a search.
    const QString q = query().trimmed();
    return q.isEmpty() ? vm_.texts().deskActNoneUnderFilter() : vm_.texts().deskActNoMatchTitle(q);
}

void ActivityModel::refresh() {
    DeskController* c = vm_.controller();
    // One refresh at a time: a call while another is running does nothing.
    if (!c || refreshing_) return;
    refreshing_ = true;
    emit changed();
    // The answer may come after the model is gone; the guarded pointer is then null and the answer
    // is dropped.
    QPointer self(this);
    c->syncNow().then([self](DeskResult<void> r) {
        if (!self) return;
        if (!r) emit self->toast(3, self->vm_.texts().deskActNotUpdated(), r.error().text(self->vm_.texts()));
        // Cleared after success and failure alike, since a flag left set would turn away every
        // later refresh. Success brings no toast.
        self->refreshing_ = false;
        emit self->changed();
    });
}

// The payment is looked up by key when the label is committed, because the list may have changed
// while the editor was open. If the key is no longer there, nothing is saved.
void ActivityModel::saveLabel(const QString& key, const QString& text) {
    const auto* list = txs();
    if (!list) return;
    for (const Tx& t : *list)
        if (t.key() == key) {
            saveTxLabel(vm_, t, text);
            // Leaving at once also means that the loop does not step through the list again after
            // the save.
            return;
        }
}

std::vector<Tx> ActivityModel::shown() const {
    std::vector<Tx> out;
    const auto* list = txs();
    if (!list) return out;
    // `shownSource` gives positions in the full list, in the order shown.
    for (int i : shownSource()) out.push_back((*list)[i]);
    return out;
}

void ActivityModel::updatePayment(const QString& key) {
    updateSourceItem(key);
    // Counted at once, as `rebuild` does not run on this path. A payment that has just been
    // cancelled, for example, leaves `sent` and joins `cancelled`.
    segments_ = countSegments();
    emit changed();
}

void ActivityModel::rebuild() {
    // The counts change only with the state or the language, not with the
    // page, the filter or the search.
    if (countsDirty_) {
        segments_ = countSegments();
        countsDirty_ = false;
    }
    refilter();
}

// A missing list counts as 0 entries. The overrides below rely on this: they dereference `txs()`
// unchecked and need an index under this size.
int ActivityModel::sourceSize() const {
    const auto* list = txs();
    return list ? int(list->size()) : 0;
}

QString ActivityModel::sourceKey(int i) const { return (*txs())[i].key(); }

bool ActivityModel::sourceMatches(int i) const {
    const Tx& tx = (*txs())[i];
    const QString q = query().trimmed();
    // The filter and the search must both let the payment through; the cheap filter test runs
    // first, so the text comparisons are made only for payments it passes.
    return activityMatches(ActivityFilter(filter()), tx) && (q.isEmpty() || activitySearchHit(vm_.texts(), tx, q));
}

ListRow ActivityModel::sourceRow(int i) const {
    const Tx& source = (*txs())[i];
    const AppLocalizations& t = vm_.texts();
    // The row's words read its time in local time several times over: it is
    // taken to local time once (each conversion asks the system's zone again).
    Tx tx = source;
    tx.time = source.time.toLocalTime();
    // Now is moved to local time as well, so that both days are judged in one zone: a payment at
    // 23:30 UTC belongs to the next day for a reader at UTC+2.
    const QDateTime now = vm_.now().toLocalTime();
    // The mailbox is looked up with the list's own payment, the words are made from the local-time
    // copy.
    return {txRowMap(t, tx, now, hideAmounts(), vm_.rowMailboxOf(source), runInvoiceBook()), dayLabel(t, tx.time, now)};
}

QVariant ActivityModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const QVariantMap& row = rowAt(index.row());
    switch (role) {
        case TxIdRole: return row.value(QStringLiteral("txId"));
        case RowRole: return row;
        case DayHeaderRole: return sectionHeaderAt(index.row());
        case FirstOfDayRole: return !sectionHeaderAt(index.row()).isEmpty();
        // Worked out on each read and not kept in the row map, which is why `setSelectedId` can
        // move the mark with a `dataChanged` alone.
        case SelectedRole: return selected_ && row.value(QStringLiteral("txId")).toLongLong() == *selected_;
        case Qt::DisplayRole: return row.value(QStringLiteral("title"));
        default: return {};
    }
}

QHash<int, QByteArray> ActivityModel::roleNames() const {
    return {{TxIdRole, "txId"},           {RowRole, "row"},
            {DayHeaderRole, "dayHeader"}, {FirstOfDayRole, "firstOfDay"},
            {SelectedRole, "selected"},   {Qt::DisplayRole, "display"}};
}

}  // namespace korvo::app::desk::wallet
