/*
 * Builds slates stage by stage and checks the rules each stage must meet. The slate_model
 * functions copy the given slate, set the next stage, add the new parts and return the copy only
 * if validate_slate accepts it, so the input is never changed. validate_slate looks at
 * participants, messages, kernel and payment proof in turn and ends with check_body. The fee
 * minimum and message signatures are not part of that path; callers check them through
 * check_minimum_fee and message_signature. Failures are returned as error values that say which
 * rule was broken.
 */
#include <algorithm>
#include <set>

#include "korvo/crypto/saturating.hpp"
#include "korvo/crypto/utf8.hpp"
#include "korvo/transport/slate.hpp"

namespace korvo::transport {
namespace {

using korvo::crypto::sat_add;
using korvo::crypto::sat_mul;

using MK = SlateModelError::Kind;
using CK = SlateCheckError::Kind;

// role defaults to Sender even for errors about no participant, such as a missing kernel, so read
// it only for the participant kinds.
SlateModelError model(MK k, SlateStage stage, ParticipantRole role = ParticipantRole::Sender) {
    return SlateModelError{.kind = k, .stage = stage, .role = role};
}

bool all_zero(std::span<const std::uint8_t> b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

}  // namespace

namespace slate_checks {

// The number of ids is not compared with the declared count, so a shorter or empty list passes.
// Ids count from 0, which makes declared itself out of range.
std::expected<void, SlateCheckError> check_participant_ids(std::uint64_t declared, std::span<const std::uint64_t> ids) {
    if (declared != kDeclaredParticipants)
        return std::unexpected(SlateCheckError::of(CK::UnsupportedParticipantCount, declared));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] >= declared)
            return std::unexpected(SlateCheckError::of(CK::ParticipantIdOutOfRange, ids[i], declared));
        // Comparing pairs stays cheap: accepted ids are distinct and below declared, so a long
        // list fails at entry declared + 1 at the latest.
        for (std::size_t j = 0; j < i; ++j)
            if (ids[j] == ids[i]) return std::unexpected(SlateCheckError::of(CK::DuplicateParticipantId, ids[i]));
    }
    return {};
}

// Relies on entry order: the first entry is the initiator, so Sender first means a standard flow
// and Receiver first an invoice. The second entry must already be signed, and a signed first entry
// marks the final stage. An unsigned Receiver followed by a signed Sender is I2.
std::expected<SlateStage, SlateCheckError> recognise_stage(std::span<const StageEntry> e) {
    using R = ParticipantRole;
    if (e.size() == 1 && !e[0].has_part_sig) return e[0].role == R::Sender ? SlateStage::S1 : SlateStage::I1;
    if (e.size() == 2 && e[0].role != e[1].role && e[1].has_part_sig) {
        if (e[0].role == R::Sender) return e[0].has_part_sig ? SlateStage::S3 : SlateStage::S2;
        return e[0].has_part_sig ? SlateStage::I3 : SlateStage::I2;
    }
    return std::unexpected(SlateCheckError::of(CK::UnrecognisedStage));
}

// Both fields all zero stand for a kernel not made yet and give success with an empty optional, so
// callers must test the optional as well as the result.
std::expected<std::optional<KernelExcess>, SlateCheckError> check_kernel_commitments(
    std::span<const std::uint8_t, 33> excess, std::span<const std::uint8_t, 64> signature) {
    const bool ez = all_zero(excess), sz = all_zero(signature);
    if (ez && sz) return std::optional<KernelExcess>{};
    // Only one of the two being zero is refused here, before either is parsed, so it gets its own
    // error.
    if (ez != sz) return std::unexpected(SlateCheckError::of(CK::PartialKernelPlaceholder));
    auto c = crypto::commitment_from_bytes(excess);
    if (!c) {
        auto e = SlateCheckError::of(CK::InvalidKernelExcess);
        e.cause = c.error();
        return std::unexpected(e);
    }
    auto s = crypto::signature_from_compact(signature);
    if (!s) {
        auto e = SlateCheckError::of(CK::InvalidKernelSignature);
        e.cause = s.error();
        return std::unexpected(e);
    }
    return std::optional<KernelExcess>{KernelExcess{*c, *s}};
}

