// The pure parts of a payment: the private context record, stored slate
// rows, the kernel excess, the checks of a reply and the final transaction.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <sodium.h>

#include "korvo/crypto/sodium.hpp"

#include "korvo/crypto/hash.hpp"
#include "korvo/transport/slate_json.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/labels.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/slate_facts.hpp"
#include "ops/common.hpp"

namespace korvo::wallet {

namespace tp = transport;
namespace tx = crypto::tx;

namespace private_context {

// Does the slate, key and byte work of a payment, plus one store step that reserves an output key.
// The sender's secrets are kept as a fixed byte record, and slates go in and out of store rows
// through stored_row and decode_row. When an answer arrives, complete_slate compares it with the
// sent slate, checks the receiver's signature, adds the sender's and builds the final transaction
// with slate_excess and transaction_of. same_answer recognises an answer that was already
// finalized. Two tests at the end sort the node's pool rejections by their text.
crypto::SecretVec encode(const Context& c) {
    crypto::Bytes b(labels::kPrivateContextLen, 0);
    b[0] = labels::kPrivateContextVersion;
    // Byte 0 is the version, 1 to 4 the account, 5 to 36 the excess, 37 to 68 the nonce, 69 the
    // index flag and 70 to 73 the index, so kPrivateContextLen must be at least 74. parse reads
    // the same offsets and has to change together with this.
    crypto::put_u32_be(b.data() + 1, c.account);
    std::copy(c.excess.view().begin(), c.excess.view().end(), b.begin() + 5);
    std::copy(c.nonce.view().begin(), c.nonce.view().end(), b.begin() + 37);
    // The flag tells a missing index from index 0, since both leave bytes 70 to 73 at zero.
    b[69] = c.index ? 1 : 0;
    crypto::put_u32_be(b.data() + 70, c.index.value_or(0));
    return crypto::SecretVec(std::move(b));
}

// Refuses a record instead of repairing it: a wrong length, another version, a flag above 1 or a
// rejected key gives nothing. The length is tested first because the fixed offsets rely on it.
std::optional<Context> parse(crypto::ByteView bytes) {
    if (bytes.size() != labels::kPrivateContextLen || bytes[0] != labels::kPrivateContextVersion) return std::nullopt;
    if (bytes[69] > 1) return std::nullopt;
    auto excess = crypto::SecretKey::from_bytes(bytes.subspan(5, 32));
    auto nonce = crypto::SecretKey::from_bytes(bytes.subspan(37, 32));
    if (!excess || !nonce) return std::nullopt;
    Context c{crypto::get_u32_be(bytes.data() + 1), *excess, *nonce, std::nullopt};
    if (bytes[69] == 1) c.index = crypto::get_u32_be(bytes.data() + 70);
    return c;
}

}  // namespace private_context

namespace payments {

tp::SlateCodecList transport_codecs(std::string_view transport, const std::optional<tp::ReplyKey>& reply_key) {
    // The relay sends version 2, and that first slate must carry the marker
    // so the receiver knows it can answer and send notices to this wallet;
    // answers in version 3 go out plain.
    if (transport == "murabox") {
        return tp::pair_codecs(std::make_shared<tp::BareV3Codec>(labels::kBaseFee),
                               std::make_shared<tp::LegacyV2Codec>(labels::kBaseFee));
    }
    // A slate file with the wallet's reply key: its answer may come back
    // sealed to that key.
    if (transport == "file" && reply_key) {
        return tp::pair_codecs(std::make_shared<tp::LegacyV3Codec>(labels::kBaseFee, reply_key),
                               std::make_shared<tp::BareV2Codec>(labels::kBaseFee));
    }
    // A "file" transport without a reply key ends up here too, like any name not handled above.
    return tp::default_codecs(labels::kBaseFee);
}

// Any other name, even an unknown one, gets the file policy. The policies are static, so the
// returned reference outlives the call.
const tp::FormatPolicy& policy_for(std::string_view transport) {
    static const tp::FilePolicy file;
    static const tp::RelayPolicy relay;
    // The relay and the direct transports (another wallet's listener, over
    // HTTP or Tor) send version 2, answer in the version of the slate they
    // answer and read by sniffing version 3, then version 2.
    if (transport == "murabox" || transport == "http" || transport == "tor") return relay;
    return file;
}

store::SlateRecord stored_row(const tp::Slate& slate, store::SlateStage stage, std::uint16_t header_version) {
    auto payload = tp::slate_v3::encode(slate, header_version);
    // std::get throws if the body is not text, so this relies on the version 3 encoder returning a
    // string.
    const auto& text = std::get<std::string>(payload.body);
    // The list's facts are derived from the stored text once, here, and kept
    // with the row.
    return tx_list::with_facts(store::SlateRecord{slate.id, stage, std::string(labels::kStoredCodec),
                                                  crypto::Bytes(text.begin(), text.end())});
}

// Takes the header version at the slate's own height and not at the chain tip, so the encoding
// does not depend on when the slate is stored.
store::SlateRecord stored_row(const tp::Slate& slate, store::SlateStage stage, Network network) {
    return stored_row(slate, stage, chain::header_version_at(network, slate.height));
}

std::expected<tp::Slate, std::string> decode_row_checked(const store::SlateRecord& row) {
    // Rows are read with the codec they name, whichever of the wallet's it is.
    const auto codecs = tp::default_codecs(labels::kBaseFee);
    // stored_row writes kStoredCodec into its rows, so the default list has to go on containing
    // that codec or those rows can no longer be read.
    const auto codec = codecs.find_id(row.codec);
    if (!codec) return std::unexpected(fmt::format("codec {} is not registered", row.codec));
    auto s = codec->decode(tp::SlatePayload::text(std::string(row.bytes.begin(), row.bytes.end())));
    if (!s) return std::unexpected(s.error().message());
    return std::move(*s);
}

// An unknown codec and undecodable bytes both become an empty result here; decode_row_checked
// keeps the reason.
std::optional<tp::Slate> decode_row(const store::SlateRecord& row) {
    auto s = decode_row_checked(row);
    if (!s) return std::nullopt;
    return std::move(*s);
}

namespace {
bool zero_offset(const tp::BlindingOffset& o) {
    return std::all_of(o.begin(), o.end(), [](std::uint8_t b) { return b == 0; });
}
}  // namespace

// complete_slate puts this kind into the signed message and transaction_of into the kernel. Both
// must take it from here, because a signature over one kind does not fit a kernel of the other.
std::uint8_t kernel_kind(const tp::Slate& slate) noexcept {
    return slate.lock_height == 0 ? static_cast<std::uint8_t>(tx::KernelKind::Plain)
                                  : static_cast<std::uint8_t>(tx::KernelKind::HeightLocked);
}

// Adds the output and fee commitments and subtracts the inputs and the offset. With an input of
// 100, outputs of 60 and 37 and a fee of 3, the values give 60 + 37 + 3 - 100 = 0, so what remains
// commits to blinding keys alone, which is the kernel excess.
std::expected<crypto::Commitment, crypto::CryptoError> slate_excess(const tp::Slate& slate) {
    std::vector<crypto::Commitment> pos, neg;
    for (const auto& o : slate.outputs) pos.push_back(o.commitment);
    for (const auto& i : slate.inputs) neg.push_back(i.commitment);
    if (slate.fee > 0) {
        auto f = crypto::commit_value(slate.fee);
        if (!f) return std::unexpected(f.error());
        pos.push_back(*f);
    }
    // A zero offset would not change the sum, so no key is made from it. Any other offset enters
    // as a commitment to value 0 and shifts just the blinding part.
    if (!zero_offset(slate.offset)) {
        auto k = crypto::SecretKey::from_bytes(slate.offset);
        if (!k) return std::unexpected(k.error());
        auto c = crypto::commit(0, *k);
        if (!c) return std::unexpected(c.error());
        neg.push_back(*c);
    }
    return crypto::commit_sum(pos, neg);
}

// Without slate.kernel the transaction has no kernel at all. Otherwise the excess and signature
// come from it, while fee and lock height come from the slate.
std::expected<tx::Transaction, crypto::CryptoError> transaction_of(const tp::Slate& slate) {
    tx::Transaction t;
    t.offset = slate.offset;
    t.body.inputs = slate.inputs;
    t.body.outputs = slate.outputs;
    if (slate.kernel) {
        t.body.kernels.push_back(tx::Kernel{kernel_kind(slate), slate.fee, slate.lock_height, slate.kernel->excess,
                                            slate.kernel->signature});
    }
    tx::sort_body(t.body);
    return t;
}

bool message_verifies(const tp::ParticipantEntry& p) { return tp::slate_checks::message_signature(p).has_value(); }

namespace {
// Parent and index are fixed, so proof_address and sign_proof work with the same key pair for a
// given keychain.
std::expected<keychain::Ed25519KeyPair, WalletError> proof_keys(const keychain::Keychain& keys) {
    auto k = keys.address_keypair_ed25519(labels::address_key_parent(), labels::kProofAddressIndex);
    if (!k) return std::unexpected(WalletError::keychain(k.error().message()));
    return std::move(*k);
}
}  // namespace

std::expected<tp::ProofAddress, WalletError> proof_address(const keychain::Keychain& keys) {
    auto k = proof_keys(keys);
    if (!k) return std::unexpected(k.error());
    return k->public_key;
}

// The signed bytes are the amount as 8 big-endian bytes, the excess in 33 and the sender address
// in 32, which makes 73. Signer and verifier must build them identically, so both sides need this
// function's layout.
std::array<std::uint8_t, 73> proof_message(std::uint64_t amount, const crypto::Commitment& excess,
                                           const tp::ProofAddress& sender) {
    std::array<std::uint8_t, 73> m{};
    crypto::put_u64_be(m.data(), amount);
    std::copy(excess.bytes().begin(), excess.bytes().end(), m.begin() + 8);
    std::copy(sender.begin(), sender.end(), m.begin() + 41);
    return m;
}

std::expected<tp::ProofSignature, WalletError> sign_proof(const keychain::Keychain& keys,
                                                          std::span<const std::uint8_t, 73> message) {
    auto k = proof_keys(keys);
    if (!k) return std::unexpected(k.error());
    tp::ProofSignature sig{};
    crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), k->secret.data());
    return sig;
}

