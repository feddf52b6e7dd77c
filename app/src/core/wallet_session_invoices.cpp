// The open wallet's invoices that travel as slate text: issuing and paying
// them, the invoices this wallet issued as its transactions show them, the
// relay drain and the core's invoice sweep.
#include <algorithm>

#include "core/convert.hpp"
#include "core/wallet_session.hpp"
#include "log/app_log.hpp"

namespace korvo::app::core {

namespace b = korvo::bridge;
namespace calls = korvo::bridge::calls;

namespace {

const QString kTag = QStringLiteral("invoices");

/// The longest time the core's sweep lets an invoice wait.
constexpr std::chrono::seconds kMaxExpiry{172800};

// Passes a bridge result on in the application's own error type, so the methods below can return
// its error unchanged. The value is moved out of the result, which leaves that result spent.
template <typename T>
AppResult<T> guarded(bridge::CallResult<T> r) {
    if (!r) return std::unexpected(AppError::of(r.error()));
    return std::move(*r);
}

AppError invalid(QString text) { return AppError::of(WalletError{WalletErrorKind::invalidArgument, std::move(text)}); }

}  // namespace

// Holds an expiry between one second and kMaxExpiry: 0 or a negative count becomes 1, 3600 stays,
// 200000 becomes 172800. The invoice list and the sweep both go through here, so the same expiry
// means the same deadline in each.
std::int64_t clampedSeconds(std::chrono::seconds expiry) {
    return std::clamp<std::int64_t>(expiry.count(), 1, kMaxExpiry.count());
}

QCoro::Task<AppResult<Slate>> KorvoWalletSession::issueInvoiceSlate(Amount amount, std::optional<QString> message) {
    if (amount == 0) co_return std::unexpected(invalid(QStringLiteral("the amount must be above zero")));
    // Stays empty when cutMessage returns nothing, so the core is then given no message instead of
    // an empty one.
    std::optional<std::string> cut;
    if (auto m = cutMessage(message)) cut = m->toStdString();
    auto issuing = bridge::callPort<calls::DodiVoviru_issue_invoice_slate>(wallet_, amount, cut);
    auto issued = guarded(co_await issuing);
    if (!issued) co_return std::unexpected(issued.error());
    platform::logInfo(kTag, QStringLiteral("invoice issued"));
    co_return Slate{QString::fromStdString(issued->slate_id), QString::fromStdString(issued->slate)};
}

QCoro::Task<AppResult<PaidRequestFile>> KorvoWalletSession::payRequestFile(Amount amount, QString slate) {
    // Read once and used twice: the options are chosen and the payment is made with the same
    // confirmation count.
    auto reading = minimumConfirmations();
    auto minConf = co_await reading;
    if (!minConf) co_return std::unexpected(minConf.error());
    auto choosing = optionsFor(amount, *minConf, std::nullopt);
    auto options = co_await choosing;
    if (!options) co_return std::unexpected(options.error());
    // Two layers are unwrapped here: the outer result has already been checked for failure, while
    // the inner optional may still be empty and goes to the core as it is.
    auto paying = bridge::callPort<calls::DodiVoviru_pay_invoice_slate>(wallet_, slate.toStdString(), amount, *minConf,
                                                                       b::Opt<b::Text>{}, *options);
    auto paid = guarded(co_await paying);
    if (!paid) co_return std::unexpected(paid.error());
    platform::logInfo(kTag, QStringLiteral("request file paid"));
    co_return PaidRequestFile{paid->tx_id, QString::fromStdString(paid->slate_id), paid->amount, paid->fee,
                              QString::fromStdString(paid->reply)};
}

// Builds the list afresh from the wallet's transactions on each call. The expiry only feeds
// expiresAt and has no part in the state, so an invoice past that time still shows as waiting
// until its transaction is cancelled.
QCoro::Task<AppResult<std::vector<IssuedInvoice>>> KorvoWalletSession::issuedInvoices(std::chrono::seconds expiry) {
    auto reading = live();
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    std::vector<IssuedInvoice> out;
    for (const auto& e : *rows) {
        // Cancelled receipts are kept too, because the expired and withdrawn states below come
        // from them.
        const bool issued = e.flow == TxFlow::invoice && e.source == TxSource::wallet &&
                            (e.kind == TxKind::received || e.kind == TxKind::receivedCancelled);
        // The slate id becomes the invoice's id, by which withdrawInvoice finds it, so a row
        // without one cannot be listed.
        if (!issued || !e.slateId) continue;
        IssuedInvoice i;
        i.id = *e.slateId;
        i.txId = e.txId;
        i.counterparty = e.counterparty.value_or(QString());
        i.contactId = e.pairingId;
        i.amount = e.amountCredited;
        i.message = messageBy(e.messages, SlateRole::receiver);
        i.createdAt = e.createdAt;
        // Created at 1000 with an expiry of 3600, an invoice expires at 4600; with an expiry of 0
        // it expires at 1001.
        i.expiresAt = e.createdAt + clampedSeconds(expiry);
        // Cancellation is tested first, so a cancelled row that is also unfinalized does not show
        // as waiting. It counts as expired if the row gives that reason or sweepInvoices noted its
        // transaction id, otherwise as withdrawn.
        if (e.status == TxStatus::cancelled)
            i.state = (e.cancelReason == CancelReason::expiry || (e.txId && sweptInvoices_.contains(*e.txId)))
                          ? IssuedInvoiceState::expired
                          : IssuedInvoiceState::withdrawn;
        else if (e.unfinalized)
            i.state = IssuedInvoiceState::waiting;
        else
            i.state = IssuedInvoiceState::paid;
        out.push_back(std::move(i));
    }
    co_return out;
}

QCoro::Task<AppResult<InvoiceSweepReport>> KorvoWalletSession::sweepInvoices(std::chrono::seconds expiry) {
    auto sweeping = bridge::callPort<calls::DodiVoviru_sweep_invoices>(
        wallet_, b::Opt<b::u64>(static_cast<b::u64>(clampedSeconds(expiry))));
    auto swept = guarded(co_await sweeping);
    if (!swept) co_return std::unexpected(swept.error());
    InvoiceSweepReport r;
    for (const auto& id : swept->slate_ids) r.expiredParked.push_back(QString::fromStdString(id));
    for (auto id : swept->expired) {
        r.expiredIssued.push_back(id);
        // Remembered so that issuedInvoices reports this transaction as expired even when its row
        // carries another cancel reason.
        sweptInvoices_.insert(id);
    }
    // These are only reported; nothing is cancelled here, and the caller decides what to do with
    // them.
    for (auto id : swept->settled) r.cancellable.push_back(id);
    if (!r.cancellable.empty())
        platform::logInfo(kTag, QString::number(r.cancellable.size()) + QStringLiteral(" invoice payments past their time to live"));
    co_return r;
}

QCoro::Task<AppResult<std::array<std::int64_t, 3>>> KorvoWalletSession::drainMurabox() {
    if (auto g = net::NetGate::checkMurabox(QStringLiteral("payments drain")); !g)
        co_return std::unexpected(AppError::of(g.error()));
    auto draining = bridge::callPort<calls::DodiVoviru_drain_murabox>(wallet_);
    auto report = guarded(co_await draining);
    if (!report) co_return std::unexpected(report.error());
    // The three counts have no names in the result, so callers depend on this order.
    co_return std::array<std::int64_t, 3>{report->c1, report->c2, report->c7};
}

QCoro::Task<AppResult<void>> KorvoWalletSession::withdrawInvoice(QString id) {
    // The day given here affects only expiresAt, which is not read below.
    auto reading = issuedInvoices(std::chrono::seconds(86400));
    auto issued = co_await reading;
    if (!issued) co_return std::unexpected(issued.error());
    const auto it = std::find_if(issued->begin(), issued->end(), [&](const IssuedInvoice& i) { return i.id == id; });
    // The end test must come first, as the other two read through the iterator. An unknown, paid,
    // expired or already withdrawn invoice is refused before any cancel call.
    if (it == issued->end() || it->state != IssuedInvoiceState::waiting || !it->txId)
        co_return std::unexpected(invalid(QStringLiteral("only a waiting invoice can be withdrawn")));
    auto cancelling = cancelTransaction(static_cast<std::uint32_t>(*it->txId));
    co_return co_await cancelling;
}

QCoro::Task<AppResult<std::optional<Amount>>> KorvoWalletSession::slateTtlCutoff(QString slate) {
    auto inspecting = bridge::callPort<calls::inspect_slate>(slate.toStdString(), b::Chain::mainnet);
    auto info = guarded(co_await inspecting);
    if (!info) co_return std::unexpected(info.error());
    // An empty optional is a success and means the slate has no cutoff. The Amount holds a block
    // height here, not a sum of coins.
    co_return info->ttl_cutoff_height ? std::optional<Amount>(*info->ttl_cutoff_height) : std::nullopt;
}

}  // namespace korvo::app::core