// Saturating arithmetic makes absurd counts stick at the maximum; wrapping could turn them into a
// small weight that passes the limit in check_body.
std::uint64_t body_weight(std::uint64_t inputs, std::uint64_t outputs, std::uint64_t kernels) noexcept {
    return sat_add(sat_add(sat_mul(inputs, kInputWeight), sat_mul(outputs, kOutputWeight)),
                   sat_mul(kernels, kKernelWeight));
}

// Outputs count four, kernels one, and each input takes one off. One input, two outputs and one
// kernel give 8 + 1 - 1 = 8 times base.
std::expected<Fee, SlateCheckError> minimum_fee(Fee base, std::uint64_t inputs, std::uint64_t outputs,
                                                std::uint64_t kernels) {
    std::uint64_t w = sat_add(sat_mul(outputs, 4), kernels);
    // Guards the unsigned subtraction: ten inputs against a sum of 5 would wrap to a huge number.
    // The result is raised to 1, so the minimum is never less than base.
    w = w > inputs ? w - inputs : 0;
    if (w < 1) w = 1;
    std::uint64_t r;
    // Reported as an error instead of saturating, since a capped product would not be the true
    // minimum.
    if (__builtin_mul_overflow(base, w, &r)) return std::unexpected(SlateCheckError::of(CK::MinimumFeeOverflow));
    return r;
}

// Skips I1, where validate_slate requires a zero fee because the sender has not joined yet.
std::expected<void, SlateCheckError> check_minimum_fee(const Slate& slate, Fee base) {
    if (slate.stage == SlateStage::I1) return {};
    std::uint64_t outputs = slate.outputs.size();
    // At S1 the receiver's output is still to come through receive, so it is counted ahead. One
    // input and one change output are priced as two outputs, 8 times base.
    if (slate.stage == SlateStage::S1) outputs = sat_add(outputs, 1);
    auto min = minimum_fee(base, slate.inputs.size(), outputs, 1);
    if (!min) return std::unexpected(min.error());
    if (slate.fee < *min) return std::unexpected(SlateCheckError::of(CK::FeeBelowMinimum, slate.fee, *min));
    return {};
}

// The weight always includes one kernel, even at stages that carry none yet, so a slate isn't
// accepted early and found too heavy when finalized. Testing it first also limits how much the
// sets below can grow.
std::expected<void, SlateModelError> check_body(const Slate& slate) {
    const auto w = body_weight(slate.inputs.size(), slate.outputs.size(), 1);
    if (w > kMaxBodyWeight)
        return std::unexpected(SlateModelError{.kind = MK::BodyTooHeavy, .a = w, .b = kMaxBodyWeight});
    for (const auto& o : slate.outputs)
        if (o.features == OutputFeatures::Coinbase) return std::unexpected(SlateModelError{.kind = MK::CoinbaseOutput});
    // Keyed by the raw commitment bytes. ins has to be complete before the output loop, which
    // looks up each output in it.
    std::set<std::array<std::uint8_t, 33>> ins, outs;
    for (const auto& i : slate.inputs)
        if (!ins.insert(i.commitment.bytes()).second)
            return std::unexpected(SlateModelError{.kind = MK::DuplicateInput, .commitment = i.commitment.hex()});
    for (const auto& o : slate.outputs) {
        if (!outs.insert(o.commitment.bytes()).second)
            return std::unexpected(SlateModelError{.kind = MK::DuplicateOutput, .commitment = o.commitment.hex()});
        if (ins.contains(o.commitment.bytes()))
            return std::unexpected(SlateModelError{.kind = MK::InputSpendsOutput, .commitment = o.commitment.hex()});
    }
    return {};
}

