/*
 * Packs a contact's private slot keys into one versioned binary record and keeps it in the store
 * as a private context under a fixed participant. The record is a version byte, two mandatory
 * 32-byte keys, then two optional keys, each led by a presence flag. Encoder and decoder must
 * change together, since the decoder accepts nothing but this exact layout. Loading separates
 * contacts that have no private slot from those whose keys cannot be read.
 */
#include "korvo/contact/private_keys.hpp"

#include "korvo/contact/pairing_records.hpp"
#include "korvo/store/wallet_store.hpp"

namespace korvo::contact::contacts {

namespace {

void put_key(crypto::Bytes& out, const crypto::SecretBytes<32>& k) { out.insert(out.end(), k.data(), k.data() + 32); }

}  // namespace

crypto::SecretVec encode_private_keys(const PrivateSlotKeys& k) {
    crypto::Bytes out;
    // If kPrivateKeysMax covers the full record, 131 bytes with both optional keys, the buffer
    // never regrows and leaves no copies of key bytes in released memory.
    out.reserve(kPrivateKeysMax);
    out.push_back(kPrivateKeysVersion);
    put_key(out, k.first);
    put_key(out, k.second);
    for (const auto* optional : {&k.third, &k.fourth}) {
        if (*optional) {
            out.push_back(1);
            put_key(out, **optional);
        } else {
            out.push_back(0);
        }
    }
    return crypto::SecretVec(std::move(out));
}

// Both mandatory keys are read without a further length check, so kPrivateKeysMin must cover at
// least the first 65 bytes. With the third key absent and the fourth present, the flags sit at
// offsets 65 and 66, the key fills 67 to 98, and the record must be exactly 99 bytes long.
std::optional<PrivateSlotKeys> decode_private_keys(crypto::ByteView record) {
    if (record.size() < kPrivateKeysMin || record.size() > kPrivateKeysMax || record[0] != kPrivateKeysVersion)
        return std::nullopt;
    std::size_t at = 1;
    auto key = [&]() {
        crypto::SecretBytes<32> k(record.subspan(at, 32));
        at += 32;
        return k;
    };
    PrivateSlotKeys out;
    out.first = key();
    out.second = key();
    for (auto* optional : {&out.third, &out.fourth}) {
        if (at >= record.size()) return std::nullopt;
        const std::uint8_t flag = record[at++];
        if (flag == 0) continue;
        // Flags other than 0 and 1 are refused, and the remaining length is checked before key()
        // takes its 32 bytes.
        if (flag != 1 || record.size() - at < 32) return std::nullopt;
        *optional = key();
    }
    // Leftover bytes make the record invalid, so each set of keys has a single encoding.
    if (at != record.size()) return std::nullopt;
    return out;
}

std::expected<void, PairingError> store_private_keys(store::StoreTx& tx, const store::ContactId& contact,
                                                     const PrivateSlotKeys& keys) {
    const auto record = encode_private_keys(keys);
    if (auto r = tx.put_private_context(contact, pairing::kPrivateParticipant,
                                        crypto::ByteView(record.data(), record.size()));
        !r)
        return std::unexpected(PairingError(r.error()));
    return {};
}

// The outer error is reserved for store failures. A private slot whose record is absent, cannot be
// opened or does not decode gives Unreadable, which callers must handle apart from NotPrivate.
std::expected<PrivateKeysReading, PairingError> load_private_keys(store::StoreTx& tx,
                                                                  const store::contacts::ContactRecord& contact) {
    using Kind = PrivateKeysReading::Kind;
    // Slots below the limit are not private, so the store is not consulted for them.
    if (contact.slot < store::contacts::kSlotLimit) return PrivateKeysReading{Kind::NotPrivate, std::nullopt};
    auto got = tx.get_private_context(contact.id, pairing::kPrivateParticipant);
    if (!got) {
        // A record the store cannot open is as good as none; anything else is a store failure.
        const auto kind = got.error().kind;
        if (kind == store::StoreErrorKind::ContextUndecryptable || kind == store::StoreErrorKind::Corrupt)
            return PrivateKeysReading{Kind::Unreadable, std::nullopt};
        return std::unexpected(PairingError(std::move(got.error())));
    }
    if (!*got) return PrivateKeysReading{Kind::Unreadable, std::nullopt};
    auto keys = decode_private_keys(crypto::ByteView((*got)->data(), (*got)->size()));
    if (!keys) return PrivateKeysReading{Kind::Unreadable, std::nullopt};
    return PrivateKeysReading{Kind::Keys, std::move(*keys)};
}

std::expected<void, PairingError> delete_private_keys(store::StoreTx& tx, const store::ContactId& contact) {
    if (auto r = tx.delete_private_context(contact, pairing::kPrivateParticipant); !r)
        return std::unexpected(PairingError(r.error()));
    return {};
}

}  // namespace korvo::contact::contacts
