/*
 * Seals transaction slates for contacts and carries incoming sealed slates through receive, pay
 * and finalize. On the way out, a database step seals the slate through the slate_sealer callback,
 * and the result is returned as text or claimed, queued and delivered. On the way in,
 * sealed_open_text finds the key and opens the envelope, read_opened decodes the slate, and the
 * entry points check its stage before calling the wallet. Receive and pay then give the wallet's
 * answer to answer_back, which picks how it is protected for the way back.
 */
#include "korvo/wallet_contacts/sealed.hpp"

#include "korvo/contact/card.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/lookup.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/json_reader.hpp"
#include "korvo/crypto/text.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/contact_collect.hpp"
#include "korvo/wallet/contact_sealed.hpp"
#include "korvo/wallet/invoices.hpp"
#include "korvo/wallet_contacts/answers.hpp"
#include "korvo/wallet_contacts/collect.hpp"
#include "korvo/wallet_contacts/outbox.hpp"
#include "log.hpp"
#include "slates.hpp"

namespace korvo::wallet_contacts {

namespace sc = store::contacts;
namespace dt = wallet::db_tasks;
using K = ContactsErrorKind;
using Tag = contact::PairingError::Tag;
using detail::kSealed;
using wallet::ContactStepError;

namespace {

std::string tx_text(wallet::TxId tx) { return std::to_string(tx); }

/// Seals slate texts for the contact steps: the purpose the caller gave,
/// else the one its stage implies.
dt::SlateSealer slate_sealer(contact::pairing::WalletKeys keys, std::optional<SlatePurpose> purpose) {
    // The callback carries its own keys and purpose; the contact, peer card, time and random
    // source arrive in the SealInput from the step that calls it.
    return [keys = std::move(keys), purpose](const dt::SealInput& in) -> dt::ContactResult<std::string> {
        ContactMessage m;
        m.kind = ContactMessageKind::Slate;
        m.payload.assign(in.slate_text.begin(), in.slate_text.end());
        m.purpose = purpose;
        // The slate is decoded here just to learn its stage. Text that does not decode leaves the
        // purpose empty and sealing still goes on.
        if (!m.purpose) {
            if (auto s = detail::decode_slate_text(in.slate_text))
                m.purpose = default_purpose(detail::store_stage(s->stage));
        }
        auto slot = contact::pairing::mailbox_for_record(keys, in.contact);
        if (!slot) return std::unexpected(ContactStepError(slot.error()));
        // Negative seconds become 0, since the cast to unsigned would turn them into a huge send
        // time.
        auto contents = envelope_contents(m, static_cast<std::uint64_t>(in.now.secs < 0 ? 0 : in.now.secs));
        auto sealed = contact::envelope::seal(keys.network, in.peer_card.fields.encryption_key,
                                              contact::SealHint::for_card(in.peer_card), contents, &slot->signing,
                                              nullptr, in.random);
        if (!sealed) return std::unexpected(ContactStepError(Tag::MessageNotBuilt));
        return contact::envelope::armor(*sealed);
    };
}

/// The opened envelope and who sealed it.
struct Opened {
    contact::EnvelopeContents contents;
    // Empty when the envelope has no signer, when the signer matches no stored card, or when it
    // was sealed to a reply key.
    std::optional<sc::ContactRecord> contact;
};

asio::awaitable<Result<SealedTxResult>> answer_back(const ContactsWallet& w, const SealedSlateView& view,
                                                    wallet::TxId tx, std::string answer, SealedTxResult result);

}  // namespace

// S1 and I1 open a flow, so their stage alone tells payment from request. Later stages such as S2
// and I2 answer a flow already begun and get no purpose.
std::optional<SlatePurpose> default_purpose(store::SlateStage stage) noexcept {
    if (stage == store::SlateStage::S1) return SlatePurpose::Payment;
    if (stage == store::SlateStage::I1) return SlatePurpose::Request;
    return std::nullopt;
}

namespace sealed {
// Looks for the string "reply" inside the object "korvo" of the slate's JSON and takes it as 64
// hex digits, giving 32 bytes. A missing member, a value that is not text, bad hex or another
// length all give nullopt, so callers treat an unusable key just like a slate without one.
std::optional<std::array<std::uint8_t, 32>> reply_key_of(std::string_view slate_text) {
    namespace json = crypto::json;
    // Read as slates are read: within a payload's size, 128 levels deep.
    if (!json::validate(slate_text, json::Limits{transport::kMaxPayloadLen, 128})) return std::nullopt;
    json::Cursor doc(slate_text);
    const auto slate = json::Members::of(doc, {"korvo"});
    auto ext = slate ? slate->find("korvo") : std::nullopt;
    const auto marker = ext ? json::Members::of(*ext, {"reply"}) : std::nullopt;
    const auto reply_at = marker ? marker->find("reply") : std::nullopt;
    const auto reply = reply_at ? json::text_value(*reply_at) : std::nullopt;
    if (!reply) return std::nullopt;
    auto bytes = crypto::from_hex(*reply);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    std::array<std::uint8_t, 32> key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    // An all-zero value counts as no key, so encode_sealed_slate reports no reply key instead of
    // sealing to it.
    if (std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
    return key;
}

// Derives the reply key from the account's contact secret, the network domain and the slate id, so
// the key belongs to one slate of one account. What is returned is the public half, fit to be put
// in a slate; the secret half does not leave this call.
std::optional<std::array<std::uint8_t, 32>> ReplyKeys::reply_key(const wallet::OpenWallet& open, std::uint32_t account,
                                                                 const store::SlateId& slate) const {
    auto secret = account_contact_secret(*open.keys, account);
    if (!secret) return std::nullopt;
    // The domain goes into the contact root, which keeps mainnet keys apart from the rest;
    // networks other than Mainnet share the test domain.
    const auto domain = open.env->network == wallet::Network::Mainnet ? contact::kMainNetwork : contact::kTestNetwork;
    auto reply = contact::keys::reply_key(contact::keys::contact_root(*secret, domain), crypto::SecretBytes<16>(slate));
    if (!reply) return std::nullopt;
    return contact::keys::x25519_public_of(*reply);
}
}  // namespace sealed

// Hands the armored envelope back to the caller, who has to deliver it: unlike contact_post_slate,
// this neither claims the slate nor puts it in the outbox.
asio::awaitable<Result<std::string>> contact_seal_slate(const ContactsWallet& w, const store::ContactId& contact,
                                                        wallet::TxId tx, std::optional<SlatePurpose> purpose) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto keys = w.keys();
    if (!keys) co_return std::unexpected(std::move(keys.error()));
    auto sealing = run_step(
        *env, [contact, tx, chain = w.chain(), sealer = slate_sealer(*keys, purpose)](const wallet::WalletEnv& e) {
            // The flag before the sealer is false here and true in contact_post_slate; the
            // arguments are otherwise the same.
            return dt::seal_transaction_slate(e, contact, tx, chain, false, sealer);
        });
    auto sealed = co_await std::move(sealing);
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));
    detail::info(kSealed, "slate sealed for a contact", {{"tx_id", tx_text(tx)}});
    co_return std::move(*sealed);
}

