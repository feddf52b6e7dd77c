// Bodies of the slate-text calls that need no wallet: the animated-QR parts
// of a slate, written and read.
#include <limits>

#include "api/bodies.hpp"
#include "api/describe_slate.hpp"
#include "api/errors.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/transport/payload.hpp"
#include "korvo/transport/ur.hpp"

namespace korvo::ffi::glue {

namespace {

using Kind = bridge::WalletErrorKind;

// The five kinds that report a size limit fold into urCodeTooLarge, so the application can tell a
// code that is too big from one that is damaged. The default branch takes the remaining kinds as
// invalidUrCode, a kind added later included.
Kind decode_kind(const transport::SlateUrError& e) {
    using K = transport::SlateUrError::Kind;
    switch (e.kind) {
        case K::TooManyParts:
        case K::TooMuchText:
        case K::PartTooLong:
        case K::SequenceTooLong:
        case K::InflatesTooLarge: return Kind::urCodeTooLarge;
        case K::NotUr: return Kind::notUrCode;
        case K::OtherType: return Kind::foreignUrCode;
        case K::MixedCodes: return Kind::mixedUrCodes;
        default: return Kind::invalidUrCode;
    }
}

// This switch has no default branch, which lets a compiler that warns about unhandled enumerators
// point out a new kind. The return after it answers for a value that matches none of the cases.
Kind encode_kind(const transport::SlateTextError& e) {
    using K = transport::SlateTextError::Kind;
    switch (e.kind) {
        case K::Empty:
        case K::NotJson: return Kind::invalidSlate;
        case K::TextTooLong:
        case K::TooManyFragments: return Kind::urCodeTooLarge;
        case K::FragmentLength: return Kind::invalidArgument;
        case K::Framing: return Kind::other;
    }
    return Kind::other;
}

// Saturates instead of wrapping: 4294967296 comes out as 4294967295, where a plain cast would give
// 0.
b::u32 count32(std::uint64_t n) {
    return n > std::numeric_limits<b::u32>::max() ? std::numeric_limits<b::u32>::max() : static_cast<b::u32>(n);
}

}  // namespace

BodyResult<b::calls::encode_ur_slate> Body<b::calls::encode_ur_slate>::run(b::Text slate, b::u32 part_size) {
    auto parts = transport::slate_to_text(slate, part_size);
    if (!parts) return std::unexpected(boundary::wallet_error_new(encode_kind(parts.error()), parts.error().message()));
    return b::List<b::Text>(parts->begin(), parts->end());
}

BodyResult<b::calls::decode_ur_slate> Body<b::calls::decode_ur_slate>::run(b::List<b::Text> parts) {
    // Too few parts are not a failure here: the call succeeds with complete false and an empty
    // slate, and the application can call again with more parts. Both fields are taken from
    // progress->text, so they cannot disagree.
    auto progress = transport::slate_from_text(parts);
    if (!progress)
        return std::unexpected(boundary::wallet_error_new(decode_kind(progress.error()), progress.error().message()));
    b::UrDecodeProgress out;
    out.complete = progress->text.has_value();
    out.received = count32(progress->received);
    out.expected = count32(progress->expected);
    out.slate = progress->text;
    return out;
}

}  // namespace korvo::ffi::glue

namespace korvo::ffi::api {

using Kind = bridge::WalletErrorKind;

std::expected<bridge::SlateInfo, bridge::WalletError> describe_slate(std::string slate) {
    // A text of exactly 8388608 bytes (8 MiB) still passes. The test comes before the text is
    // moved into the payload and parsed.
    if (slate.size() > 8388608)
        return std::unexpected(
            boundary::wallet_error_static(Kind::invalidSlate, "slate text is longer than any slate"));
    const auto codecs = transport::default_codecs();
    auto s = transport::inspect_by_version(codecs, transport::SlatePayload::text(std::move(slate)));
    if (!s) {
        auto text = s.error().message();
        if (auto cause = s.error().cause_message()) text += ": " + *cause;
        return std::unexpected(boundary::wallet_error_new(Kind::invalidSlate, boundary::chain_message(text)));
    }
    // Both optionals have to be filled before versions->version is read below.
    if (!s->kept_format || !s->kept_format->versions)
        return std::unexpected(boundary::wallet_error_static(Kind::invalidSlate, "slate carries no version"));
    bridge::SlateInfo info;
    info.id = transport::slate_id_text(s->id);
    info.version = s->kept_format->versions->version;
    // The stage is carried over by its number, so the two enums must keep the same values in the
    // same order.
    info.stage = static_cast<bridge::SlateStage>(static_cast<int>(s->stage));
    info.amount = s->amount;
    info.fee = s->fee;
    info.ttl_cutoff_height = s->ttl_cutoff_height;
    // The sender's message is listed before the receiver's. A side that is absent, or present
    // without a message, adds no entry.
    for (auto [role, entry] :
         {std::pair{bridge::SlateRole::sender, &s->sender}, std::pair{bridge::SlateRole::receiver, &s->receiver}})
        if (*entry && (*entry)->message) info.messages.push_back({role, (*entry)->message->text});
    return info;
}

}  // namespace korvo::ffi::api

namespace korvo::ffi::glue {

// The chain argument is unnamed and unused: the answer depends on the slate text alone.
BodyResult<b::calls::inspect_slate> Body<b::calls::inspect_slate>::run(b::Text slate, b::Chain) {
    return api::describe_slate(std::move(slate));
}

}  // namespace korvo::ffi::glue
