// Payment requests: a request read from text or a file and paid, declined or
// its payment cancelled (the payer's side), and the requests this wallet
// issues as slate text, paid, posted again or withdrawn (the issuer's side).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "desk_errors.hpp"
#include "desk_invoices.hpp"
#include "facade_invoices.hpp"
#include "files/owner_files.hpp"
#include "invoices_local.hpp"
#include "korvo_desk_wallet_invoices.hpp"
#include "log/app_log.hpp"
#include "slate_files.hpp"

namespace korvo::app::desk::facade {

using core::AppError;
using core::TxEntry;
using core::TxKind;
using core::WalletErrorKind;

namespace {

/// One block a minute: how far a slate's time-to-live height lies in time.
constexpr std::int64_t kBlockSeconds = 60;
/// A payer's wallet refuses an invoice this many blocks before its cutoff.
constexpr std::int64_t kExpiryMarginBlocks = 10;
/// Text read for a request at most (the slate file limit of the screens).
constexpr qint64 kMaxRequestBytes = 1 << 20;

template <typename T>
DeskResult<T> fixed(const QString& text, DeskErrorKind problem) {
    return std::unexpected(invoiceFailure(text, problem));
}

}  // namespace

// ---------------------------------------------------------------- the payer's side

DeskTask<std::optional<RequestFile>> FacadeInvoices::readRequest(QString text, QString path) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    text = text.trimmed();
    if (text.isEmpty() || !text.startsWith(QLatin1Char('{')) || text.toUtf8().size() > kMaxRequestBytes)
        co_return std::unexpected(deskFailure(refusals::notTxFile));
    if (!c_.korvo_) co_return std::optional<RequestFile>{};
    auto inspecting = c_.korvo_->inspectSlate(text);
    auto info = co_await inspecting;
    if (!info || info->stage != core::SlateStage::request) co_return std::optional<RequestFile>{};
    RequestFile r;
    r.id = info->slateId;
    r.amount = static_cast<std::int64_t>(info->amount);
    r.slateText = text;
    r.path = path;
    auto msg = core::messageBy(info->messages, core::SlateRole::receiver);
    if (!msg && !info->messages.empty()) msg = info->messages.front().message;
    r.message = invoiceLine(msg);
    auto rowsReading = invoiceRows(*session);
    auto rows = co_await rowsReading;
    if (!rows) co_return std::unexpected(rows.error());
    r.alreadyPaid = std::any_of(rows->begin(), rows->end(), [&](const TxEntry& e) {
        return e.slateId == r.id && (e.kind == TxKind::sent || e.kind == TxKind::sentCancelled);
    });
    auto estimating = (*session)->estimateFee(info->amount, static_cast<std::uint64_t>(c_.minConf()));
    auto fee = co_await estimating;
    if (c_.session_.get() != session->get()) co_return std::unexpected(deskFailure(refusals::walletLocked));
    if (fee) {
        r.fee = static_cast<std::int64_t>(fee->fee);
        r.feeKnown = true;
        inv().fees[r.id] = r.fee;
    }
    if (!r.alreadyPaid && !inv().find(r.id)) {
        auto cutting = (*session)->slateTtlCutoff(text);
        const auto cutoff = co_await cutting;
        if (c_.session_.get() != session->get()) co_return std::unexpected(deskFailure(refusals::walletLocked));
        const auto now = c_.in_.clock->now();
        IncomingInvoice i;
        i.id = r.id;
        i.amount = r.amount;
        i.fee = r.fee;
        i.feeKnown = r.feeKnown;
        i.message = r.message;
        i.receivedAt = now;
        // The payer's core refuses the invoice a few blocks before the cutoff its issuer set.
        if (cutoff && *cutoff && c_.tipHeight_ > 0) {
            const auto blocks =
                std::max<std::int64_t>(0, static_cast<std::int64_t>(**cutoff) - kExpiryMarginBlocks - c_.tipHeight_);
            i.expiresAt = now.addSecs(blocks * kBlockSeconds);
        } else {
            i.expiresAt = now.addSecs(kDefaultExpiry.count());
        }
        inv().pending.push_back({i, text, path});
        c_.changed();
    }
    co_return std::optional<RequestFile>(std::move(r));
}

