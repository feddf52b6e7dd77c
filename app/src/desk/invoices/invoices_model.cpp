/*
 * Prepares the rows and the tab choice of the Invoices page from the current book. rebuild() fills
 * the cached lists, while tab(), the badges and the check texts are worked out from the book on
 * each read. The route's argument feeds both paths: a tab word sets chosen_, and an id becomes the
 * focus and the request to show in detail. Setters that affect rows therefore store their value,
 * call rebuild() and then emit changed().
 */
#include "invoices_model.hpp"

#include <QFile>

#include "issue_rows.hpp"
#include "peer_text.hpp"
#include "screen_table.hpp"

namespace korvo::app::desk::invoices {
namespace {

std::optional<InvoicesTab> tabNamed(const QVariant& v) {
    // The type is tested first because QVariant would convert a number to a string as well. The
    // comparison is exact, so "Pay" names no tab.
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    const QString s = v.toString();
    if (s == QLatin1String("pay")) return InvoicesTab::pay;
    if (s == QLatin1String("issue")) return InvoicesTab::issue;
    return std::nullopt;
}

}  // namespace

// Requests are looked up before invoices, so an id found in both opens Issue. Without a focus, a
// book with no invoices, two requests and no attention gives Issue; a single incoming invoice is
// enough to give Pay.
InvoicesTab invoicesTabFor(const InvoiceBook& book, const std::optional<QString>& focusId) {
    if (focusId && book.request(*focusId)) return InvoicesTab::issue;
    if (focusId && book.invoice(*focusId)) return InvoicesTab::pay;
    if (book.attention() > 0) return InvoicesTab::pay;
    if (book.invoices.empty() && !book.requests.empty()) return InvoicesTab::issue;
    return InvoicesTab::pay;
}

InvoicesModel::InvoicesModel(QObject* parent) : InvoiceViewModel(parent) {
    // The rebuild started by the base constructor could not reach this class's override, and the
    // rows depend on the controller's state, so they are built again when the controller changes.
    connect(this, &WalletViewModel::controllerChanged, this, [this] {
        rebuild();
        emit changed();
    });
}

void InvoicesModel::setArgument(const QVariant& argument) {
    // Setting the same argument again must not undo a tab or a request the user picked in the
    // meantime.
    if (argument == argument_) return;
    argument_ = argument;
    // A tab is chosen by it; an id leaves the choice to the book; nothing keeps the choice.
    if (const auto tab = tabNamed(argument)) {
        chosen_ = tab;
    } else if (argument.typeId() == QMetaType::QString && !argument.toString().isEmpty()) {
        // An earlier choice would win over the focus in tab() and could hide the row the id names.
        chosen_.reset();
        // A request named by the argument is the one shown in detail.
        selectedRequest_ = argument.toString();
    }
    rebuild();
    emit changed();
}

std::optional<QString> InvoicesModel::focusId() const {
    // The argument holds either a tab word or an id, so "pay" and "issue" are never taken for ids.
    if (argument_.typeId() != QMetaType::QString || tabNamed(argument_)) return std::nullopt;
    const QString id = argument_.toString();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

QString InvoicesModel::tab() const {
    InvoicesTab t = InvoicesTab::pay;
    // The user's choice wins even over a focus id. Without a choice or a book the answer is Pay.
    if (chosen_)
        t = *chosen_;
    else if (const InvoiceBook* b = book())
        t = invoicesTabFor(*b, focusId());
    return t == InvoicesTab::issue ? QStringLiteral("issue") : QStringLiteral("pay");
}

void InvoicesModel::chooseTab(const QString& tab) {
    // An unknown name clears the choice, which hands the decision back to invoicesTabFor.
    chosen_ = tabNamed(tab);
    emit changed();
}

int InvoicesModel::payBadge() const { return book() ? book()->attention() : 0; }
int InvoicesModel::issueBadge() const { return book() ? int(book()->openRequests().size()) : 0; }
bool InvoicesModel::checking() const { return book() && book()->check == InvoiceCheck::checking; }
bool InvoicesModel::checkFailed() const { return book() && book()->check == InvoiceCheck::failed; }

QString InvoicesModel::checkText() const {
    const InvoiceBook* b = book();
    if (!b) return {};
    if (b->check == InvoiceCheck::checking) return texts().deskInvChecking();
    // A failed check still shows the time held in checkedAt, if there is one; checkFailed()
    // reports the failure separately.
    return b->checkedAt ? texts().deskInvCheckedAt(invClock(*b->checkedAt)) : QString();
}

bool InvoicesModel::issueShown() const {
    // The Issue tab's body is a file of this page's module; without it the page is the Pay tab alone.
    return QFile::exists(QStringLiteral(":/qt/qml/Korvo/Screens/Invoices/IssueTab.qml"));
}

bool InvoicesModel::issueActionShown() const { return deskScreenBuilt(DeskRoute::invoiceIssue); }

bool InvoicesModel::trustSettingsShown() const { return deskScreenBuilt(DeskRoute::settingsInvoices); }

void InvoicesModel::check() {
    if (!invoices()) return;
    // The result is dropped here because the page reads progress and failure from the book's check
    // field.
    invoices()->check().then([](const DeskResult<void>&) {});
}

QVariantMap InvoicesModel::needsRow(const IncomingInvoice& invoice) const {
    const AppLocalizations& t = texts();
    QVariantMap row = invoiceFields(invoice);
    const QString& name = invoice.payeeName;
    QString title, text, retry;
    Tone tone = Tone::warn;
    bool cancel = true;
    switch (invoice.state) {
        case PayState::notDelivered:
            title = t.deskInvPayerNotDeliveredTitle(name);
            text = t.deskInvPayerNotDeliveredText();
            tone = Tone::risk;
            retry = t.deskInvPayerRetry();
            break;
        case PayState::stalled:
            title = t.deskInvPayerStalledTitle(name);
            text = t.deskInvPayerStalledText();
            tone = Tone::risk;
            retry = t.deskTxSendAgain();
            // A stalled payment is the one case here that offers no cancel, only sending again.
            cancel = false;
            break;
        case PayState::withdrawnAfterPay:
            title = t.deskInvPayerWithdrawnTitle(name);
            text = t.deskInvPayerWithdrawnText();
            break;
        // Any state not named above gets the past-TTL words, so a new state that needs action must
        // get its own case. As with a withdrawn invoice, the retry label stays empty.
        default:
            title = t.deskInvPayerPastTtlTitle(name);
            text = t.deskInvPayerPastTtlText();
            break;
    }
    row.insert(QStringLiteral("title"), title);
    row.insert(QStringLiteral("text"), text);
    row.insert(QStringLiteral("tone"), int(tone));
    row.insert(QStringLiteral("retryLabel"), retry);
    row.insert(QStringLiteral("canCancel"), cancel);
    row.insert(QStringLiteral("focused"), focusId() == invoice.id);
    return row;
}

void InvoicesModel::selectRequest(const QString& id) {
    selectedRequest_ = id;
    rebuild();
    emit changed();
}

void InvoicesModel::rebuild() {
    // Everything is cleared before the book is looked up, so a missing book leaves empty lists
    // instead of old rows.
    needs_.clear();
    paid_.clear();
    waiting_.clear();
    requests_.clear();
    detail_.clear();
    const InvoiceBook* b = book();
    if (!b) return;
    const bool technical = state() && state()->settings.advanced.has(platform::AdvancedFeature::technicalDetails);
    // The first request is the fallback for the detail. With A, B and C in the book, a selection
    // of B shows B, and a selection that matches none shows A. The pointer aims into the book's
    // own list, which is why the loop below can compare addresses.
    const IssuedRequest* shown = b->requests.empty() ? nullptr : &b->requests.front();
    for (const IssuedRequest& r : b->requests)
        if (selectedRequest_ == r.id) shown = &r;
    for (const IssuedRequest& r : b->requests) {
        const RequestView view{b->now, minConfirmations(), technical, money(r.amount)};
        QVariantMap row = requestRow(texts(), r, view);
        row.insert(QStringLiteral("highlighted"), &r == shown);
        // "focused" follows the route's argument and "highlighted" the request in detail. Opened
        // with A and then tapped on B, the page has A focused and B highlighted.
        row.insert(QStringLiteral("focused"), focusId() == r.id);
        requests_.push_back(row);
        if (&r == shown) detail_ = invoices::requestDetail(texts(), r, view);
    }
    const auto focus = focusId();
    const auto needs = b->needsAction();
    const auto waiting = b->waiting();
    for (const IncomingInvoice& i : needs) needs_.push_back(needsRow(i));
    auto listed = [&](const QString& id) {
        auto has = [&](const IncomingInvoice& i) { return i.id == id; };
        return std::ranges::any_of(needs, has) || std::ranges::any_of(waiting, has);
    };
    // A focused invoice gets its own card only when neither list shows it, so it does not appear
    // twice. For a request id the lookup finds no invoice and the card stays empty.
    if (focus && !listed(*focus)) {
        if (const auto i = b->invoice(*focus)) {
            paid_ = invoiceFields(*i);
            const StateWord w = payStateWord(texts(), *i, minConfirmations());
            paid_.insert(QStringLiteral("word"), w.word);
            paid_.insert(QStringLiteral("tone"), w.tone);
        }
    }
    for (const IncomingInvoice& i : waiting) {
        QVariantMap row = invoiceFields(i);
        // Countdowns are measured against the book's own time, so the rows of one rebuild agree
        // with each other and move on when the book does.
        row.insert(QStringLiteral("countdown"), countdownText(texts(), i.expiresAt, b->now));
        row.insert(QStringLiteral("countdownWarns"), countdownWarns(i.expiresAt, b->now));
        row.insert(QStringLiteral("expiresTip"), texts().deskInvExpiresAt(invWhen(texts(), i.expiresAt)));
        row.insert(QStringLiteral("focused"), focus == i.id);
        waiting_.push_back(row);
    }
}

}  // namespace korvo::app::desk::invoices
