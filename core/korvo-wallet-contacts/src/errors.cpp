/*
 * Turns failures from pairing, wallet steps, keys and slates into one ContactsError, made of a
 * kind and an optional typed detail. For pairing errors the tag decides the kind, and the
 * constructor then stores the detail that came along. message() builds the display text from the
 * kind and looks at the detail for a few kinds, while source_message() gives the text of the
 * underlying cause. Code that shows message() alone therefore leaves out, for example, the relay's
 * own words. Text forms for slate stages and 16-byte ids complete it.
 */
#include "korvo/wallet_contacts/errors.hpp"

#include <array>

#include "korvo/transport/fields.hpp"

namespace korvo::wallet_contacts {

namespace {

using K = ContactsErrorKind;
using Tag = contact::PairingError::Tag;

// By kind position: the fixed display text (empty where the text is made
// from what the error carries).
constexpr std::array<std::string_view, kContactsErrorKinds> kTexts{{
    "",
    "the wallet is offline",
    "murabox is switched off",
    "murabox transport serves another network than the wallet",
    "pairing text was refused",
    "pairing message could not be built",
    "contact key derivation failed",
    "name is not allowed",
    "relay address is not a domain with an optional port",
    "the invite has expired",
    "this contact is already paired",
    "no such contact",
    "no such pairing in progress",
    "the contact is not verified",
    "relay failed",
    "pairing words are not available",
    "the contact does not take sealed slates",
    "no such transaction with a slate",
    "sealed for another wallet or install",
    "the sealed text cannot be opened",
    "the sealed text holds no slate",
    "",
    "slate was not received",
    "invoice was not handled",
    "slate was not finalized",
    "",
    "data this wallet stored could not be read",
    "no key check is allowed for these pairings now",
    "no invite found for these words",
    "pairing words are not valid",
    "the contact does not pay invoices",
    "the pairing is of another class",
    "no private pairing slot is left",
}};

// Some tags share a kind: Inner and Store both become Wallet, TextRefused and Crypto both become
// Decode. The tag itself is not kept, so after this step the stored detail is what can tell such
// pairs apart. The switch has no default, which lets a compiler warn about a new tag left out.
K kind_of(Tag t) noexcept {
    switch (t) {
        case Tag::Inner: return K::Wallet;
        case Tag::Offline: return K::Offline;
        case Tag::MuraboxOff: return K::MuraboxOff;
        case Tag::OtherNetwork: return K::NetworkMismatch;
        case Tag::TextRefused: return K::Decode;
        case Tag::MessageNotBuilt: return K::Encode;
        case Tag::Derivation: return K::Keys;
        case Tag::NameNotAllowed: return K::Name;
        case Tag::RelayText: return K::RelayAddress;
        case Tag::InviteExpired: return K::InviteExpired;
        case Tag::AlreadyPaired: return K::AlreadyPaired;
        case Tag::NoSuchContact: return K::UnknownContact;
        case Tag::NoSuchPairing: return K::UnknownPairing;
        case Tag::NotVerified: return K::NotVerified;
        case Tag::RelayFailed: return K::Relay;
        case Tag::WordsUnavailable: return K::WordsUnavailable;
        case Tag::NoSealedSlates: return K::SealOff;
        case Tag::NoSuchSlate: return K::UnknownTransaction;
        case Tag::SealedElsewhere: return K::NotForThisInstall;
        case Tag::CannotOpenSealed: return K::CannotOpen;
        case Tag::NoSlateInSealed: return K::NotASlate;
        case Tag::Crypto: return K::Decode;
        case Tag::InvoiceNotHandled: return K::Invoice;
        case Tag::StoredUnreadable: return K::StoredData;
        case Tag::NoKeyCheckNow: return K::KeyCheckRefused;
        case Tag::NoInviteForWords: return K::WordsNotFound;
        case Tag::WordsInvalid: return K::Words;
        case Tag::NoInvoices: return K::DoesNotPayInvoices;
        case Tag::OtherClass: return K::WrongClass;
        case Tag::NoPrivateSlot: return K::NoFreeSlot;
        case Tag::Store: return K::Wallet;
    }
    // A tag value outside the enumerators ends as Wallet, the general kind.
    return K::Wallet;
}

}  // namespace

std::string ContactKeyError::message() const {
    switch (kind) {
        case Kind::Keychain: return "account key derivation failed";
        case Kind::Derivation: return "key derivation failed";
        case Kind::NoValidKey: return "no valid secp256k1 key within 256 counter values";
        case Kind::Crypto: return "key operation failed";
    }
    return "key derivation failed";
}

// The kind is settled first, then the switch adds a detail for the tags that carry one. The other
// tags leave detail_ as it was default-constructed, and message() takes their text from kTexts.
ContactsError::ContactsError(const contact::PairingError& e) : kind_(kind_of(e.tag)) {
    switch (e.tag) {
        // A Store tag without a store error still gets a WalletError, built on a default
        // StoreError, so the detail has the same type either way.
        case Tag::Store: detail_ = wallet::errors::WalletError(e.store ? *e.store : store::StoreError{}); break;
        case Tag::Inner: detail_ = e.inner.value_or("contact operation failed"); break;
        // The relay's text goes into the detail and not into message(), which has a fixed text for
        // this kind; source_message() returns it. Without inner, no detail is set.
        case Tag::RelayFailed:
            if (e.inner) detail_ = *e.inner;
            break;
        case Tag::Crypto:
            if (e.crypto) detail_ = *e.crypto;
            break;
        case Tag::Derivation: detail_ = ContactKeyError{ContactKeyError::Kind::Derivation}; break;
        case Tag::InvoiceNotHandled:
            // No slate id is filled in here; not_parked() builds the same NotParked error with the
            // id in its fields.
            detail_ = wallet::InvoiceFlowError(wallet::InvoiceFlowError::Kind::NotParked);
            break;
        default: break;
    }
}

// Starts as a Wallet error by delegation. A refusal then replaces the whole object, kind included,
// while a wallet error fills detail_ and keeps the kind. When both are absent, the error stays
// Wallet with no detail added.
ContactsError::ContactsError(const wallet::ContactStepError& e) : ContactsError(Kind::Wallet) {
    if (const auto* r = e.refusal()) {
        *this = ContactsError(*r);
    } else if (const auto* w = e.wallet()) {
        detail_ = *w;
    }
}

ContactsError ContactsError::not_parked(const store::SlateId& slate) {
    wallet::OpFields f;
    f.slate_id = transport::slate_id_text(slate);
    return invoice(wallet::InvoiceFlowError(wallet::InvoiceFlowError::Kind::NotParked, f));
}

std::string ContactsError::message() const {
    switch (kind_) {
        case K::Wallet:
            // A Wallet kind can hold a WalletError, from the Store tag or a wallet step, or plain
            // text from the Inner tag. The fixed text covers the case with neither.
            if (const auto* w = wallet_error()) return w->message();
            if (const auto* t = std::get_if<std::string>(&detail_)) return *t;
            return "contact operation failed";
        case K::Stage: {
            // A missing stage detail reads as S1, so the sentence is complete even then.
            const auto* s = std::get_if<store::SlateStage>(&detail_);
            return "a slate at stage " + std::string(stage_text(s ? *s : store::SlateStage::S1)) + " is not taken here";
        }
        case K::TooLarge: {
            // The number is the limit, not the size of the text: a detail of 4096 gives "text is
            // larger than 4096 bytes". A missing detail reads as 0.
            const auto* m = std::get_if<std::uint64_t>(&detail_);
            return "text is larger than " + std::to_string(m ? *m : 0) + " bytes";
        }
        // The kind's number is the index into kTexts, so the table must keep the order of the
        // enum: a kind with value 1 reads "the wallet is offline". Inserting a kind in the middle
        // without its text shifts the texts after it. A kind whose entry is empty needs its own
        // case above.
        default: return std::string(kTexts[static_cast<std::size_t>(kind_)]);
    }
}

std::optional<std::string> ContactsError::source_message() const {
    return std::visit(
        [](const auto& d) -> std::optional<std::string> {
            using D = std::decay_t<decltype(d)>;
            // A size limit or a stage is not a cause of its own, and message() already works it
            // into its sentence, so there is nothing further to return.
            if constexpr (std::is_same_v<D, std::monostate> || std::is_same_v<D, std::uint64_t> ||
                          std::is_same_v<D, store::SlateStage>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<D, std::string>) {
                return d;
            } else if constexpr (std::is_same_v<D, wallet::errors::WalletError> ||
                                 std::is_same_v<D, wallet::ReceiveError> ||
                                 std::is_same_v<D, wallet::InvoiceFlowError> ||
                                 std::is_same_v<D, wallet::FinalizeTxError>) {
                return d.chain();
            } else {
                // Taken by the remaining alternatives, such as ContactKeyError. A new alternative
                // of detail_ lands here unless it is listed above, and it must have message() or
                // the visit does not compile.
                return d.message();
            }
        },
        detail_);
}

std::string_view stage_text(store::SlateStage s) noexcept {
    switch (s) {
        case store::SlateStage::S1: return "S1";
        case store::SlateStage::S2: return "S2";
        case store::SlateStage::S3: return "S3";
        case store::SlateStage::I1: return "I1";
        case store::SlateStage::I2: return "I2";
        case store::SlateStage::I3: return "I3";
    }
    return "S1";
}

std::string id_text(const std::array<std::uint8_t, 16>& id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (auto b : id) {
        // The high half of the byte comes first: 0xa7 gives index 10, 'a', then index 7, '7'.
        // Small bytes keep their leading zero, 0x05 giving "05", so 16 bytes make exactly 32
        // digits.
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0f]);
    }
    return out;
}

}  // namespace korvo::wallet_contacts
