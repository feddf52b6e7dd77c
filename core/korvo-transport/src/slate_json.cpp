/*
 * Turns slate payloads in two JSON shapes, V2 and V3, into Slate values and back. Reading runs in
 * stages: the text is validated, Walk copies it into a loose WSlate that still shows which members
 * were given, and convert checks those values and builds the Slate, stopping at the first problem.
 * The ttl_cutoff_height key tells the shapes apart, both in sniffing and in decoding, so the
 * writer must put it in V3 and keep it out of V2. Both shapes share one reader, one sniffer and
 * one writer behind a v3 flag, which the slate_v2 and slate_v3 functions set.
 */
#include "korvo/transport/slate_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "korvo/crypto/text.hpp"
#include "korvo/transport/fields.hpp"
#include "slate_wire.hpp"
#include "values.hpp"

namespace korvo::transport {
namespace wire {

using crypto::json::Cursor;
using CK = Cursor::Kind;

namespace {

// Table order is also the member order of the array form, so entries can't be moved freely.
// ttl_cutoff_height is listed although V2 refuses it, because decode_common has to see that it was
// given. participant_data has index 8 here, so a V2 array may carry nine members; a tenth would
// land in the ttl slot and be refused.
constexpr std::string_view kSlateKeysV2[] = {
    "version_info",     "num_participants",  "id",           "tx", "amount", "fee", "height", "lock_height",
    "participant_data", "ttl_cutoff_height", "payment_proof"};
// Here ttl_cutoff_height has index 8 and participant_data index 9, the reverse of V2. An
// array-form slate is therefore read differently depending on the table in use.
constexpr std::string_view kSlateKeysV3[] = {
    "version_info",      "num_participants", "id",           "tx", "amount", "fee", "height", "lock_height",
    "ttl_cutoff_height", "participant_data", "payment_proof"};
// Walk pairs this table and the ones below by position with its slot lists and index tests.
// Reordering one without the other would put values into the wrong fields without any error.
constexpr std::string_view kVersionKeys[] = {"version", "orig_version", "block_header_version"};
constexpr std::string_view kTxKeys[] = {"offset", "body"};
constexpr std::string_view kBodyKeys[] = {"inputs", "outputs", "kernels"};
constexpr std::string_view kInputKeys[] = {"features", "commit"};
constexpr std::string_view kOutputKeys[] = {"features", "commit", "proof"};
constexpr std::string_view kKernelKeys[] = {"features", "fee", "lock_height", "excess", "excess_sig"};
constexpr std::string_view kParticipantKeys[] = {"id",      "public_blind_excess", "public_nonce", "part_sig",
                                                 "message", "message_sig"};
constexpr std::string_view kPaymentKeys[] = {"sender_address", "receiver_address", "receiver_signature"};

// The slate's records walked over a validated text. A value of the wrong
// shape (a record that is neither an object nor an array, an array form
// with too many members, a member given twice) stops the walk where the
// cursor stands; the slate then counts as not well formed.
class Walk {
  public:
    // Set by fail() before any method here returns false. parse() dereferences it on failure
    // without a check, so a new failure path must go through fail() too.
    std::optional<JsonPosition> failure;

    // Returns false so that callers can record the position and leave in one statement.
    bool fail(const Cursor& at) {
        failure = position_of(at.pos());
        return false;
    }

    /// One record in object or array form; `on(index, cursor)` reads a
    /// declared member and leaves the cursor after it. Other members are
    /// passed over.
    template <std::size_t N, typename On>
    bool record(Cursor& c, const std::string_view (&keys)[N], On&& on) {
        // Object form: members may come in any order, and a missing one leaves its target at its
        // initial value. Whether that is acceptable is decided later, in convert.
        if (c.kind() == CK::Object) {
            // One bit per table index, so a table may have at most 32 keys; the longest one here
            // has 11.
            std::uint32_t seen = 0;
            // The loop body runs before more() is asked, so it may only be entered when open()
            // reports a first member. An empty record skips it and is accepted with nothing filled
            // in.
            if (c.open()) {
                do {
                    c.key(key_);
                    std::size_t idx = N;
                    for (std::size_t i = 0; i < N; ++i)
                        if (keys[i] == key_) idx = i;
                    // An index still equal to N means the key is not in the table. The value must
                    // be skipped to keep the cursor in step, and `continue` in a do-while still
                    // evaluates more().
                    if (idx == N) {
                        c.skip();
                        continue;
                    }
                    // Refusing a repeat keeps the result from depending on whether the first or
                    // the last value wins. Unknown keys are not tracked, so they may repeat.
                    if (seen & (1u << idx)) return fail(c);
                    seen |= 1u << idx;
                    if (!on(idx, c)) return false;
                } while (c.more());
            }
            return true;
        }
        if (c.kind() == CK::Array) {
            std::size_t i = 0;
            if (c.open()) {
                do {
                    // Array form: position picks the member. For the three version keys, a fourth
                    // element (i = 3) fails here, while an array of two fills the first two slots
                    // and leaves the third as it was.
                    if (i >= N) return fail(c);
                    if (!on(i, c)) return false;
                    ++i;
                } while (c.more());
            }
            return true;
        }
        return fail(c);
    }