// Trusts slate.stage and checks that the contents fit it. The first broken rule is returned, so
// the order of the blocks decides which error a slate with several faults gets.
std::expected<void, SlateModelError> validate_slate(const Slate& slate) {
    const auto st = slate.stage;
    const auto init = initiator(st);
    // Whether each role must be present and signed at this stage.
    auto rule = [&](ParticipantRole r) -> std::pair<bool, std::optional<bool>> {
        // The pair says whether the role must be present and, if so, whether it must be signed.
        // The second part is empty only for an absent role, which is why *signed_ is read after
        // the presence test.
        const bool is_init = r == init;
        switch (st) {
            case SlateStage::S1:
            case SlateStage::I1:
                return is_init ? std::pair{true, std::optional<bool>{false}} : std::pair{false, std::optional<bool>{}};
            case SlateStage::S2:
            // In the middle stage only the responder has signed: at S2 the receiver has and the
            // sender has not, at I2 the other way round.
            case SlateStage::I2: return {true, std::optional<bool>{!is_init}};
            case SlateStage::S3:
            case SlateStage::I3: return {true, std::optional<bool>{true}};
        }
        return {false, {}};
    };
    for (auto r : {ParticipantRole::Sender, ParticipantRole::Receiver}) {
        const auto& p = slate.participant(r);
        auto [present, signed_] = rule(r);
        if (!present) {
            if (p) return std::unexpected(model(MK::UnexpectedParticipant, st, r));
            continue;
        }
        if (!p) return std::unexpected(model(MK::MissingParticipant, st, r));
        if (*signed_ && !p->part_sig) return std::unexpected(model(MK::MissingPartialSignature, st, r));
        if (!*signed_ && p->part_sig) return std::unexpected(model(MK::UnexpectedPartialSignature, st, r));
    }
    for (auto r : {ParticipantRole::Sender, ParticipantRole::Receiver}) {
        const auto& p = slate.participant(r);
        // The limit counts bytes, not characters.
        if (p && p->message && p->message->text.size() > kMaxMessageLen)
            return std::unexpected(
                SlateModelError{.kind = MK::MessageTooLong, .a = p->message->text.size(), .b = kMaxMessageLen});
    }
    // A kernel is present exactly at the final stages, so one that arrives early is as wrong as
    // one that is missing.
    const bool final_stage = st == SlateStage::S3 || st == SlateStage::I3;
    if (final_stage && !slate.kernel) return std::unexpected(model(MK::MissingKernelExcess, st));
    if (!final_stage && slate.kernel) return std::unexpected(model(MK::UnexpectedKernelExcess, st));
    // The fee test can sit in the branch without a proof, because an I1 slate with a proof is
    // refused as an invoice below.
    if (!slate.payment_proof) {
        if (st == SlateStage::I1 && slate.fee != 0)
            return std::unexpected(SlateModelError{.kind = MK::FeeBeforeSender, .stage = st, .a = slate.fee});
    } else {
        if (is_invoice(st)) return std::unexpected(SlateModelError{.kind = MK::PaymentProofInInvoice});
        const bool has_sig = slate.payment_proof->receiver_signature.has_value();
        // The receiver's proof signature is added by receive, so it must be absent at S1 and
        // present at S2 and S3.
        if (st == SlateStage::S1 && has_sig) return std::unexpected(model(MK::UnexpectedProofSignature, st));
        if (st != SlateStage::S1 && !has_sig) return std::unexpected(model(MK::MissingProofSignature, st));
    }
    return check_body(slate);
}

namespace {

/// The next character of UTF-8 text and its length; a byte that does not
/// start a well-formed sequence gives U+FFFF (never kept) and length 1.
std::pair<char32_t, std::size_t> next_char(std::string_view t, std::size_t i) noexcept {
    // A genuine U+FFFF also decodes to this value but with length 3, so callers need the length to
    // tell the two apart.
    constexpr char32_t kBad = 0xFFFF;
    const auto b0 = static_cast<unsigned char>(t[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t n = 0;
    char32_t c = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0)
        n = 2, c = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        n = 3, c = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        n = 4, c = b0 & 0x07, min = 0x10000;
    else
        return {kBad, 1};
    if (i + n > t.size()) return {kBad, 1};
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(t[i + k]);
        if ((b & 0xC0) != 0x80) return {kBad, 1};
        c = (c << 6) | (b & 0x3F);
    }
    // min catches overlong forms. Failing with length 1 makes the scan resume at the very next
    // byte, so one bad byte doesn't swallow the good text after it.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {kBad, 1};
    return {c, n};
}

}  // namespace

