// Making an invite, and offering it under five pairing words on the meeting
// relays.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "pairing_task.hpp"

namespace korvo::contact::pairing {
namespace {

using Tag = PairingError::Tag;

// Codes 1 and 2 stand for a state in which nothing can be posted; any other code passes. It is
// asked twice for an invite under words, before the invite is stored and again when the offer
// begins.
std::expected<void, PairingError> unavailable_error(std::uint8_t code) {
    if (code == 1) return std::unexpected(PairingError(Tag::Offline));
    if (code == 2) return std::unexpected(PairingError(Tag::MuraboxOff));
    return {};
}

std::expected<transport::RelayEndpoint, PairingError> endpoint_or_default(const std::optional<std::string>& text,
                                                                          const ContactRelayContext& ctx) {
    if (!text) return ctx.relays.own;
    auto e = relay::endpoint_for(*text, ctx.relays);
    if (!e) return std::unexpected(PairingError(Tag::RelayText));
    return *e;
}

/// What the posts to the meeting relays came to.
struct Offered {
    // Counts the relays that accepted the post. One is enough for the offer to stand.
    std::size_t took{0};
    // Each failure overwrites the one before, so with several failed relays the caller sees only
    // the latest. It may be set although took is above zero.
    std::optional<std::string> last_failure;
};

/// Posts the sealed invite to every rendezvous mailbox at once. Once one
/// relay took it the others get five more seconds; posts still running then
/// are dropped and count neither way.
asio::awaitable<Offered> post_on_strand(const ContactRelayContext& ctx,
                                        std::vector<std::pair<transport::RelayEndpoint, PairingBoxes>> boxes,
                                        std::string text) {
    // Held by shared_ptr because the detached posts can outlive the function that started them.
    // The counters are plain integers, which works because post_word_invites runs all of this on
    // one strand.
    struct Shared {
        explicit Shared(asio::any_io_executor ex) : wake(ex), stop(ex) {}
        asio::steady_timer wake;
        detail::SideStop stop;
        std::size_t finished{0};
        Offered offered;
        bool over{false};
    };
    auto ex = co_await asio::this_coro::executor;
    auto shared = std::make_shared<Shared>(ex);
    const std::size_t n = boxes.size();
    for (std::size_t at = 0; at < n; ++at) {
        auto& [relay, pair] = boxes[at];
        // Each post owns copies of its relay, mailbox pair and text, so it does not depend on
        // boxes after the waiting function has returned.
        asio::co_spawn(
            ex,
            [shared, poster = ctx.relay, relay = relay, from = pair.from, to = pair.box.address(), text,
             at]() -> asio::awaitable<void> {
                // A post that first gets to run after the wait has ended must not start at all.
                if (shared->over) co_return;
                auto post = shared->stop.unless_stopped(at, poster->post(relay, from, to, text));
                auto ended = co_await std::move(post);
                // An empty result means the post was stopped. It then leaves without touching the
                // counters, as does one that ended too late.
                if (!ended || shared->over) co_return;
                auto& r = *ended;
                ++shared->finished;
                if (r) {
                    ++shared->offered.took;
                } else {
                    detail::log(store::LogLevel::Debug, "pairing words not posted",
                                {{"peer_relay", endpoint_text(relay)}, {"error", r.error()}});
                    shared->offered.last_failure = r.error();
                }
                // Ends the current wait so that the loop looks at the counters again. If the loop
                // is not waiting at that moment nothing is lost, since it tests finished before it
                // waits.
                shared->wake.cancel();
            },
            asio::detached);
    }
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Failures alone never start the clock. With three relays, if the first takes the post at
    // second 2, the deadline is second 7; a failure at second 4 only wakes the loop, which waits
    // on towards 7 and then leaves with took at 1 if the third is still silent. If all three fail,
    // the loop ends with the third failure. With no boxes it doesn't run.
    while (shared->finished < n) {
        if (shared->offered.took > 0 && !deadline)
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        if (deadline && std::chrono::steady_clock::now() >= *deadline) break;
        if (deadline)
            shared->wake.expires_at(*deadline);
        else
            shared->wake.expires_at(std::chrono::steady_clock::time_point::max());
        boost::system::error_code ec;
        // The cancel ends the wait with an error code; redirecting it into ec keeps an ordinary
        // wake-up from being thrown as an exception.
        co_await shared->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // Set before the posts are stopped, so that one resuming because of the stop finds it and does
    // not count itself.
    shared->over = true;
    shared->stop.stop_all();
    co_return shared->offered;
}

asio::awaitable<Offered> post_word_invites(const ContactRelayContext& ctx,
                                           std::vector<std::pair<transport::RelayEndpoint, PairingBoxes>> boxes,
                                           std::string text) {
    auto posting = detail::on_strand(post_on_strand(ctx, std::move(boxes), std::move(text)));
    co_return co_await std::move(posting);
}

}  // namespace

// Stores a new invite and returns its link; with args.words it also posts the invite to the
// meeting relays and returns the words. The invite is committed before anything is posted, so a
// failed offer has to be undone by a second store step.
asio::awaitable<std::expected<PairingInvite, PairingError>> pairing_invite(const PairingWallet& w,
                                                                           const ContactRelayContext& ctx,
                                                                           InviteArgs args) {
    if (ctx.network != w.keys.relay_network()) co_return std::unexpected(PairingError(Tag::OtherNetwork));
    auto home = endpoint_or_default(args.home_relay, ctx);
    if (!home) co_return std::unexpected(home.error());
    auto checking = detail::check_relay_name(ctx, *home);
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(checked.error());
    // Holds only for an invite passed on as a link. One offered under words gets kWordsLifetime,
    // whatever expiry the caller asked for.
    std::int64_t lifetime = lifetime_of(args.expiry);
    if (args.words) {
        // These refusals come before the store step, so none of them leaves a pairing that must be
        // removed.
        if (args.private_class) co_return std::unexpected(PairingError(Tag::OtherClass));
        if (auto u = unavailable_error(ctx.unavailable); !u) co_return std::unexpected(u.error());
        if (ctx.relays.meeting.empty()) co_return std::unexpected(PairingError(Tag::WordsUnavailable));
        lifetime = kWordsLifetime;
    }

    InviteRequest req{w.account, args.name, args.kind, lifetime, *home, args.private_class};
    auto keys = w.keys;
    auto random = w.env->random;
    const std::int64_t now = w.now();
    // The keys, the request and the time are copied into the lambda, and the random source is lent
    // for the single call that makes and stores the invite.
    auto step = detail::store_step<NewInvite>(w, true, [req, keys, random, now](store::StoreTx& tx) {
        return random->with([&](crypto::RandomSource& r) { return store_new_invite(tx, r, keys, req, now); });
    });
    auto stored = co_await std::move(step);
    if (!stored) co_return std::unexpected(stored.error());
    detail::log(store::LogLevel::Info, "pairing invite made");
    PairingInvite out{detail::id_text(stored->pairing_id), stored->link, 0, {}, detail::id_text(stored->contact_id)};
    // expires_at is in seconds and the result in milliseconds: 1700000000 becomes 1700000000000. A
    // product too large for 64 bits is replaced by the largest value, so a far expiry does not
    // wrap into the past.
    if (__builtin_mul_overflow(stored->expires_at, std::int64_t{1000}, &out.expires_ms))
        out.expires_ms = std::numeric_limits<std::int64_t>::max();
    if (!args.words) co_return out;

    // Offering under words; any failure from here on removes the pairing again.
    auto offer = [&]() -> asio::awaitable<std::expected<std::vector<words::WordRow>, PairingError>> {
        // The invite is read back out of the link just stored, so what is sealed under the words
        // is the same invite the link carries.
        auto body = invite::read_pair_link(stored->link, w.keys.network);
        if (!body) co_return std::unexpected(PairingError(Tag::StoredUnreadable));
        // Asked again because the coroutine was suspended in the store step since the first check.
        if (auto u = unavailable_error(ctx.unavailable); !u) co_return std::unexpected(u.error());
        words::WordBytes bytes;
        random->with([&](crypto::RandomSource& r) { r.fill(bytes.mut()); });
        // The rows shown to the user and the stretched key come from the same random bytes;
        // drawing new bytes for either would give words that do not lead to the mailbox.
        const auto rows = words::five_words(bytes);
        // Counts whole periods of kWindowSeconds. now was read before the invite was stored, so
        // the window belongs to the moment the invite was made, even if storing it took a while.
        const std::uint64_t window = static_cast<std::uint64_t>(now) / words::kWindowSeconds;
        const std::uint8_t network = w.keys.network;
        // The stretching is handed to detail::blocking with its inputs copied, and the coroutine
        // waits for the key instead of computing it in place.
        auto stretch = detail::blocking<crypto::SecretBytes<32>>(
            w, [bytes, network, window]() -> std::expected<crypto::SecretBytes<32>, PairingError> {
                auto k = words::stretch_words(bytes, network, window);
                if (!k) return std::unexpected(PairingError(Tag::WordsInvalid));
                return std::move(*k);
            });
        auto stretched = co_await std::move(stretch);
        if (!stretched) co_return std::unexpected(stretched.error());
        auto text = random->with([&](crypto::RandomSource& r) { return words::seal_invite(*body, *stretched, r); });
        if (!text) co_return std::unexpected(PairingError(Tag::WordsInvalid));
        // Both the seal on the invite and the mailbox it is posted to derive from the stretched
        // key, so neither can be changed without the other side's derivation.
        const auto mailbox = words::rendezvous_mailbox_id(*stretched);
        std::vector<std::pair<transport::RelayEndpoint, PairingBoxes>> boxes;
        // All mailboxes are worked out before the first post. If one cannot be derived, the offer
        // fails with nothing sent.
        for (const auto& relay : ctx.relays.meeting) {
            auto pair = pairing_mailboxes(mailbox, w.keys.network, relay);
            if (!pair) co_return std::unexpected(pair.error());
            boxes.emplace_back(relay, std::move(*pair));
        }
        auto posting = post_word_invites(ctx, std::move(boxes), std::move(*text));
        auto result = co_await std::move(posting);
        // A relay's own error is preferred. Without one, no relay took the invite and none said
        // why, which gives WordsUnavailable.
        if (result.took == 0) {
            if (result.last_failure) co_return std::unexpected(PairingError::relay_failed(*result.last_failure));
            co_return std::unexpected(PairingError(Tag::WordsUnavailable));
        }
        detail::log(store::LogLevel::Info, "pairing words offered", {{"relays", std::to_string(result.took)}});
        co_return std::vector<words::WordRow>(rows.begin(), rows.end());
    };
    // The offer lambda captures by reference, so both it and the locals above must stay alive
    // until this await is over. It must not be spawned on its own.
    auto offering = offer();
    auto offered = co_await std::move(offering);
    // The invite is already committed, so it is removed in a transaction of its own. If that
    // removal fails too, its error is returned in place of the offer's, since the pairing is then
    // still stored.
    if (!offered) {
        const auto pid = stored->pairing_id;
        const auto cid = stored->contact_id;
        auto remove = detail::store_step<std::monostate>(
            w, true, [pid, cid](store::StoreTx& tx) -> std::expected<std::monostate, PairingError> {
                if (auto a = abandon_pairing(tx, pid, cid); !a) return std::unexpected(a.error());
                return std::monostate{};
            });
        auto removed = co_await std::move(remove);
        if (!removed) co_return std::unexpected(removed.error());
        co_return std::unexpected(offered.error());
    }
    out.words = std::move(*offered);
    co_return out;
}

}  // namespace korvo::contact::pairing