bool verify_proof(const tp::ProofAddress& receiver, std::span<const std::uint8_t, 73> message,
                  const tp::ProofSignature& signature) {
    // If libsodium cannot be initialised the signature counts as not verified.
    if (!korvo::crypto::sodium_ready()) return false;
    // libsodium returns 0 for a valid signature and -1 otherwise.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), receiver.data()) == 0;
}

// Runs the plain comparisons first, then the receiver's signature, the sender's own signature, the
// payment proof and the check of the finished transaction. It stores and sends nothing; a failure
// returns an error in place of the pair.
std::expected<std::pair<tp::Slate, tx::Transaction>, FinalizeTxError> complete_slate(
    const tp::Slate& sent, const tp::Slate& answer, const private_context::Context& ctx, std::uint64_t base_fee,
    const keychain::Keychain& keys) {
    using K = FinalizeTxError::Kind;
    auto mismatch = [](SlateField f) {
        OpFields of;
        of.field = std::string(slate_field_text(f));
        return std::unexpected(FinalizeTxError(K::Mismatch, of));
    };
    if (answer.stage != tp::SlateStage::S2) {
        OpFields of;
        of.stage = ops::stage_text(answer.stage);
        return std::unexpected(FinalizeTxError(K::WrongStage, of));
    }
    if (answer.amount != sent.amount) return mismatch(SlateField::Amount);
    if (answer.fee != sent.fee) return mismatch(SlateField::Fee);
    if (answer.height != sent.height) return mismatch(SlateField::Height);
    if (answer.lock_height != sent.lock_height) return mismatch(SlateField::Lock);
    if (answer.ttl_cutoff_height != sent.ttl_cutoff_height) return mismatch(SlateField::TimeToLive);
    if (answer.offset != sent.offset) return mismatch(SlateField::Offset);
    if (answer.inputs.size() != sent.inputs.size()) return mismatch(SlateField::Inputs);
    for (const auto& in : sent.inputs) {
        if (std::find(answer.inputs.begin(), answer.inputs.end(), in) == answer.inputs.end()) {
            return mismatch(SlateField::Inputs);
        }
    }
    // The receiver adds exactly one output: a slate sent with 1 change output must come back with
    // 2. The sent outputs are searched for by value, so their order may differ.
    if (answer.outputs.size() != sent.outputs.size() + 1) return mismatch(SlateField::Outputs);
    for (const auto& out : sent.outputs) {
        if (std::find(answer.outputs.begin(), answer.outputs.end(), out) == answer.outputs.end()) {
            return mismatch(SlateField::Outputs);
        }
    }
    // Two slates without a sender would compare equal, so the second test is needed before
    // answer.sender is dereferenced below.
    if (answer.sender != sent.sender || !answer.sender) return mismatch(SlateField::Sender);
    // The answer may not drop, add or readdress a proof. The receiver's signature inside it is not
    // compared here, but verified once the excess is known.
    if (sent.payment_proof) {
        if (!answer.payment_proof) return std::unexpected(FinalizeTxError(K::MissingPaymentProof));
        if (answer.payment_proof->sender_address != sent.payment_proof->sender_address ||
            answer.payment_proof->receiver_address != sent.payment_proof->receiver_address) {
            return mismatch(SlateField::PaymentProof);
        }
    } else if (answer.payment_proof) {
        return mismatch(SlateField::PaymentProof);
    }
    if (!answer.receiver || !answer.receiver->part_sig) return std::unexpected(FinalizeTxError(K::ReceiverSignature));
    if (!message_verifies(*answer.receiver)) return std::unexpected(FinalizeTxError(K::MessageSignature));

    // The counts come from the answer, so the receiver's added output is included in the minimum.
    auto minimum = tp::slate_checks::minimum_fee(base_fee, answer.inputs.size(), answer.outputs.size(), 1);
    if (!minimum) return std::unexpected(FinalizeTxError(K::FeeOverflow));
    if (answer.fee < *minimum) {
        OpFields of;
        of.value = answer.fee;
        of.against = *minimum;
        return std::unexpected(FinalizeTxError(K::FeeBelowMinimum, of));
    }

    // Signatures: the receiver's share is checked, then the sender signs.
    const auto& snd = *answer.sender;
    const auto& rcv = *answer.receiver;
    auto my_excess = crypto::public_key_of(ctx.excess);
    auto my_nonce = crypto::public_key_of(ctx.nonce);
    // The context must belong to this slate. With other keys the sender's share would not match
    // the public values in the slate, so this is settled before anything is signed.
    if (!my_excess || !my_nonce || *my_excess != snd.public_blind_excess || *my_nonce != snd.public_nonce) {
        return std::unexpected(FinalizeTxError(K::Signing));
    }
    std::vector<crypto::PublicKey> nonces{snd.public_nonce, rcv.public_nonce};
    std::vector<crypto::PublicKey> excesses{snd.public_blind_excess, rcv.public_blind_excess};
    auto r_sum = crypto::public_key_sum(nonces);
    auto p_sum = crypto::public_key_sum(excesses);
    if (!r_sum || !p_sum) return std::unexpected(FinalizeTxError(K::ReceiverSignature));
    const auto msg = tx::kernel_message(kernel_kind(answer), answer.fee, answer.lock_height);
    // A bad share from the receiver returns here, before sign_partial uses the secret nonce. The
    // share is checked against the sums of both parties' nonces and excesses, the same sums the
    // sender signs with.
    if (auto v = crypto::verify_partial(*rcv.part_sig, msg, *r_sum, rcv.public_blind_excess, *p_sum); !v) {
        return std::unexpected(FinalizeTxError(K::ReceiverSignature, {}, v.error().message()));
    }
    auto mine = crypto::sign_partial(msg, ctx.excess, ctx.nonce, *r_sum, *p_sum);
    if (!mine) return std::unexpected(FinalizeTxError(K::Signing, {}, mine.error().message()));
    std::vector<crypto::Signature> parts{*mine, *rcv.part_sig};
    auto sig = crypto::add_signatures(parts, *r_sum);
    if (!sig) return std::unexpected(FinalizeTxError(K::Slate, {}, sig.error().message()));
    auto excess = slate_excess(answer);
    if (!excess) return std::unexpected(FinalizeTxError(K::Excess, {}, excess.error().message()));

    if (answer.payment_proof) {
        auto mine_addr = proof_address(keys);
        if (!mine_addr) return mismatch(SlateField::PaymentProof);
        if (*mine_addr != answer.payment_proof->sender_address) {
            return std::unexpected(FinalizeTxError(K::ForeignSenderAddress));
        }
        if (!answer.payment_proof->receiver_signature) {
            return std::unexpected(FinalizeTxError(K::Slate, {}, "the payment proof carries no receiver signature"));
        }
        // The message is rebuilt from the computed excess, so a signature made for another amount,
        // kernel or sender does not verify.
        const auto m = proof_message(answer.amount, *excess, answer.payment_proof->sender_address);
        if (!verify_proof(answer.payment_proof->receiver_address, m, *answer.payment_proof->receiver_signature)) {
            return std::unexpected(FinalizeTxError(K::PaymentProofSignature));
        }
    }
    auto final_slate = tp::slate_model::finalize(answer, *mine, tp::KernelExcess{*excess, *sig});
    if (!final_slate) return std::unexpected(FinalizeTxError(K::Slate, {}, final_slate.error().message()));
    auto t = transaction_of(*final_slate);
    if (!t) return std::unexpected(FinalizeTxError(K::Slate, {}, t.error().message()));
    if (auto ok = tx::check_body(t->body, t->offset); !ok) {
        return std::unexpected(FinalizeTxError(K::InvalidTransaction, {}, ok.error().message()));
    }
    return std::pair{std::move(*final_slate), std::move(*t)};
}

