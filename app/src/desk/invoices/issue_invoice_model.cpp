/*
 * Holds the form for a new payment request and sends it either to a verified pairing or into a
 * file. The entries are checked on each read by selectedPayer(), amountError() and messageError(),
 * and send() and saveFile() go on to their tasks only after such checks pass. The file path has
 * two steps: fileTask makes the request and asks for a place, then writeTo stores it. busy_ is
 * shared by sending, making and writing, so one running step keeps the others from starting.
 */
#include "issue_invoice_model.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "amount.hpp"
#include "files/owner_files.hpp"
#include "slate_files.hpp"

namespace korvo::app::desk::invoices {
namespace {

QString pathOf(const QVariant& target) {
    const QUrl url = target.toUrl();
    return url.isValid() && url.isLocalFile() ? url.toLocalFile() : target.toString();
}

}  // namespace

// The value of the file entry in the payer list. payerItems gives it out, payerValue reports it
// and pick compares against it, so all three must use this function.
QString issueFileMarker() { return QStringLiteral("\u0001file"); }

IssueInvoiceModel::IssueInvoiceModel(QObject* parent) : InvoiceViewModel(parent) {
    connect(this, &WalletViewModel::controllerChanged, this, [this] {
        // A contact can be resolved only while a pairing object is there, so the argument is
        // applied again when the controller changes. The copy keeps setArgument from assigning
        // argument_ from a reference to itself.
        setArgument(argument_.isValid() ? QVariant(argument_) : QVariant());
        emit changed();
    });
}

void IssueInvoiceModel::setArgument(const QVariant& argument) {
    argument_ = argument;
    if (argument.typeId() == QMetaType::QString) {
        // A string is taken as a pairing id; an empty one leaves the selection alone.
        if (!argument.toString().isEmpty()) selected_ = argument.toString();
    } else if (argument.canConvert<QVariantMap>()) {
        // A contact: the pairing linked to it, or none.
        const QVariantMap contact = argument.toMap();
        // "contactId" wins over "id" when the map has both.
        const QString id = contact.value(QStringLiteral("contactId"), contact.value(QStringLiteral("id"))).toString();
        const DeskPairing* p = pairing();
        const auto record = p && !id.isEmpty() ? p->contactPairing(id) : std::nullopt;
        // A contact without a pairing clears the selection, so the request cannot go to the payer
        // chosen before.
        selected_ = record ? std::optional<QString>(record->id) : std::nullopt;
    }
    emit changed();
}

void IssueInvoiceModel::setAmount(const QString& text) {
    // Text that did not change emits nothing, which also stops a two-way binding from going round
    // in circles.
    if (text == amount_) return;
    amount_ = text;
    error_.clear();
    emit changed();
}

void IssueInvoiceModel::setMessage(const QString& text) {
    if (text == message_) return;
    message_ = text;
    emit changed();
}

bool IssueInvoiceModel::filesOn() const {
    return state() && controller() && deskRequestFilesOn(*state(), controller()->api());
}

bool IssueInvoiceModel::relayDown() const {
    const DeskState* s = state();
    // Either sign is enough: the reported relay health, or the book's own last check having
    // failed.
    if (s && s->status && s->status->relayHealth == ServiceHealth::down) return true;
    return book() && book()->check == InvoiceCheck::failed;
}

QString IssueInvoiceModel::lead() const { return filesOn() ? texts().reqNewLead() : texts().reqNewLeadContacts(); }

std::vector<PairingRecord> IssueInvoiceModel::payers() const {
    std::vector<PairingRecord> out;
    if (const DeskPairing* p = pairing())
        for (const PairingRecord& r : p->records())
            if (r.state == core::PairingState::verified) out.push_back(r);
    return out;
}

// Looks only among verified pairings and leaves selected_ as it is. A chosen pairing that stops
// being verified therefore yields no payer, and yields one again if it is verified later.
std::optional<PairingRecord> IssueInvoiceModel::selectedPayer() const {
    if (!selected_) return std::nullopt;
    for (PairingRecord& r : payers())
        if (r.id == *selected_) return r;
    return std::nullopt;
}

bool IssueInvoiceModel::fileChoice() const {
    if (!filesOn()) return false;
    // Until the user picks, the file is the default when there is no payer to choose. With two
    // payers and no pick this is false; after a pick the number of payers no longer matters.
    return filePick_.value_or(payers().empty());
}

QVariantList IssueInvoiceModel::payerItems() const {
    const AppLocalizations& t = texts();
    const auto list = payers();
    QVariantList items;
    // The empty "pick a contact" entry is left out when the file is the one possible target, since
    // that is then already selected.
    if (!list.empty() || !filesOn())
        items.push_back(
            QVariantMap{{QStringLiteral("value"), QString()}, {QStringLiteral("label"), t.reqPickContact()}});
    const DeskPairing* p = pairing();
    for (const PairingRecord& r : list)
        items.push_back(QVariantMap{{QStringLiteral("value"), r.id},
                                    {QStringLiteral("label"), p ? p->name(r.id) : QString()},
                                    {QStringLiteral("line"), t.trustVerified()}});
    if (filesOn())
        items.push_back(
            QVariantMap{{QStringLiteral("value"), issueFileMarker()}, {QStringLiteral("label"), t.reqToFile()}});
    return items;
}

QString IssueInvoiceModel::payerValue() const {
    // The file is tested first because a payer chosen earlier stays remembered in selected_ while
    // the file is picked.
    if (fileChoice()) return issueFileMarker();
    if (const auto r = selectedPayer()) return r->id;
    return {};
}

QString IssueInvoiceModel::payerHint() const {
    const AppLocalizations& t = texts();
    if (!payers().empty()) return filesOn() ? t.reqNewToHint() : t.reqNewToHintContacts();
    return filesOn() ? t.reqNoPayers() : t.reqNoPayersContacts();
}

QString IssueInvoiceModel::payerError() const {
    // Silent before the first try, and also when there are no payers at all, a case payerHint()
    // already explains.
    if (!tried_ || fileChoice() || selectedPayer() || payers().empty()) return {};
    return texts().reqPickContact();
}

// Returns nothing when the amount is usable, which means it parsed, is present and lies from 1 to
// kMaxAmount atomic units, both ends included. send() and saveFile() rely on this when they
// dereference the parsed value without a test.
std::optional<QString> IssueInvoiceModel::amountError() const {
    const AppLocalizations& t = texts();
    const auto read = transfer::parseMuraIn(amount_, transfer::groupSeparatorOf(t));
    if (!read) return read.error().text(t);
    if (amount_.trimmed().isEmpty() || !*read) return t.deskInvIssuerAmountMissing();
    const std::int64_t atomic = **read;
    if (atomic < 0) return t.deskInvIssuerAmountDecimals();
    if (atomic < 1) return t.deskInvIssuerAmountZero();
    if (atomic > kMaxAmount) return t.deskInvIssuerAmountCap();
    return std::nullopt;
}

QString IssueInvoiceModel::messageCount() const {
    return texts().deskInvIssuerMessageCount(messageBytes(), kMessageBytes);
}

QString IssueInvoiceModel::messageError() const {
    // The limit itself is allowed: a message of exactly kMessageBytes passes.
    return messageBytes() > kMessageBytes ? texts().deskInvIssuerMessageLong() : QString();
}

QString IssueInvoiceModel::expiryText() const {
    const InvoiceBook* b = book();
    // The cast drops a started hour, so 90 minutes are shown as 1. Without a book the text says
    // 24.
    const auto hours = b ? std::chrono::duration_cast<std::chrono::hours>(b->expiry).count() : 24;
    return texts().deskInvIssuerExpiry(int(hours));
}

// A missing amount or payer does not count here; send() finds those when pressed, and the form can
// then say what is missing.
bool IssueInvoiceModel::canSend() const { return !busy_ && !relayDown() && !payers().empty(); }

QString IssueInvoiceModel::savedName() const {
    return savedPath_.isEmpty() ? QString() : QFileInfo(savedPath_).fileName();
}

QString IssueInvoiceModel::fileName() const { return made_ ? transfer::sendFileName(made_->id) : QString(); }

QUrl IssueInvoiceModel::startFolder() { return QUrl::fromLocalFile(QDir::homePath()); }

std::optional<QString> IssueInvoiceModel::trimmedMessage() const {
    const QString m = message_.trimmed();
    // A message of spaces alone counts as none.
    return m.isEmpty() ? std::nullopt : std::optional<QString>(m);
}

void IssueInvoiceModel::pick(const QString& value) {
    filePick_ = value == issueFileMarker();
    // Picking the file keeps the payer chosen before, while the empty entry clears it.
    if (!*filePick_) selected_ = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    error_.clear();
    emit changed();
}

void IssueInvoiceModel::send() {
    if (busy_ || !invoices()) return;
    // Set and announced before the checks, so that the form shows its errors even when the method
    // returns early below.
    tried_ = true;
    error_.clear();
    emit changed();
    const auto payer = selectedPayer();
    if (!payer || amountError() || messageBytes() > kMessageBytes) return;
    const DeskPairing* p = pairing();
    // Parses the same text with the same separator as amountError() just did, so the value is
    // known to be there.
    const auto read = transfer::parseMuraIn(amount_, transfer::groupSeparatorOf(texts()));
    PaymentRequestDraft draft{.pairingId = payer->id,
                              .payerName = p ? p->name(payer->id) : QString(),
                              .amount = **read,
                              .message = trimmedMessage().value_or(QString())};
    sendTask(std::move(draft)).then([] {});
}

QCoro::Task<void> IssueInvoiceModel::sendTask(PaymentRequestDraft draft) {
    busy_ = true;
    emit changed();
    QPointer<IssueInvoiceModel> self(this);
    // The name is copied first because the draft is moved into the request, and sent() needs it
    // after the wait.
    const QString name = draft.payerName;
    auto requesting = invoices()->request(std::move(draft));
    const DeskResult<IssuedRequest> done = co_await std::move(requesting);
    if (!self) co_return;
    if (done) {
        // Busy stays: the page is left for the Issue tab.
        emit sent(name, done->id);
        co_return;
    }
    busy_ = false;
    const DeskErrorKind kind = done.error().kind;
    // A node that did not answer or was refused (offline, Tor only) is named
    // in the window's words, as the file form names it.
    if (kind == DeskErrorKind::notDelivered || kind == DeskErrorKind::relayDown)
        error_ = texts().deskInvIssuerNotDelivered();
    else if (kind == DeskErrorKind::nodeDown)
        error_ = done.error().text(texts());
    else
        error_ = texts().deskInvFailed();
    emit changed();
}

void IssueInvoiceModel::saveFile() {
    if (busy_ || !invoices()) return;
    tried_ = true;
    error_.clear();
    emit changed();
    // No payer is asked for here, since a file is not addressed to a pairing.
    if (amountError() || messageBytes() > kMessageBytes) return;
    const auto read = transfer::parseMuraIn(amount_, transfer::groupSeparatorOf(texts()));
    fileTask(**read, trimmedMessage().value_or(QString())).then([] {});
}

QCoro::Task<void> IssueInvoiceModel::fileTask(std::int64_t amount, QString message) {
    busy_ = true;
    emit changed();
    QPointer<IssueInvoiceModel> self(this);
    auto making = invoices()->requestFile(amount, std::move(message));
    const DeskResult<RequestFileMade> done = co_await std::move(making);
    if (!self) co_return;
    // Busy must end before saveAsked(), and made_ must be set by then, because writeTo() does
    // nothing while busy or without a made request.
    busy_ = false;
    if (!done) {
        error_ = done.error().text(texts());
        emit changed();
        co_return;
    }
    made_ = *done;
    emit changed();
    emit saveAsked();
}

void IssueInvoiceModel::writeTo(const QVariant& target) {
    const QString path = pathOf(target);
    // An empty path ends here with nothing changed, and the made request stays available for
    // another try.
    if (!made_ || busy_ || path.isEmpty()) return;
    writeTask(path).then([] {});
}

QCoro::Task<void> IssueInvoiceModel::writeTask(QString path) {
    busy_ = true;
    emit changed();
    QPointer<IssueInvoiceModel> self(this);
    const QByteArray bytes = made_->text.toUtf8();
    // The write runs on a pool thread and captures copies instead of this, so it can finish even
    // if the page closes meanwhile.
    QFuture<std::expected<void, QString>> writing =
        QtConcurrent::run([path, bytes] { return platform::writeFileAtomically(path, bytes); });
    const auto written = co_await writing;
    if (!self) co_return;
    busy_ = false;
    // A failed write leaves savedPath_ as it was and keeps made_, so the same request can be
    // written again.
    if (written)
        savedPath_ = path;
    else
        emit toast(int(Tone::risk), texts().reqSaveFile(), written.error());
    emit changed();
}

// Empties the form for the next request but keeps the payer and the file choice. With made_ gone,
// writeTo() does nothing until a new file request is made.
void IssueInvoiceModel::another() {
    made_.reset();
    savedPath_.clear();
    tried_ = false;
    error_.clear();
    amount_.clear();
    message_.clear();
    emit changed();
}

}  // namespace korvo::app::desk::invoices
