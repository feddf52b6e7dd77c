/*
 * Prepares what the contact and pairing calls need and turns their results into bridge records.
 * Incoming text is checked for length, form and control characters before use; outgoing contacts,
 * times and authentication words are rewritten field by field. pairing_wallet and contact_session
 * collect the wallet side and the relay side of a pairing operation from the session, and
 * contact_relay_for adds the caller's meeting relays to the latter. Failures come back through
 * from_contact and from_contact_step, which choose a bridge kind and join the messages of wrapped
 * errors.
 */
#include "api/contact_frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "api/errors.hpp"
#include "korvo/contact/card.hpp"
#include "korvo/contact/pairing_murabox.hpp"
#include "korvo/contact/relay.hpp"
#include "korvo/contact/text.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/text.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/labels.hpp"

namespace korvo::ffi::api::contact {

namespace {

using Kind = bridge::WalletErrorKind;

// Gives 0 to 15, with either letter case accepted, or -1 for any other character. Callers must
// test for -1 before doing arithmetic with the result.
int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Goes through from_contact so that a refused app contact carries the same kind and wording as a
// pairing refused for its name.
bridge::WalletError not_allowed_name() {
    return boundary::from_contact(kc::PairingError(kc::PairingError::Tag::NameNotAllowed));
}

}  // namespace

std::string contact_id_text(const store::ContactId& id) { return crypto::to_hex(id); }

// The reverse of contact_id_text: 32 hex digits become 16 bytes, the high digit first. Surrounding
// white space is tolerated, but separators inside the text are not.
std::expected<store::ContactId, bridge::WalletError> parse_contact_id(std::string_view text) {
    const auto bad = [] {
        return std::unexpected(boundary::wallet_error_static(Kind::invalidArgument, "not a contact id"));
    };
    const auto t = crypto::trim_unicode_space(text);
    // Measured after trimming. Exactly 32 characters keeps the largest index below, 2 * 15 + 1 =
    // 31, inside the text.
    if (t.size() != 32) return bad();
    store::ContactId id{};
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = hex_digit(t[2 * i]), lo = hex_digit(t[2 * i + 1]);
        if (hi < 0 || lo < 0) return bad();
        // For the digits "1f", hi is 1 and lo is 15, giving 31.
        id[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return id;
}

std::expected<std::string, bridge::WalletError> check_text_len(std::string text, std::size_t limit,
                                                               std::string_view name) {
    // The limit counts bytes, not characters, and a text of exactly that length passes. The text
    // is taken by value and handed back, so a caller can chain the check without keeping a second
    // copy.
    if (text.size() <= limit) return text;
    return std::unexpected(boundary::wallet_error_new(Kind::invalidPairingText,
                                                      fmt::format("{} is longer than any KORVO {}", name, name)));
}

std::expected<void, bridge::WalletError> check_app_contact(std::string_view text) {
    // The UTF-8 test must precede the loop, which relies on well-formed input when it reads 0xC2
    // as the start of a two-byte character. Empty text is refused as well.
    if (text.empty() || text.size() > kAppContactLimit || !kc::text::valid_utf8(text))
        return std::unexpected(not_allowed_name());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed,
        // and the test for values below 0x20 would refuse all non-ASCII text.
        const auto c = static_cast<unsigned char>(text[i]);
        // In well-formed UTF-8, U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F.
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // Refuses tab (0x09) and U+0085 (0xC2 0x85), but lets through a space (0x20) and the
        // no-break space (0xC2 0xA0), since 0xA0 is above 0x9F.
        if (c < 0x20 || c == 0x7F || c1) return std::unexpected(not_allowed_name());
    }
    return {};
}

// Milliseconds since the same origin as the time point, with the rest of the nanoseconds cut off:
// 2 s and 345678901 ns give 2345. Times out of range stick to the nearest 64-bit limit instead of
// wrapping.
std::int64_t millis(const crypto::TimePoint& t) noexcept {
    std::int64_t ms = 0;
    if (__builtin_mul_overflow(t.secs, std::int64_t{1000}, &ms))
        return t.secs < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    const std::int64_t sub = static_cast<std::int64_t>(t.nanos / 1'000'000);
    // The product can fit while the sum does not: 9223372036854775 s give 9223372036854775000,
    // which has room for 807 more milliseconds but not for 808.
    if (__builtin_add_overflow(ms, sub, &ms)) return std::numeric_limits<std::int64_t>::max();
    return ms;
}

std::int64_t millis_of_secs(std::uint64_t secs) noexcept {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000);
    // Compared before multiplying, because signed overflow is undefined behaviour. The last value
    // converted exactly is 9223372036854775; larger ones give the 64-bit maximum.
    if (secs > kMax) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(secs) * 1000;
}