// Runs in a fixed order: seal, claim, queue, deliver. The claim yields the slate id and stage that
// label the outbox entry, so it must come before the enqueue. A failure in sealing, claiming or
// queueing returns at once and the later steps do not run.
asio::awaitable<Result<void>> contact_post_slate(const ContactsContext& ctx, const ContactsWallet& w,
                                                 const store::ContactId& contact, wallet::TxId tx,
                                                 std::optional<SlatePurpose> purpose) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto keys = w.keys();
    if (!keys) co_return std::unexpected(std::move(keys.error()));
    auto sealing = run_step(
        *env, [contact, tx, chain = w.chain(), sealer = slate_sealer(*keys, purpose)](const wallet::WalletEnv& e) {
            return dt::seal_transaction_slate(e, contact, tx, chain, true, sealer);
        });
    auto sealed = co_await std::move(sealing);
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));
    detail::info(kSealed, "slate sealed for a contact", {{"tx_id", tx_text(tx)}});
    // The sealer produces armored text while the outbox takes the envelope's bytes, so the armor
    // is taken off again.
    auto bytes = contact::envelope::unarmor(*sealed);
    if (!bytes) co_return std::unexpected(ContactsError::stored_data(bytes.error()));
    auto claiming = run_step(
        *env, [contact, tx](const wallet::WalletEnv& e) { return dt::claim_transaction_slate(e, tx, contact); });
    auto claimed = co_await std::move(claiming);
    if (!claimed) co_return std::unexpected(std::move(claimed.error()));
    auto queueing = outbox::enqueue(w, contact, claimed->slate_id, claimed->stage, *bytes);
    auto queued = co_await std::move(queueing);
    if (!queued) co_return std::unexpected(std::move(queued.error()));
    auto delivering = invoices::queue_and_deliver(ctx, w);
    // Whatever delivery returns is dropped. The slate is in the outbox by now, so success means it
    // was queued, not that the contact has it.
    co_await std::move(delivering);
    co_return Result<void>{};
}