    /// A record of leaves only: member i goes to *slots[i].
    template <std::size_t N>
    bool leaves(Cursor& c, const std::string_view (&keys)[N], WireValue* const (&slots)[N]) {
        // Slot order must follow key order. Both arrays share N, so a slot list of the wrong
        // length doesn't compile, but a swapped pair would. The callback always succeeds: a leaf
        // of the wrong type is stored as read and reported by convert with its field path.
        return record(c, keys, [&](std::size_t i, Cursor& at) {
            *slots[i] = read_leaf(at);
            return true;
        });
    }

    /// A nested record that may be null (counts as absent).
    template <typename T, typename Read>
    bool optional_record(Cursor& c, std::optional<T>& out, Read&& read) {
        if (c.kind() == CK::Null) {
            c.null();
            out.reset();
            return true;
        }
        // Read into a local first, so `out` is only assigned once the whole record was read.
        T v{};
        if (!read(c, v)) return false;
        out = std::move(v);
        return true;
    }

    /// A list that may be null (counts as absent): counted first, then at
    /// most `bound` of its elements read, each a record.
    template <typename T, typename ReadElem>
    bool list(Cursor& c, std::optional<List<T>>& out, std::size_t bound, ReadElem&& read_elem) {
        if (c.kind() == CK::Null) {
            c.null();
            out.reset();
            return true;
        }
        if (c.kind() != CK::Array) return fail(c);
        List<T> l;
        // total covers the whole list, while kept stops at `bound`. With a bound of 2 and five
        // elements, kept holds 2 and total is 5, which lets convert judge the real size without
        // storing everything.
        l.total = c.count();
        l.kept.reserve(std::min<std::uint64_t>(l.total, bound));
        if (c.open()) {
            do {
                // Elements past the bound are skipped without a shape check, but they still have
                // to be passed over so that the cursor ends after the list.
                if (l.kept.size() >= bound) {
                    c.skip();
                    continue;
                }
                if (c.kind() != CK::Object && c.kind() != CK::Array) return fail(c);
                // The element is built in place inside kept, so a failed read leaves a partial one
                // behind. It goes no further, since `out` is assigned only after the loop.
                if (!read_elem(c, l.kept.emplace_back())) return false;
            } while (c.more());
        }
        out = std::move(l);
        return true;
    }

    bool version(Cursor& c, WVersion& v) {
        return leaves(c, kVersionKeys, {&v.version, &v.orig_version, &v.block_header_version});
    }
    bool input(Cursor& c, WInput& v) { return leaves(c, kInputKeys, {&v.features, &v.commit}); }
    bool output(Cursor& c, WOutput& v) { return leaves(c, kOutputKeys, {&v.features, &v.commit, &v.proof}); }
    bool kernel(Cursor& c, WKernel& v) {
        return leaves(c, kKernelKeys, {&v.features, &v.fee, &v.lock_height, &v.excess, &v.excess_sig});
    }
    bool participant(Cursor& c, WParticipant& v) {
        return leaves(c, kParticipantKeys,
                      {&v.id, &v.public_blind_excess, &v.public_nonce, &v.part_sig, &v.message, &v.message_sig});
    }
    bool payment(Cursor& c, WPayment& v) {
        return leaves(c, kPaymentKeys, {&v.sender_address, &v.receiver_address, &v.receiver_signature});
    }