// Keeps the order of the rows, so both sides can compare the entries position by position.
std::vector<bridge::SasEntry> sas_entries(const std::vector<kc::words::WordRow>& rows) {
    std::vector<bridge::SasEntry> out;
    out.reserve(rows.size());
    // The word first, then its pictogram.
    for (const auto& r : rows) out.push_back(bridge::SasEntry{std::string(r.word), r.emoji});
    return out;
}

// Causes without a case, such as 0, 1 or 6, count as refused, so an unknown cause still produces a
// definite reason.
bridge::PairingFailureReason pairing_failure_reason(std::uint8_t cause) noexcept {
    switch (cause) {
        // The other side's words did not match: someone may have changed
        // the pairing on the way, and this side is told so, not "refused".
        case 2:
        case 3: return bridge::PairingFailureReason::changedOnTheWay;
        case 4: return bridge::PairingFailureReason::expired;
        case 5: return bridge::PairingFailureReason::notConfirmed;
        default: return bridge::PairingFailureReason::refused;
    }
}

// Optional fields are assigned only when the source has them, leaving the bridge field at its
// default otherwise. Kind, state and seal are cast by number, so the enums on both sides must keep
// equal values. Times become milliseconds through millis.
bridge::ContactView contact_view_from(const kc::reads::ContactView& v) {
    const auto& s = v.summary;
    bridge::ContactView out;
    out.contact_id = contact_id_text(s.id);
    out.label = s.label;
    out.claimed_name = s.claimed_name;
    if (s.kind) out.kind = static_cast<bridge::ContactKind>(static_cast<std::uint8_t>(*s.kind));
    out.state = static_cast<bridge::PairingState>(static_cast<std::uint8_t>(s.state));
    if (s.sas_words) out.sas = sas_entries({s.sas_words->begin(), s.sas_words->end()});
    if (s.verified_at) out.verified_at = millis(*s.verified_at);
    out.allow_invoices = s.allow_invoices;
    out.seal = static_cast<bridge::SealState>(static_cast<std::uint8_t>(s.seal));
    if (v.mailboxes) out.home_relay = v.mailboxes->home_relay;
    out.app_contact = s.app_contact;
    out.imported = s.imported;
    out.stale = s.stale;
    if (s.last_sealed_in) out.last_sealed_in = millis(*s.last_sealed_in);
    out.unpaired = v.unpaired;
    out.created_at = millis(s.created_at);
    return out;
}

std::vector<bridge::ContactView> contact_views_from(const std::vector<kc::reads::ContactView>& v) {
    std::vector<bridge::ContactView> out;
    out.reserve(v.size());
    for (const auto& c : v) out.push_back(contact_view_from(c));
    return out;
}

// Every chain other than mainnet maps to the test byte, including any chain added later.
std::uint8_t network_byte(const session::Session& s) noexcept {
    return s.config().chain == bridge::Chain::mainnet ? kc::kMainNetwork : kc::kTestNetwork;
}