asio::awaitable<Result<std::string>> contact_plain_fallback(const ContactsWallet& w, wallet::TxId tx) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto writing = run_step(*env, [tx](const wallet::WalletEnv& e) { return dt::write_plain_fallback(e, tx); });
    auto row = co_await std::move(writing);
    if (!row) co_return std::unexpected(std::move(row.error()));
    std::string text(row->bytes.begin(), row->bytes.end());
    // The row holds bytes but the caller gets text, so bytes that are not valid UTF-8 are refused.
    if (!detail::valid_utf8(text)) co_return std::unexpected(ContactsError(K::NotASlate));
    detail::info(kSealed, "plain fallback written", {{"tx_id", tx_text(tx)}});
    co_return text;
}

// Works in three parts: the header is checked without the database, the recipient's key is found
// and the envelope opened in one store transaction, and for a known contact the record is then
// updated. The payload comes back as it was sent; turning it into a slate is left to read_opened.
asio::awaitable<Result<OpenedSealedText>> sealed_open_text(const ContactsWallet& w, std::string text) {
    const std::uint8_t chain = w.chain();
    auto bytes = contact::envelope::unarmor(text);
    if (!bytes) co_return std::unexpected(ContactsError::decode(bytes.error()));
    // Text that is no envelope for this chain fails here, before the environment or the keys are
    // asked for.
    auto header = contact::envelope::parse_header(*bytes, chain);
    if (!header) co_return std::unexpected(ContactsError::decode(header.error()));
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto keys = w.keys();
    if (!keys) co_return std::unexpected(std::move(keys.error()));

    auto opening =
        run_step(*env, [bytes = *bytes, chain, keys = *keys](const wallet::WalletEnv& e) -> dt::ContactResult<Opened> {
            // The step has its own copy of the bytes and parses the header from that copy, so it
            // depends on nothing in the coroutine's frame.
            auto h = contact::envelope::parse_header(bytes, chain);
            if (!h) return std::unexpected(ContactStepError(Tag::TextRefused));
            return wallet::in_store_transaction(e, false, [&](store::StoreTx& s) -> dt::ContactResult<Opened> {
                contact::collect::RecipientCache cache(keys.account_secret, keys.network);
                // The lookup takes the envelope's enc value and hint and has three outcomes
                // handled below: a contacts mailbox, a reply key, or no key of this wallet.
                auto found = contact::collect::find_recipient(s, cache, h->enc, h->hint);
                // A store failure is passed on as itself, so it can be told from a failure to
                // derive keys, which becomes Derivation.
                if (!found) {
                    if (found.error().store) return std::unexpected(ContactStepError(*found.error().store));
                    return std::unexpected(ContactStepError(Tag::Derivation));
                }
                Opened out;
                if (auto* r = std::get_if<contact::collect::ContactsRecipient>(&*found)) {
                    auto c = contact::envelope::open_base(*h, r->keys.encryption);
                    if (!c) return std::unexpected(ContactStepError(Tag::CannotOpenSealed));
                    // The signer is compared with the card keys of the contacts found for this
                    // mailbox. An unknown signer is no error: the slate still opens, but without a
                    // contact, and its answer later goes to the reply key or back as plain text.
                    // If several records hold the same key, the last one wins.
                    if (c->signer) {
                        for (const auto& rec : r->contacts)
                            if (rec.card && crypto::equal_ct(rec.card->sig_key, *c->signer)) out.contact = rec;
                    }
                    out.contents = std::move(*c);
                    return out;
                }
                // A reply key belongs to a slate and not to a contact, so the contact stays empty
                // on this path even if the contents name a signer.
                if (auto* r = std::get_if<contact::collect::ReplyRecipient>(&*found)) {
                    auto c = contact::envelope::open_base(*h, r->reply_secret);
                    if (!c) return std::unexpected(ContactStepError(Tag::CannotOpenSealed));
                    out.contents = std::move(*c);
                    return out;
                }
                // SealedElsewhere means no recipient was found here, while CannotOpenSealed means
                // one was found but its key did not open the envelope.
                return std::unexpected(ContactStepError(Tag::SealedElsewhere));
            });
        });
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    // An envelope can open well and still hold another type of message. This is checked before the
    // contact's record is touched, so such a message changes nothing there.
    if (opened->contents.type != contact::MessageType::Payload) co_return std::unexpected(ContactsError(K::NotASlate));
    auto message = message_of(opened->contents);
    std::optional<store::ContactId> from;
    if (opened->contact) {
        from = opened->contact->id;
        // A card the contact attached: its newer name or number, never another mailbox.
        if (opened->contents.sender_card) {
            // The card is applied before the opening is noted, and an error in either step ends
            // the call, so the slate text of a known contact is returned once both have succeeded.
            auto applying =
                collect::take_card_update(w, *opened->contact, std::move(*opened->contents.sender_card), std::nullopt);
            auto applied = co_await std::move(applying);
            if (!applied) co_return std::unexpected(std::move(applied.error()));
        }
        // This runs for a known contact whether or not a card was attached.
        auto noting =
            run_step(*env, [id = *from](const wallet::WalletEnv& e) { return dt::note_contact_sealed(e, id); });
        auto noted = co_await std::move(noting);
        if (!noted) co_return std::unexpected(std::move(noted.error()));
    }
    detail::info(kSealed, "sealed slate opened");
    co_return OpenedSealedText{std::string(message.payload.begin(), message.payload.end()), message.purpose, from,
                               std::move(message.reference), message.expiry};
}