    bool body(Cursor& c, WBody& v) {
        // Case numbers are positions in kBodyKeys; the default case stands for index 2, the
        // kernels.
        return record(c, kBodyKeys, [&](std::size_t i, Cursor& at) {
            switch (i) {
                case 0: return list(at, v.inputs, kKeptInputs, [&](Cursor& e, WInput& x) { return input(e, x); });
                case 1: return list(at, v.outputs, kKeptOutputs, [&](Cursor& e, WOutput& x) { return output(e, x); });
                default: return list(at, v.kernels, kKeptKernels, [&](Cursor& e, WKernel& x) { return kernel(e, x); });
            }
        });
    }

    bool tx(Cursor& c, WTx& v) {
        return record(c, kTxKeys, [&](std::size_t i, Cursor& at) {
            if (i == 0) {
                v.offset = read_leaf(at);
                return true;
            }
            return optional_record(at, v.body, [&](Cursor& b, WBody& x) { return body(b, x); });
        });
    }

    bool slate(Cursor& c, WSlate& s, bool v3) {
        // Dispatches on the key name instead of the index, because the two slate tables place
        // participant_data and ttl_cutoff_height differently.
        auto on = [&](std::string_view key, Cursor& at) {
            if (key == "version_info")
                return optional_record(at, s.version_info, [&](Cursor& b, WVersion& x) { return version(b, x); });
            if (key == "tx") return optional_record(at, s.tx, [&](Cursor& b, WTx& x) { return tx(b, x); });
            if (key == "participant_data")
                return list(at, s.participant_data, kKeptParticipants,
                            [&](Cursor& e, WParticipant& x) { return participant(e, x); });
            // Only V3 reads the proof as a record. In V2 the key falls through to the last branch
            // of the leaf selection and lands in payment_v2, where decode_common tolerates null
            // and refuses other values.
            if (key == "payment_proof" && v3)
                return optional_record(at, s.payment_v3, [&](Cursor& b, WPayment& x) { return payment(b, x); });
            WireValue* leaf = key == "num_participants"    ? &s.num_participants
                              : key == "id"                ? &s.id
                              : key == "amount"            ? &s.amount
                              : key == "fee"               ? &s.fee
                              : key == "height"            ? &s.height
                              : key == "lock_height"       ? &s.lock_height
                              : key == "ttl_cutoff_height" ? &s.ttl
                                                           : &s.payment_v2;
            *leaf = read_leaf(at);
            return true;
        };
        if (v3) return record(c, kSlateKeysV3, [&](std::size_t i, Cursor& at) { return on(kSlateKeysV3[i], at); });
        return record(c, kSlateKeysV2, [&](std::size_t i, Cursor& at) { return on(kSlateKeysV2[i], at); });
    }

