/*
 * Converts contacts and their mailboxes between the stored records and the text form of a backup,
 * with bytes as hexadecimal and times as RFC 3339. Reading checks an entry field by field and
 * stops at the first bad one with an error that names it, so a caller gets a whole contact or
 * none. Cards are decoded by a reader the caller passes in. Nothing here touches the database.
 */
#include "korvo/store/contact_backup.hpp"

#include <array>
#include <charconv>
#include <cstdio>

#include "korvo/crypto/rfc3339.hpp"
#include "korvo/store/codec.hpp"

namespace korvo::store::contacts::backup {

namespace {

StoreError malformed(std::string_view label) { return StoreError::corrupt(RecordKind::Contact, label); }

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fixed_hex(std::string_view text) {
    auto b = backup_unhex(text);
    // The length must match exactly: for N = 4 the text has to stand for four bytes, no more and
    // no fewer.
    if (!b || b->size() != N) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::copy(b->begin(), b->end(), out.begin());
    return out;
}

StoreResult<std::optional<Timestamp>> optional_time(const std::optional<std::string>& text, std::string_view label) {
    // A missing text is a success without a time; only a text that is there but does not parse is
    // an error.
    if (!text) return std::optional<Timestamp>{};
    auto t = backup_timestamp(*text);
    if (!t) return std::unexpected(malformed(label));
    return std::optional<Timestamp>{*t};
}

}  // namespace

std::string backup_hex(crypto::ByteView bytes) { return crypto::to_hex(bytes); }

std::optional<crypto::Bytes> backup_unhex(std::string_view text) { return crypto::from_hex(text); }

std::string backup_timestamp_text(const Timestamp& t) { return crypto::format_rfc3339(t); }

std::optional<Timestamp> backup_timestamp(std::string_view s) { return crypto::parse_rfc3339(s); }

StoreResult<CardRecord> card_from_backup_entry(const CardEntry& entry, const CardReader& reader) {
    auto bytes = backup_unhex(entry.card);
    if (!bytes) return std::unexpected(malformed("card"));
    auto card = reader(crypto::ByteView(bytes->data(), bytes->size()));
    // The card the reader returns must hold exactly the bytes it was given; one it reads but gives
    // back in another form is refused.
    if (!card || card->card != *bytes) return std::unexpected(malformed("card"));
    return std::move(*card);
}

StoreResult<ImportedContact> contact_from_backup_entry(const Entry& e, const CardReader& reader) {
    ContactRecord r;
    auto state = from_text<ContactState>(e.state, RecordKind::Contact, "state");
    // A contact whose pairing was still under way is refused like an unknown state, so only states
    // past pairing are imported.
    if (!state || *state == ContactState::PendingInvite || *state == ContactState::PendingReply) {
        return std::unexpected(malformed("state"));
    }
    r.state = *state;
    auto id = fixed_hex<16>(e.contact_id);
    if (!id) return std::unexpected(malformed("contact id"));
    r.id = *id;
    auto own = backup_unhex(e.own_card);
    // The own card is decoded only to see that it can be; the result is dropped and the raw bytes
    // are kept.
    if (!own || !reader(crypto::ByteView(own->data(), own->size()))) return std::unexpected(malformed("own card"));
    r.own_card = std::move(*own);
    auto salt = fixed_hex<16>(e.box_salt);
    if (!salt) return std::unexpected(malformed("box salt"));
    r.box_salt = *salt;
    // Optional, but a value that is present must be exactly four bytes.
    if (e.sas) {
        auto sas = fixed_hex<4>(*e.sas);
        if (!sas) return std::unexpected(malformed("sas"));
        r.sas = *sas;
    }
    auto peer = card_from_backup_entry(e.peer, reader);
    // The peer and the alternate card both report the label "card", so the error does not say
    // which of them was bad.
    if (!peer) return std::unexpected(peer.error());
    r.card = std::move(*peer);
    if (e.alternate) {
        auto alt = card_from_backup_entry(*e.alternate, reader);
        if (!alt) return std::unexpected(alt.error());
        r.alt_card = std::move(*alt);
    }
    r.label = e.label;
    auto verified = optional_time(e.verified_at, "verified at");
    if (!verified) return std::unexpected(verified.error());
    r.verified_at = *verified;
    auto seal = from_text<SealState>(e.seal, RecordKind::Contact, "seal");
    if (!seal) return std::unexpected(seal.error());
    r.seal = *seal;
    auto sealed_in = optional_time(e.last_sealed_in, "last sealed in");
    if (!sealed_in) return std::unexpected(sealed_in.error());
    r.last_sealed_in = *sealed_in;
    r.app_contact = e.app_contact;
    auto created = backup_timestamp(e.created_at);
    if (!created) return std::unexpected(malformed("created at"));
    r.created_at = *created;
    auto updated = backup_timestamp(e.updated_at);
    if (!updated) return std::unexpected(malformed("updated at"));
    r.updated_at = *updated;
    ImportedContact out;
    if (e.mailbox) {
        // The entry has no contact id of its own for the mailbox, so it is taken from r. The
        // fields are filled by position and must follow the order in which MailboxRecord declares
        // them.
        MailboxRecord m{
            r.id,        e.mailbox->peer_mailbox, e.mailbox->our_mailbox, e.mailbox->home_relay, e.mailbox->onion,
            std::nullopt};
        if (const auto& p = e.mailbox->previous) {
            auto until = backup_timestamp(p->until);
            // A previous home with an unreadable end time fails the whole contact rather than
            // being left out.
            if (!until) return std::unexpected(malformed("previous until"));
            m.previous = PreviousHome{p->relay, p->peer_mailbox, p->our_mailbox, *until};
        }
        out.mailbox = std::move(m);
    }
    r.account = e.account;
    r.slot = e.slot;
    r.allow_invoices = e.allow_invoices;
    // Set on every contact that comes this way, whatever the entry says.
    r.imported_from_backup = true;
    // r is moved from only here, after the mailbox has taken its id.
    out.contact = std::move(r);
    return out;
}

// The counterpart of the mailbox part above: the contact id is left out, and the end time of a
// previous home becomes text.
MailboxEntry mailbox_to_backup_entry(const MailboxRecord& m) {
    MailboxEntry out{m.peer_mailbox, m.our_mailbox, m.home_relay, m.onion, std::nullopt};
    if (m.previous) {
        out.previous = PreviousEntry{m.previous->relay, m.previous->peer_mailbox, m.previous->our_mailbox,
                                     backup_timestamp_text(m.previous->until)};
    }
    return out;
}

}  // namespace korvo::store::contacts::backup
