// Bodies of the invoice calls between paired contacts: issuing one to a
// contact, listing what contacts sent and waits parked, paying and
// declining one of those.
#include <algorithm>
#include <variant>

#include "api/bodies.hpp"
#include "api/contact_exchange.hpp"
#include "api/contact_frame.hpp"
#include "api/errors.hpp"
#include "api/send_request.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/contact_invoices.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet_contacts/invoices.hpp"

namespace korvo::ffi::glue {

namespace ac = api::contact;
namespace wc = korvo::wallet_contacts;

namespace {

// Each body here turns an application's invoice call into a request to the contact library, awaits
// it, and turns the answer or the error back into bridge types. Issuing and paying settle their
// arguments first and the relay context after them, and only then start the operation; declining
// builds no relay context. Listing goes another way: it reads the parked rows from the open
// wallet's store on the blocking pool, takes amount and message from each slate's own text, and
// then compares the results with one another to mark invoices that resemble each other.
constexpr std::string_view kTarget = "korvo_ffi::session::contact";
/// Invoices parked this close to each other may be repeats of one another.
constexpr std::int64_t kLookAlikeNanos = 600'000'000'000;
/// The longest message a listed invoice shows, in bytes.
constexpr std::size_t kMessageLimit = 256;

// A failure is mapped by from_contacts and a value is moved out. The parameter is an rvalue, so a
// body can wrap the co_await expression directly.
template <typename T>
std::expected<T, bridge::WalletError> exchanged(wc::Result<T>&& r) {
    if (!r) return std::unexpected(boundary::from_contacts(r.error()));
    return std::move(*r);
}

/// Characters never shown: C0 and C1 controls, the Arabic letter mark,
/// zero-width and bidirectional marks, overrides and isolates, the word
/// joiner and the byte order mark. The text ends before the first character
/// that would take it past the limit.
std::string cleaned_message(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte alone decides the length: 0x41 gives 1, 0xD8 gives 2, 0xE2 gives 3 and
        // 0xF0 gives 4.
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // A sequence cut short by the end of the text ends the result here; without this test the
        // loop below would read past the view.
        if (i + len > text.size()) break;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        // Each further byte adds six bits. E2 80 8B starts as 2, becomes 0x80 and then 0x200B, a
        // zero-width space, which is dropped.
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const bool hidden = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) ||
                            (cp >= 0x2028 && cp <= 0x202E) || cp == 0x2060 || (cp >= 0x2066 && cp <= 0x2069) ||
                            cp == 0xFEFF;
        if (!hidden) {
            // Only characters that are kept count towards the limit. With 255 bytes kept a
            // one-byte letter still fits, while a two-byte one ends the text at 255, so no
            // character is split.
            if (out.size() + len > kMessageLimit) break;
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

// One number per arrival time, so that two of them can be subtracted. 2 s and 5 ns give
// 2'000'000'005; 10'000'000'000 s would pass the 64-bit range and gives INT64_MAX instead of
// wrapping.
std::int64_t nanos_of(const store::Timestamp& t) noexcept {
    std::int64_t n = 0;
    if (__builtin_mul_overflow(t.secs, std::int64_t{1'000'000'000}, &n)) return t.secs < 0 ? INT64_MIN : INT64_MAX;
    if (__builtin_add_overflow(n, static_cast<std::int64_t>(t.nanos), &n)) return INT64_MAX;
    return n;
}

// Keeps the raw contact id and the arrival in nanoseconds beside the view, which holds them only
// as text and milliseconds; the comparison in the second pass uses these.
struct Listed {
    b::ContactInvoiceView view;
    store::ContactId contact{};
    std::int64_t received{0};
};

}  // namespace

BodyResult<b::calls::DodiVoviru_contact_issue_invoice> Body<b::calls::DodiVoviru_contact_issue_invoice>::run(
    WalletArg w, b::Text contact_id, b::u64 amount, b::Opt<b::Text> message, b::SlatePurpose purpose,
    b::Opt<b::Text> reference, b::Opt<b::u64> expires_at, b::ContactRelayMode mode) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_issue_invoice"));
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    auto ctx = boundary::contacts_context(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    wc::IssueInvoiceRequest request;
    request.contact = *id;
    request.amount = amount;
    request.message = std::move(message);
    // The purpose crosses by number, so both enums must keep the same order; reordering one would
    // relabel invoices without an error.
    request.purpose = static_cast<wc::SlatePurpose>(static_cast<std::uint8_t>(purpose));
    request.reference = std::move(reference);
    request.expiry = expires_at;
    const auto exchange = ac::exchange(*w);
    auto issuing = wc::contact_issue_invoice(*ctx, *exchange, std::move(request));
    auto issued = exchanged(co_await std::move(issuing));
    if (!issued) co_return std::unexpected(issued.error());
    co_return b::IssuedInvoice{issued->tx_id, std::move(issued->slate_id), issued->amount};
}

// Works in two passes, because an invoice can only be compared once all the others are read. A
// locked wallet or a failed read fails the call, whereas a single entry that cannot be read is
// left out and the rest are still listed.
BodyResult<b::calls::DodiVoviru_contact_invoices> Body<b::calls::DodiVoviru_contact_invoices>::run(WalletArg w) {
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    auto reading =
        ac::blocking_step(*env, [](const wallet::WalletEnv& e) { return wallet::db_tasks::read_contact_invoices(e); });
    auto rows = co_await std::move(reading);
    if (!rows) co_return std::unexpected(boundary::from_wallet(rows.error()));
    const auto codecs = wallet::payments::transport_codecs(transport::kFileTransportName);
    std::vector<Listed> listed;
    for (const auto& entry : *rows) {
        const auto* inv = std::get_if<wallet::db_tasks::ContactInvoice>(&entry);
        if (!inv) continue;  // a note or slate that does not read is no listed invoice
        auto slate = transport::inspect_by_sniffing(codecs, transport::SlatePayload::text(inv->invoice.slate));
        if (!slate) continue;
        Listed l;
        l.contact = inv->note.contact;
        l.received = nanos_of(inv->invoice.row.received_at);
        auto& v = l.view;
        v.slate_id = transport::slate_id_text(inv->invoice.row.slate_id);
        v.contact_id = ac::contact_id_text(inv->note.contact);
        v.amount = slate->amount;
        // The note keeps the purpose number plus one (1 payment ... 5 request).
        if (inv->note.purpose && *inv->note.purpose >= 1 &&
            *inv->note.purpose - 1 <= static_cast<int>(b::SlatePurpose::request))
            v.purpose = static_cast<b::SlatePurpose>(*inv->note.purpose - 1);
        v.reference = inv->note.reference;
        v.expires = inv->note.expires;
        // The sender's message is preferred to the receiver's. The first one present ends the
        // search, even when cleaning leaves nothing of it.
        for (const auto* p : {&slate->sender, &slate->receiver}) {
            if (*p && (*p)->message) {
                v.message = cleaned_message((*p)->message->text);
                break;
            }
        }
        v.received_at =
            ac::millis(crypto::TimePoint{inv->invoice.row.received_at.secs, inv->invoice.row.received_at.nanos});
        listed.push_back(std::move(l));
    }
    std::vector<b::ContactInvoiceView> out;
    out.reserve(listed.size());
    for (const auto& e : listed) {
        // A copy, since later rounds of the outer loop still compare against this entry's slate id
        // and amount.
        auto view = e.view;
        for (const auto& c : listed) {
            if (c.view.slate_id == e.view.slate_id || c.contact != e.contact || c.view.amount != e.view.amount)
                continue;
            const auto gap = c.received > e.received ? c.received - e.received : e.received - c.received;
            // The limit is inclusive: arrivals 600 s apart match, 601 s apart do not. A match
            // shows on both invoices but does not chain: with arrivals at 0, 500 and 1000 s the
            // middle one names both others, and each of those names only the middle one.
            if (gap >= 0 && gap <= kLookAlikeNanos) view.look_alikes.push_back(c.view.slate_id);
        }
        out.push_back(std::move(view));
    }
    co_return out;
}

BodyResult<b::calls::DodiVoviru_contact_pay_invoice> Body<b::calls::DodiVoviru_contact_pay_invoice>::run(
    WalletArg w, b::Text slate_id, b::u64 approved_amount, b::u64 min_conf, b::Opt<b::Text> message,
    b::Opt<b::SendOptions> options, b::ContactRelayMode mode) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_pay_invoice", {{"slate_id", slate_id}}));
    auto slate = ac::parse_slate_id(slate_id);
    if (!slate) co_return std::unexpected(slate.error());
    // The message is passed without a move because the request below still needs it. The approved
    // amount likewise goes both into these parameters and into the request's expected_amount.
    auto params = send_params(approved_amount, min_conf, message, options);
    if (!params) co_return std::unexpected(params.error());
    auto ctx = boundary::contacts_context(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    wc::PayContactInvoiceRequest request;
    request.slate_id = *slate;
    request.expected_amount = approved_amount;
    request.minimum_confirmations = min_conf;
    request.message = std::move(message);
    request.options = std::move(*params);
    const auto exchange = ac::exchange(*w);
    auto paying = wc::contact_pay_invoice(*ctx, *exchange, std::move(request));
    auto paid = exchanged(co_await std::move(paying));
    if (!paid) co_return std::unexpected(paid.error());
    co_return b::PaidInvoice{paid->tx_id, std::move(paid->slate_id), paid->amount, paid->fee};
}

// Takes no relay mode, as the operation works from the exchange and the slate id alone. The slate
// id is parsed first, so text that is no id returns before the library is called.
BodyResult<b::calls::DodiVoviru_contact_decline_invoice> Body<b::calls::DodiVoviru_contact_decline_invoice>::run(
    WalletArg w, b::Text slate_id) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_decline_invoice", {{"slate_id", slate_id}}));
    auto slate = ac::parse_slate_id(slate_id);
    if (!slate) co_return std::unexpected(slate.error());
    const auto exchange = ac::exchange(*w);
    auto declining = wc::contact_decline_invoice(*exchange, *slate);
    auto declined = co_await std::move(declining);
    if (!declined) co_return std::unexpected(boundary::from_contacts(declined.error()));
    co_return b::Unit{};
}

}  // namespace korvo::ffi::glue
