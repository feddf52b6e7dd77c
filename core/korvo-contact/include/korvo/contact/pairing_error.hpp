#pragma once
// The error of the pairing, key check, card and contact store logic of this
// component. Its texts are its own: a format or a store failure shows in
// that failure's words. The wallet's contact operations above take it in
// under the kinds of their own error (korvo/wallet_contacts/errors.hpp),
// with that error's texts.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "korvo/contact/errors.hpp"
#include "korvo/store/error.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::contact {

struct PairingError {
    enum class Tag : std::uint8_t {
        Inner = 0,  // an error of another part of the wallet, shown as its own text
        Offline = 1,
        MuraboxOff = 2,
        OtherNetwork = 3,
        TextRefused = 4,
        MessageNotBuilt = 5,
        Derivation = 6,
        NameNotAllowed = 7,
        RelayText = 8,
        InviteExpired = 9,
        AlreadyPaired = 10,
        NoSuchContact = 11,
        NoSuchPairing = 12,
        NotVerified = 13,
        RelayFailed = 14,
        WordsUnavailable = 15,
        NoSealedSlates = 16,
        NoSuchSlate = 17,
        SealedElsewhere = 18,
        CannotOpenSealed = 19,
        NoSlateInSealed = 20,
        Crypto = 21,
        InvoiceNotHandled = 23,
        StoredUnreadable = 26,
        NoKeyCheckNow = 27,
        NoInviteForWords = 28,
        WordsInvalid = 29,
        NoInvoices = 30,
        OtherClass = 31,
        NoPrivateSlot = 32,
        Store = 34,
    };
    Tag tag{Tag::Store};
    std::optional<store::StoreError> store;  // Store
    std::optional<ContactError> crypto;      // Crypto
    std::optional<std::string> inner;        // Inner: the text; RelayFailed: the last relay failure

    PairingError(Tag t) : tag(t) {}                                              // NOLINT: a bare variant converts
    PairingError(store::StoreError e) : tag(Tag::Store), store(std::move(e)) {}  // NOLINT
    PairingError(ContactError e) : tag(Tag::Crypto), crypto(e) {}                // NOLINT
    /// A wallet error met on the way to the store (the wallet locked when a
    /// step began), shown as its own text.
    explicit PairingError(const wallet::errors::WalletError& e) : PairingError(wrap(e.message())) {}
    static PairingError wrap(std::string text) {
        PairingError e(Tag::Inner);
        e.inner = std::move(text);
        return e;
    }
    static PairingError relay_failed(std::string last) {
        PairingError e(Tag::RelayFailed);
        e.inner = std::move(last);
        return e;
    }
    std::string message() const;
    bool operator==(const PairingError& o) const {
        return tag == o.tag && store == o.store && crypto == o.crypto && inner == o.inner;
    }
};
inline std::ostream& operator<<(std::ostream& os, const PairingError& e) { return os << e.message(); }

}  // namespace korvo::contact