DeskTask<std::optional<RequestFile>> FacadeInvoices::readRequestText(QString text) {
    auto reading = readRequest(std::move(text), c_.saveFolder() + QStringLiteral("/pasted"));
    co_return co_await reading;
}

DeskTask<std::optional<RequestFile>> FacadeInvoices::readRequestFile(QString path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) co_return std::unexpected(deskFailure(refusals::notTxFile));
    const QByteArray bytes = f.read(kMaxRequestBytes + 1);
    if (bytes.size() > kMaxRequestBytes) co_return std::unexpected(deskFailure(refusals::notTxFile));
    auto reading = readRequest(QString::fromUtf8(bytes), path);
    co_return co_await reading;
}

/// Pays a request inside the facade's operation count after the password-only check. The response goes beside the
/// request, named after it, pasted text into the slate folder; where it cannot be written nothing is paid, and the
/// slate folder is tried next.
DeskTask<FacadeInvoices::PaidRequest> FacadeInvoices::payRequest(const RequestFile& request, QString password) {
    auto checking = wallets_.checkPassword(password);
    auto right = co_await checking;
    if (!right) co_return std::unexpected(right.error());
    if (!*right) co_return fixed<PaidRequest>(invoice_texts::wrongPassword, DeskErrorKind::wrongPassword);
    auto admitting = c_.admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    FacadeContext::OpGuard guard{&c_};
    if (request.amount <= 0) co_return fixed<PaidRequest>(invoice_texts::noSuchInvoice, DeskErrorKind::invalid);
    const QFileInfo source(request.path);
    QString name = source.fileName().remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f:/]"))).trimmed();
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) name = request.id.left(8);
    const QString responseName = name + QStringLiteral(".response");
    QStringList folders{source.path()};
    if (QDir(c_.saveFolder()) != QDir(source.path())) folders.append(c_.saveFolder());
    std::optional<DeskError> notWritten;
    for (const QString& folder : folders) {
        auto paying = payRequestInto(*session, request, folder, responseName);
        auto paid = co_await paying;
        if (!paid) co_return std::unexpected(paid.error());
        if (!*paid) {
            notWritten = paid->error();
            continue;
        }
        inv().take(request.id);
        co_return std::move(**paid);
    }
    co_return std::unexpected(notWritten.value_or(diskFailure(folders.last())));
}

DeskTask<std::expected<FacadeInvoices::PaidRequest, DeskError>> FacadeInvoices::payRequestInto(
    core::SessionPtr session, const RequestFile& request, QString folder, QString responseName) {
    using Outcome = std::expected<PaidRequest, DeskError>;
    auto notWritten = [&folder](const QString& why, DeskError told) {
        platform::logWarn(kTag, QStringLiteral("response not written in ") + folder + QStringLiteral(": ") + why);
        return Outcome(std::unexpect, std::move(told));
    };
    if (!QDir().mkpath(folder)) co_return notWritten(QStringLiteral("the folder cannot be made"), diskFailure(folder));
    const QDir dir(folder);
    // The core writes the response beside the request it pays, before it stores the payment: the text shown is
    // staged under a name of its own whose response name is free too, and the response takes its own name after.
    auto taken = [&dir](const QString& n) { return dir.exists(n) || dir.exists(n + QStringLiteral(".response")); };
    const QString staged = dir.filePath(transfer::uniqueFileName(transfer::stagedRequestFileName(), taken));
    if (auto w = platform::writeFileAtomically(staged, request.slateText.toUtf8()); !w)
        co_return notWritten(w.error(), diskFailure(folder));
    auto paying = session->payRequestFile(static_cast<core::Amount>(request.amount), staged);
    auto paid = co_await paying;
    QFile::remove(staged);
    if (!paid) {
        // A response that could not be written left no payment behind.
        if (paid.error().isWallet(WalletErrorKind::transportFailed))
            co_return notWritten(paid.error().text(), fileNotWritten(paid.error(), folder));
        co_return std::unexpected(invoiceError(paid.error()));
    }
    const QString answered = staged + QStringLiteral(".response");
    QString file = answered;
    const QString named =
        dir.filePath(transfer::uniqueFileName(responseName, [&dir](const QString& n) { return dir.exists(n); }));
    if (QFile::rename(answered, named))
        file = named;
    else
        platform::logWarn(kTag, QStringLiteral("response kept under its first name"));
    co_return Outcome(PaidRequest{std::move(*paid), file});
}

