// Writing client frames, the challenge rule and protocol version texts.
#include "korvo/murabox/frames.hpp"

#include <nlohmann/json.hpp>

#include "korvo/murabox/constants.hpp"
#include "korvo/murabox/seal.hpp"

namespace korvo::murabox {

// Builds the json text of the frames the client sends and checks the strings the relay supplies
// for them. The builders at the end sign with the identity's key and fill plain structs;
// frame_text() then turns any of those structs into json, with the type name looked up by
// frame_type(). Signing and encoding are separate steps, and each reports its own failure as a
// FrameError. parse_version() stands apart and reads the relay's version text.
std::string_view wallet_mode_text(WalletMode m) noexcept { return m == WalletMode::Listener ? "listener" : "send"; }

namespace frames {
namespace {

bool token_byte(char c) noexcept {
    // The ranges are spelled out so that the result does not change with the locale, as it can
    // with isalnum().
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool hex_digit(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Two shapes count: 36 characters with dashes at 8, 13, 18 and 23 and hex digits of either case
// elsewhere, or 32 hex digits in lower case. A text of 32 hex digits with a capital letter among
// them does not match.
bool looks_like_tx_id(std::string_view t) noexcept {
    if (t.size() == 36) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? t[i] != '-' : !hex_digit(t[i])) return false;
        }
        return true;
    }
    if (t.size() == 32) {
        for (char c : t)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        return true;
    }
    return false;
}

// The ordered json object keeps members in the order they were put, so "type" is written first.
// With the plain json type the members would come out sorted by name.
struct Writer {
    nlohmann::ordered_json j;
    explicit Writer(std::string_view type) { j["type"] = std::string(type); }
    Writer& put(const char* k, std::string_view v) {
        j[k] = std::string(v);
        return *this;
    }
};

}  // namespace

bool message_id_ok(std::string_view text) noexcept {
    if (text.empty() || text.size() > kMaxTokenLen) return false;
    for (char c : text)
        if (!token_byte(c)) return false;
    return true;
}

// subscribe() signs the challenge with the identity's secret key, so a text shaped like a
// transaction id is turned away here and gets no signature by that path.
bool challenge_ok(std::string_view text) noexcept { return message_id_ok(text) && !looks_like_tx_id(text); }

std::optional<ProtocolVersion> parse_version(std::string_view text) noexcept {
    std::uint16_t parts[3]{};
    std::size_t i = 0;
    for (int p = 0; p < 3; ++p) {
        std::uint32_t v = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
            // The test runs after each digit, so v is at most 65535 before the next one. The
            // largest step, 65535 * 10 + 9 = 655359, fits 32 bits, and no run of digits can
            // overflow.
            if (v > 65535) return std::nullopt;
            ++i;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        parts[p] = static_cast<std::uint16_t>(v);
        if (p < 2) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
    }
    // Text left over after the third number, such as "-rc1", makes the whole version invalid.
    if (i != text.size()) return std::nullopt;
    return ProtocolVersion{parts[0], parts[1], parts[2]};
}

std::string_view frame_type(const ClientFrame& frame) noexcept {
    // The names stand in the order of the alternatives of ClientFrame, as index() picks the entry:
    // 2 gives PostSlate. An alternative added or moved there must be added or moved here too.
    static constexpr std::string_view names[] = {"ClientDetails", "Subscribe",   "PostSlate",
                                                 "Made",          "Unsubscribe", "GetVersion"};
    return names[frame.index()];
}

std::expected<std::string, FrameError> frame_text(const ClientFrame& frame) {
    // A frame without a branch below, such as GetVersion, is sent with its type alone:
    // {"type":"GetVersion"}.
    Writer w(frame_type(frame));
    std::visit(
        [&](const auto& f) {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, ClientDetails>) {
                w.put("wallet_version", f.wallet_version)
                    .put("wallet_mode", wallet_mode_text(f.wallet_mode))
                    .put("protocol_version", f.protocol_version);
            } else if constexpr (std::is_same_v<T, Subscribe>) {
                w.put("address", f.address).put("ver", f.ver).put("signature", f.signature);
            } else if constexpr (std::is_same_v<T, PostSlate>) {
                w.put("from", f.from).put("to", f.to).put("str", f.str).put("signature", f.signature);
            } else if constexpr (std::is_same_v<T, Made>) {
                w.put("address", f.address)
                    .put("signature", f.signature)
                    .put("ver", f.ver)
                    .put("muraboxmsgid", f.muraboxmsgid);
            } else if constexpr (std::is_same_v<T, Unsubscribe>) {
                w.put("address", f.address);
            }
        },
        frame);
    try {
        return w.j.dump();
    } catch (const nlohmann::json::exception&) {
        // Only text that is not UTF-8 cannot be written.
        return std::unexpected(
            FrameError{.kind = FrameError::Kind::Json, .json = {JsonProblem::Category::UnexpectedValue, 1, 1}});
    }
}

ClientDetails client_details(std::string_view wallet_version, WalletMode mode) {
    return ClientDetails{std::string(wallet_version), mode, std::string(kProtocolVersion)};
}

std::expected<Subscribe, FrameError> subscribe(const transport::RelayIdentity& identity, std::string_view challenge) {
    // The check comes before the signature, so nothing the rule refuses is ever signed here.
    if (!challenge_ok(challenge)) return std::unexpected(FrameError{.kind = FrameError::Kind::Challenge});
    auto sig = seal::sign_text(challenge, identity.secret_key());
    if (!sig) return std::unexpected(FrameError{.kind = FrameError::Kind::Signature, .key = sig.error()});
    return Subscribe{transport::address::address_key_text(identity.address()), std::string(kProtocolVersion),
                     std::move(*sig)};
}

// The signature covers the message id and not the challenge, so an acknowledgement stays valid
// when a new challenge arrives while it is queued.
std::expected<Made, FrameError> made(const transport::RelayIdentity& identity, std::string_view message_id) {
    auto sig = seal::sign_text(message_id, identity.secret_key());
    if (!sig) return std::unexpected(FrameError{.kind = FrameError::Kind::Signature, .key = sig.error()});
    return Made{transport::address::address_key_text(identity.address()), std::move(*sig),
                std::string(kProtocolVersion), std::string(message_id)};
}

// The sealed text is taken by value and its strings are moved out, which avoids a copy of a large
// slate. Both addresses go out in their full form, whereas the subscription frames carry just the
// key text.
PostSlate post_slate(const transport::RelayAddress& sender, const transport::RelayAddress& destination,
                     SealedText sealed) {
    return PostSlate{transport::address::format_address(sender), transport::address::format_address(destination),
                     std::move(sealed.json), std::move(sealed.signature)};
}

Unsubscribe unsubscribe(const transport::RelayAddress& address) {
    return Unsubscribe{transport::address::address_key_text(address)};
}

}  // namespace frames
}  // namespace korvo::murabox