// Works whether or not the wallet is open. An open wallet supplies its own environment and keys;
// otherwise the base environment is used and each request for an account secret fails. Use
// open_env where a closed wallet has to be an error at once.
kc::PairingWallet pairing_wallet(session::Session& s) {
    kc::PairingWallet w;
    auto& core = s.wallet();
    auto open = core.open_state();
    w.env = open ? (*open)->env : core.base_env();
    w.keys.network = network_byte(s);
    std::shared_ptr<const keychain::Keychain> keys = open ? (*open)->keys : nullptr;
    // The wallet secret of an account's contact keys: the key chain's
    // contact key of that account (m/a/2/0).
    w.keys.account_secret =
        [keys](std::uint32_t account) -> std::expected<crypto::SecretBytes<32>, kc::keys::DeriveError> {
        // With no open wallet the captured pointer is null. The failure therefore appears when a
        // secret is asked for, not when this structure is built. The capture shares ownership, so
        // the key chain lives at least as long as the callback.
        if (!keys) return std::unexpected(kc::keys::DeriveError::Expand);
        auto key = keys->contact_key(wallet::labels::branch_key_id(account));
        if (!key) return std::unexpected(kc::keys::DeriveError::Expand);
        return crypto::SecretBytes<32>(key->view());
    };
    w.account = 0;
    // The callback holds a weak reference, so a stored copy does not keep the wallet alive. Events
    // emitted after the wallet is gone are dropped.
    std::weak_ptr<wallet::Wallet> weak = core.shared_from_this();
    w.emit = [weak](wallet::WalletEvent e) {
        if (auto strong = weak.lock()) strong->emit(std::move(e));
    };
    // The lock comes from the session's contacts, so that pairing work and other users of that
    // lock exclude each other.
    w.contacts_lock = s.contacts().lock();
    return w;
}

// Fails with the wallet's own mapped error when the state is not open, unlike pairing_wallet,
// which falls back to the base environment.
std::expected<std::shared_ptr<const wallet::WalletEnv>, bridge::WalletError> open_env(session::Session& s) {
    auto st = s.wallet().open_state();
    if (!st) return std::unexpected(boundary::from_wallet(st.error()));
    return (*st)->env;
}

}  // namespace korvo::ffi::api::contact

