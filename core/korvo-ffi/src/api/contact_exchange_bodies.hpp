#pragma once
// The bodies of the calls over the contact exchange: sending to a contact,
// sealed slates, the outbox and the collection of contact mailboxes,
// contact invoices, private payloads and the contact book document.
#include "glue/objects.hpp"

namespace korvo::ffi::glue {

namespace b = ::korvo::bridge;

#define KORVO_EXCHANGE_BODY(NAME, ...)                      \
    template <>                                             \
    struct Body<b::calls::NAME> {                           \
        static BodyResult<b::calls::NAME> run(__VA_ARGS__); \
    };

// Sending to a contact.
KORVO_EXCHANGE_BODY(DodiVoviru_contact_send, WalletArg, b::Text, b::u64, b::u64, b::Opt<b::Text>,
                    b::Opt<b::SendOptions>, b::Opt<b::SlatePurpose>, b::ContactRelayMode)
KORVO_EXCHANGE_BODY(DodiVoviru_contact_post_slate, WalletArg, b::Text, b::u32, b::Opt<b::SlatePurpose>,
                    b::ContactRelayMode)
KORVO_EXCHANGE_BODY(DodiVoviru_contact_seal_slate, WalletArg, b::Text, b::u32, b::Opt<b::SlatePurpose>)
KORVO_EXCHANGE_BODY(DodiVoviru_contact_plain_fallback, WalletArg, b::u32)
KORVO_EXCHANGE_BODY(DodiVoviru_sealed_answer_to_marker, WalletArg, b::Text, b::Text)

// The outbox and the collection of contact mailboxes.
KORVO_EXCHANGE_BODY(DodiVoviru_contact_outbox, WalletArg, b::Text)
KORVO_EXCHANGE_BODY(DodiVoviru_contact_outbox_resend, WalletArg, b::u64, b::ContactRelayMode)
KORVO_EXCHANGE_BODY(DodiVoviru_contacts_outbox_deliver, WalletArg, b::ContactRelayMode)
KORVO_EXCHANGE_BODY(DodiVoviru_contacts_collect, WalletArg, b::CollectTrigger, b::ContactRelayMode,
                    b::Opt<b::List<b::Text>>)

// Sealed slates received.
KORVO_EXCHANGE_BODY(DodiVoviru_sealed_open, WalletArg, b::Text)
KORVO_EXCHANGE_BODY(DodiVoviru_sealed_pay, WalletArg, b::Text, b::u64, b::u64, b::Opt<b::Text>, b::Opt<b::SendOptions>)
KORVO_EXCHANGE_BODY(DodiVoviru_sealed_receive, WalletArg, b::Text, b::Opt<b::Text>)
KORVO_EXCHANGE_BODY(DodiVoviru_sealed_finalize, WalletArg, b::Text)

// Invoices between contacts.
KORVO_EXCHANGE_BODY(DodiVoviru_contact_issue_invoice, WalletArg, b::Text, b::u64, b::Opt<b::Text>, b::SlatePurpose,
                    b::Opt<b::Text>, b::Opt<b::u64>, b::ContactRelayMode)
KORVO_EXCHANGE_BODY(DodiVoviru_contact_invoices, WalletArg)
KORVO_EXCHANGE_BODY(DodiVoviru_contact_pay_invoice, WalletArg, b::Text, b::u64, b::u64, b::Opt<b::Text>,
                    b::Opt<b::SendOptions>, b::ContactRelayMode)
KORVO_EXCHANGE_BODY(DodiVoviru_contact_decline_invoice, WalletArg, b::Text)

// Private payloads and the contact book document.
KORVO_EXCHANGE_BODY(DodiVoviru_contact_post_payload, WalletArg, b::Text, b::Bytes, b::ContactRelayMode)
KORVO_EXCHANGE_BODY(DodiVoviru_contact_payloads, WalletArg)
KORVO_EXCHANGE_BODY(DodiVoviru_contact_payloads_ack, WalletArg, b::List<b::Text>)
KORVO_EXCHANGE_BODY(DodiVoviru_contacts_export, WalletArg)
KORVO_EXCHANGE_BODY(DodiVoviru_contacts_import, WalletArg, b::Text)

#undef KORVO_EXCHANGE_BODY

}  // namespace korvo::ffi::glue
