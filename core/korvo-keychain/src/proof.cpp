// Range-proof nonces from the wallet's keys, proof creation, and recognition
// of the wallet's own outputs by rewinding their proofs.
#include "korvo/keychain/proof.hpp"

#include <algorithm>
#include <optional>

#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/proof_read.hpp"

namespace korvo::keychain::proof {

namespace {

// The wrappers keep the underlying error in its own field beside the kind. ProofError::message()
// prints a fixed text per kind, so a caller who needs the cause must read that field.
ProofError from_keychain(KeychainError e) {
    ProofError p;
    p.kind = ProofError::Kind::Keychain;
    p.keychain = e;
    return p;
}

ProofError from_crypto(crypto::CryptoError e) {
    ProofError p;
    p.kind = ProofError::Kind::Crypto;
    p.crypto = e;
    return p;
}

/// BLAKE2b-256 keyed with the commitment over `h`, as a secret key.
std::expected<crypto::SecretKey, ProofError> nonce_of(const crypto::Commitment& c, const crypto::SecretBytes<32>& h) {
    // The commitment is the BLAKE2b key and the stored hash is the input, so one wallet hash
    // yields a separate nonce per commitment, and recognise can compute it again from the
    // commitment alone.
    auto out = crypto::blake2b_256_keyed(c.bytes(), h.view());
    auto key = crypto::SecretKey::from_bytes(out);
    // Wiped ahead of the check, so the raw digest leaves this buffer on the failure path too.
    crypto::wipe(out.data(), out.size());
    if (!key) {
        ProofError p;
        p.kind = ProofError::Kind::NonceNotAKey;
        return std::unexpected(p);
    }
    return *key;
}

// This one kind is read as "the nonce does not belong to this proof" and lets recognise go on.
// Other crypto errors go back to the caller; widening the test would turn them into NotMine.
bool is_rewind_refusal(const crypto::CryptoError& e) noexcept {
    return e.kind == crypto::CryptoErrorKind::RangeProofRewindFailed;
}

/// The identifier and switch type of a current-layout message, if it is one.
std::optional<std::pair<Identifier, SwitchType>> read_current(const crypto::ProofMessage& m) {
    // Layout: two zero bytes, the switch type at 2, the depth at 3, then 16 path bytes from 4 to
    // 19. It must stay the mirror image of what message() writes.
    if (m[0] != 0 || m[1] != 0) return std::nullopt;
    auto sw = switch_type_from(m[2]);
    if (!sw) return std::nullopt;
    // A depth byte above the maximum is lowered to it instead of being refused; recognise still
    // checks the resulting path against the commitment.
    const std::uint8_t depth = std::min(m[3], kMaxIdentifierDepth);
    auto id = identifier::make(depth, crypto::ByteView(m.data() + 4, 16));
    if (!id) return std::nullopt;
    return std::pair{*id, *sw};
}

/// The identifier of a legacy-layout message (always depth 3), if it is one.
std::optional<Identifier> read_legacy(const crypto::ProofMessage& m) {
    // The legacy layout has four zero bytes in front of the path and stores neither depth nor
    // switch type, which is why depth 3 is fixed here and recognise supplies SwitchType::Regular.
    if (m[0] != 0 || m[1] != 0 || m[2] != 0 || m[3] != 0) return std::nullopt;
    auto id = identifier::make(3, crypto::ByteView(m.data() + 4, 16));
    if (!id) return std::nullopt;
    return *id;
}

}  // namespace

std::string ProofError::message() const {
    switch (kind) {
        case Kind::Keychain: return "output key derivation failed";
        case Kind::Crypto: return "range proof operation failed";
        case Kind::NonceNotAKey: return "range proof nonce is not a valid secret key";
        case Kind::IdentifierNotCarried: return "range proof message cannot carry the identifier's fourth child number";
    }
    return "range proof operation failed";
}

// rewind_hash_ is a hash of the master public key, so this nonce can be computed without any
// secret key. create and recognise must both use it, or the wallet's own proofs no longer rewind.
std::expected<crypto::SecretKey, ProofError> ProofBuilder::rewind_nonce(const crypto::Commitment& c) const {
    return nonce_of(c, rewind_hash_);
}

// Built like rewind_nonce but from a hash of a secret key, so knowing the public key is not enough
// to compute it. Only create uses it here; recognition does not need it.
std::expected<crypto::SecretKey, ProofError> ProofBuilder::private_nonce(const crypto::Commitment& c) const {
    return nonce_of(c, private_hash_);
}

std::expected<crypto::SecretKey, ProofError> LegacyProofBuilder::nonce(const crypto::Commitment& c) const {
    return nonce_of(c, root_hash_);
}

// Prepares the three hashes the nonces are built on. The pointer is dereferenced at once, so it
// must not be null, and both builders share the one keychain. Changing any derivation here changes
// the nonces, and proofs made before would no longer be recognised.
std::expected<Builders, ProofError> builders(std::shared_ptr<const Keychain> keychain) {
    const Keychain& kc = *keychain;
    auto rewind = crypto::blake2b_256(kc.master_public_key().bytes());
    crypto::SecretBytes<32> rewind_hash(rewind);
    crypto::wipe(rewind.data(), rewind.size());

    auto master = kc.derive_key(0, Identifier::root(), SwitchType::None);
    if (!master) return std::unexpected(from_keychain(master.error()));
    auto priv = crypto::blake2b_256(master->view());
    crypto::SecretBytes<32> private_hash(priv);
    crypto::wipe(priv.data(), priv.size());

    // The legacy hash is the root key itself, derived with the Regular switch and not hashed
    // again, unlike private_hash above.
    auto root = kc.derive_key(0, Identifier::root(), SwitchType::Regular);
    if (!root) return std::unexpected(from_keychain(root.error()));
    crypto::SecretBytes<32> root_hash(root->view());

    return Builders{ProofBuilder(keychain, rewind_hash, private_hash), LegacyProofBuilder(keychain, root_hash)};
}

// The identifier's bytes start at 3, so its leading depth byte lands on m[3] and the path on m[4]
// onwards. A depth 3 identifier gives 0, 0, switch type, 3, then the path.
crypto::ProofMessage message(const Identifier& id, SwitchType sw) noexcept {
    crypto::ProofMessage m{};
    m[2] = static_cast<std::uint8_t>(sw);
    std::copy(id.bytes().begin(), id.bytes().end(), m.begin() + 3);
    return m;
}

std::expected<BuiltOutput, ProofError> create(const Builders& b, std::uint64_t amount, const Identifier& id,
                                              SwitchType sw) {
    // Recognition reads the key path back from the proof; a path the proof
    // cannot hold would make the output unrecoverable from the seed.
    const auto msg = message(id, sw);
    // The test looks at the bytes past the carried length and not at the depth, so an identifier
    // whose uncarried part is zero is still accepted. It runs before any key is derived.
    if (std::any_of(msg.begin() + kCarriedMessageLen, msg.end(), [](std::uint8_t v) { return v != 0; })) {
        ProofError e;
        e.kind = ProofError::Kind::IdentifierNotCarried;
        return std::unexpected(e);
    }
    auto blind = b.current.keychain().derive_key(amount, id, sw);
    if (!blind) return std::unexpected(from_keychain(blind.error()));
    // The commitment has to exist before the nonces, because both are keyed with it.
    auto commitment = crypto::commit(amount, *blind);
    if (!commitment) return std::unexpected(from_crypto(commitment.error()));
    auto rewind = b.current.rewind_nonce(*commitment);
    if (!rewind) return std::unexpected(rewind.error());
    auto priv = b.current.private_nonce(*commitment);
    if (!priv) return std::unexpected(priv.error());
    auto proof = crypto::create_range_proof(amount, *blind, *rewind, *priv, msg);
    if (!proof) return std::unexpected(from_crypto(proof.error()));
    return BuiltOutput{*commitment, *proof};
}

// Tries the current nonce and layout, then the legacy ones. NotMine is a normal result; an error
// means a key or proof operation failed, so the question of ownership stays open.
std::expected<Recognition, ProofError> recognise(const Builders& b, const crypto::Commitment& commitment,
                                                 const crypto::RangeProof& proof) {
    // Current builder first: the wallet's own outputs cost one rewind.
    {
        auto nonce = b.current.rewind_nonce(commitment);
        if (!nonce) return std::unexpected(nonce.error());
        auto rewound = crypto::read_range_proof(proof, commitment, *nonce);
        if (!rewound) {
            if (!is_rewind_refusal(rewound.error())) return std::unexpected(from_crypto(rewound.error()));
        } else if (auto read = read_current(rewound->message)) {
            // A rewind that fits the layout is not yet proof of ownership: the commitment must
            // also follow from the decoded amount, path and switch type. If it does not, control
            // falls through to the legacy attempt.
            auto same = b.current.keychain().commits_to(rewound->value, read->first, read->second, commitment);
            if (!same) return std::unexpected(from_keychain(same.error()));
            if (*same) return Mine{rewound->value, read->first, read->second};
        }
    }
    // Then the layout of older wallets of the same seed.
    auto nonce = b.legacy.nonce(commitment);
    if (!nonce) return std::unexpected(nonce.error());
    auto rewound = crypto::read_range_proof(proof, commitment, *nonce);
    if (!rewound) {
        if (is_rewind_refusal(rewound.error())) return NotMine{};
        return std::unexpected(from_crypto(rewound.error()));
    }
    auto id = read_legacy(rewound->message);
    if (!id) return NotMine{};
    auto same = b.legacy.keychain().commits_to(rewound->value, *id, SwitchType::Regular, commitment);
    if (!same) return std::unexpected(from_keychain(same.error()));
    if (*same) return Mine{rewound->value, *id, SwitchType::Regular};
    return NotMine{};
}

}  // namespace korvo::keychain::proof
