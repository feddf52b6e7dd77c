#pragma once
// Store steps of invoices exchanged with contacts: the invoice note kept
// beside a parked invoice, the listing of contact invoices, the checks
// before an invoice is issued or paid, parking and declining, and dropping
// a contact's unpaid invoices.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvo/store/contacts.hpp"
#include "korvo/store/pending_invoices.hpp"
#include "korvo/wallet/contact_outbox_steps.hpp"
#include "korvo/wallet/contact_step_error.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::db_tasks {

/// What the invoice handler keeps of a contact's invoice beside its parked
/// row, under "contact.invoice." and the hyphenated slate id.
struct InvoiceNote {
    store::ContactId contact{};
    std::optional<std::uint8_t> purpose;
    std::optional<std::string> reference;
    std::optional<std::uint64_t> expires;
    bool operator==(const InvoiceNote&) const = default;
};
/// {"contact","purpose","reference","expires"} in that order, compact.
std::string invoice_note_json(const InvoiceNote& note);
/// Every key present with its type; the contact exactly 32 lower-case hex
/// digits. Nothing for any other text.
std::optional<InvoiceNote> parse_invoice_note(std::string_view text);
/// "contact.invoice." followed by the slate id as 36-character hyphenated text.
std::string invoice_note_key(const store::SlateId& slate);
/// "contact:" followed by the contact id as 32 lower-case hex digits.
std::string contact_sender_key(const store::ContactId& contact);

struct ContactInvoice {
    store::extra::PendingInvoiceRecord invoice;
    InvoiceNote note;
};
/// A parked row with a note that does not read: its slate id and problem.
struct DamagedContactInvoice {
    store::SlateId slate_id{};
    store::StoreError error;
};
using ContactInvoiceEntry = std::variant<ContactInvoice, DamagedContactInvoice>;
/// The parked invoices that carry a readable note, by received time; a row
/// with a note whose invoice does not read is reported in its place.
/// Invoices without a note (not from a contact) are not listed.
WalletResult<std::vector<ContactInvoiceEntry>> read_contact_invoices(const WalletEnv& env);

/// The contact an invoice is issued to: paired or verified ("no such
/// contact"), on an ordinary slot ("the pairing is of another class"), with
/// mailboxes ("no such contact").
ContactResult<ContactWithMailboxes> read_invoice_contact(const WalletEnv& env, const store::ContactId& contact);

struct InvoiceToPay {
    store::extra::PendingInvoiceRecord invoice;
    store::ContactId contact{};
};
/// A parked invoice linked to a verified contact that allows invoices;
/// "invoice was not handled" without a parked row or a link, "the contact
/// is not verified" otherwise.
ContactResult<InvoiceToPay> read_contact_invoice_to_pay(const WalletEnv& env, const store::SlateId& slate);

/// Deletes the contact's pending invoices that are not paid with their
/// notes; the slate ids removed.
ContactResult<std::vector<store::SlateId>> drop_contact_invoices(const WalletEnv& env, const store::ContactId& contact);

/// Deletes a parked invoice linked to a contact with its note; the
/// contact's id. "invoice was not handled" otherwise, writing nothing.
ContactResult<store::ContactId> decline_contact_invoice(const WalletEnv& env, const store::SlateId& slate);

/// Parks an invoice from a contact with its note and slate link: false
/// (nothing stored) for a slate id already parked, used by a transaction or
/// linked to another contact, and at either parking cap (logged).
ContactResult<bool> park_contact_invoice(const WalletEnv& env, const std::string& slate_text,
                                         const store::ContactId& contact, const store::SlateId& slate,
                                         const InvoiceNote& note);
/// As above, keeping the name of the codec that read the invoice, so that
/// it is paid in the form it came in.
ContactResult<bool> park_contact_invoice(const WalletEnv& env, const std::string& slate_text, std::string_view codec,
                                         const store::ContactId& contact, const store::SlateId& slate,
                                         const InvoiceNote& note);

}  // namespace korvo::wallet::db_tasks