// Both failures give NotASlate. The text is kept beside the decoded slate because receive, pay and
// finalize pass the text on to the wallet, and reply_key_of reads it again. It is moved into the
// view after decoding, so the order of these steps matters.
Result<SealedSlateView> read_opened(OpenedSealedText opened) {
    if (!detail::valid_utf8(opened.bytes)) return std::unexpected(ContactsError(K::NotASlate));
    auto slate = detail::decode_slate_text(opened.bytes);
    if (!slate) return std::unexpected(ContactsError(K::NotASlate));
    return SealedSlateView{std::move(*slate), std::move(opened.bytes),     opened.purpose,
                           opened.contact,    std::move(opened.reference), opened.expiry};
}

asio::awaitable<Result<SealedSlateView>> sealed_open(const ContactsWallet& w, std::string text) {
    // Its own span as the first step of a receive, pay or finalize (the
    // bridge's open call opens the same span around the envelope's opening).
    wallet::SpanGuard span(wallet::operation_span(w.wallet(), "sealed_open"));
    auto opening = sealed_open_text(w, std::move(text));
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    co_return read_opened(std::move(*opened));
}

// There are three outcomes: an error when sealing fails, an empty optional when the received slate
// has no usable reply key, and armored text otherwise. answer_back depends on telling the empty
// case from the error, since just the empty case may fall back to plain text.
Result<std::optional<std::string>> sealed::encode_sealed_slate(const ContactsWallet& w, std::string_view received,
                                                               std::string_view answer) {
    auto key = reply_key_of(received);
    if (!key) return std::optional<std::string>{};
    // Only the wallet's random source is needed: no open wallet.
    ContactMessage m;
    m.kind = ContactMessageKind::Slate;
    m.payload.assign(answer.begin(), answer.end());
    auto contents = envelope_contents(m, static_cast<std::uint64_t>(w.now().secs));
    auto envelope = w.wallet().random()->with([&](crypto::RandomSource& r) {
        // The two null pointers mean no signer and no pre-shared key: the other side is known
        // solely by the key in its slate. When it opens the answer it therefore finds no signer
        // and matches no contact.
        return contact::envelope::seal(w.chain(), *key, contact::SealHint::reply(), contents, nullptr, nullptr, r);
    });
    if (!envelope) return std::unexpected(ContactsError::encode(envelope.error()));
    return std::optional<std::string>(contact::envelope::armor(*envelope));
}

