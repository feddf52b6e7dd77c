// Finding an invite by its five pairing words.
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

/// At most this many stretches of one find run at once (each takes 64 MiB).
constexpr std::size_t kParallelStretches = 2;

}  // namespace

// Gives the current window first, then its neighbours, so a finder whose clock sits just across a
// window boundary from the inviter's still derives the same key. Window 7 yields {7, 6, 8}; window
// 0 has no predecessor and yields {0, 1}. The two guards keep the unsigned arithmetic from
// wrapping.
std::vector<std::uint64_t> finder_windows(std::uint64_t now) {
    const std::uint64_t current = now / words::kWindowSeconds;
    std::vector<std::uint64_t> out{current};
    if (current > 0) out.push_back(current - 1);
    if (current < std::numeric_limits<std::uint64_t>::max()) out.push_back(current + 1);
    return out;
}

namespace {

// Stretches the words once per window, in rounds of at most kParallelStretches. The keys come back
// in the order of the windows, and the first failure in that order ends the call without starting
// another round. Three windows run as a round of two and then a round of one.
asio::awaitable<std::expected<std::vector<crypto::SecretBytes<32>>, PairingError>> stretch_on_strand(
    const PairingWallet& w, const words::WordBytes& bytes, std::vector<std::uint64_t> windows) {
    std::vector<crypto::SecretBytes<32>> keys;
    const std::uint8_t network = w.keys.network;
    for (std::size_t first = 0; first < windows.size(); first += kParallelStretches) {
        const std::size_t n = std::min(kParallelStretches, windows.size() - first);
        // Each stretch is its own blocking job; the jobs of one round run side by side.
        auto ex = co_await asio::this_coro::executor;
        struct Round {
            explicit Round(asio::any_io_executor e) : wake(e) {}
            asio::steady_timer wake;
            std::size_t done{0};
            std::vector<std::optional<std::expected<crypto::SecretBytes<32>, PairingError>>> out;
        };
        // The jobs are detached, so they share ownership of the round: its slots and timer must
        // outlive whichever side finishes last. Nothing here is locked, which relies on the
        // executor running one handler at a time.
        auto round = std::make_shared<Round>(ex);
        round->out.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t window = windows[first + i];
            PairingWallet copy = w;
            asio::co_spawn(
                ex,
                [round, i, copy, bytes, network, window]() -> asio::awaitable<void> {
                    auto job = detail::blocking<crypto::SecretBytes<32>>(
                        copy, [bytes, network, window]() -> std::expected<crypto::SecretBytes<32>, PairingError> {
                            auto k = words::stretch_words(bytes, network, window);
                            if (!k) return std::unexpected(PairingError(Tag::WordsInvalid));
                            return std::move(*k);
                        });
                    auto r = co_await std::move(job);
                    // Results go into the slot of their own index, because the jobs of a round may
                    // finish in either order. The slot is filled before the counter rises, so a
                    // full count means that each slot holds a value.
                    round->out[i].emplace(std::move(r));
                    ++round->done;
                    round->wake.cancel();
                },
                asio::detached);
        }
        // The timer is set to the end of time and serves only as a signal: a finishing job cancels
        // it, and the resulting abort lands in ec instead of being thrown. One wake-up may mean
        // just one job is done, hence the loop around the count.
        while (round->done < n) {
            round->wake.expires_at(std::chrono::steady_clock::time_point::max());
            boost::system::error_code ec;
            co_await round->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        for (auto& r : round->out) {
            if (!*r) co_return std::unexpected(r->error());
            keys.push_back(std::move(**r));
        }
    }
    co_return keys;
}

asio::awaitable<std::expected<std::string, PairingError>> find_on_strand(const PairingWallet& w,
                                                                         const ContactRelayContext& ctx,
                                                                         std::vector<std::string> typed);

}  // namespace

asio::awaitable<std::expected<std::vector<crypto::SecretBytes<32>>, PairingError>> stretch_candidate_keys(
    const PairingWallet& w, const words::WordBytes& bytes, std::vector<std::uint64_t> windows) {
    auto stretching = detail::on_strand(stretch_on_strand(w, bytes, std::move(windows)));
    co_return co_await std::move(stretching);
}

// Turns five typed words into the pair link of the invite they lead to. The wallet and context are
// held by reference across suspensions, so the caller must keep both alive until the awaitable
// completes.
asio::awaitable<std::expected<std::string, PairingError>> pairing_find_words(const PairingWallet& w,
                                                                             const ContactRelayContext& ctx,
                                                                             std::vector<std::string> typed) {
    auto finding = detail::on_strand(find_on_strand(w, ctx, std::move(typed)));
    co_return co_await std::move(finding);
}