namespace korvo::ffi::boundary {

namespace {

using Kind = bridge::WalletErrorKind;
using Tag = contact::PairingError::Tag;

// Store, Inner and Crypto have no case because from_contact handles them before it gets here. Any
// other tag left out ends up as other without a compiler warning, so a new tag needs its own line.
Kind kind_of(Tag t) noexcept {
    switch (t) {
        case Tag::Offline: return Kind::contactsOffline;
        case Tag::MuraboxOff: return Kind::muraboxOff;
        case Tag::OtherNetwork: return Kind::invalidArgument;
        case Tag::TextRefused: return Kind::invalidPairingText;
        case Tag::NameNotAllowed: return Kind::invalidContactName;
        case Tag::RelayText: return Kind::invalidArgument;
        case Tag::InviteExpired: return Kind::inviteExpired;
        case Tag::AlreadyPaired: return Kind::alreadyPaired;
        case Tag::NoSuchContact: return Kind::contactNotFound;
        case Tag::NoSuchPairing: return Kind::pairingNotFound;
        case Tag::NotVerified: return Kind::contactNotVerified;
        case Tag::RelayFailed: return Kind::transportFailed;
        case Tag::WordsUnavailable: return Kind::pairingWordsUnavailable;
        case Tag::NoSealedSlates: return Kind::sealingOff;
        case Tag::NoSuchSlate: return Kind::noSlateToSend;
        case Tag::SealedElsewhere: return Kind::sealedForAnotherWallet;
        case Tag::CannotOpenSealed: return Kind::sealedUnopenable;
        case Tag::NoSlateInSealed: return Kind::invalidSlate;
        case Tag::NoKeyCheckNow: return Kind::keyCheckRefused;
        case Tag::NoInviteForWords: return Kind::pairingWordsNotFound;
        case Tag::WordsInvalid: return Kind::invalidPairingWords;
        case Tag::NoInvoices: return Kind::contactRefusesInvoices;
        case Tag::OtherClass: return Kind::wrongPairingClass;
        default: return Kind::other;
    }
}

}  // namespace

// Store, Inner and Crypto failures are resolved by what they carry; the remaining tags take their
// kind from kind_of and their text from the whole chain of wrapped errors.
bridge::WalletError from_contact(const contact::PairingError& e) {
    switch (e.tag) {
        case Tag::Store:
            // A database failure reaches the caller as the wallet's store failure.
            return from_wallet(wallet::errors::WalletError(e.store.value_or(store::StoreError{})));
        case Tag::Inner: {
            // A wallet failure that crossed a pairing operation as its text.
            const std::string text = e.message();
            // Only the text survives the crossing, so a locked wallet is recognised by exact
            // comparison with the locked error's message. Text with anything added around it falls
            // through to other.
            const auto locked = wallet::errors::WalletError::locked();
            if (text == locked.message()) return from_wallet(locked);
            return wallet_error_new(Kind::other, chain_message(text));
        }
        case Tag::Crypto: {
            // An oversized input is the caller's to correct and becomes invalidArgument; other
            // crypto failures, or a missing detail, become other.
            const bool size = e.crypto && e.crypto->kind == contact::ContactErrorKind::Oversized;
            return wallet_error_new(size ? Kind::invalidArgument : Kind::other, chain_message(e.message()));
        }
        default: break;
    }
    std::string text = e.message();
    // The failures a refusal wraps follow its own text.
    if (e.crypto) text += ": " + e.crypto->message();
    // Wrapped messages are added in a fixed order, crypto, store, then inner, each after a colon.
    // A refusal "a" with a store failure "b" reads "a: b".
    if (e.store) text += ": " + e.store->message();
    if (e.inner && e.tag != Tag::Inner) text += ": " + *e.inner;
    return wallet_error_new(kind_of(e.tag), chain_message(text));
}

// Relies on the step error holding a refusal or a wallet error: when refusal() is null, wallet()
// is dereferenced without a further test.
bridge::WalletError from_contact_step(const wallet::ContactStepError& e) {
    if (const auto* r = e.refusal()) return from_contact(*r);
    return from_wallet(*e.wallet());
}

// Builds the context with the session's own relay and no meeting relays; contact_relay_for starts
// from it. The mode is stored as its raw number in unavailable, so the pairing code must read the
// same numbering.
std::expected<contact::ContactRelayContext, bridge::WalletError> contact_session(session::Session& s,
                                                                                 bridge::ContactRelayMode mode) {
    auto relay = s.relay();
    if (!relay)
        return std::unexpected(wallet_error_static(Kind::unsupported, "murabox is not configured for this wallet"));
    contact::ContactRelayContext ctx;
    const auto& handle = relay->handle();
    ctx.relays.own = handle->config().endpoint;
    ctx.unavailable = static_cast<std::uint8_t>(mode);
    ctx.network = wallet::relay_network(relay->config().network);
    ctx.relay =
        std::make_shared<contact::MuraboxPairingRelay>(handle->config(), handle->tunnel(), s.wallet().context().random);
    return ctx;
}

std::expected<contact::ContactRelayContext, bridge::WalletError> contact_relay_for(
    session::Session& s, bridge::ContactRelayMode mode, const std::vector<std::string>& meeting) {
    auto ctx = contact_session(s, mode);
    // A failed context is returned as it is, and with no meeting relays there is nothing to add.
    if (!ctx || meeting.empty()) return ctx;
    // This pass runs before the count check and any parsing, so an overlong entry is reported as
    // too long even when the list also has too many entries or a malformed one before it.
    for (const auto& text : meeting)
        if (text.size() > api::contact::kRelayTextLimit)
            return std::unexpected(wallet_error_static(Kind::invalidArgument, "meeting relay too long"));
    const auto refused = [] { return std::unexpected(from_contact(contact::PairingError(Tag::RelayText))); };
    // Counts the entries as given, so duplicates use up the allowance although they are merged
    // below.
    if (meeting.size() > api::contact::kMaxMeetingRelays) return refused();
    for (const auto& text : meeting) {
        auto parsed = contact::relay::parse_relay(contact::text::trim_space(text));
        // One bad entry refuses the whole list. An absent port is accepted and left to
        // relay_endpoint, but an explicit port 0 is not.
        if (!parsed || (parsed->port && *parsed->port == 0)) return refused();
        const bool local = transport::address::is_local_host(parsed->host);
        auto endpoint = transport::address::relay_endpoint(parsed->host, parsed->port, local);
        // Compares finished endpoints, not the typed text, so two spellings that yield the same
        // endpoint are kept once, at the first position. The linear search stays short because the
        // list is capped above.
        if (std::find(ctx->relays.meeting.begin(), ctx->relays.meeting.end(), endpoint) == ctx->relays.meeting.end())
            ctx->relays.meeting.push_back(std::move(endpoint));
    }
    return ctx;
}

}  // namespace korvo::ffi::boundary
