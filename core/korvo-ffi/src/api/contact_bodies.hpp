/*
 * Declares a specialization of Body for each call listed, so code that names a call reaches its
 * implementation through Body<call>::run with the argument types fixed at compile time. The bodies
 * are declared here, not defined: a definition has to repeat the listed parameter types in the
 * same order or it does not match its declaration. Each listed run takes WalletArg first and
 * returns the BodyResult of its own call. A specialization has to be visible before Body is first
 * instantiated for that call, so code using these calls includes this header first.
 */
#pragma once
// The bodies of the contact book, app contact, key-check and pairing calls.
#include "glue/objects.hpp"

namespace korvo::ffi::glue {

namespace b = ::korvo::bridge;

// The variadic part becomes the whole parameter list, commas included: (DodiVoviru_contact,
// WalletArg, b::Text) declares Body<b::calls::DodiVoviru_contact> with run(WalletArg, b::Text).
// The closing semicolon is inside the macro, so the entries below carry none.
#define KORVO_CONTACT_BODY(NAME, ...)                       \
    template <>                                             \
    struct Body<b::calls::NAME> {                           \
        static BodyResult<b::calls::NAME> run(__VA_ARGS__); \
    };

// The contact book.
KORVO_CONTACT_BODY(DodiVoviru_contact, WalletArg, b::Text)
KORVO_CONTACT_BODY(DodiVoviru_contacts, WalletArg)
KORVO_CONTACT_BODY(DodiVoviru_contact_set_label, WalletArg, b::Text, b::Text)
KORVO_CONTACT_BODY(DodiVoviru_contact_set_seal, WalletArg, b::Text, bool)
KORVO_CONTACT_BODY(DodiVoviru_contact_set_allow_invoices, WalletArg, b::Text, bool)
KORVO_CONTACT_BODY(DodiVoviru_contact_remove, WalletArg, b::Text)
KORVO_CONTACT_BODY(DodiVoviru_contact_unpair, WalletArg, b::Text, b::ContactRelayMode)

// Links to the application's contacts and to transactions.
KORVO_CONTACT_BODY(DodiVoviru_contact_attach, WalletArg, b::Text, b::Opt<b::Text>)
KORVO_CONTACT_BODY(DodiVoviru_pairings_for_app_contact, WalletArg, b::Text)
KORVO_CONTACT_BODY(DodiVoviru_contact_of_transaction, WalletArg, b::u32)
KORVO_CONTACT_BODY(DodiVoviru_contacts_of_transactions, WalletArg, b::List<b::u32>)

// Key checks.
KORVO_CONTACT_BODY(DodiVoviru_contact_key_check, WalletArg, b::Text, b::Text, b::ContactRelayMode)
KORVO_CONTACT_BODY(DodiVoviru_contact_keys_resolve, WalletArg, b::Text, b::KeysDecision)

// Pairing by invitation.
KORVO_CONTACT_BODY(DodiVoviru_pairing_invite, WalletArg, b::Text, b::ContactKind, b::InviteExpiry, bool,
                   b::ContactRelayMode, b::List<b::Text>, b::Opt<b::Text>, b::PairingClass)
KORVO_CONTACT_BODY(DodiVoviru_pairing_preview, WalletArg, b::Text)
KORVO_CONTACT_BODY(DodiVoviru_pairing_accept, WalletArg, b::Text, b::Text, bool, b::ContactRelayMode, b::PairingClass)
KORVO_CONTACT_BODY(DodiVoviru_pairing_cancel, WalletArg, b::Text)
KORVO_CONTACT_BODY(DodiVoviru_pairings_pending, WalletArg)
KORVO_CONTACT_BODY(DodiVoviru_private_pairings, WalletArg)

// Pairing by link, words and card, and the short authentication words.
KORVO_CONTACT_BODY(DodiVoviru_pairing_enter_link, WalletArg, b::Text, b::ContactRelayMode)
KORVO_CONTACT_BODY(DodiVoviru_pairing_find_words, WalletArg, b::List<b::Text>, b::ContactRelayMode, b::List<b::Text>)
KORVO_CONTACT_BODY(DodiVoviru_pairing_sas, WalletArg, b::Text, b::SasDecision, b::ContactRelayMode)
KORVO_CONTACT_BODY(DodiVoviru_pairing_scan_card, WalletArg, b::Text, b::Text, b::ContactRelayMode)
KORVO_CONTACT_BODY(DodiVoviru_pairing_show_card, WalletArg, b::Text, b::ContactKind, b::ContactRelayMode,
                   b::Opt<b::Text>)

#undef KORVO_CONTACT_BODY

}  // namespace korvo::ffi::glue