namespace {

asio::awaitable<std::expected<std::string, PairingError>> find_on_strand(const PairingWallet& w,
                                                                         const ContactRelayContext& ctx,
                                                                         std::vector<std::string> typed) {
    // The cheap refusals come first, so that no memory-hard stretching is spent on a find that
    // cannot succeed. The order also decides which error is reported: an unknown word gives
    // WordsInvalid even when there is no meeting relay to ask.
    if (ctx.unavailable == 1) co_return std::unexpected(PairingError(Tag::Offline));
    if (ctx.unavailable == 2) co_return std::unexpected(PairingError(Tag::MuraboxOff));
    if (ctx.network != w.keys.relay_network()) co_return std::unexpected(PairingError(Tag::OtherNetwork));
    if (typed.size() != 5) co_return std::unexpected(PairingError(Tag::WordsInvalid));
    words::WordBytes bytes;
    for (std::size_t i = 0; i < 5; ++i) {
        auto index = words::index_of(typed[i]);
        if (!index) co_return std::unexpected(PairingError(Tag::WordsInvalid));
        bytes.data()[i] = *index;
    }
    if (ctx.relays.meeting.empty() || !ctx.relay) co_return std::unexpected(PairingError(Tag::WordsUnavailable));
    auto stretch = stretch_candidate_keys(w, bytes, finder_windows(static_cast<std::uint64_t>(w.now())));
    auto keys = co_await std::move(stretch);
    if (!keys) co_return std::unexpected(keys.error());

    // State common to this coroutine and one detached drain per meeting relay. It is reference
    // counted because a drain, notably the one that found the invite, can still be running after
    // this function has returned its link.
    struct Shared {
        explicit Shared(asio::any_io_executor ex) : wake(ex), stop(ex) {}
        asio::steady_timer wake;
        // The first find stops the drains still running on the other relays.
        detail::SideStop stop;
        std::size_t finished{0};
        std::size_t answered{0};
        std::optional<std::string> last_failure;
        std::optional<Bytes> found;
        std::string found_on;
        std::size_t found_by{0};
    };
    auto ex = co_await asio::this_coro::executor;
    auto shared = std::make_shared<Shared>(ex);
    auto key_list = std::make_shared<std::vector<crypto::SecretBytes<32>>>(std::move(*keys));
    const std::uint8_t network = w.keys.network;
    const std::size_t n = ctx.relays.meeting.size();
    for (std::size_t at = 0; at < n; ++at) {
        const auto& relay = ctx.relays.meeting[at];
        std::vector<transport::RelayIdentity> boxes;
        // Mailboxes are added in key order, so the box number that a drain reports is also the
        // index of the key that opens its texts. Reordering either list alone would try the wrong
        // key.
        for (const auto& k : *key_list) {
            auto pair = pairing_mailboxes(words::rendezvous_mailbox_id(k), network, relay);
            if (!pair) co_return std::unexpected(pair.error());
            boxes.push_back(std::move(pair->box));
        }
        // The lambda holds its own copies of the relay and poster and shares the rest, because
        // references into ctx could dangle once the find has returned.
        asio::co_spawn(
            ex,
            [shared, key_list, network, relay, boxes = std::move(boxes), poster = ctx.relay,
             at]() mutable -> asio::awaitable<void> {
                // Another relay may have delivered the invite before this drain got its first
                // turn.
                if (shared->found) co_return;
                PairingRelay::Handler handle = [shared, key_list, network, on = endpoint_text(relay), at](
                                                   std::size_t box, std::string text) -> asio::awaitable<bool> {
                    // The first invite wins: later texts, from this relay or another, are declined
                    // once found is set. The bounds check guards the key lookup that follows.
                    if (shared->found || box >= key_list->size()) co_return false;
                    auto plain = words::open_invite((*key_list)[box], network, text);
                    // A text that does not open under its box's key, or opens but is no invite for
                    // this network, is passed over with false, so stray content in a mailbox does
                    // not end the search.
                    if (!plain || !invite::decode(*plain, network)) co_return false;
                    shared->found = std::move(*plain);
                    shared->found_on = on;
                    shared->found_by = at;
                    // Wakes the finder at once instead of waiting for the drain to end, so the
                    // link is returned while this drain is still finishing.
                    shared->wake.cancel();
                    co_return true;
                };
                auto drain =
                    shared->stop.unless_stopped(at, poster->take(relay, std::move(boxes), handle, kWordsDrainLimit));
                auto ended = co_await std::move(drain);
                // A stopped drain, or one ending after the invite was found, leaves the counters
                // alone; by then the finder no longer depends on them.
                if (!ended || shared->found) co_return;
                auto& r = *ended;
                ++shared->finished;
                if (!r) {
                    detail::log(store::LogLevel::Debug, "rendezvous drain failed",
                                {{"peer_relay", endpoint_text(relay)}, {"error", r.error()}});
                    shared->last_failure = r.error();
                } else {
                    ++shared->answered;
                }
                shared->wake.cancel();
            },
            asio::detached);
    }
    // Ends on the first invite or when all n relays have finished. Stops are issued only after a
    // find, so an unsuccessful search has heard the outcome of each relay.
    while (shared->finished < n && !shared->found) {
        shared->wake.expires_at(std::chrono::steady_clock::time_point::max());
        boost::system::error_code ec;
        co_await shared->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (shared->found) {
        // The drains still running elsewhere are dropped; the one that found
        // the invite goes on to settle it on its relay.
        shared->stop.stop_all_but(shared->found_by);
        auto body = invite::decode(*shared->found, network);
        if (!body) co_return std::unexpected(PairingError(Tag::StoredUnreadable));
        detail::log(store::LogLevel::Info, "invite found by pairing words", {{"peer_relay", shared->found_on}});
        co_return invite::pair_link(*body);
    }
    // A relay failure is reported only if no relay answered. With three relays, two failures and
    // one empty answer give NoInviteForWords, while three failures give the error of whichever
    // came last.
    if (shared->answered == 0 && shared->last_failure)
        co_return std::unexpected(PairingError::relay_failed(*shared->last_failure));
    co_return std::unexpected(PairingError(Tag::NoInviteForWords));
}

}  // namespace
}  // namespace korvo::contact::pairing
