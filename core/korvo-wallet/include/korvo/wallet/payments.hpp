#pragma once
#include <string_view>
// One payment from wallet to wallet: the sender's send (S1), the receiver's
// answer (S2), the sender's finalize (S3) and the post to the node; the
// transports they go through and the private context a sender keeps.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/tx.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/transport/payload.hpp"
#include "korvo/transport/slate.hpp"
#include "korvo/wallet/estimate.hpp"
#include "korvo/wallet/op_errors.hpp"
#include "korvo/wallet/tx_state.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet {

/// The delivering side of a transport (relay, HTTP, Tor), registered beside
/// the exporting side of the slate files.
class SlateDeliverer {
  public:
    /// How far a delivery that did not fail is known to have gone.
    enum class Reach : std::uint8_t {
        Delivered,
        /// The far side answered with an error after which it may still
        /// have kept the slate: no certain failure, no certain delivery.
        MaybeDelivered,
    };
    virtual ~SlateDeliverer() = default;
    virtual boost::asio::awaitable<std::expected<void, transport::TransportError>> deliver(
        std::string destination, transport::SlatePayload payload) = 0;
    /// Like `deliver`, telling an uncertain answer apart; transports whose
    /// failures are all certain keep this one.
    virtual boost::asio::awaitable<std::expected<Reach, transport::TransportError>> deliver_reach(
        std::string destination, transport::SlatePayload payload) {
        auto r = co_await deliver(std::move(destination), std::move(payload));
        if (!r) co_return std::unexpected(std::move(r.error()));
        co_return Reach::Delivered;
    }
};

/// Where a slate goes.
struct SlateTarget {
    enum class Mode : std::uint8_t { Deliver, Export };
    Mode mode{Mode::Export};
    std::string transport;
    std::string destination;  // an address, or the path of an export
    static SlateTarget deliver(std::string transport, std::string to) {
        return {Mode::Deliver, std::move(transport), std::move(to)};
    }
    static SlateTarget export_to(std::string transport, std::filesystem::path path) {
        return {Mode::Export, std::move(transport), path.string()};
    }
};

struct PreparedSend {
    std::optional<std::int64_t> outbox;
    store::SlateId slate_id{};
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    TxId tx_id{0};
    transport::SlatePayload payload;
    std::optional<std::string> destination_override;
    /// An exported send's file was written before its record was committed.
    bool exported{false};
};

struct SentTx {
    TxId tx_id{0};
    store::SlateId slate_id{};
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    bool operator==(const SentTx&) const = default;
};

struct ReceiveOutcome {
    TxId tx_id{0};
    store::SlateId slate_id{};
    /// The S2 answer encoded for the transport the slate came by.
    transport::SlatePayload answer;
    bool repeated{false};
};

struct FinalizeResult {
    TxId tx_id{0};
    transport::Slate final_slate;
    crypto::tx::Transaction transaction;
    bool posted{false};
};

/// The sender's secret half of a slate, kept sealed until finalize.
namespace private_context {
struct Context {
    std::uint32_t account{0};
    crypto::SecretKey excess;
    crypto::SecretKey nonce;
    std::optional<std::uint32_t> index;
};
/// The 74-byte record: version 1, account (BE), excess, nonce, flag, index (BE).
crypto::SecretVec encode(const Context& c);
/// Nothing for any other length, version, flag byte or an invalid key.
std::optional<Context> parse(crypto::ByteView bytes);
}  // namespace private_context