namespace {

// Picks the protection for an answer in a fixed order: the contact, then the slate's reply key,
// then plain text. A slate from a known contact that also holds a reply key is answered to the
// contact, since that branch returns first. The result arrives with its transaction fields filled
// in; this adds the answer and the sealed flag.
asio::awaitable<Result<SealedTxResult>> answer_back(const ContactsWallet& w, const SealedSlateView& view,
                                                    wallet::TxId tx, std::string answer, SealedTxResult result) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    if (view.contact) {
        auto keys = w.keys();
        if (!keys) co_return std::unexpected(std::move(keys.error()));
        // No purpose is given, so slate_sealer works it out from the answer's own stage; an S2 or
        // I2 answer is thus sent without one.
        auto sealing = run_step(*env, [answer, contact = *view.contact, tx, chain = w.chain(),
                                       sealer = slate_sealer(*keys, std::nullopt)](const wallet::WalletEnv& e) {
            return dt::seal_slate_for_contact(e, answer, contact, tx, chain, sealer);
        });
        auto sealed = co_await std::move(sealing);
        // A failure here is returned and does not fall through to the branches below, so an answer
        // to a known contact is not handed back unsealed.
        if (!sealed) co_return std::unexpected(std::move(sealed.error()));
        result.answer = std::move(*sealed);
        result.sealed = true;
        co_return result;
    }
    auto to_reply_key = sealed::encode_sealed_slate(w, view.text, answer);
    if (!to_reply_key) co_return std::unexpected(std::move(to_reply_key.error()));
    if (*to_reply_key) {
        result.answer = std::move(**to_reply_key);
        result.sealed = true;
        co_return result;
    }
    // With neither a contact nor a reply key the answer goes back as it is, and the cleared flag
    // tells the caller that its text is readable.
    result.answer = std::move(answer);
    result.sealed = false;
    co_return result;
}

}  // namespace

// Opens the text and goes on with the overload that takes a view. A caller that has already opened
// the slate can call that overload directly and avoid opening it twice.
asio::awaitable<Result<SealedTxResult>> sealed_receive(const ContactsWallet& w, std::string text) {
    auto opening = sealed_open(w, std::move(text));
    auto view = co_await std::move(opening);
    if (!view) co_return std::unexpected(std::move(view.error()));
    auto receiving = sealed_receive(w, std::move(*view));
    co_return co_await std::move(receiving);
}

asio::awaitable<Result<SealedTxResult>> sealed_receive(const ContactsWallet& w, SealedSlateView view) {
    // S1 is the slate that starts a send. The stage is checked before the wallet is called, so an
    // I1, which belongs to sealed_pay, is refused with its stage in the error and no receive is
    // begun.
    if (view.slate.stage != transport::SlateStage::S1)
        co_return std::unexpected(ContactsError::stage(detail::store_stage(view.slate.stage)));
    auto receiving =
        wallet::receive(w.wallet(), std::string(detail::kContactTransport), transport::SlatePayload::text(view.text));
    auto received = co_await std::move(receiving);
    if (!received) co_return std::unexpected(ContactsError::receive(std::move(received.error())));
    SealedTxResult r;
    r.tx_id = received->tx_id;
    r.slate_id = transport::slate_id_text(received->slate_id);
    // Amount and fee are read from the sender's slate here, while sealed_pay reports those in the
    // wallet's result.
    r.amount = view.slate.amount;
    r.fee = view.slate.fee;
    // answer_back takes the view by reference, so it has to be awaited before this coroutine ends
    // and its frame, which owns the view, goes away.
    auto answering = answer_back(w, view, received->tx_id, detail::payload_text(received->answer), std::move(r));
    co_return co_await std::move(answering);
}