// Takes the stored final slate back to the form of an answer by removing the sender's share and
// the kernel and resetting the stage to S2. kept_format is cleared on both copies and so plays no
// part. The receiver's data still has to match, so a new receiver signature makes it a different
// answer.
bool same_answer(const tp::Slate& stored_final, const tp::Slate& answer) {
    auto a = stored_final;
    auto b = answer;
    a.kept_format.reset();
    b.kept_format.reset();
    a.stage = tp::SlateStage::S2;
    if (a.sender) a.sender->part_sig.reset();
    a.kernel.reset();
    return a == b;
}

// Reserves the next unused child index of the account. With next_child at 5 and outputs already
// using 5 and 6, it returns the key for 7 and saves 8.
std::expected<keychain::Identifier, WalletError> next_output_key(store::StoreOps& s, std::uint32_t account) {
    auto flag = s.get_setting(db_tasks::kRestoreScanRequiredKey);
    if (!flag) return std::unexpected(WalletError(flag.error()));
    // The presence of the setting is what counts, whatever its value. Until it is gone no key is
    // given out.
    if (*flag) return std::unexpected(WalletError::restore_scan_required());
    auto acc = s.get_account(account);
    if (!acc) return std::unexpected(WalletError(acc.error()));
    if (!*acc) return std::unexpected(WalletError::unknown_account(account));
    auto outputs = s.list_outputs(account, std::nullopt);
    if (!outputs) return std::unexpected(WalletError(outputs.error()));
    std::set<keychain::Identifier> used;
    for (const auto& o : *outputs) used.insert(o.key_id);
    // Counting in 64 bits keeps the increment from wrapping at the end of the 32-bit range, so the
    // loop ends.
    std::uint64_t c = (*acc)->next_child;
    while (c <= labels::kMaxOutputChild) {
        auto id = labels::output_key_id(account, static_cast<std::uint32_t>(c));
        ++c;
        if (used.count(id)) continue;
        auto a = **acc;
        a.next_child = static_cast<std::uint32_t>(c);
        // The advanced counter is saved before the id is returned. Without that the next call
        // could return the same key as long as no output with it is stored; an id that goes unused
        // merely leaves a gap.
        if (auto w = s.save_account(a); !w) return std::unexpected(WalletError(w.error()));
        return id;
    }
    errors::AccountError e;
    e.kind = errors::AccountError::Kind::ChildIndexExhausted;
    e.account = account;
    return std::unexpected(WalletError::account(e));
}

}  // namespace payments

// Compares the node's whole message, so any change in its wording makes this false. The message is
// optional and is tested before it is read.
bool is_duplicate_tx(const node::NodeError& e) noexcept {
    return e.kind == node::NodeErrorKind::Rejected && e.rejection.kind == node::RejectionKind::Internal &&
           e.rejection.message && *e.rejection.message == "Failed to update pool: Duplicate tx";
}

// Matches the prefix alone, so it is also true for a duplicate transaction. Code that treats the
// two differently has to ask is_duplicate_tx first.
bool is_pool_update_failure(const node::NodeError& e) noexcept {
    return e.kind == node::NodeErrorKind::Rejected && e.rejection.kind == node::RejectionKind::Internal &&
           e.rejection.message && e.rejection.message->starts_with("Failed to update pool:");
}

}  // namespace korvo::wallet
