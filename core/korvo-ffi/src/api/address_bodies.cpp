// Bodies of the relay-address calls that sign and check: the address-key
// signature of an open wallet, and the checks that need no wallet.
#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/murabox/seal.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/derived_keys.hpp"

namespace korvo::ffi::glue {

namespace {

using Kind = bridge::WalletErrorKind;

/// Messages longer than this are neither signed nor checked.
constexpr std::size_t kMaxSignedMessage = 65536;

// Only zevadev is told apart; each other chain value maps to the mainnet relay network, so a chain
// added to the enum would be read as mainnet until it gets its own case here.
transport::RelayNetwork network_of(b::Chain c) noexcept {
    return c == b::Chain::zevadev ? transport::RelayNetwork::Zevadev : transport::RelayNetwork::Mainnet;
}

/// Whether the signature verifies over the message for the address read on one chain.
bool verifies_on(const b::Text& address, const b::Bytes& message, const b::Text& signature, b::Chain chain) {
    // The chain decides how the address text is read, so the same text and signature can give
    // different answers on the two networks.
    auto a = transport::address::parse_address(address, network_of(chain));
    // An address that does not parse on this chain counts as "does not verify" rather than as an
    // error, which lets the callers below go on to the other chain.
    if (!a) return false;
    return murabox::seal::verify_address_message(a->key, crypto::ByteView(message.data(), message.size()), signature);
}

}  // namespace

// Signs with the wallet's address key at index 0 and answers the signature as hex text. Failures
// before that come back as wallet errors: a message over the limit, a key that cannot be had, or a
// key the signing step rejects.
BodyResult<b::calls::DodiVoviru_sign_with_address_key> Body<b::calls::DodiVoviru_sign_with_address_key>::run(
    WalletArg w, b::Bytes message) {
    // The limit is inclusive: 65,536 bytes are still signed, 65,537 are refused. Testing it first
    // means a refused message never causes the key to be derived. The two signature checks below
    // use the same constant, so a message signed here is not turned away there for its length.
    if (message.size() > kMaxSignedMessage)
        co_return std::unexpected(boundary::wallet_error_static(Kind::invalidArgument, "message too long to sign"));
    auto key = wallet::address_key(w->wallet(), 0);
    if (!key) {
        // A keychain failure is reported under the kind "other" with its whole error chain in the
        // text; the remaining kinds keep the common wallet mapping below.
        if (key.error().kind() == wallet::errors::WalletErrorKind::Keychain)
            co_return std::unexpected(
                boundary::wallet_error_new(Kind::other, "key derivation failed: " + key.error().chain()));
        co_return std::unexpected(boundary::from_wallet(key.error()));
    }
    auto sig = murabox::seal::sign_address_message(crypto::ByteView(message.data(), message.size()), *key);
    if (!sig)
        co_return std::unexpected(
            boundary::wallet_error_new(Kind::other, "key identifier rejected: " + sig.error().message()));
    // The DER bytes leave as hex, two characters for each byte, because the call answers text; the
    // checks below take the signature as text as well.
    co_return crypto::to_hex(crypto::ByteView(sig->der().data(), sig->der().size()));
}

// Answers a plain yes or no without a wallet: a malformed address is false, not an error.
BodyResult<b::calls::validate_murabox_address> Body<b::calls::validate_murabox_address>::run(b::Text address,
                                                                                             b::Chain chain) {
    // A text without '@' is refused before the parser sees it. The signature checks below have no
    // such test and go by the parser alone, so the two may differ on what counts as an address.
    if (address.find('@') == std::string::npos) return false;
    return transport::address::parse_address(address, network_of(chain)).has_value();
}

// Tells whether the signature holds for the address on either chain. A message that is too long,
// an address that does not parse and a signature that does not match all give the same false, so
// the caller cannot tell them apart.
BodyResult<b::calls::verify_address_signature> Body<b::calls::verify_address_signature>::run(b::Text address,
                                                                                             b::Bytes message,
                                                                                             b::Text signature) {
    if (message.size() > kMaxSignedMessage) return false;
    // Mainnet is tried first, and zevadev only when mainnet fails, so a mainnet signature costs
    // one check and a bad one costs two.
    return verifies_on(address, message, signature, b::Chain::mainnet) ||
           verifies_on(address, message, signature, b::Chain::zevadev);
}

// Does the same check as verify_address_signature but names the chain that matched. An empty
// answer covers each way of failing, including a message over the limit.
BodyResult<b::calls::address_signature_chain> Body<b::calls::address_signature_chain>::run(b::Text address,
                                                                                           b::Bytes message,
                                                                                           b::Text signature) {
    if (message.size() > kMaxSignedMessage) return b::Opt<b::Chain>{};
    // The order settles the answer if a signature should hold on both chains: mainnet wins. It is
    // the order used by verify_address_signature, so the two calls agree.
    for (auto chain : {b::Chain::mainnet, b::Chain::zevadev})
        if (verifies_on(address, message, signature, chain)) return b::Opt<b::Chain>(chain);
    return b::Opt<b::Chain>{};
}

}  // namespace korvo::ffi::glue
