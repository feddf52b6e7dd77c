// Bodies of the invoice calls outside the contact book: invoices issued and
// paid as slate files or slate text, the payer's answer finalized as an
// invoice, the sweep of invoices that outlived their time, and the signed
// push registration of the wallet's relay address.
#include <boost/asio/use_awaitable.hpp>

#include <memory>

#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "api/invoice_files.hpp"
#include "api/open_wallet.hpp"
#include "api/send_request.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/hash.hpp"
#include "korvo/murabox/client.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/invoice_sweep.hpp"
#include "korvo/wallet/invoices.hpp"
#include "session/slate_files.hpp"

namespace korvo::ffi::glue {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace tp = transport;
using session::Session;

namespace {

// Moves invoices through slate files: one wallet issues an invoice, another pays it, and the
// payer's answer is finalized by the issuer. The text calls reuse the file path by staging the
// slate in a temporary file, so both forms share `issue_invoice_slate` and `pay_invoice_slate`.
// File reads and writes made here run on the blocking pool, while the wallet library does the
// invoice work and its errors are mapped to bridge errors. Cheap argument checks come first, then
// the check that the wallet is open. The sweep and the push signature follow the same order but
// use the relay settings instead of files.
template <typename T>
using Result = std::expected<T, bridge::WalletError>;
using Kind = bridge::WalletErrorKind;

/// The time to live of every invoice these calls issue (blocks, as the
/// wallet's invoice request counts it).
constexpr std::uint64_t kInvoiceTimeToLive = 1440;
// Pasted text is held to the limit for slate files, since it is staged as one and read back like
// any other. The limit counts bytes, not characters.
constexpr std::size_t kMaxSlateText = tp::kMaxSlateFileLen;

// The text calls run under this transport name as well, because their slates pass through a file.
const std::string kFile(tp::kFileTransportName);

// Joins the whole chain of causes into one message, so the application sees the underlying file
// error and not just the outer one.
bridge::WalletError file_failure(const tp::TransportError& e) {
    return boundary::wallet_error_new(Kind::transportFailed, boundary::chain_message(e.chain()));
}

/// Reads a slate file on the blocking pool.
asio::awaitable<std::expected<tp::SlatePayload, tp::TransportError>> read_file(Session& s, fs::path path) {
    // The job captures its own copy of the path, so the pool thread does not depend on this
    // coroutine's frame.
    auto job = session::on_blocking_pool(s.runtime(), [path] { return tp::file::read_slate_file(path); });
    auto read = co_await std::move(job);
    co_return read;
}

/// Writes a slate file on the blocking pool, never over a file already there.
asio::awaitable<std::expected<void, tp::TransportError>> write_new_file(Session& s, fs::path path, std::string text) {
    // The text is moved into the job, which then owns everything it writes. An existing file makes
    // the write fail and keeps its content.
    auto job = session::on_blocking_pool(s.runtime(), [path, text = std::move(text)] {
        return tp::file::write_slate_file(path, text, tp::ExistingFile::Refuse);
    });
    auto written = co_await std::move(job);
    co_return written;
}

/// The failure a refused reply file gives, before anything is paid.
tp::TransportError reply_file_exists() {
    // Built by hand because no write has been tried yet. Its File kind with an Exists cause lets
    // `file_failure` describe it from the cause chain like an error from the transport itself.
    tp::TransportError e;
    e.kind = tp::TransportError::Kind::File;
    e.transport = kFile;
    e.file =
        std::make_shared<tp::FileTransportError>(tp::FileTransportError{.kind = tp::FileTransportError::Kind::Exists});
    return e;
}

/// Issues an invoice into a slate file at `path`.
asio::awaitable<Result<b::IssuedInvoice>> issue_invoice_slate(Session& s, fs::path path, std::uint64_t amount,
                                                              std::optional<std::string> message) {
    // Zero is refused before the wallet's state is asked for, so a locked wallet gives this same
    // error for it.
    if (amount == 0)
        co_return std::unexpected(
            boundary::wallet_error_static(Kind::invalidArgument, "an invoice asks for more than nothing"));
    // Only the failure matters here; the state itself is dropped and the library call below takes
    // the wallet again.
    if (auto st = open_state(s); !st) co_return std::unexpected(st.error());
    wallet::InvoiceRequest request;
    request.time_to_live = kInvoiceTimeToLive;
    request.message = std::move(message);
    request.amount = amount;
    // The export target makes the library write the slate, so no file is written in this function.
    request.target = wallet::SlateTarget::export_to(kFile, path);
    auto issuing = wallet::issue_invoice(s.wallet(), std::move(request));
    auto issued = co_await std::move(issuing);
    if (!issued) co_return std::unexpected(boundary::from_invoice(issued.error()));
    co_return b::IssuedInvoice{issued->tx_id, tp::slate_id_text(issued->slate_id), issued->amount};
}

/// Pays the invoice in the slate file at `path`; with `write_reply` the
/// answer also goes to "<path>.response". That file must not be there yet:
/// this is checked before anything is paid. The answer is written before the
/// payment is stored, so a payment never ends with its answer lost, and an
/// answer that cannot be written leaves no payment.
asio::awaitable<Result<b::PaidInvoiceSlate>> pay_invoice_slate(Session& s, fs::path path, std::uint64_t approved,
                                                               std::uint64_t min_conf,
                                                               std::optional<std::string> message,
                                                               const std::optional<b::SendOptions>& options,
                                                               bool write_reply) {
    // The approved amount is used twice: here as the amount of the send parameters, and below as
    // `approved_amount` of the request.
    auto params = send_params(approved, min_conf, std::move(message), options);
    if (!params) co_return std::unexpected(params.error());
    if (auto st = open_state(s); !st) co_return std::unexpected(st.error());
    // For an invoice at "a/inv.slate" the answer's path is "a/inv.slate.response".
    const auto reply_path = tp::file::response_path(path);
    if (write_reply) {
        std::error_code ec;
        // `symlink_status` does not follow links, so a dangling link with the reply's name also
        // counts as taken. A status that cannot be read does not refuse the payment here; only an
        // entry known to exist does.
        if (fs::symlink_status(reply_path, ec).type() != fs::file_type::not_found && !ec)
            co_return std::unexpected(file_failure(reply_file_exists()));
    }
    auto reading = read_file(s, path);
    auto payload = co_await std::move(reading);
    if (!payload) co_return std::unexpected(file_failure(payload.error()));
    wallet::PayInvoiceRequest request;
    request.transport = kFile;
    request.source = path.string();
    request.approved_amount = approved;
    request.params = std::move(*params);
    // Left unset for the text call, where the answer travels only in the returned record.
    if (write_reply) request.answer_file = reply_path;
    auto paying = wallet::pay_invoice_payload(s.wallet(), std::move(request), std::move(*payload));
    auto paid = co_await std::move(paying);
    if (!paid) {
        // Only the answer's file goes unwritten here, and then nothing was paid.
        if (write_reply && paid.error().kind == wallet::InvoiceFlowError::Kind::NotWritten)
            co_return std::unexpected(
                boundary::wallet_error_new(Kind::transportFailed, boundary::chain_message(paid.error().chain())));
        co_return std::unexpected(boundary::from_invoice(paid.error()));
    }
    // The record carries the answer's text in both modes, also when it was written to a file.
    const auto text = tp::payload_text(paid->answer);
    if (!text) co_return std::unexpected(boundary::wallet_error_static(Kind::invalidSlate, "reply is not text"));
    std::string reply(*text);
    co_return b::PaidInvoiceSlate{paid->tx_id, tp::slate_id_text(paid->slate_id), paid->amount, paid->fee,
                                  std::move(reply)};
}

}  // namespace

// An empty optional tells the caller to go on with the ordinary send finalize. Once the slate is
// known to be at stage I2, a failure comes back as a filled result holding an error, so it is not
// mistaken for "not an invoice".
asio::awaitable<std::optional<Result<b::FinalizedTx>>> finalize_if_invoice(Session& s, fs::path path) {
    auto reading = read_file(s, path);
    auto payload = co_await std::move(reading);
    if (!payload) co_return std::nullopt;
    const auto slate = wallet::payments::policy_for(kFile).inspect(wallet::payments::transport_codecs(kFile), *payload);
    // A payload that cannot be inspected is treated like one at another stage. The inspection must
    // come before the finalize step, which moves the payload away.
    if (!slate || slate->stage != tp::SlateStage::I2) co_return std::nullopt;
    if (auto st = open_state(s); !st) co_return Result<b::FinalizedTx>(std::unexpected(st.error()));
    auto finalizing = wallet::finalize_invoice_payload(s.wallet(), kFile, std::move(*payload), true);
    auto done = co_await std::move(finalizing);
    if (!done) co_return Result<b::FinalizedTx>(std::unexpected(boundary::from_invoice(done.error())));
    co_return Result<b::FinalizedTx>(b::FinalizedTx{done->tx_id, tp::slate_id_text(done->final_slate.id)});
}

// ---------------------------------------------------------------- issuing

BodyResult<b::calls::DodiVoviru_issue_invoice_file> Body<b::calls::DodiVoviru_issue_invoice_file>::run(
    WalletArg w, b::u64 amount, b::Text path, b::Opt<b::Text> message) {
    co_return co_await issue_invoice_slate(*w, fs::path(path), amount, std::move(message));
}

BodyResult<b::calls::DodiVoviru_issue_invoice_slate> Body<b::calls::DodiVoviru_issue_invoice_slate>::run(
    WalletArg w, b::u64 amount, b::Opt<b::Text> message) {
    // Held as a local for the whole call, so it outlives both the issue that writes to its path
    // and the read that follows.
    session::TempSlateFile staged(*w);
    auto issuing = issue_invoice_slate(*w, staged.path(), amount, std::move(message));
    auto issued = co_await std::move(issuing);
    if (!issued) co_return std::unexpected(issued.error());
    auto reading = read_file(*w, staged.path());
    auto payload = co_await std::move(reading);
    // Trouble with the staged file is reported as io, while a file the caller named gives
    // transportFailed.
    if (!payload)
        co_return std::unexpected(boundary::wallet_error_new(
            Kind::io, "reading a slate file: " + boundary::chain_message(payload.error().chain())));
    const auto text = tp::payload_text(*payload);
    if (!text) co_return std::unexpected(boundary::wallet_error_static(Kind::io, "reading a slate file: not text"));
    co_return b::Slate{issued->tx_id, issued->slate_id, std::string(*text)};
}

// ---------------------------------------------------------------- paying

BodyResult<b::calls::DodiVoviru_pay_invoice_file> Body<b::calls::DodiVoviru_pay_invoice_file>::run(
    WalletArg w, b::Text path, b::u64 amount, b::u64 min_conf, b::Opt<b::Text> message,
    b::Opt<b::SendOptions> options) {
    co_return co_await pay_invoice_slate(*w, fs::path(path), amount, min_conf, std::move(message), options, true);
}

BodyResult<b::calls::DodiVoviru_pay_invoice_slate> Body<b::calls::DodiVoviru_pay_invoice_slate>::run(
    WalletArg w, b::Text slate, b::u64 amount, b::u64 min_conf, b::Opt<b::Text> message,
    b::Opt<b::SendOptions> options) {
    // Checked before anything is staged; text of exactly the limit still passes.
    if (slate.size() > kMaxSlateText)
        co_return std::unexpected(
            boundary::wallet_error_static(Kind::invalidSlate, "slate text is longer than any slate"));
    session::TempSlateFile staged(*w);
    auto writing = write_new_file(*w, staged.path(), std::move(slate));
    auto written = co_await std::move(writing);
    if (!written)
        co_return std::unexpected(boundary::wallet_error_new(
            Kind::io, "writing a slate file: " + boundary::chain_message(written.error().chain())));
    // Awaited here rather than handed back, so `staged` stays alive until the payment has
    // finished. The false keeps a ".response" file from being made beside the temporary one.
    co_return co_await pay_invoice_slate(*w, staged.path(), amount, min_conf, std::move(message), options, false);
}

// ---------------------------------------------------------------- sweep

BodyResult<b::calls::DodiVoviru_sweep_invoices> Body<b::calls::DodiVoviru_sweep_invoices>::run(
    WalletArg w, b::Opt<b::u64> ttl_secs) {
    // The time to live is checked before the wallet is looked at.
    auto expiry = wallet::murabox_invoice::sweep_expiry(ttl_secs);
    if (!expiry) co_return std::unexpected(boundary::from_relay(expiry.error()));
    if (auto st = open_state(*w); !st) co_return std::unexpected(st.error());
    // A wallet without a relay skips this and is still swept. With one, a client that cannot be
    // had ends the call before any invoice is touched.
    if (w->relay()) {
        // Notices the sweep sends go out under the wallet's current identity.
        if (auto client = w->relay_client(); !client) co_return std::unexpected(client.error());
    }
    auto sweeping = wallet::murabox_invoice::sweep_invoices(w->wallet(), *expiry);
    auto swept = co_await std::move(sweeping);
    if (!swept) co_return std::unexpected(boundary::from_wallet(swept.error()));
    b::InvoiceSweep out;
    // Parked invoices are named by slate id, in text form, and the issued ones below by the ids
    // the sweep gives.
    for (const auto& id : swept->expired_parked) out.slate_ids.push_back(tp::slate_id_text(id));
    out.expired.assign(swept->expired_issued.begin(), swept->expired_issued.end());
    // The record's `settled` list is filled from what the sweep calls `cancellable`.
    out.settled.assign(swept->cancellable.begin(), swept->cancellable.end());
    co_return out;
}

// ---------------------------------------------------------------- push registrations

BodyResult<b::calls::DodiVoviru_push_signature> Body<b::calls::DodiVoviru_push_signature>::run(WalletArg w,
                                                                                               b::Text action,
                                                                                               b::Text token,
                                                                                               b::u64 stamp) {
    // Action, token and stamp are judged before the relay setting and the lock, so an unknown
    // action on a locked wallet is reported as invalidArgument.
    auto parsed = murabox::client::parse_push_action(action);
    if (!parsed) co_return std::unexpected(boundary::wallet_error_new(Kind::invalidArgument, parsed.error().message()));
    auto request = murabox::client::check_push_token(*parsed, token, stamp);
    if (!request)
        co_return std::unexpected(boundary::wallet_error_new(Kind::invalidArgument, request.error().message()));
    auto relay = w->relay();
    if (!relay)
        co_return std::unexpected(
            boundary::wallet_error_static(Kind::unsupported, "murabox is not configured for this wallet"));
    if (auto st = open_state(*w); !st) co_return std::unexpected(st.error());
    // Needs the open wallet checked just above, and the relay's configuration, which is why a
    // wallet without a relay was turned away earlier.
    auto identity = wallet::murabox_identity(w->wallet(), relay->config(), 0);
    if (!identity) co_return std::unexpected(boundary::from_relay(identity.error()));
    const auto& address = identity->address();
    // Signs the checked request, not the raw texts, so nothing that failed the checks can be
    // signed.
    auto sig = murabox::client::sign_push(*identity, *request);
    if (!sig) co_return std::unexpected(boundary::wallet_error_new(Kind::other, sig.error().message()));
    // The address returned belongs to the identity that signed. The DER signature goes out as hex,
    // two characters a byte: 70 bytes give 140 characters.
    co_return b::PushedSignature{tp::address::format_address(address),
                                 crypto::to_hex(crypto::ByteView(sig->der().data(), sig->der().size()))};
}

}  // namespace korvo::ffi::glue
