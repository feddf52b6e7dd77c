#pragma once
// Invoices: the payee issues the first slate (I1) with its own output, the
// payer adds its inputs and signature (I2), the payee completes it (I3) and
// posts it. Each step keeps its database work in one write transaction.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "korvo/crypto/bytes.hpp"
#include "korvo/wallet/payments.hpp"

namespace korvo::wallet {

/// What the payee asks for.
struct InvoiceRequest {
    /// Blocks from the tip to the slate's TTL cutoff.
    std::optional<std::uint64_t> time_to_live;
    std::optional<std::string> message;
    std::uint64_t amount{0};
    std::uint32_t account{0};
    SlateTarget target;
};

struct IssuedInvoice {
    TxId tx_id{0};
    store::SlateId slate_id{};
    std::uint64_t amount{0};
    /// The I1 slate as the transport was given it (the text of an invoice
    /// issued as slate text).
    transport::SlatePayload slate;
};

/// What the payer's caller gives: where the invoice is read, the amount the
/// user agreed to, the send parameters, the verified sender of an invoice the
/// relay inbox parked, and where the answer's file goes.
struct PayInvoiceRequest {
    std::string transport;
    std::string source;
    std::uint64_t approved_amount{0};
    SendParams params;
    std::optional<std::string> parked_sender;
    /// The answer's slate file, never written over a file already there. It
    /// is written inside the payment's write transaction, before the commit,
    /// and removed again when the payment is not committed: a payment is
    /// never stored without its answer's file, and a file that cannot be
    /// written leaves no payment and no locked coins (`Undelivered`).
    std::optional<std::filesystem::path> answer_file;
};

struct PaidInvoiceSlate {
    TxId tx_id{0};
    store::SlateId slate_id{};
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    /// The I2 answer encoded for the transport.
    transport::SlatePayload answer;
};

struct FinalizeInvoiceRequest {
    std::string transport;
    std::string source;
};

struct FinalizedInvoice {
    TxId tx_id{0};
    transport::Slate final_slate;
    /// False only when the transaction was already posted before: then
    /// nothing was pushed again.
    bool posted{false};
};

namespace invoice {

/// The payee's private context: version 1, its secret excess key and its
/// secret nonce (65 bytes).
inline constexpr std::size_t kPrivateContextLen = 65;
crypto::SecretVec encode_private_context(const crypto::SecretKey& excess, const crypto::SecretKey& nonce);
/// Nothing for another length, another version or a part that is no valid
/// secret key.
std::optional<std::pair<crypto::SecretKey, crypto::SecretKey>> parse_private_context(crypto::ByteView bytes);

/// Whether an incoming I2 is the payment that was finalized into `stored`:
/// equal once the version information, the kernel and the payee's partial
/// signature are set aside.
bool same_payment(const transport::Slate& stored, const transport::Slate& incoming);

/// The payer's chain checks of an I1 against the node tip and the highest
/// plausible height, in order: TTL too far behind, expired (10 blocks
/// early), TTL too far ahead, locked, ahead of the tip.
std::expected<void, InvoiceFlowError> check_payable(const transport::Slate& slate, std::uint64_t tip,
                                                    std::uint64_t limit);

/// What a verified payer's answer signs with: the sums of both parties'
/// public nonces and excesses and the kernel message.
struct PayerSignature {
    crypto::PublicKey nonce_sum;
    crypto::PublicKey excess_sum;
    crypto::Message32 message;
};
/// Whether an I2 is a payment of the issued invoice: the invoice's amount,
/// lock height, offset, outputs and issuer keys kept, message signatures
/// and fee sound, and the payer's partial signature verifying.
std::expected<PayerSignature, InvoiceFlowError> verify_payment(const transport::Slate& issued,
                                                               const transport::Slate& answer);

}  // namespace invoice

boost::asio::awaitable<std::expected<IssuedInvoice, InvoiceFlowError>> issue_invoice(Wallet& w, InvoiceRequest request);

/// Reads the invoice through the transport's reading side (a slate file for
/// "file") and pays it.
boost::asio::awaitable<std::expected<PaidInvoiceSlate, InvoiceFlowError>> pay_invoice(Wallet& w,
                                                                                      PayInvoiceRequest request);
/// Pays an invoice a transport handed over (relay inbox, contacts); the
/// request's source is not read.
boost::asio::awaitable<std::expected<PaidInvoiceSlate, InvoiceFlowError>> pay_invoice_payload(
    Wallet& w, PayInvoiceRequest request, transport::SlatePayload payload);

boost::asio::awaitable<std::expected<FinalizedInvoice, InvoiceFlowError>> finalize_invoice(
    Wallet& w, FinalizeInvoiceRequest request, bool fluff = false);
boost::asio::awaitable<std::expected<FinalizedInvoice, InvoiceFlowError>> finalize_invoice_payload(
    Wallet& w, std::string transport, transport::SlatePayload payload, bool fluff = false);

}  // namespace korvo::wallet