DeskTask<SendFileReady> FacadeInvoices::payRequestFile(RequestFile request, QString password) {
    auto paying = payRequest(request, password);
    auto paid = co_await paying;
    if (!paid) co_return std::unexpected(paid.error());
    auto reading = c_.txsAfterReload();
    auto rows = co_await reading;
    Tx tx;
    tx.slateId = paid->paid.slateId;
    if (rows)
        for (const auto& r : *rows)
            if (r.slateId == paid->paid.slateId) tx = r;
    co_return SendFileReady{tx, paid->file};
}

DeskTask<IncomingInvoice> FacadeInvoices::payInvoice(QString id, std::int64_t amount, QString password) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    const auto* waiting = inv().find(id);
    if (!waiting && net::NetGate::pairingOn) {
        // Not read from text or a file: an invoice of a paired contact.
        auto paying = payContactInvoice(*session, id, amount, password);
        co_return co_await paying;
    }
    if (!waiting) co_return fixed<IncomingInvoice>(invoice_texts::noSuchInvoice, DeskErrorKind::invalid);
    const auto pending = *waiting;
    RequestFile request;
    request.id = id;
    request.amount = amount;
    request.slateText = pending.slate;
    request.path = pending.path;
    auto paying = payRequestFile(request, password);
    auto paid = co_await paying;
    if (!paid) co_return std::unexpected(paid.error());
    auto answer = pending.invoice;
    answer.txId = paid->tx.fallbackId >= 0 ? std::optional<std::int64_t>(paid->tx.fallbackId) : std::nullopt;
    answer.answeredAt = c_.in_.clock->now();
    answer.state = PayState::delivered;
    if (c_.heldEntries())
        for (const auto& e : *c_.heldEntries())
            if (e.slateId == id && paidByThisWallet(e)) {
                answer.txId = e.txId;
                answer.fee = static_cast<std::int64_t>(e.fee.value_or(0));
                answer.state = payState(e, InvoiceStatus::replied, c_.minConf(), c_.tipHeight_);
            }
    co_return answer;
}

DeskTask<void> FacadeInvoices::declineInvoice(QString id) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // A request that came as text has nobody to tell: it ends here. A contact is told.
    if (!inv().find(id) && net::NetGate::pairingOn) {
        auto declining = declineContactInvoice(*session, id);
        co_return co_await declining;
    }
    endIncoming(id, PayState::declined);
    c_.changed();
    co_return DeskResult<void>{};
}

DeskTask<void> FacadeInvoices::cancelInvoiceTx(std::int64_t txId) {
    auto admitting = c_.admitOpen();
    auto admitted = co_await admitting;
    if (!admitted) co_return std::unexpected(admitted.error());
    FacadeContext::OpGuard guard{&c_};
    auto cancelling = (*admitted)->cancelTransaction(static_cast<std::uint32_t>(txId));
    auto cancelled = co_await cancelling;
    if (!cancelled) {
        if (cancelled.error().isWallet(WalletErrorKind::invalidArgument))
            co_return fixed<void>(invoice_texts::onItsWay, DeskErrorKind::onItsWay);
        if (cancelled.error().isWallet(WalletErrorKind::nodeUnreachable))
            co_return fixed<void>(invoice_texts::cannotCheck, DeskErrorKind::cannotCheck);
        co_return std::unexpected(invoiceError(cancelled.error()));
    }
    co_return DeskResult<void>{};
}

