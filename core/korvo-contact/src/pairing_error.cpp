/*
 * Turns a PairingError into the English text shown or logged for it. The tag picks the sentence,
 * and three tags hand over to a more exact message when the error carries one. It reads only the
 * error's own fields and changes nothing, so it can be called at any time and as often as needed.
 */
#include "korvo/contact/pairing_error.hpp"

namespace korvo::contact {

std::string PairingError::message() const {
    using T = Tag;
    // The switch has no default, so compilers that warn about unhandled enumerators can point out
    // a new tag without a text. The return after it covers a value outside the listed tags.
    switch (tag) {
        // Inner, Crypto and Store print the error they carry and use a general sentence if it is
        // absent, so building one of them without its detail is allowed.
        case T::Inner: return inner ? *inner : "contact operation failed";
        case T::Offline: return "the wallet is offline";
        case T::MuraboxOff: return "murabox is switched off";
        case T::OtherNetwork: return "murabox transport serves another network than the wallet";
        // The crypto detail is not printed here, even though pairing_scan_card sets it on this
        // tag. Code that wants the cause has to read that field itself.
        case T::TextRefused: return "pairing text was refused";
        case T::MessageNotBuilt: return "pairing message could not be built";
        case T::Derivation: return "contact key derivation failed";
        case T::NameNotAllowed: return "name is not allowed";
        case T::RelayText: return "relay address is not a domain with an optional port";
        case T::InviteExpired: return "the invite has expired";
        case T::AlreadyPaired: return "this contact is already paired";
        case T::NoSuchContact: return "no such contact";
        case T::NoSuchPairing: return "no such pairing in progress";
        case T::NotVerified: return "the contact is not verified";
        // The text stays the same for errors built through PairingError::relay_failed with a
        // relay's own message.
        case T::RelayFailed: return "relay failed";
        case T::WordsUnavailable: return "pairing words are not available";
        case T::NoSealedSlates: return "the contact does not take sealed slates";
        case T::NoSuchSlate: return "no such transaction with a slate";
        case T::SealedElsewhere: return "sealed for another wallet or install";
        case T::CannotOpenSealed: return "the sealed text cannot be opened";
        case T::NoSlateInSealed: return "the sealed text holds no slate";
        case T::Crypto: return crypto ? crypto->message() : "contact format error";
        case T::InvoiceNotHandled: return "invoice was not handled";
        case T::StoredUnreadable: return "data this wallet stored could not be read";
        case T::NoKeyCheckNow: return "no key check is allowed for these pairings now";
        case T::NoInviteForWords: return "no invite found for these words";
        case T::WordsInvalid: return "pairing words are not valid";
        case T::NoInvoices: return "the contact does not pay invoices";
        case T::OtherClass: return "the pairing is of another class";
        case T::NoPrivateSlot: return "no private pairing slot is left";
        case T::Store: return store ? store->message() : "database operation failed";
    }
    return "contact operation failed";
}

}  // namespace korvo::contact
