// The padded body of a relay notice.
#include <nlohmann/json.hpp>

#include "korvo/crypto/bytes.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/murabox_notice.hpp"

namespace korvo::wallet::murabox_notice {

namespace {
/// Writes the object once with an empty pad, then again padded to the length.
std::string padded(nlohmann::ordered_json body) {
    // The empty pad goes in before measuring, so the first dump already counts its key, quotes and
    // comma and only the zeros are missing.
    body["pad"] = "";
    const auto first = body.dump();
    // A body that already fills the length goes out with its empty pad, and may be longer than
    // kNoticeBodyLen.
    if (first.size() >= kNoticeBodyLen) return first;
    // JSON does not escape '0', so each one adds a single byte: a first dump 20 bytes short gets
    // 20 zeros and ends at exactly kNoticeBodyLen.
    body["pad"] = std::string(kNoticeBodyLen - first.size(), '0');
    return body.dump();
}
}  // namespace

std::string_view notice_kind_text(RelayNoticeKind k) noexcept {
    switch (k) {
        case RelayNoticeKind::Declined: return "declined";
        case RelayNoticeKind::Withdrawn: return "withdrawn";
        case RelayNoticeKind::Posted: return "posted";
        case RelayNoticeKind::Cancelled: return "cancelled";
    }
    return "cancelled";
}

std::string encode_notice(const RelayNotice& notice) {
    nlohmann::ordered_json body;
    body["korvo"] = 1;
    body["type"] = std::string(notice_kind_text(notice.kind));
    body["slate_id"] = transport::slate_id_text(notice.slate_id);
    // Another kind, or a Posted notice without an excess, leaves the key out and the padding makes
    // up the difference.
    if (notice.kind == RelayNoticeKind::Posted && notice.excess)
        body["excess"] = crypto::to_hex(crypto::ByteView(notice.excess->data(), notice.excess->size()));
    return padded(std::move(body));
}

std::string unpaired_notice_body() {
    nlohmann::ordered_json body;
    body["korvo"] = 1;
    body["type"] = "unpaired";
    return padded(std::move(body));
}

std::string words_notice_body(bool matched) {
    nlohmann::ordered_json body;
    body["korvo"] = 1;
    body["type"] = "words";
    body["match"] = matched;
    return padded(std::move(body));
}

}  // namespace korvo::wallet::murabox_notice