namespace payments {

/// The codecs and the format policy of a transport.
transport::SlateCodecList transport_codecs(std::string_view transport,
                                           const std::optional<transport::ReplyKey>& reply_key = std::nullopt);
const transport::FormatPolicy& policy_for(std::string_view transport);
/// The plain version-3 text of a stored slate row; a slate that states no
/// block header version is written with the given one, or with the one the
/// network's rule gives at the slate's height.
store::SlateRecord stored_row(const transport::Slate& slate, store::SlateStage stage, std::uint16_t header_version);
store::SlateRecord stored_row(const transport::Slate& slate, store::SlateStage stage, Network network);
std::optional<transport::Slate> decode_row(const store::SlateRecord& row);
/// The same, with the reason a row does not decode.
std::expected<transport::Slate, std::string> decode_row_checked(const store::SlateRecord& row);
/// The public kernel excess of a slate: outputs − inputs + fee·H − offset·G.
std::expected<crypto::Commitment, crypto::CryptoError> slate_excess(const transport::Slate& slate);
/// The transaction a finished slate carries, in canonical order.
std::expected<crypto::tx::Transaction, crypto::CryptoError> transaction_of(const transport::Slate& slate);
/// Kernel kind of a slate: plain, or height-locked when it has a lock height.
std::uint8_t kernel_kind(const transport::Slate& slate) noexcept;
/// The receiver's message-signature check of a participant entry.
bool message_verifies(const transport::ParticipantEntry& p);

/// Completes an S2 answer against the stored S1 slate and the sender's
/// private context: every check of a reply, the signatures, the final
/// transaction and the S3 slate.
std::expected<std::pair<transport::Slate, crypto::tx::Transaction>, FinalizeTxError> complete_slate(
    const transport::Slate& sent, const transport::Slate& answer, const private_context::Context& ctx,
    std::uint64_t base_fee, const keychain::Keychain& keys);
/// Whether an answer is the one that was finalized into `stored_final`.
bool same_answer(const transport::Slate& stored_final, const transport::Slate& answer);

/// This wallet's payment-proof address: the Ed25519 public key whose seed is
/// the address key of branch 0 with the proof index.
std::expected<transport::ProofAddress, WalletError> proof_address(const keychain::Keychain& keys);
/// The 73-byte message a receiver signs: amount (BE), kernel excess, sender address.
std::array<std::uint8_t, 73> proof_message(std::uint64_t amount, const crypto::Commitment& excess,
                                           const transport::ProofAddress& sender);
/// The receiver's signature of a payment proof.
std::expected<transport::ProofSignature, WalletError> sign_proof(const keychain::Keychain& keys,
                                                                 std::span<const std::uint8_t, 73> message);
bool verify_proof(const transport::ProofAddress& receiver, std::span<const std::uint8_t, 73> message,
                  const transport::ProofSignature& signature);

/// The receiver's checks of a slate before anything else: stage S1, an
/// amount, and every participant message's signature.
std::expected<void, ReceiveError> check_receipt(const transport::Slate& slate);
/// The receiver's checks against the checked chain tip: not expired, not
/// above the plausible height `limit`, a fee of at least the minimum with
/// the receiver's output counted.
std::expected<void, ReceiveError> check_receipt_at(const transport::Slate& slate, std::uint64_t tip,
                                                   std::uint64_t limit, std::uint64_t base_fee);

/// The block header version a receipt answers with: the one the slate
/// states, else the node's (get_version).
boost::asio::awaitable<std::expected<std::uint16_t, node::NodeError>> receipt_header_version(
    node::NodeClient& client, const transport::Slate& slate);

/// Allocates the next free output key of the account (restore scan, account
/// and child index checks), inside the caller's write transaction.
std::expected<keychain::Identifier, WalletError> next_output_key(store::StoreOps& s, std::uint32_t account);

}  // namespace payments

/// The send's store step at a given tip, on the calling thread: selection,
/// the S1 slate, the locked inputs, change, context and the transport's form.
std::expected<PreparedSend, SendError> prepare_send(const Wallet& w, const OpenWallet& open, const SendParams& params,
                                                    const SlateTarget& target, std::uint64_t tip);
