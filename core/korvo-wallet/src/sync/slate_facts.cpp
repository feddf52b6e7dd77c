// The derived facts of stored slates and their stored form.
#include "korvo/wallet/slate_facts.hpp"

#include <cstring>

#include "korvo/transport/fields.hpp"
#include "korvo/wallet/payments.hpp"

namespace korvo::wallet::tx_list {

namespace {

// Leading byte of the stored form, which then holds the flags, the optional texts, the height, the
// optional cutoff, the outputs and the inputs. decode_facts refuses any other value, so a change
// to field order or width needs a new number, or rows already stored would be misread.
constexpr std::uint8_t kFormVersion = 1;

// These bits are stored, so their values must stay fixed. Each marks an optional field as present:
// a sender message plus a cutoff gives 1 | 8 = 9. A new bit must also join the mask in
// decode_facts.
enum Flag : std::uint8_t {
    kSenderMessage = 1,
    kReceiverMessage = 2,
    kKernelExcess = 4,
    kTtlCutoff = 8,
};

// Low byte first whatever the host's byte order: 258 becomes 2, 1 and six zeros.
void put_u64(crypto::Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_text(crypto::Bytes& out, const std::string& s) {
    put_u64(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

void put_commitments(crypto::Bytes& out, const std::vector<store::CommitmentBytes>& cs) {
    put_u64(out, cs.size());
    for (const auto& c : cs) out.insert(out.end(), c.begin(), c.end());
}

/// A bounded reader of the stored form.
struct Reader {
    crypto::ByteView in;
    // Never passes in.size(), which keeps the unsigned subtraction in the bounds checks from
    // wrapping.
    std::size_t at{0};

    bool u8(std::uint8_t& v) {
        if (in.size() - at < 1) return false;
        v = in[at++];
        return true;
    }
    bool u64(std::uint64_t& v) {
        if (in.size() - at < 8) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(in[at + static_cast<std::size_t>(i)]) << (8 * i);
        at += 8;
        return true;
    }
    bool text(std::string& s) {
        std::uint64_t n = 0;
        // The length is compared with what remains, not added to the position, since a huge n
        // could wrap the sum.
        if (!u64(n) || n > in.size() - at) return false;
        s.assign(reinterpret_cast<const char*>(in.data() + at), static_cast<std::size_t>(n));
        at += static_cast<std::size_t>(n);
        return true;
    }
    bool commitments(std::vector<store::CommitmentBytes>& cs) {
        std::uint64_t n = 0;
        if (!u64(n)) return false;
        constexpr std::size_t kSize = std::tuple_size_v<store::CommitmentBytes>;
        // Dividing avoids overflow in n * kSize and bounds the count before resize allocates. With
        // 25 bytes left and a kSize of 10, a count of 2 would pass and 3 would fail.
        if (n > (in.size() - at) / kSize) return false;
        cs.resize(static_cast<std::size_t>(n));
        for (auto& c : cs) {
            std::memcpy(c.data(), in.data() + at, kSize);
            at += kSize;
        }
        return true;
    }
};

}  // namespace

SlateFacts facts_of(const transport::Slate& sl) {
    SlateFacts f;
    // A message that fails its signature check gives the same empty result as no message.
    auto shown = [](const auto& p) -> std::optional<std::string> {
        if (p && p->message && transport::slate_checks::message_signature(*p))
            return transport::slate_checks::clean_message(p->message->text);
        return std::nullopt;
    };
    f.sender_message = shown(sl.participant(transport::ParticipantRole::Sender));
    f.receiver_message = shown(sl.participant(transport::ParticipantRole::Receiver));
    for (const auto& o : sl.outputs) f.outputs.push_back(o.commitment.bytes());
    for (const auto& in : sl.inputs) f.inputs.push_back(in.commitment.bytes());
    if (sl.kernel) f.kernel_excess = sl.kernel->excess.hex();
    f.height = sl.height;
    f.ttl_cutoff_height = sl.ttl_cutoff_height;
    return f;
}

crypto::Bytes encode_facts(const SlateFacts& f) {
    crypto::Bytes out;
    out.push_back(kFormVersion);
    std::uint8_t flags = 0;
    if (f.sender_message) flags |= kSenderMessage;
    if (f.receiver_message) flags |= kReceiverMessage;
    if (f.kernel_excess) flags |= kKernelExcess;
    if (f.ttl_cutoff_height) flags |= kTtlCutoff;
    out.push_back(flags);
    if (f.sender_message) put_text(out, *f.sender_message);
    if (f.receiver_message) put_text(out, *f.receiver_message);
    if (f.kernel_excess) put_text(out, *f.kernel_excess);
    // Height has no flag and is written even when zero.
    put_u64(out, f.height);
    if (f.ttl_cutoff_height) put_u64(out, *f.ttl_cutoff_height);
    put_commitments(out, f.outputs);
    put_commitments(out, f.inputs);
    return out;
}

std::optional<SlateFacts> decode_facts(crypto::ByteView bytes) {
    Reader r{bytes};
    std::uint8_t version = 0;
    std::uint8_t flags = 0;
    if (!r.u8(version) || version != kFormVersion || !r.u8(flags)) return std::nullopt;
    // An unknown bit, such as 16, may announce a field this reader cannot place, so the whole form
    // is refused.
    if (flags & ~(kSenderMessage | kReceiverMessage | kKernelExcess | kTtlCutoff)) return std::nullopt;
    SlateFacts f;
    auto optional_text = [&](Flag flag, std::optional<std::string>& into) {
        // An absent field counts as success and consumes nothing. A set flag with length zero
        // yields an empty string, distinct from no value.
        if (!(flags & flag)) return true;
        into.emplace();
        return r.text(*into);
    };
    if (!optional_text(kSenderMessage, f.sender_message) || !optional_text(kReceiverMessage, f.receiver_message) ||
        !optional_text(kKernelExcess, f.kernel_excess) || !r.u64(f.height))
        return std::nullopt;
    if (flags & kTtlCutoff) {
        std::uint64_t ttl = 0;
        if (!r.u64(ttl)) return std::nullopt;
        f.ttl_cutoff_height = ttl;
    }
    // Reads must follow the order of encode_facts, and leftover bytes fail the decode.
    if (!r.commitments(f.outputs) || !r.commitments(f.inputs) || r.at != bytes.size()) return std::nullopt;
    return f;
}

std::optional<SlateFacts> derive_facts(const store::SlateRecord& row) {
    auto sl = payments::decode_row(row);
    if (!sl) return std::nullopt;
    return facts_of(*sl);
}

// If the slate cannot be decoded, the row comes back with whatever facts it already had.
store::SlateRecord with_facts(store::SlateRecord row) {
    if (auto f = derive_facts(row)) row.facts = encode_facts(*f);
    return row;
}

}  // namespace korvo::wallet::tx_list