// Covers control characters, including newline and tab, plus invisible characters and marks that
// change text direction, which could make a message look different from what it contains. Dropping
// U+200D also splits joined emoji into their parts.
bool is_forbidden_char(char32_t c) noexcept {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
        case 0x061C:
        case 0x200B:
        case 0x200C:
        case 0x200D:
        case 0x200E:
        case 0x200F:
        case 0x2028:
        case 0x2029:
        case 0x202A:
        case 0x202B:
        case 0x202C:
        case 0x202D:
        case 0x202E:
        case 0x2060:
        case 0x2066:
        case 0x2067:
        case 0x2068:
        case 0x2069:
        case 0xFEFF: return true;
        default: return false;
    }
}

// Filters before it counts, so dropped characters use up none of the length limit.
std::string clean_message(std::string_view text) {
    std::string out;
    out.reserve(std::min(text.size(), kMaxMessageLen));
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, n] = next_char(text, i);
        // Tests the length as well as the value, so a real three-byte U+FFFF is kept and only
        // undecodable bytes are dropped.
        const bool bad = c == 0xFFFF && n == 1 && static_cast<unsigned char>(text[i]) >= 0x80;
        if (!bad && !is_forbidden_char(c)) {
            // Stops at the first character that doesn't fit whole: with two bytes left, a
            // three-byte character ends the text, and a shorter one after it is not pulled
            // forward.
            if (out.size() + n > kMaxMessageLen) break;
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

// A participant without a message counts as success, so a caller that wants a signed message must
// test for its presence first.
std::expected<void, crypto::CryptoError> message_signature(const ParticipantEntry& p) {
    if (!p.message) return {};
    const auto& text = p.message->text;
    // Hashes the bytes exactly as stored. Running clean_message first would change them and break
    // valid signatures.
    const auto hash =
        crypto::blake2b_256(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return crypto::verify_signature(p.message->signature, hash, p.public_blind_excess);
}

// The sender's message wins over the receiver's. One with a failing signature is passed over, and
// cleaning happens only after the check, so the returned text may differ from the signed one or be
// empty.
std::optional<std::string> first_verified_message(const Slate& slate) {
    for (auto role : {ParticipantRole::Sender, ParticipantRole::Receiver}) {
        const auto& p = slate.participant(role);
        if (p && p->message && message_signature(*p)) return clean_message(p->message->text);
    }
    return std::nullopt;
}

}  // namespace slate_checks

namespace slate_model {

// Starts a slate at S1 or I1. The stage has to be set before the participant is stored, because
// initiator(s.stage) picks the slot.
std::expected<Slate, SlateModelError> new_slate(NewSlate v) {
    Slate s;
    s.stage = v.flow == SlateFlow::Standard ? SlateStage::S1 : SlateStage::I1;
    s.id = v.id;
    s.amount = v.amount;
    s.fee = v.fee;
    s.height = v.height;
    s.lock_height = v.lock_height;
    s.offset = v.offset;
    s.inputs = std::move(v.inputs);
    s.outputs = std::move(v.outputs);
    s.participant(initiator(s.stage)) = std::move(v.initiator);
    s.ttl_cutoff_height = v.ttl_cutoff_height;
    s.payment_proof = std::move(v.payment_proof);
    if (auto r = slate_checks::validate_slate(s); !r) return std::unexpected(r.error());
    return s;
}

// Moves S1 to S2, adding the receiver's outputs to those already there. If the slate has a proof
// and no signature is passed, validate_slate refuses the result.
std::expected<Slate, SlateModelError> receive(const Slate& slate, ParticipantEntry receiver,
                                              std::vector<Output> outputs,
                                              std::optional<ProofSignature> proof_signature) {
    if (slate.stage != SlateStage::S1)
        return std::unexpected(SlateModelError{
            .kind = MK::InvalidTransition, .stage = slate.stage, .transition = SlateTransition::Receive});
    Slate s = slate;
    s.stage = SlateStage::S2;
    s.receiver = std::move(receiver);
    for (auto& o : outputs) s.outputs.push_back(std::move(o));
    if (proof_signature) {
        // A signature with no proof to hold it is an error; the test must come before the optional
        // is dereferenced.
        if (!s.payment_proof) return std::unexpected(model(MK::UnexpectedProofSignature, SlateStage::S2));
        s.payment_proof->receiver_signature = *proof_signature;
    }
    if (auto r = slate_checks::validate_slate(s); !r) return std::unexpected(r.error());
    return s;
}

// Moves I1 to I2. Inputs and outputs are appended, while fee, height and cutoff replace the old
// values, so passing no cutoff clears an earlier one. The fee is not compared with the minimum
// here.
std::expected<Slate, SlateModelError> pay(const Slate& slate, ParticipantEntry sender, std::vector<Input> inputs,
                                          std::vector<Output> outputs, Fee fee, Height height,
                                          std::optional<Height> ttl_cutoff_height) {
    if (slate.stage != SlateStage::I1)
        return std::unexpected(
            SlateModelError{.kind = MK::InvalidTransition, .stage = slate.stage, .transition = SlateTransition::Pay});
    Slate s = slate;
    s.stage = SlateStage::I2;
    s.sender = std::move(sender);
    for (auto& i : inputs) s.inputs.push_back(std::move(i));
    for (auto& o : outputs) s.outputs.push_back(std::move(o));
    s.fee = fee;
    s.height = height;
    s.ttl_cutoff_height = ttl_cutoff_height;
    if (auto r = slate_checks::validate_slate(s); !r) return std::unexpected(r.error());
    return s;
}

// Moves S2 to S3 or I2 to I3, setting stage, signature and kernel together because validate_slate
// accepts the final stage only with all three. Neither the signature nor the kernel is verified
// cryptographically here.
std::expected<Slate, SlateModelError> finalize(const Slate& slate, crypto::Signature initiator_part_sig,
                                               KernelExcess kernel) {
    if (slate.stage != SlateStage::S2 && slate.stage != SlateStage::I2)
        return std::unexpected(SlateModelError{
            .kind = MK::InvalidTransition, .stage = slate.stage, .transition = SlateTransition::Finalize});
    Slate s = slate;
    s.stage = slate.stage == SlateStage::S2 ? SlateStage::S3 : SlateStage::I3;
    auto& init = s.participant(initiator(s.stage));
    // A missing initiator is passed over here so that validate_slate can return
    // MissingParticipant.
    if (init) init->part_sig = initiator_part_sig;
    s.kernel = kernel;
    if (auto r = slate_checks::validate_slate(s); !r) return std::unexpected(r.error());
    return s;
}

}  // namespace slate_model

// For text that is still to be signed; cutting it afterwards would change the bytes that
// message_signature hashes.
std::string cut_message(std::string_view text) { return crypto::cut_at_char(std::string(text), kMaxMessageLen); }

// Refuses long text instead of cutting it, since the signature covers the exact bytes. The
// signature is stored unverified; message_signature does that check.
std::expected<ParticipantMessage, SlateModelError> participant_message(std::string_view text,
                                                                       const crypto::Signature& signature) {
    if (text.size() > kMaxMessageLen)
        return std::unexpected(SlateModelError{.kind = MK::MessageTooLong, .a = text.size(), .b = kMaxMessageLen});
    return ParticipantMessage{std::string(text), signature};
}

}  // namespace korvo::transport
