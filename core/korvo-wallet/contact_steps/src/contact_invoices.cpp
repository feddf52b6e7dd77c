/*
 * Stores, lists, hands out for payment, declines and drops invoices that contacts sent to this
 * wallet. Such an invoice is spread over three records: the pending invoice row, a JSON note kept
 * as a setting under a key built from the slate id, and a link from the slate to the contact.
 * Parking writes all three inside one write step. Listing joins rows with their notes, while
 * paying and declining find the contact through the link, so an invoice needs both note and link
 * to work everywhere.
 */
#include "korvo/wallet/contact_invoices.hpp"

#include <nlohmann/json.hpp>

#include "frame.hpp"
#include "korvo/contact/helpers.hpp"
#include "korvo/store/settings_keys.hpp"

namespace korvo::wallet::db_tasks {

using namespace contact_detail;  // NOLINT
namespace sc = store::contacts;
namespace sx = store::extra;
using store::PendingInvoiceStatus;

namespace {
// Divides contacts into two classes: read_invoice_contact accepts slots below this limit,
// read_payload_contact only slots from the limit on, so no contact passes both.
constexpr std::uint32_t kSlotLimit = sc::kSlotLimit;
// Verified is a state of its own, not a flag on top of Paired, so both have to be tested or
// verified contacts would be turned away.
bool paired(const sc::ContactRecord& c) {
    return c.state == store::ContactState::Paired || c.state == store::ContactState::Verified;
}
}  // namespace

// Writes all four keys, with null for an unset field, because parse_invoice_note refuses a note
// that lacks a key. The reference must be valid UTF-8, since dump() throws on other bytes.
std::string invoice_note_json(const InvoiceNote& n) {
    nlohmann::ordered_json j;
    j["contact"] = contact::contacts::contact_id_text(n.contact);
    j["purpose"] = n.purpose ? nlohmann::ordered_json(*n.purpose) : nlohmann::ordered_json(nullptr);
    j["reference"] = n.reference ? nlohmann::ordered_json(*n.reference) : nlohmann::ordered_json(nullptr);
    j["expires"] = n.expires ? nlohmann::ordered_json(*n.expires) : nlohmann::ordered_json(nullptr);
    return j.dump();
}

// Strict reader for the text of invoice_note_json: malformed JSON, a missing key or a value of the
// wrong type gives nullopt for the whole note, never a partly filled one. Additional keys are
// ignored.
std::optional<InvoiceNote> parse_invoice_note(std::string_view text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    // Must run before the lookups below: operator[] on a mutable json object inserts null for a
    // missing key, so a note without "purpose" would otherwise pass as one with an unset purpose.
    for (const char* k : {"contact", "purpose", "reference", "expires"}) {
        if (!j.contains(k)) return std::nullopt;
    }
    const auto& c = j["contact"];
    if (!c.is_string()) return std::nullopt;
    auto id = contact::contacts::parse_stored_contact_id(c.get_ref<const std::string&>());
    if (!id) return std::nullopt;
    InvoiceNote n;
    n.contact = *id;
    const auto& p = j["purpose"];
    // The range is tested before the narrowing cast. 255 is kept, while 256, -1 and 7.0 fall
    // through to the null test and make the note unreadable.
    if (p.is_number_unsigned() && p.get<std::uint64_t>() <= 255) {
        n.purpose = static_cast<std::uint8_t>(p.get<std::uint64_t>());
    } else if (!p.is_null()) {
        return std::nullopt;
    }
    const auto& r = j["reference"];
    if (r.is_string()) {
        n.reference = r.get<std::string>();
    } else if (!r.is_null()) {
        return std::nullopt;
    }
    const auto& e = j["expires"];
    if (e.is_number_unsigned()) {
        n.expires = e.get<std::uint64_t>();
    } else if (!e.is_null()) {
        return std::nullopt;
    }
    return n;
}

// Groups the hex digits 8-4-4-4-rest, so 00112233445566778899aabbccddeeff becomes
// 00112233-4455-6677-8899-aabbccddeeff after the prefix. Parking, listing and declining all build
// the key here; changing the layout would cut stored notes off from their invoices. The hex text
// needs at least 20 digits, as substr throws when its start lies past the end.
std::string invoice_note_key(const store::SlateId& slate) {
    const auto h = crypto::to_hex(slate);
    return std::string(store::settings_keys::kContactInvoice) + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" +
           h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string contact_sender_key(const store::ContactId& contact) {
    return "contact:" + contact::contacts::contact_id_text(contact);
}

// Only a store error fails the whole list. Rows without a note or with an unreadable one are left
// out, and a damaged row is still reported when its slate id and note can be read.
WalletResult<std::vector<ContactInvoiceEntry>> read_contact_invoices(const WalletEnv& env) {
    return read(env, [&](store::StoreTx& s) -> WalletResult<std::vector<ContactInvoiceEntry>> {
        auto rows = errors::lift(sx::list_pending_invoice_records(s));
        if (!rows) return std::unexpected(rows.error());
        std::vector<ContactInvoiceEntry> out;
        for (auto& row : *rows) {
            std::optional<store::SlateId> id;
            if (const auto* rec = std::get_if<sx::PendingInvoiceRecord>(&row)) {
                // This status filter covers readable rows only; a damaged row has no status to
                // test and is listed whatever it was.
                if (rec->row.status != PendingInvoiceStatus::Parked) continue;
                id = rec->row.slate_id;
            } else {
                id = std::get<sx::DamagedInvoice>(row).slate_id;
                if (!id) continue;  // without its slate id no note can be found
            }
            auto text = errors::lift(s.get_setting(invoice_note_key(*id)));
            if (!text) return std::unexpected(text.error());
            if (!*text) continue;  // not from a contact
            auto note = parse_invoice_note(**text);
            if (!note) continue;
            // Looked up again without const so that the record can be moved out. The slate id was
            // copied before, so the note lookup did not depend on the row staying intact.
            if (auto* rec = std::get_if<sx::PendingInvoiceRecord>(&row)) {
                out.emplace_back(ContactInvoice{std::move(*rec), *note});
            } else {
                // The note only served as proof that the damaged invoice came from a contact; its
                // contents are not passed on.
                out.emplace_back(DamagedContactInvoice{*id, std::get<sx::DamagedInvoice>(row).error});
            }
        }
        return out;
    });
}

ContactResult<ContactWithMailboxes> read_invoice_contact(const WalletEnv& env, const store::ContactId& contact) {
    return read(env, [&](store::StoreTx& s) -> ContactResult<ContactWithMailboxes> {
        // The macro declares c as a result that holds an optional: *c is the optional and **c the
        // record. Store errors have already returned at this point, so only absence is left to
        // test.
        KORVO_CONTACT_TRY(c, sc::get_contact(s, contact));
        if (!*c || !paired(**c)) return std::unexpected(ContactStepError(Tag::NoSuchContact));
        if ((*c)->slot >= kSlotLimit) return std::unexpected(ContactStepError(Tag::OtherClass));
        KORVO_CONTACT_TRY(m, sc::get_contact_mailboxes(s, contact));
        if (!*m) return std::unexpected(ContactStepError(Tag::NoSuchContact));
        return ContactWithMailboxes{std::move(**c), std::move(**m)};
    });
}

// Checks the invoice first and the contact second, so an invoice that is unknown, no longer parked
// or not linked to a contact gives InvoiceNotHandled even if the contact would be refused too.
ContactResult<InvoiceToPay> read_contact_invoice_to_pay(const WalletEnv& env, const store::SlateId& slate) {
    return read(env, [&](store::StoreTx& s) -> ContactResult<InvoiceToPay> {
        KORVO_CONTACT_TRY(inv, sx::get_pending_invoice(s, slate));
        KORVO_CONTACT_TRY(link, sx::contact_of_slate(s, slate));
        if (!*inv || (*inv)->row.status != PendingInvoiceStatus::Parked || !*link) {
            return std::unexpected(ContactStepError(Tag::InvoiceNotHandled));
        }
        KORVO_CONTACT_TRY(c, sc::get_contact(s, **link));
        // Stricter than read_invoice_contact: a contact that is merely Paired may not be paid from
        // here, and a verified one needs allow_invoices as well. A contact that no longer exists
        // also ends as NotVerified.
        if (!*c || (*c)->state != store::ContactState::Verified || !(*c)->allow_invoices) {
            return std::unexpected(ContactStepError(Tag::NotVerified));
        }
        return InvoiceToPay{std::move(**inv), **link};
    });
}

ContactResult<std::vector<store::SlateId>> drop_contact_invoices(const WalletEnv& env,
                                                                 const store::ContactId& contact) {
    return write(env, [&](store::StoreTx& s) { return lift(sc::drop_contact_invoices(s, contact)); });
}

// Uses the same test as paying, so only a parked invoice with a linked contact can be declined.
// The contact is returned so the caller knows whose invoice it was.
ContactResult<store::ContactId> decline_contact_invoice(const WalletEnv& env, const store::SlateId& slate) {
    return write(env, [&](store::StoreTx& s) -> ContactResult<store::ContactId> {
        KORVO_CONTACT_TRY(inv, sx::get_pending_invoice(s, slate));
        KORVO_CONTACT_TRY(link, sx::contact_of_slate(s, slate));
        if (!*inv || (*inv)->row.status != PendingInvoiceStatus::Parked || !*link) {
            return std::unexpected(ContactStepError(Tag::InvoiceNotHandled));
        }
        KORVO_CONTACT_TRY(del, sx::delete_pending_invoice(s, slate));
        // The note has to go with the row: a leftover note would make a later pending invoice with
        // the same slate id appear in the list as coming from this contact.
        KORVO_CONTACT_TRY(note, s.delete_setting(invoice_note_key(slate)));
        return **link;
    });
}

ContactResult<bool> park_contact_invoice(const WalletEnv& env, const std::string& slate_text,
                                         const store::ContactId& contact, const store::SlateId& slate,
                                         const InvoiceNote& note) {
    return park_contact_invoice(env, slate_text, "legacy-v3", contact, slate, note);
}

// True means the invoice was parked now. False covers a slate already known, linked to another
// contact or used by a transaction, and a full parking cap. Errors are kept for a contact without
// mailboxes and for store failures.
ContactResult<bool> park_contact_invoice(const WalletEnv& env, const std::string& slate_text, std::string_view codec,
                                         const store::ContactId& contact, const store::SlateId& slate,
                                         const InvoiceNote& note) {
    const store::Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> ContactResult<bool> {
        KORVO_CONTACT_TRY(boxes, sc::get_contact_mailboxes(s, contact));
        if (!*boxes) return std::unexpected(ContactStepError(Tag::NoSuchContact));
        KORVO_CONTACT_TRY(known, sx::pending_invoice_status(s, slate));
        // A row of any status counts, so a slate that arrives twice is not parked again while its
        // row exists, even once it is no longer Parked.
        if (*known) return false;
        // The slate id must be free for this contact: linked to no other
        // contact and carried by no transaction of this wallet.
        KORVO_CONTACT_TRY(link, sx::contact_of_slate(s, slate));
        if (*link && **link != contact) return false;
        for (auto d : {store::TxDirection::Outgoing, store::TxDirection::Incoming}) {
            KORVO_CONTACT_TRY(tx, s.find_transaction_by_slate(slate, d));
            if (*tx) return false;
        }
        // Filled by position, so the order must follow the record's declaration. The mailbox comes
        // from the stored contact, not from the caller.
        sx::PendingInvoiceRecord rec{
            {slate, contact_sender_key(contact), (*boxes)->peer_mailbox, now, PendingInvoiceStatus::Parked},
            std::string(codec),
            slate_text};
        auto parked = sx::park_invoice(s, rec);
        if (!parked) {
            // A full cap is an expected outcome, logged and answered with false. Returning here,
            // before the note and the link are written, leaves neither behind for an invoice that
            // was not stored.
            if (parked.error().kind == store::StoreErrorKind::InvoiceCapReached) {
                log_event(store::LogLevel::Warn, "korvo::contacts",
                          "invoice from a contact dropped over the parking cap",
                          {{"cap", std::string(store::cap_scope_text(parked.error().scope))}});
                return false;
            }
            return std::unexpected(ContactStepError(std::move(parked.error())));
        }
        KORVO_CONTACT_TRY(noted, s.set_setting(invoice_note_key(slate), invoice_note_json(note)));
        KORVO_CONTACT_TRY(linked, sx::link_slate_contact(s, slate, contact));
        return true;
    });
}

}  // namespace korvo::wallet::db_tasks
