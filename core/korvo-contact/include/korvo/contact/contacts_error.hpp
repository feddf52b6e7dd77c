#pragma once
// The error of every contact and pairing operation.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "korvo/contact/errors.hpp"
#include "korvo/store/error.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::contact {

struct ContactsError {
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

    ContactsError(Tag t) : tag(t) {}                                              // NOLINT: a bare variant converts
    ContactsError(store::StoreError e) : tag(Tag::Store), store(std::move(e)) {}  // NOLINT
    ContactsError(ContactError e) : tag(Tag::Crypto), crypto(e) {}                // NOLINT
    /// A wallet error met on the way to the store (the wallet locked when a
    /// step began), shown as its own text.
    explicit ContactsError(const wallet::errors::WalletError& e) : ContactsError(wrap(e.message())) {}
    static ContactsError wrap(std::string text) {
        ContactsError e(Tag::Inner);
        e.inner = std::move(text);
        return e;
    }
    static ContactsError relay_failed(std::string last) {
        ContactsError e(Tag::RelayFailed);
        e.inner = std::move(last);
        return e;
    }
    std::string message() const;
    bool operator==(const ContactsError& o) const {
        return tag == o.tag && store == o.store && crypto == o.crypto && inner == o.inner;
    }
};
inline std::ostream& operator<<(std::ostream& os, const ContactsError& e) { return os << e.message(); }

}  // namespace korvo::contact
