/*
 * Reads contact slate text by trying the "file" transport's codecs, turns payloads back into text,
 * and forwards stage and UTF-8 questions to neighbouring libraries.
 */
#include "slates.hpp"

#include "korvo/contact/text.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/wallet/payments.hpp"

namespace korvo::wallet_contacts::detail {

std::optional<transport::Slate> decode_slate_text(std::string_view text) {
    // Oversized text is turned away before it is copied into a payload.
    if (text.size() > transport::kMaxPayloadLen) return std::nullopt;
    const auto codecs = wallet::payments::transport_codecs(kContactTransport);
    auto slate = transport::inspect_by_sniffing(codecs, transport::SlatePayload::text(std::string(text)));
    if (!slate) return std::nullopt;
    return std::move(*slate);
}

// The number is carried over unchecked, so both enums must give each stage the same value.
store::SlateStage store_stage(transport::SlateStage s) noexcept { return static_cast<store::SlateStage>(s); }

std::string payload_text(const transport::SlatePayload& p) {
    if (const auto* t = std::get_if<std::string>(&p.body)) return *t;
    const auto& b = std::get<std::vector<std::uint8_t>>(p.body);
    return std::string(b.begin(), b.end());
}

bool valid_utf8(std::string_view s) noexcept { return contact::text::valid_utf8(s); }

}  // namespace korvo::wallet_contacts::detail
