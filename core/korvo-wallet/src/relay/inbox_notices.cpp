// Reading a relay notice, and recording what a notice about one of this
// wallet's payments or invoices says.
#include <cctype>

#include "inbox_internal.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/json_reader.hpp"
#include "korvo/crypto/text.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/tx_kernels.hpp"

namespace korvo::wallet::inbox {

using errors::lift;
namespace tp = transport;

namespace {

std::string_view skip_space(std::string_view t) { return crypto::trim_unicode_space_start(t); }

/// Whether a text over the notice limit opens the way every notice opens
/// ({"korvo": and a number), judged without parsing it.
bool looks_like_notice(std::string_view t) {
    // Follows the opening token by token, allowing white space between tokens. A text starting {
    // "korvo" : 1 passes, while one with another key in front of "korvo" does not, even if the key
    // comes later.
    t = skip_space(t);
    if (!t.starts_with('{')) return false;
    t = skip_space(t.substr(1));
    constexpr std::string_view key = "\"korvo\"";
    if (!t.starts_with(key)) return false;
    t = skip_space(t.substr(key.size()));
    if (!t.starts_with(':')) return false;
    t = skip_space(t.substr(1));
    // The cast is needed because std::isdigit is undefined for negative char values.
    return !t.empty() && (t[0] == '-' || std::isdigit(static_cast<unsigned char>(t[0])));
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length of the sequence: 0xE2 shifted right by 4
        // is 14, so three bytes. A byte such as 0x80, which can only continue a sequence, matches
        // no case and gives 0.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length is checked before the following bytes are read, so a sequence cut off at the
        // end fails without a read past the text.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string_view after_white_space(std::string_view text) noexcept { return skip_space(text); }

// Sorts a text into kinds: NotANotice when it lacks the shape, Oversize when it has the opening
// but is too long, UnknownNotice for another version or type, and Malformed when a known version
// carries bad fields. Only the Notice kind comes with a filled notice.
NoticeReading parse_notice(std::string_view text) {
    using K = NoticeReadingKind;
    const auto rest = skip_space(text);
    if (!rest.starts_with('{')) return {K::NotANotice};
    // The limit first: a long text is never parsed as a notice.
    if (text.size() > kMaxNoticeLen) return {looks_like_notice(text) ? K::Oversize : K::NotANotice};
    // A notice is short enough that its size bounds its nesting.
    namespace json = crypto::json;
    // The text must pass validation as a whole before the cursor walks it.
    if (!json::validate(rest, json::Limits{kMaxNoticeLen, kMaxNoticeLen})) return {K::NotANotice};
    json::Cursor doc(rest);
    const auto j = json::Members::of(doc, {"korvo", "type", "slate_id", "excess"});
    const auto v = j ? j->find("korvo") : std::nullopt;
    if (!v || v->kind() != json::Cursor::Kind::Number) return {K::NotANotice};
    // The version is checked before the other fields, so a notice of another version is
    // UnknownNotice whatever else it holds.
    if (json::signed_value(*v) != 1) return {K::UnknownNotice};
    // The two optionals keep two cases apart: an empty outer one means the field is there but
    // cannot be read as text, and an empty inner one means the field is absent.
    auto text_of = [&](std::string_view k) -> std::optional<std::optional<std::string>> {
        const auto m = j->find(k);
        if (!m) return std::optional<std::string>{};
        auto t = json::text_value(*m);
        if (!t) return std::nullopt;
        return std::optional<std::string>{std::move(*t)};
    };
    auto type = text_of("type");
    auto slate = text_of("slate_id");
    auto excess = text_of("excess");
    // Type is required. The other two may still be missing here, but if present they must be text,
    // and this is tested before the type is known.
    if (!type || !*type || !slate || !excess) return {K::Malformed};
    NoticeReading out{K::Notice};
    using NK = murabox_notice::RelayNoticeKind;
    if (**type == "declined")
        out.notice.kind = NK::Declined;
    else if (**type == "withdrawn")
        out.notice.kind = NK::Withdrawn;
    else if (**type == "cancelled")
        out.notice.kind = NK::Cancelled;
    else if (**type == "posted") {
        out.notice.kind = NK::Posted;
        // Only a posted notice needs an excess. With the other types a text excess is accepted and
        // ignored.
        if (!*excess) return {K::Malformed};
        auto c = crypto::commitment_from_hex(**excess);
        if (!c) return {K::Malformed};
        out.notice.excess = c->bytes();
    } else {
        // Decided before the slate id is looked at, so an unknown type without an id is
        // UnknownNotice and not Malformed.
        return {K::UnknownNotice};
    }
    // The length is tested before parsing, so an id of any other length is Malformed whatever the
    // parser would make of it.
    if (!*slate || (*slate)->size() != 36) return {K::Malformed};
    auto id = tp::parse_slate_id(**slate);
    if (!id) return {K::Malformed};
    out.notice.slate_id = *id;
    return out;
}

// The size test runs first, so an overlong payload is not scanned byte by byte.
NoticeReading read_notice(std::string_view payload) {
    if (payload.size() > kMaxPayloadLen || !valid_utf8(payload)) return {NoticeReadingKind::NotANotice};
    return parse_notice(payload);
}

namespace detail {

// Finds the transaction a notice may speak about. An error is returned only when the store fails;
// every mismatch gives an empty result, so callers can report NoMatch without knowing which
// condition failed.
Result<std::optional<std::pair<TxId, store::TxStatus>>> find_notice_transaction(
    store::StoreTx& s, const store::SlateId& slate, store::TxDirection direction, store::SlateStage stage,
    std::string_view sender_key, Network network) {
    using R = std::optional<std::pair<TxId, store::TxStatus>>;
    auto tx = lift(s.find_transaction_by_slate(slate, direction));
    if (!tx) return std::unexpected(tx.error());
    if (!*tx) return R{};
    auto contact = lift(store::extra::contact_of_slate(s, slate));
    if (!contact) return std::unexpected(contact.error());
    // A slate linked to a contact is not matched here, whatever its transport. send_notice_fate()
    // likewise takes such slates to the contact's mailbox and not to an address.
    if (*contact) return R{};
    if ((*tx)->transport != std::optional<std::string>("murabox")) return R{};
    auto cp = lift(s.transaction_counterparty((*tx)->id));
    if (!cp) return std::unexpected(cp.error());
    // Ties the notice to the peer of this very transaction. The stored counterparty is brought to
    // its canonical form first, so sender_key must already be in that form for the same network,
    // or nothing matches.
    if (!*cp || canonical_key(**cp, network) != std::optional<std::string>(sender_key)) return R{};
    auto row = lift(s.get_slate(slate, stage));
    if (!row) return std::unexpected(row.error());
    // The stored slate at the given stage shows that the exchange had reached the point this kind
    // of notice refers to.
    if (!*row) return R{};
    return R{std::pair{(*tx)->id, (*tx)->state}};
}

namespace {

using ModeResult = Result<std::pair<NoticeMode, std::optional<TxId>>>;
using Found = std::optional<std::pair<TxId, store::TxStatus>>;

// Looks for an invoice this wallet issued, with its I1 stored, and writes nothing itself. The
// invoice counts as declined only while the transaction is Received; in any later state the notice
// fits but changes nothing.
ModeResult invoice_declined(store::StoreTx& s, const murabox_notice::RelayNotice& n, std::string_view key,
                            Network network) {
    auto found =
        find_notice_transaction(s, n.slate_id, store::TxDirection::Incoming, store::SlateStage::I1, key, network);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::pair{NoticeMode::NoMatch, std::optional<TxId>{}};
    const auto [id, state] = **found;
    return std::pair{state == store::TxStatus::Received ? NoticeMode::InvoiceDeclined : NoticeMode::Unchanged,
                     std::optional<TxId>{id}};
}

ModeResult invoice_withdrawn(store::StoreTx& s, const murabox_notice::RelayNotice& n, std::string_view key,
                             Network network) {
    auto parked = lift(store::extra::get_pending_invoice(s, n.slate_id));
    if (!parked) return std::unexpected(parked.error());
    // An invoice still parked has no transaction to point to, so the row is deleted and the result
    // carries no id. A parked invoice that is Paid or came from another sender is left alone, and
    // the search goes on among the transactions.
    if (*parked && (*parked)->row.sender_key == key && (*parked)->row.status != store::PendingInvoiceStatus::Paid) {
        if (auto d = lift(store::extra::delete_pending_invoice(s, n.slate_id)); !d) return std::unexpected(d.error());
        return std::pair{NoticeMode::InvoiceWithdrawn, std::optional<TxId>{}};
    }
    auto found =
        find_notice_transaction(s, n.slate_id, store::TxDirection::Outgoing, store::SlateStage::I2, key, network);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::pair{NoticeMode::NoMatch, std::optional<TxId>{}};
    const auto [id, state] = **found;
    return std::pair{state == store::TxStatus::Sent ? NoticeMode::InvoiceWithdrawn : NoticeMode::Unchanged,
                     std::optional<TxId>{id}};
}

ModeResult payment_posted(store::StoreTx& s, const murabox_notice::RelayNotice& n, std::string_view key,
                          Network network, const store::Timestamp& now) {
    // An invoice this wallet paid: the payer holds no final slate, so its
    // kernel comes from the signed answer it stored.
    auto paid =
        find_notice_transaction(s, n.slate_id, store::TxDirection::Outgoing, store::SlateStage::I2, key, network);
    if (!paid) return std::unexpected(paid.error());
    if (*paid) {
        auto kernel = lift(tx_kernels::final_slate_kernel(s, n.slate_id));
        if (!kernel) return std::unexpected(kernel.error());
        // The excess must equal the one computed from the stored slates. A notice naming another
        // kernel is NoMatch even though the slate and the sender fit.
        if (!*kernel || !n.excess || (*kernel)->excess != *n.excess)
            return std::pair{NoticeMode::NoMatch, std::optional<TxId>{}};
        return std::pair{NoticeMode::InvoicePosted, std::optional<TxId>{(*paid)->first}};
    }
    auto found =
        find_notice_transaction(s, n.slate_id, store::TxDirection::Incoming, store::SlateStage::S2, key, network);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::pair{NoticeMode::NoMatch, std::optional<TxId>{}};
    const auto [id, state] = **found;
    // The search above proved that the row exists, but not that it can be decoded; a row that
    // cannot be decoded ends as NoMatch.
    auto row = lift(s.get_slate(n.slate_id, store::SlateStage::S2));
    if (!row) return std::unexpected(row.error());
    auto slate = *row ? payments::decode_row(**row) : std::nullopt;
    if (!slate) return std::pair{NoticeMode::NoMatch, std::optional<TxId>{}};
    auto excess = payments::slate_excess(*slate);
    if (!excess || !n.excess || excess->bytes() != *n.excess)
        return std::pair{NoticeMode::NoMatch, std::optional<TxId>{}};
    auto marks = lift(s.get_tx_marks(id));
    if (!marks) return std::unexpected(marks.error());
    // A repeated notice ends here, so the mark keeps the time of the first one.
    if (state != store::TxStatus::Received || marks->sender_posted_at)
        return std::pair{NoticeMode::Unchanged, std::optional<TxId>{id}};
    marks->sender_posted_at = now;
    if (auto w = lift(s.put_tx_marks(id, *marks)); !w) return std::unexpected(w.error());
    return std::pair{NoticeMode::PaymentPosted, std::optional<TxId>{id}};
}

// Needs no excess, unlike a posted notice. Only the mark is written here; the transaction itself
// stays in the Received state.
ModeResult payment_cancelled(store::StoreTx& s, const murabox_notice::RelayNotice& n, std::string_view key,
                             Network network, const store::Timestamp& now) {
    auto found =
        find_notice_transaction(s, n.slate_id, store::TxDirection::Incoming, store::SlateStage::S2, key, network);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::pair{NoticeMode::NoMatch, std::optional<TxId>{}};
    const auto [id, state] = **found;
    auto marks = lift(s.get_tx_marks(id));
    if (!marks) return std::unexpected(marks.error());
    // A second cancelled notice leaves the first time in place.
    if (state != store::TxStatus::Received || marks->sender_cancelled_at)
        return std::pair{NoticeMode::Unchanged, std::optional<TxId>{id}};
    marks->sender_cancelled_at = now;
    if (auto w = lift(s.put_tx_marks(id, *marks)); !w) return std::unexpected(w.error());
    return std::pair{NoticeMode::PaymentCancelled, std::optional<TxId>{id}};
}

}  // namespace

// Passes the notice to the rule for its kind. The rule's changes and the capability row below go
// through the same StoreTx, so the caller commits or drops them together.
ModeResult record_notice(store::StoreTx& s, const murabox_notice::RelayNotice& n, std::string_view sender_key,
                         Network network, const store::Timestamp& now) {
    using NK = murabox_notice::RelayNoticeKind;
    ModeResult r = std::pair{NoticeMode::NoMatch, std::optional<TxId>{}};
    switch (n.kind) {
        case NK::Declined: r = invoice_declined(s, n, sender_key, network); break;
        case NK::Withdrawn: r = invoice_withdrawn(s, n, sender_key, network); break;
        case NK::Posted: r = payment_posted(s, n, sender_key, network, now); break;
        case NK::Cancelled: r = payment_cancelled(s, n, sender_key, network, now); break;
    }
    // Unchanged goes on to the step below and NoMatch does not: a late or repeated notice still
    // came from the right peer about a real transaction, which proves that the peer uses these
    // notices.
    if (!r || r->first == NoticeMode::NoMatch) return r;
    if (auto p = lift(store::extra::set_peer_capability(
            s,
            store::extra::PeerCapabilityRow{std::string(sender_key), std::string(store::extra::kSupportKorvo), now}));
        !p) {
        return std::unexpected(p.error());
    }
    return r;
}

}  // namespace detail
}  // namespace korvo::wallet::inbox
