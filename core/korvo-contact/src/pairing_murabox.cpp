/*
 * Carries pairing messages over murabox for the pairing code, hiding its types behind plain
 * strings and bools. Posting builds a client for the one relay it addresses, while taking drains a
 * set of mailboxes and passes each readable text to the caller's handler. Both start from the same
 * base settings, adapted to the relay, and share one tunnel. The handler's answer decides whether
 * a message counts as done or stays in the mailbox.
 */
#include "korvo/contact/pairing_murabox.hpp"

#include "korvo/murabox/mailbox.hpp"

#include <algorithm>

namespace korvo::contact {

asio::awaitable<std::expected<void, std::string>> MuraboxPairingRelay::post(const transport::RelayEndpoint& relay,
                                                                            const transport::RelayIdentity& from,
                                                                            const transport::RelayAddress& to,
                                                                            std::string text) {
    // The client lives in this coroutine's frame, which keeps it alive until the awaited post has
    // ended.
    murabox::RelayClient client(murabox::client::for_endpoint(base_, relay), from, tunnel_, random_);
    auto post = murabox::mailbox::post_to_mailbox(client, to, text);
    auto r = co_await std::move(post);
    if (!r) co_return std::unexpected(r.error().message());
    co_return std::expected<void, std::string>{};
}

// Leaves the work to drain and reduces its typed error to a message, so callers cannot tell an
// unreachable relay from other failures except by the text.
asio::awaitable<std::expected<void, std::string>> MuraboxPairingRelay::take(const transport::RelayEndpoint& relay,
                                                                            std::vector<transport::RelayIdentity> boxes,
                                                                            Handler handle, Limit limit) {
    auto draining = drain(relay, std::move(boxes), std::move(handle), limit);
    auto r = co_await std::move(draining);
    if (!r) co_return std::unexpected(r.error().message());
    co_return std::expected<void, std::string>{};
}

asio::awaitable<bool> MuraboxPairingRelay::relay_name_allowed(const transport::RelayEndpoint& relay) {
    auto checking = tunnel_->check_public_name(relay);
    auto checked = co_await std::move(checking);
    // Only the answer that the relay is not public forbids the name. A check that failed for
    // another cause still returns true, so a passing result does not mean that the relay was found
    // or reached.
    co_return checked || checked.error().text != murabox::kRelayNotPublic;
}

asio::awaitable<std::expected<void, murabox::MailboxError>> MuraboxPairingRelay::drain(
    const transport::RelayEndpoint& relay, std::vector<transport::RelayIdentity> boxes, Handler handle,
    Limit limit) const {
    murabox::MailboxClient settings;
    settings.config = murabox::client::for_endpoint(base_, relay);
    // A caller can shorten the drain but not extend it: with a base limit of 30, asking for 5
    // gives 5 and asking for 60 gives 30.
    settings.drain_limit = limit ? std::min(*limit, base_.drain_limit) : base_.drain_limit;
    // The handler is moved into the callback, which in turn must live until drain_mailboxes has
    // been awaited below.
    murabox::MailboxHandler on_message = [handle = std::move(handle)](
                                             const murabox::OpenedMailboxMessage& m, const std::string&,
                                             std::size_t position) -> asio::awaitable<murabox::MailboxMessageVerdict> {
        // A message the relay side could not open is nothing a wallet sent.
        const auto* text = std::get_if<std::string>(&m);
        // Answering Done keeps such a message from being handed out again on later drains.
        if (!text) co_return murabox::MailboxMessageVerdict::Done;
        auto run = handle(position, *text);
        const bool done = co_await std::move(run);
        // False from the handler means Keep, so a message that could not be dealt with yet is not
        // given up.
        co_return done ? murabox::MailboxMessageVerdict::Done : murabox::MailboxMessageVerdict::Keep;
    };
    auto draining = murabox::mailbox::drain_mailboxes(settings, *tunnel_, boxes, on_message);
    auto r = co_await std::move(draining);
    if (!r) co_return std::unexpected(std::move(r.error()));
    // Time running out while messages come is no failure; a mailbox the
    // relay never answered for (its subscription unanswered) is one: the
    // relay was not reached.
    for (const auto& report : *r)
        if (report.status == murabox::MailboxDrainStatus::Stopped && report.received == 0)
            co_return std::unexpected(murabox::MailboxError{murabox::MailboxError::Kind::Unreachable,
                                                            murabox::MuraboxError::timeout(murabox::Awaiting::Answer)});
    // Reached when no mailbox was both stopped and empty. One that stopped after three messages
    // passes; one that stopped with none fails the whole call, even if the handler has already run
    // for messages of other mailboxes.
    co_return std::expected<void, murabox::MailboxError>{};
}

}  // namespace korvo::contact