boost::asio::awaitable<std::expected<SentTx, SendError>> send(Wallet& w, SendParams params, SlateTarget target);
/// Hands the stored S1 slate of a send that waits for delivery to a
/// transport again; no input is selected or locked again.
boost::asio::awaitable<std::expected<SentTx, SendError>> resend(Wallet& w, SlateTarget target, TxId tx_id);
/// Hands a stored slate to its transport and records the attempt; its
/// lines go under `log_target` (the invoice's own for an issued invoice).
boost::asio::awaitable<std::expected<void, SendError>> deliver_slate(
    Wallet& w, const PreparedSend& prepared, const SlateTarget& target,
    std::string_view log_target = "korvo_wallet::send");

/// `ttl_bound`, for a slate nobody asked for: the receipt is given up at
/// this many blocks past the node's tip at the latest (recorded as its
/// local cutoff).
boost::asio::awaitable<std::expected<ReceiveOutcome, ReceiveError>> receive(
    Wallet& w, std::string transport, transport::SlatePayload payload, std::optional<std::string> counterparty = {},
    std::optional<std::uint64_t> ttl_bound = std::nullopt);
/// A slate that passed `check_incoming`: only that check makes one, so a
/// receive of it never runs on a slate nobody checked.
class CheckedSlate {
  public:
    const transport::Slate& slate() const noexcept { return slate_; }

  private:
    friend std::expected<CheckedSlate, ReceiveError> check_incoming(const Wallet& w, std::string_view transport,
                                                                    const transport::SlatePayload& payload);
    explicit CheckedSlate(transport::Slate s) : slate_(std::move(s)) {}
    transport::Slate slate_;
};

/// The checks of a slate that comes to be received, before any lock, count
/// or store step, with nothing of the wallet's open state: a transport the
/// wallet knows, the slate read once in that transport's form, the checks
/// of `check_receipt`, a sender, and the range proofs of the sender's
/// outputs (they are kept with the receipt and end up in the transaction).
std::expected<CheckedSlate, ReceiveError> check_incoming(const Wallet& w, std::string_view transport,
                                                         const transport::SlatePayload& payload);
/// `receive` of a slate its caller already checked (the text itself no
/// longer held).
boost::asio::awaitable<std::expected<ReceiveOutcome, ReceiveError>> receive_decoded(
    Wallet& w, std::string transport, CheckedSlate checked, std::optional<std::string> counterparty = {},
    std::optional<std::uint64_t> ttl_bound = std::nullopt);
/// Reads a slate file, receives it and writes the answer to "<path>.response".
boost::asio::awaitable<std::expected<ReceiveOutcome, ReceiveError>> receive_file(Wallet& w, std::filesystem::path path);

/// Finalizes the S2 answer the transport reads from `source`. `sender` is the
/// relay address an answer came from when it came by relay; it must be the
/// mailbox the slate was delivered to.
boost::asio::awaitable<std::expected<FinalizeResult, FinalizeTxError>> finalize(
    Wallet& w, std::string transport, std::string source, bool fluff, std::optional<std::string> sender = std::nullopt);
/// Finalizes an S2 answer that a transport handed over in the exchange
/// itself (a direct send's answer), as `finalize` does with what it reads.
boost::asio::awaitable<std::expected<FinalizeResult, FinalizeTxError>> finalize_payload(
    Wallet& w, std::string transport, transport::SlatePayload payload, bool fluff,
    std::optional<std::string> sender = std::nullopt);
/// Pushes a finalized transaction and records it as posted.
boost::asio::awaitable<std::expected<void, FinalizeTxError>> post_transaction(Wallet& w,
                                                                              const transport::Slate& final_slate,
                                                                              const crypto::tx::Transaction& tx,
                                                                              TxId tx_id, bool fluff);
/// Posts a stored finalized transaction again.
boost::asio::awaitable<std::expected<void, FinalizeTxError>> post(Wallet& w, TxId tx_id, bool fluff);

/// Node refusals that count as posted or as inputs spent elsewhere.
bool is_duplicate_tx(const node::NodeError& e) noexcept;
bool is_pool_update_failure(const node::NodeError& e) noexcept;

}  // namespace korvo::wallet