  private:
    // One buffer shared by all nesting levels. Reading a nested record overwrites it, so record()
    // finishes matching the key before it calls `on` and doesn't look at the buffer afterwards.
    std::string key_;
};

}  // namespace

std::expected<WSlate, JsonPosition> parse(std::string_view text, bool v3) {
    // Must come first: Walk moves its cursor on the assumption that the text is well formed, and
    // checks only shapes.
    if (auto ok = crypto::json::validate(text, kSlateJson); !ok) return std::unexpected(position_of(ok.error().at));
    Walk walk;
    WSlate s;
    Cursor c(text);
    if (!walk.slate(c, s, v3)) return std::unexpected(*walk.failure);
    return s;
}

// Tells whether a top-level object has the ttl key, whatever its value, null included. No answer
// is given for invalid text, for a key given twice, or for an array, so an array-form slate is not
// sniffed even though parse() can read it.
std::optional<bool> shape_probe(std::string_view text) {
    if (!crypto::json::validate(text, kSlateJson)) return std::nullopt;
    Cursor c(text);
    if (c.kind() != CK::Object) return std::nullopt;
    bool has_ttl = false;
    std::string key;
    if (c.open()) {
        do {
            c.key(key);
            if (key == "ttl_cutoff_height") {
                if (has_ttl) return std::nullopt;
                has_ttl = true;
            }
            c.skip();
        } while (c.more());
    }
    return has_ttl;
}

bool leading_brace(std::string_view text) noexcept { return crypto::trim_unicode_space_start(text).starts_with('{'); }

}  // namespace wire

namespace {

using WK = WireValue::Kind;
using CK = SlateCheckError::Kind;
using MK = SlateModelError::Kind;
using PK = FieldProblem::Kind;
using codecs::KernelFeatures;

// The three helpers below sort failures by origin: a field that can't be read, a failed slate
// check, or a broken model limit. Each returns std::unexpected, so it fits any function here with
// that error type.
std::unexpected<SlateCodecError> field(std::string_view path, PK kind) {
    return std::unexpected(SlateCodecError::of_field(path, FieldProblem::of(kind)));
}
std::unexpected<SlateCodecError> check(SlateCheckError e) {
    return std::unexpected(SlateCodecError::of_validation(std::move(e)));
}
std::unexpected<SlateCodecError> model(SlateModelError e) {
    return std::unexpected(SlateCodecError::of_model(std::move(e)));
}

// Unwraps a reader's result into a new variable, or returns its error from the enclosing function.
// It expands to several statements and also declares var_r, so it needs a braced scope and a name
// not yet used there.
#define KORVO_TRY_FIELD(var, expr)                                                    \
    auto var##_r = (expr);                                                            \
    if (!var##_r) return std::unexpected(SlateCodecError::of_field(var##_r.error())); \
    auto var = std::move(*var##_r)

// Builds a Slate from the loose values. The order of checks decides which error a text with
// several problems reports, so moving one changes what callers see.
std::expected<Slate, SlateCodecError> convert(const wire::WSlate& w, std::string_view codec, bool v3) {
    if (!w.version_info) return field("version_info", PK::Missing);
    KORVO_TRY_FIELD(version, codecs::read_version_number("version_info.version", w.version_info->version));
    KORVO_TRY_FIELD(orig_version,
                    codecs::read_version_number("version_info.orig_version", w.version_info->orig_version));
    KORVO_TRY_FIELD(header_version, codecs::read_version_number("version_info.block_header_version",
                                                                w.version_info->block_header_version));
    // The shape decides the reader; a declared version that is not the
    // shape's own is refused, so every path reads a text the same way.
    if (version != (v3 ? 3u : 2u)) return std::unexpected(SlateCodecError::unsupported_version(codec, version));
    KORVO_TRY_FIELD(declared, codecs::read_declared_count(w.num_participants));
    if (!w.participant_data) return field("participant_data", PK::Missing);
    const auto& pd = *w.participant_data;
    std::vector<std::uint64_t> ids;
    // Ids of the kept entries are read before the count is judged, so an unreadable id is reported
    // ahead of a list that is too long.
    for (const auto& e : pd.kept) {
        KORVO_TRY_FIELD(id, codecs::read_integer("participant_data.id", e.id));
        ids.push_back(id);
    }
    // More entries were given than Walk keeps. If the declared number is the supported one, the
    // list itself is at fault; otherwise the declaration is reported.
    if (pd.total > pd.kept.size()) {
        if (declared == kDeclaredParticipants)
            return check(SlateCheckError::of(CK::TooManyParticipants, pd.total, declared));
        return check(SlateCheckError::of(CK::UnsupportedParticipantCount, declared));
    }
    if (auto r = slate_checks::check_participant_ids(declared, ids); !r) return check(r.error());

    if (!w.tx) return field("tx", PK::Missing);
    if (!w.tx->body) return field("tx.body", PK::Missing);
    const auto& body = *w.tx->body;
    if (!body.inputs) return field("tx.body.inputs", PK::Missing);
    if (!body.outputs) return field("tx.body.outputs", PK::Missing);
    if (!body.kernels) return field("tx.body.kernels", PK::Missing);
    // Weighed on the totals, because the kept lists are capped and could make a heavy body look
    // light. The input and output loops further down copy only kept, so the Walk bounds must be
    // large enough for any body that passes this limit.
    const auto weight = slate_checks::body_weight(body.inputs->total, body.outputs->total, body.kernels->total);
    if (weight > kMaxBodyWeight)
        return model(SlateModelError{.kind = MK::BodyTooHeavy, .a = weight, .b = kMaxBodyWeight});
    // Exactly one kernel, which is what makes the front() call below valid.
    if (body.kernels->total != 1) return check(SlateCheckError::of(CK::KernelCount, body.kernels->total));

    KORVO_TRY_FIELD(fee, codecs::read_integer("fee", w.fee));
    KORVO_TRY_FIELD(lock_height, codecs::read_integer("lock_height", w.lock_height));
    const auto& k = body.kernels->kept.front();
    KORVO_TRY_FIELD(kfee, codecs::read_integer("tx.body.kernels.fee", k.fee));
    KORVO_TRY_FIELD(klock, codecs::read_integer("tx.body.kernels.lock_height", k.lock_height));
    KORVO_TRY_FIELD(kfeat, codecs::read_kernel_features(k.features));
    // A plain kernel has no lock, so the expected height reported is 0. This runs before the fee
    // comparison and guarantees klock is 0 for plain kernels from here on.
    if (kfeat == KernelFeatures::Plain && klock != 0)
        return check(SlateCheckError::of(CK::KernelLockMismatch, 0, klock));
    if (kfeat == KernelFeatures::Coinbase) return check(SlateCheckError::of(CK::CoinbaseKernel));
    if (kfee != fee) return check(SlateCheckError::of(CK::KernelFeeMismatch, fee, kfee));
    // The kernel has to agree with the slate's own lock_height. A HeightLocked kernel at 90 in a
    // slate locked at 100 reports (100, 90), and a Plain kernel in that slate reports (100, 0).
    // HeightLocked with a slate height of 0 is refused even when both heights are 0.
    if ((kfeat == KernelFeatures::HeightLocked && (lock_height == 0 || klock != lock_height)) ||
        (kfeat == KernelFeatures::Plain && lock_height != 0))
        return check(
            SlateCheckError::of(CK::KernelLockMismatch, lock_height, kfeat == KernelFeatures::Plain ? 0 : klock));
    KORVO_TRY_FIELD(excess, codecs::read_hex<33>("tx.body.kernels.excess", k.excess));
    KORVO_TRY_FIELD(excess_sig, codecs::read_hex<64>("tx.body.kernels.excess_sig", k.excess_sig));

    Slate s;
    std::vector<slate_checks::StageEntry> stage_entries;
    for (std::size_t i = 0; i < pd.kept.size(); ++i) {
        const auto& e = pd.kept[i];
        // Any id other than 0 becomes Receiver, so this relies on check_participant_ids having
        // passed above. The entry is stored by role, and two entries with the same role would
        // overwrite each other.
        const auto role = ids[i] == 0 ? ParticipantRole::Sender : ParticipantRole::Receiver;
        KORVO_TRY_FIELD(pbe, codecs::read_public_key("participant_data.public_blind_excess", e.public_blind_excess));
        KORVO_TRY_FIELD(nonce, codecs::read_public_key("participant_data.public_nonce", e.public_nonce));
        // The key must be given even when there is no signature yet; an unsigned entry is written
        // with null, not left out.
        if (!e.part_sig.present()) return field("participant_data.part_sig", PK::Missing);
        KORVO_TRY_FIELD(part_sig, codecs::read_signature("participant_data.part_sig", e.part_sig));
        // A message may be null or left out, both meaning none, but another type is an error.
        // message_sig must be given either way, and it has to hold a signature exactly when there
        // is a message.
        const bool has_message = e.message.kind == WK::Text;
        if (!has_message && e.message.kind != WK::Null && e.message.kind != WK::Absent)
            return field("participant_data.message", PK::WrongType);
        if (!e.message_sig.present()) return field("participant_data.message_sig", PK::Missing);
        KORVO_TRY_FIELD(msg_sig, codecs::read_signature("participant_data.message_sig", e.message_sig));
        ParticipantEntry entry{pbe, nonce, part_sig, std::nullopt};
        if (!has_message) {
            if (msg_sig) return field("participant_data.message_sig", PK::Unexpected);
        } else {
            if (!msg_sig) return field("participant_data.message_sig", PK::Missing);
            if (e.message.text.size() > kMaxMessageLen)
                return model(
                    SlateModelError{.kind = MK::MessageTooLong, .a = e.message.text.size(), .b = kMaxMessageLen});
            entry.message = ParticipantMessage{e.message.text, *msg_sig};
        }
        // Entries are passed on in the order of the text, so recognise_stage can take into account
        // who is listed first as well as who has signed.
        stage_entries.push_back({role, part_sig.has_value()});
        s.participant(role) = std::move(entry);
    }
    auto stage = slate_checks::recognise_stage(stage_entries);
    if (!stage) return check(stage.error());
    s.stage = *stage;

    KORVO_TRY_FIELD(id, codecs::read_slate_id(w.id));
    KORVO_TRY_FIELD(amount, codecs::read_integer("amount", w.amount));
    // No transaction can move more than 64 bits of value: amount and fee together must fit.
    if (std::uint64_t sum = 0; __builtin_add_overflow(amount, fee, &sum)) return field("fee", PK::IntegerOutOfRange);
    KORVO_TRY_FIELD(height, codecs::read_integer("height", w.height));
    // In V3 an absent ttl was already refused by decode_common; a null one means no cutoff and
    // leaves the field empty.
    if (v3 && !w.ttl.is_null()) {
        KORVO_TRY_FIELD(ttl, codecs::read_integer("ttl_cutoff_height", w.ttl));
        s.ttl_cutoff_height = ttl;
    }
    KORVO_TRY_FIELD(offset, codecs::read_offset(w.tx->offset));
    s.inputs.reserve(body.inputs->kept.size());
    for (const auto& in : body.inputs->kept) {
        KORVO_TRY_FIELD(feat, codecs::read_output_features("tx.body.inputs.features", in.features));
        KORVO_TRY_FIELD(commit, codecs::read_commitment("tx.body.inputs.commit", in.commit));
        s.inputs.push_back(Input{feat, commit});
    }
    s.outputs.reserve(body.outputs->kept.size());
    for (const auto& out : body.outputs->kept) {
        KORVO_TRY_FIELD(feat, codecs::read_output_features("tx.body.outputs.features", out.features));
        KORVO_TRY_FIELD(commit, codecs::read_commitment("tx.body.outputs.commit", out.commit));
        KORVO_TRY_FIELD(proof, codecs::read_range_proof(out.proof));
        s.outputs.push_back(Output{feat, commit, proof});
    }
    auto kc = slate_checks::check_kernel_commitments(excess, excess_sig);
    if (!kc) return check(kc.error());
    s.kernel = *kc;
    // A null payment_proof and a missing one look the same here, since optional_record leaves both
    // empty, and both are accepted.
    if (v3 && w.payment_v3) {
        const auto& p = *w.payment_v3;
        KORVO_TRY_FIELD(sender, codecs::read_proof_address("payment_proof.sender_address", p.sender_address));
        KORVO_TRY_FIELD(receiver, codecs::read_proof_address("payment_proof.receiver_address", p.receiver_address));
        PaymentProof proof{sender, receiver, std::nullopt};
        // The receiver's signature may be null while the proof is still unsigned; both addresses
        // are required from the start.
        if (!p.receiver_signature.is_null()) {
            KORVO_TRY_FIELD(sig, codecs::read_hex<64>("payment_proof.receiver_signature", p.receiver_signature));
            proof.receiver_signature = sig;
        }
        s.payment_proof = proof;
    }
    s.id = id;
    s.amount = amount;
    s.fee = fee;
    s.height = height;
    s.lock_height = lock_height;
    s.offset = offset;
    // Keeps the version numbers as read, so that write_slate can repeat orig_version and
    // block_header_version when the slate is encoded again.
    s.kept_format = KeptFormat{std::string(codec), VersionInfo{version, orig_version, header_version}};
    // Runs last because it looks at the assembled slate, after the fields have been checked one by
    // one.
    if (auto r = slate_checks::validate_slate(s); !r) return model(r.error());
    return s;
}

#undef KORVO_TRY_FIELD

// Size is checked before the payload is turned into text. A payload that has no text form is a
// syntax error without a position, as there is no text to point into.
std::expected<std::string_view, SlateCodecError> text_of(const SlatePayload& payload, std::string_view codec) {
    if (auto r = check_payload_size(payload); !r) return std::unexpected(r.error());
    auto text = payload_text(payload);
    if (!text) return std::unexpected(SlateCodecError::syntax(codec, std::nullopt));
    return *text;
}

std::expected<Slate, SlateCodecError> decode_common(Fee fee_base, const SlatePayload& payload, bool v3) {
    const std::string_view codec = v3 ? kCodecV3 : kCodecV2;
    auto text = text_of(payload, codec);
    if (!text) return std::unexpected(text.error());
    auto w = wire::parse(*text, v3);
    if (!w) return std::unexpected(SlateCodecError::syntax(codec, w.error()));
    // Presence of the key counts, not its value: a null ttl_cutoff_height satisfies V3 and rules
    // out V2. This comes before convert, so a text of the other shape is reported as not
    // recognised instead of as a version or field error.
    if (v3) {
        if (!w->ttl.present()) return std::unexpected(SlateCodecError::not_recognised(codec));
    } else {
        if (w->ttl.present()) return std::unexpected(SlateCodecError::not_recognised(codec));
        if (w->payment_v2.present() && !w->payment_v2.is_null()) return field("payment_proof", PK::Unexpected);
    }
    auto slate = convert(*w, codec, v3);
    if (!slate) return slate;
    // Needs the finished slate, so a fee that is too low is reported only when nothing else is
    // wrong.
    if (auto r = slate_checks::check_minimum_fee(*slate, fee_base); !r) return check(r.error());
    return slate;
}

// Cheap tests go first and the full validation last. For an object that passes the probe, exactly
// one of the two sniffers answers true. Other members aren't looked at, so an unrelated object
// without a ttl key sniffs as V2 and is turned down only by decode.
bool sniff_common(const SlatePayload& payload, bool v3) {
    if (payload.size() > kMaxPayloadLen) return false;
    auto text = payload_text(payload);
    if (!text || !wire::leading_brace(*text)) return false;
    auto has_ttl = wire::shape_probe(*text);
    return has_ttl && *has_ttl == v3;
}

// --- writing ------------------------------------------------------------------

using ojson = nlohmann::ordered_json;

// Amounts, fees and heights are written as decimal strings. Readers that hold JSON numbers as
// doubles would lose digits above 2^53: 9007199254740993 would become 9007199254740992.
std::string dec(std::uint64_t v) { return std::to_string(v); }

ojson signature_or_null(const std::optional<crypto::Signature>& s) {
    if (!s) return nullptr;
    return crypto::to_hex(crypto::signature_to_compact(*s));
}

ojson participant_json(ParticipantRole role, const ParticipantEntry& p) {
    ojson e = ojson::object();
    // The enum's numeric value is the wire id. convert takes 0 as the sender, so renumbering
    // ParticipantRole would change the format.
    e["id"] = dec(static_cast<std::uint64_t>(role));
    e["public_blind_excess"] = crypto::to_hex(crypto::public_key_bytes(p.public_blind_excess));
    e["public_nonce"] = crypto::to_hex(crypto::public_key_bytes(p.public_nonce));
    e["part_sig"] = signature_or_null(p.part_sig);
    // Text and signature are written together or are both null, the pairing convert insists on.
    if (p.message) {
        e["message"] = p.message->text;
        e["message_sig"] = crypto::to_hex(crypto::signature_to_compact(p.message->signature));
    } else {
        e["message"] = nullptr;
        e["message_sig"] = nullptr;
    }
    return e;
}

std::string write_slate(const Slate& s, std::uint16_t default_header_version, bool v3) {
    ojson doc = ojson::object();
    // Defaults for a slate that wasn't read from versioned JSON. orig_version is 3 in V2 output
    // too; only `version` follows the shape being written.
    std::uint16_t orig = 3, header = default_header_version;
    if (s.kept_format && s.kept_format->versions) {
        orig = s.kept_format->versions->orig_version;
        header = s.kept_format->versions->block_header_version;
    }
    ojson vi = ojson::object();
    vi["version"] = v3 ? 3 : 2;
    vi["orig_version"] = orig;
    vi["block_header_version"] = header;
    doc["version_info"] = std::move(vi);
    // Fixed at 2 even while participant_data lists just one entry, as it does before the other
    // side has answered.
    doc["num_participants"] = 2;
    doc["id"] = slate_id_text(s.id);

    ojson inputs = ojson::array();
    for (const auto& in : s.inputs) {
        ojson e = ojson::object();
        e["features"] = in.features == OutputFeatures::Coinbase ? "Coinbase" : "Plain";
        e["commit"] = crypto::to_hex(in.commitment.bytes());
        inputs.push_back(std::move(e));
    }
    ojson outputs = ojson::array();
    for (const auto& out : s.outputs) {
        ojson e = ojson::object();
        e["features"] = out.features == OutputFeatures::Coinbase ? "Coinbase" : "Plain";
        e["commit"] = crypto::to_hex(out.commitment.bytes());
        e["proof"] = crypto::to_hex(crypto::range_proof_bytes(out.proof));
        outputs.push_back(std::move(e));
    }
    ojson kernel = ojson::object();
    // Features, fee and lock height are all derived from the slate's own fields, so the
    // comparisons in convert hold for this output. A lock_height of 0 gives Plain with "0"; 100
    // gives HeightLocked with "100".
    kernel["features"] = s.lock_height != 0 ? "HeightLocked" : "Plain";
    kernel["fee"] = dec(s.fee);
    kernel["lock_height"] = dec(s.lock_height);
    if (s.kernel) {
        kernel["excess"] = crypto::to_hex(s.kernel->excess.bytes());
        kernel["excess_sig"] = crypto::to_hex(crypto::signature_to_compact(s.kernel->signature));
    } else {
        // Placeholders for a slate without a kernel. The lengths match what convert reads, at two
        // hex digits per byte: 33 bytes make 66 digits and 64 bytes make 128.
        kernel["excess"] = std::string(66, '0');
        kernel["excess_sig"] = std::string(128, '0');
    }
    ojson kernels = ojson::array();
    kernels.push_back(std::move(kernel));
    ojson body = ojson::object();
    body["inputs"] = std::move(inputs);
    body["outputs"] = std::move(outputs);
    body["kernels"] = std::move(kernels);
    ojson tx = ojson::object();
    tx["offset"] = crypto::to_hex(s.offset);
    tx["body"] = std::move(body);
    doc["tx"] = std::move(tx);

    doc["amount"] = dec(s.amount);
    doc["fee"] = dec(s.fee);
    doc["height"] = dec(s.height);
    doc["lock_height"] = dec(s.lock_height);
    // Written as null when there is no cutoff. Leaving the key out would make the text sniff as V2
    // and fail V3 decoding.
    if (v3) doc["ttl_cutoff_height"] = s.ttl_cutoff_height ? ojson(dec(*s.ttl_cutoff_height)) : ojson(nullptr);

    ojson pd = ojson::array();
    // The initiator of the current stage is listed first, and a side that has no entry yet is left
    // out.
    const auto first = initiator(s.stage);
    for (auto role : {first, other_role(first)})
        if (const auto& p = s.participant(role)) pd.push_back(participant_json(role, *p));
    doc["participant_data"] = std::move(pd);

    if (v3) {
        if (s.payment_proof) {
            ojson pp = ojson::object();
            pp["sender_address"] = crypto::to_hex(s.payment_proof->sender_address);
            pp["receiver_address"] = crypto::to_hex(s.payment_proof->receiver_address);
            pp["receiver_signature"] = s.payment_proof->receiver_signature
                                           ? ojson(crypto::to_hex(*s.payment_proof->receiver_signature))
                                           : ojson(nullptr);
            doc["payment_proof"] = std::move(pp);
        } else {
            doc["payment_proof"] = nullptr;
        }
    }
    // Compact output with non-ASCII text left unescaped. The replace handler substitutes U+FFFD
    // for invalid UTF-8, for instance in a message; the library's default handler would throw
    // instead.
    return doc.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

}  // namespace

namespace slate_v2 {

// V2 has no place for a payment proof or a cutoff, so such a slate is refused instead of being
// written without them. When both are set, the proof is the one reported.
std::expected<SlatePayload, Unrepresentable> encode(const Slate& slate, std::uint16_t default_header_version) {
    if (slate.payment_proof)
        return std::unexpected(Unrepresentable{std::string(kCodecV2), Unrepresentable::What::PaymentProof});
    if (slate.ttl_cutoff_height)
        return std::unexpected(Unrepresentable{std::string(kCodecV2), Unrepresentable::What::TimeToLive});
    return SlatePayload::text(write_slate(slate, default_header_version, false));
}

bool sniff(const SlatePayload& payload) { return sniff_common(payload, false); }

std::expected<Slate, SlateCodecError> decode(Fee fee_base, const SlatePayload& payload) {
    return decode_common(fee_base, payload, false);
}

}  // namespace slate_v2

namespace slate_v3 {

// Can't fail as unrepresentable, since V3 has members for both the proof and the cutoff.
SlatePayload encode(const Slate& slate, std::uint16_t default_header_version) {
    return SlatePayload::text(write_slate(slate, default_header_version, true));
}

bool sniff(const SlatePayload& payload) { return sniff_common(payload, true); }

std::expected<Slate, SlateCodecError> decode(Fee fee_base, const SlatePayload& payload) {
    return decode_common(fee_base, payload, true);
}

}  // namespace slate_v3
}  // namespace korvo::transport