DeskTask<void> FacadeInvoices::cancelInvoicePayment(QString id) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = invoiceRows(*session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    auto row = std::find_if(rows->begin(), rows->end(),
                            [&](const TxEntry& e) { return paidByThisWallet(e) && e.slateId == id; });
    if (row == rows->end() || !row->txId) co_return fixed<void>(invoice_texts::noSuchPayment, DeskErrorKind::invalid);
    const auto txId = *row->txId;
    QStringList locked;
    auto outputsReading = (*session)->outputs();
    auto outs = co_await outputsReading;
    if (!outs) {
        platform::logWarn(
            kTag, QStringLiteral("locked outputs not read: ") +
                      (outs.error().what == AppError::What::wallet ? core::walletErrorKindName(outs.error().wallet.kind)
                                                                   : outs.error().text()));
    } else {
        for (const auto& o : *outs)
            if (o.status == core::WalletOutputStatus::locked && o.txId == txId) locked.push_back(o.commitment);
    }
    auto cancelling = cancelInvoiceTx(txId);
    auto cancelled = co_await cancelling;
    if (!cancelled) co_return std::unexpected(cancelled.error());
    // A second cancel finds nothing locked: the coins the first one freed stay recorded.
    if (!locked.isEmpty()) inv().cancelledPayments[id] = locked;
    auto reloading = c_.reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- the issuer's side

DeskTask<RequestFileMade> FacadeInvoices::requestFile(std::int64_t amount, QString message) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    if (amount <= 0)
        co_return std::unexpected(
            invoiceError(AppError::of(core::WalletError{WalletErrorKind::invalidArgument,
                                                        QStringLiteral("the amount must be above zero")}),
                         true));
    auto issuing = (*session)->issueInvoiceSlate(static_cast<core::Amount>(amount), message);
    auto issued = co_await issuing;
    if (!issued) co_return std::unexpected(invoiceError(issued.error(), true));
    auto reloading = c_.reload();
    co_await reloading;
    co_return RequestFileMade{issued->slateId, issued->text};
}

namespace {

std::optional<TxEntry> requestRow(const std::vector<TxEntry>& rows, const QString& id) {
    for (const auto& e : rows)
        if (issuedByThisWallet(e) && e.slateId == id) return e;
    return std::nullopt;
}

}  // namespace

// The local id of the payment of a request this wallet issued; refused when there is none.
DeskTask<std::int64_t> FacadeInvoices::requestTxId(QString id) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = invoiceRows(*session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    const auto row = requestRow(*rows, id);
    if (!row || !row->txId) co_return fixed<std::int64_t>(invoice_texts::noSuchInvoice, DeskErrorKind::invalid);
    co_return *row->txId;
}

DeskTask<void> FacadeInvoices::cancelRequestPayment(QString id) {
    auto finding = requestTxId(id);
    auto tx = co_await finding;
    if (!tx) co_return std::unexpected(tx.error());
    auto cancelling = cancelInvoiceTx(*tx);
    auto cancelled = co_await cancelling;
    if (!cancelled) co_return std::unexpected(cancelled.error());
    auto reloading = c_.reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

DeskTask<void> FacadeInvoices::repostRequest(QString id) {
    auto finding = requestTxId(id);
    auto tx = co_await finding;
    if (!tx) co_return std::unexpected(tx.error());
    auto posting = payments_.repostTx(*tx);
    auto posted = co_await posting;
    if (!posted) co_return fixed<void>(posted.error().logText(), DeskErrorKind::nodeDown);
    co_return DeskResult<void>{};
}

DeskTask<void> FacadeInvoices::withdrawRequest(QString id) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto withdrawing = (*session)->withdrawInvoice(id);
    auto withdrawn = co_await withdrawing;
    if (!withdrawn) co_return std::unexpected(invoiceError(withdrawn.error()));
    auto reloading = c_.reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
