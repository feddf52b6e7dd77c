// Bodies of the private payload calls between installations of one wallet,
// and of the contact book document's export and import.
#include <cctype>

#include "api/bodies.hpp"
#include "api/contact_exchange.hpp"
#include "api/contact_frame.hpp"
#include "api/errors.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/contact_payloads.hpp"
#include "korvo/wallet_contacts/manage.hpp"
#include "korvo/wallet_contacts/payload.hpp"

namespace korvo::ffi::glue {

namespace ac = api::contact;
namespace wc = korvo::wallet_contacts;
using Kind = bridge::WalletErrorKind;

namespace {

/// The most payload ids one acknowledgement names: as many as are ever kept.
constexpr std::size_t kMaxAckIds = 256;

// Carries opaque payloads and the contact book document between the application and the wallet,
// checking sizes and ids at the edge. Posting a payload goes through the contact library with a
// relay context; listing and acknowledging are store steps on the blocking pool and need only an
// open wallet. Export and import hand the whole document to the library and pass back its text or
// its counts. The hex helper serves the payload id parser and answers -1 for a character that is
// no digit, which the parser must test before combining two halves.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// A payload id as UUID text: 32 hex digits, the hyphenated form, that form
/// in braces, or after "urn:uuid:".
std::optional<store::ContactId> parse_payload_id(std::string_view t) {
    constexpr std::string_view kUrn = "urn:uuid:";
    // The length alone picks the form: 45 is the nine-character prefix plus 36, and 38 is 36
    // within braces. Both are cut down to the hyphenated form and go on to the test for 36; what
    // is then neither 36 nor 32 long is refused.
    if (t.size() == 45) {
        // The prefix matches in either case, and only the text is lowered because kUrn already is
        // lowercase. The cast matters, as std::tolower is undefined for a negative char.
        for (std::size_t i = 0; i < kUrn.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(t[i])) != kUrn[i]) return std::nullopt;
        t.remove_prefix(kUrn.size());
    } else if (t.size() == 38) {
        if (t.front() != '{' || t.back() != '}') return std::nullopt;
        t = t.substr(1, 36);
    }
    if (t.size() == 36) return transport::parse_slate_id(t);
    if (t.size() != 32) return std::nullopt;
    store::ContactId id{};
    for (std::size_t i = 0; i < 16; ++i) {
        // Two digits make one byte, the high half first: "a7" gives 10 * 16 + 7 = 167. One bad
        // digit refuses the whole id, so a partly filled one is not returned.
        const int hi = hex_value(t[2 * i]), lo = hex_value(t[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return id;
}

}  // namespace

BodyResult<b::calls::DodiVoviru_contact_post_payload> Body<b::calls::DodiVoviru_contact_post_payload>::run(
    WalletArg w, b::Text contact_id, b::Bytes payload, b::ContactRelayMode mode) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_post_payload"));
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    // A payload of exactly kMaxPayload bytes still passes. The test comes before the relay
    // context, so an oversized payload is reported as such whatever the relay setup.
    if (payload.size() > wc::payload::kMaxPayload)
        co_return std::unexpected(
            boundary::wallet_error_static(Kind::invalidArgument, "payload larger than one message carries"));
    auto ctx = boundary::contacts_context(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    const auto exchange = ac::exchange(*w);
    auto posting = wc::contact_post_payload(*ctx, *exchange, *id, crypto::Bytes(payload.begin(), payload.end()));
    auto posted = co_await std::move(posting);
    if (!posted) co_return std::unexpected(boundary::from_contacts(posted.error()));
    co_return ac::contact_id_text(*posted);
}

// The ids go out as 32 hex digits without hyphens, a form that parse_payload_id reads back, so the
// application can acknowledge with the text it got here.
BodyResult<b::calls::DodiVoviru_contact_payloads> Body<b::calls::DodiVoviru_contact_payloads>::run(WalletArg w) {
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    auto reading =
        ac::blocking_step(*env, [](const wallet::WalletEnv& e) { return wallet::db_tasks::read_contact_payloads(e); });
    auto kept = co_await std::move(reading);
    if (!kept) co_return std::unexpected(boundary::from_wallet(kept.error()));
    std::vector<b::ContactPayloadView> out;
    out.reserve(kept->size());
    for (auto& p : *kept)
        out.push_back(b::ContactPayloadView{ac::contact_id_text(p.payload_id), ac::contact_id_text(p.contact),
                                            ac::millis(crypto::TimePoint{p.received_at.secs, p.received_at.nanos}),
                                            b::Bytes(p.payload.begin(), p.payload.end())});
    co_return out;
}

// All ids are parsed before the wallet is touched, so one bad text among many refuses the call and
// nothing is acknowledged. 256 ids are accepted, 257 are not. Duplicates are passed on as they
// come.
BodyResult<b::calls::DodiVoviru_contact_payloads_ack> Body<b::calls::DodiVoviru_contact_payloads_ack>::run(
    WalletArg w, b::List<b::Text> payload_ids) {
    if (payload_ids.size() > kMaxAckIds)
        co_return std::unexpected(
            boundary::wallet_error_static(Kind::invalidArgument, "more payload ids than are ever kept"));
    std::vector<store::ContactId> ids;
    ids.reserve(payload_ids.size());
    for (const auto& text : payload_ids) {
        auto id = parse_payload_id(text);
        if (!id) co_return std::unexpected(boundary::wallet_error_static(Kind::invalidArgument, "not a payload id"));
        ids.push_back(*id);
    }
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    // The closure owns the id list, because the step runs on the blocking pool rather than inside
    // this body.
    auto acking = ac::blocking_step(*env, [ids = std::move(ids)](const wallet::WalletEnv& e) {
        return wallet::db_tasks::ack_contact_payloads(e, ids);
    });
    auto removed = co_await std::move(acking);
    if (!removed) co_return std::unexpected(boundary::from_wallet(removed.error()));
    co_return ac::narrow_count(*removed);
}

// ---------------------------------------------------------------- the contact book document

BodyResult<b::calls::DodiVoviru_contacts_export> Body<b::calls::DodiVoviru_contacts_export>::run(WalletArg w) {
    const auto exchange = ac::exchange(*w);
    auto writing = wc::contacts_export(*exchange);
    auto text = co_await std::move(writing);
    if (!text) co_return std::unexpected(boundary::from_contacts(text.error()));
    co_return std::move(*text);
}

// The document text is moved into the library without a check here, and a refusal returns as the
// mapped contact error. On success the summary tells imported, known and skipped contacts apart.
BodyResult<b::calls::DodiVoviru_contacts_import> Body<b::calls::DodiVoviru_contacts_import>::run(WalletArg w,
                                                                                                 b::Text document) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contacts_import"));
    const auto exchange = ac::exchange(*w);
    auto reading = wc::contacts_import(*exchange, std::move(document));
    auto summary = co_await std::move(reading);
    if (!summary) co_return std::unexpected(boundary::from_contacts(summary.error()));
    co_return b::ContactImportSummary{ac::narrow_count(summary->imported), ac::narrow_count(summary->known),
                                      ac::narrow_count(summary->skipped)};
}

}  // namespace korvo::ffi::glue