asio::awaitable<Result<SealedTxResult>> sealed_pay(const ContactsWallet& w, std::string text,
                                                   std::uint64_t approved_amount, wallet::SendParams params) {
    auto opening = sealed_open(w, std::move(text));
    auto view = co_await std::move(opening);
    if (!view) co_return std::unexpected(std::move(view.error()));
    auto paying = sealed_pay(w, std::move(*view), approved_amount, std::move(params));
    co_return co_await std::move(paying);
}

asio::awaitable<Result<SealedTxResult>> sealed_pay(const ContactsWallet& w, SealedSlateView view,
                                                   std::uint64_t approved_amount, wallet::SendParams params) {
    // I1 is the slate that starts an invoice, so this is the mirror of the S1 check in
    // sealed_receive: a slate of another stage is turned away before a payment is begun.
    if (view.slate.stage != transport::SlateStage::I1)
        co_return std::unexpected(ContactsError::stage(detail::store_stage(view.slate.stage)));
    wallet::PayInvoiceRequest request;
    request.transport = std::string(detail::kContactTransport);
    // The amount the caller approved goes to the wallet with the request and is kept apart from
    // the slate's own amount, which the sender chose.
    request.approved_amount = approved_amount;
    request.params = std::move(params);
    auto paying = wallet::pay_invoice_payload(w.wallet(), std::move(request), transport::SlatePayload::text(view.text));
    auto paid = co_await std::move(paying);
    if (!paid) co_return std::unexpected(ContactsError::invoice(std::move(paid.error())));
    SealedTxResult r;
    r.tx_id = paid->tx_id;
    r.slate_id = transport::slate_id_text(paid->slate_id);
    r.amount = paid->amount;
    r.fee = paid->fee;
    auto answering = answer_back(w, view, paid->tx_id, detail::payload_text(paid->answer), std::move(r));
    co_return co_await std::move(answering);
}

// Ends either flow, chosen by the slate's stage: S2 completes a send and I2 an invoice, while a
// stage such as S1 gets a stage error. Nothing is sent back, so answer_back is not called and no
// contact is needed; an envelope sealed to a reply key is finalized in the same way.
asio::awaitable<Result<SealedFinalized>> sealed_finalize(const ContactsWallet& w, std::string text) {
    auto opening = sealed_open(w, std::move(text));
    auto view = co_await std::move(opening);
    if (!view) co_return std::unexpected(std::move(view.error()));
    const std::string transport_name(detail::kContactTransport);
    if (view->slate.stage == transport::SlateStage::S2) {
        auto finalizing =
            wallet::finalize_payload(w.wallet(), transport_name, transport::SlatePayload::text(view->text), false);
        auto done = co_await std::move(finalizing);
        if (!done) co_return std::unexpected(ContactsError::finalize(std::move(done.error())));
        // The transaction id and the posted flag come from the wallet's result, the slate id from
        // the opened view.
        co_return SealedFinalized{done->tx_id, done->posted, transport::slate_id_text(view->slate.id)};
    }
    if (view->slate.stage == transport::SlateStage::I2) {
        // Invoices have their own finalize call, and its failures are reported as invoice errors,
        // not as finalize errors like those of the S2 branch.
        auto finalizing =
            wallet::finalize_invoice_payload(w.wallet(), transport_name, transport::SlatePayload::text(view->text));
        auto done = co_await std::move(finalizing);
        if (!done) co_return std::unexpected(ContactsError::invoice(std::move(done.error())));
        co_return SealedFinalized{done->tx_id, done->posted, transport::slate_id_text(view->slate.id)};
    }
    co_return std::unexpected(ContactsError::stage(detail::store_stage(view->slate.stage)));
}

}  // namespace korvo::wallet_contacts
