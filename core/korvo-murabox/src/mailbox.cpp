// Mailbox drains over one relay session, and single posts to a mailbox.
#include "korvo/murabox/mailbox.hpp"

#include <set>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "counters.hpp"
#include "korvo/murabox/inbox.hpp"
#include "korvo/murabox/seal.hpp"
#include "korvo/murabox/session.hpp"
#include "log.hpp"

namespace korvo::murabox {

// Drains a list of relay mailboxes in order over one session where possible, and posts single
// messages. A drain works in rounds: it subscribes, holds what arrives up to the relay's answer,
// then hands each held message to the handler and acknowledges it unless the verdict is Keep. One
// deadline, fixed at the start, bounds the relay steps; passing it stops the drain with partial
// reports, while a mailbox error discards the reports and is returned instead. The session, its
// latest challenge and the set of acknowledged ids carry over from one mailbox to the next.
constexpr auto debug = log::Level::Debug;
constexpr auto info = log::Level::Info;
constexpr auto warn = log::Level::Warn;
namespace tp = transport;
using namespace boost::asio::experimental::awaitable_operators;

namespace {
inline constexpr std::string_view kMailbox = "korvo_murabox::mailbox";

// Gives whole milliseconds as text with no unit, since the field name carries it; a negative
// difference is logged as 0.
std::string elapsed_since(SteadyClock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
    return std::to_string(std::max<std::int64_t>(ms, 0));
}

using detail::saturating_inc;

/// A failed exchange: the drain's end (its deadline passed) or its error.
struct Stop {};
using StepFailure = std::variant<Stop, MailboxError>;

// Relies on the classification having just two outcomes: whatever is not DeadlineReached must be a
// MailboxError, or std::get throws.
StepFailure sorted(MuraboxError e, SteadyClock::time_point deadline) {
    auto c = client::classify_failure(std::move(e), deadline);
    if (std::holds_alternative<DeadlineReached>(c)) return Stop{};
    return std::get<MailboxError>(std::move(c));
}

/// What one held message weighs against the hold's byte bound.
std::size_t held_size(const SlateFrame& f) noexcept {
    // Sums string lengths alone. With lengths 50, 1000, 140 and 30 and an id of 20, a message
    // weighs 1240; without an id it weighs 1220.
    return f.from.size() + f.str.size() + f.signature.size() + f.challenge.size() +
           (f.muraboxmsgid ? f.muraboxmsgid->size() : 0);
}

}  // namespace

namespace client_inbox {

// Has no failure result: a message that does not open becomes an UnopenedMessage with the parsed
// sender and the reason, so the handler still decides whether it is acknowledged or kept.
OpenedMailboxMessage open_mailbox_message(const tp::RelayIdentity& identity, const SlateFrame& frame) {
    const auto network = identity.address().network;
    auto opened = seal::open_slate(frame, identity, network);
    if (opened) return std::move(*opened);
    log::event(debug, kMailbox, "murabox mailbox message does not open", {{"error", opened.error().message()}});
    return UnopenedMessage{tp::address::parse_address(frame.from, network), rejection_reason(opened.error())};
}

}  // namespace client_inbox

namespace mailbox {
namespace {
/// The fields of a drain's and a post's span: the transport and the relay.
std::vector<log::Field> mailbox_call_fields(const tp::RelayEndpoint& relay) {
    return {{"transport", std::string(kTransportName)}, {"relay", relay.host}};
}
}  // namespace

// The client, tunnel and mailboxes are held by reference across suspensions, so the caller must
// keep them alive until the awaitable completes. Reports stand at the index of their mailbox.
// After a stop, the mailboxes not reached keep their value-initialised reports.
asio::awaitable<std::expected<std::vector<MailboxDrainReport>, MailboxError>> drain_mailboxes(
    const MailboxClient& client, Tunnel& tunnel, const std::vector<tp::RelayIdentity>& mailboxes,
    MailboxHandler handler) {
    using R = std::expected<std::vector<MailboxDrainReport>, MailboxError>;
    // Checked before the span, the clock or a connection exists, so this refusal is returned
    // without the failure event that fail writes.
    if (mailboxes.size() > kMaxDrainMailboxes)
        co_return std::unexpected(MailboxError{MailboxError::Kind::TooManyMailboxes, std::nullopt, mailboxes.size()});
    const auto& cfg = client.config;
    // Every event of the drain, those of its sessions included, is in its span.
    const log::SpanGuard span("murabox_mailbox_drain", mailbox_call_fields(cfg.endpoint));
    const auto start = SteadyClock::now();
    const auto deadline = deadline_after(client.drain_limit);
    std::vector<MailboxDrainReport> reports(mailboxes.size());
    std::optional<RelaySession> session;
    // Ids acknowledged so far, kept for the whole drain and not per mailbox or session, so a
    // redelivery after a reconnect is recognised too.
    std::set<std::string> acknowledged;
    std::uint64_t total = 0;

    auto close = [&](const tp::RelayIdentity& id) -> asio::awaitable<void> {
        if (session) co_await relay_session::unsubscribe_and_close(*session, id.address());
        session.reset();
    };
    auto fail = [&](MailboxError e) -> R {
        log::event(warn, kMailbox, "murabox mailbox drain failed",
                   {{"elapsed_ms", elapsed_since(start)}, {"error", e.message()}});
        return std::unexpected(std::move(e));
    };
    // Connecting and greeting count against the drain's deadline like every
    // other step: a relay slow to accept or to greet ends the drain on time.
    auto open = [&]() -> asio::awaitable<std::optional<StepFailure>> {
        // The lambda must stay a named local: its coroutine reaches its captures through the
        // closure object, which has to outlive the await below.
        auto attempt = [&]() -> asio::awaitable<std::expected<RelaySession, MuraboxError>> {
            auto conn = co_await relay_session::connect(tunnel, cfg.endpoint, cfg.connect_limit);
            if (!conn) co_return std::unexpected(conn.error());
            co_return co_await relay_session::greet(std::move(*conn), cfg.session(), WalletMode::Send);
        };
        // The timer races connecting and greeting together. An attempt that returns an error still
        // wins the race as index 0 and is classified below; index 1 means the deadline came first,
        // and no session is stored.
        asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
        auto opening = attempt();
        auto expiring = timer.async_wait(asio::use_awaitable);
        auto racing = std::move(opening) || std::move(expiring);
        auto r = co_await std::move(racing);
        if (r.index() == 1) co_return StepFailure{Stop{}};
        auto& greeted = std::get<0>(r);
        if (!greeted) co_return sorted(greeted.error(), deadline);
        session.emplace(std::move(*greeted));
        co_return std::nullopt;
    };
    // Ends the subscription of a mailbox before the next one is subscribed
    // on the same session, and waits for the relay's answer so that it is
    // never taken for the next subscription's. A relay that does not answer
    // in time costs the session: the next mailbox opens a new one, and so
    // does every later one of this drain, without waiting again.
    bool unsubscribe_answered = true;
    auto unsubscribe = [&](const tp::RelayIdentity& box) -> asio::awaitable<void> {
        // The earlier of the two limits counts: with 5 s allowed for an answer but 2 s left in the
        // drain, the wait is 2 s.
        const auto step = std::min(deadline_after(cfg.answer_limit), deadline);
        const ClientFrame leaving = frames::unsubscribe(box.address());
        auto sent = co_await relay_session::send_frame(*session, leaving, step);
        while (sent) {
            auto f = co_await relay_session::receive_frame(*session, step, Awaiting::Answer);
            if (!f) break;
            // A refusal is as good as a success here, as either one is the answer that had to be
            // taken off the session.
            if (f->kind == RelayFrame::Kind::Ok || f->kind == RelayFrame::Kind::Error) co_return;
            // Stored because the next subscription on this session signs the latest challenge.
            // Other frames are dropped unacknowledged.
            if (f->kind == RelayFrame::Kind::Challenge) session->challenge = f->text;
        }
        // Reached when sending or receiving failed. The session is dropped without another attempt
        // to unsubscribe, and the flag stays false for the rest of the drain.
        unsubscribe_answered = false;
        session.reset();
    };

    bool stopped = false;
    for (std::size_t p = 0; p < mailboxes.size() && !stopped; ++p) {
        const auto& box = mailboxes[p];
        auto& report = reports[p];
        // Emptied is the starting assumption; the later steps replace it when the mailbox ends for
        // another reason.
        report = MailboxDrainReport{0, 0, MailboxDrainStatus::Emptied};
        // A limit of zero must be caught before the rounds: there would be no room to hold
        // anything, so waiting messages would be passed over and subscribed to again until the
        // deadline.
        if (client.message_limit == 0) {
            report.status = MailboxDrainStatus::Limit;
            continue;
        }
        std::optional<StepFailure> failure;
        if (!session) failure = co_await open();
        // Messages this drain kept: the relay offers them again, and a later
        // drain hands them over afresh; they stand in the way of none behind.
        std::set<std::string> kept;
        // Messages taken from this mailbox across its rounds, redeliveries included. It is checked
        // against the message limit, whereas report.received leaves redeliveries out.
        std::uint64_t count = 0;
        bool ended = false;
        // One round: subscribe, hold what the relay sends before its answer
        // (within the hold's bounds), then take what was held. What did not
        // fit waits on the relay for the next round.
        while (!failure && !ended) {
            // Fixed once per round: frames that arrive do not extend it, and a repeated
            // subscription shares it.
            const auto step = std::min(deadline_after(cfg.answer_limit), deadline);
            auto subscribe = [&]() -> asio::awaitable<std::optional<StepFailure>> {
                // Reads the session's challenge at each call, so calling it again after a new
                // challenge signs the new one.
                auto frame = frames::subscribe(box, session->challenge);
                if (!frame)
                    co_return StepFailure{
                        MailboxError{MailboxError::Kind::Protocol, MuraboxError::of_frame(frame.error())}};
                auto sent = co_await relay_session::send_frame(*session, *frame, step);
                if (!sent) co_return sorted(sent.error(), deadline);
                co_return std::nullopt;
            };
            failure = co_await subscribe();
            // The relay sends what waits, then its answer to the subscription;
            // the messages are taken after that answer, so that no answer to
            // an acknowledgement is ever mistaken for it.
            const auto room =
                std::min<std::uint64_t>(client.message_limit - count, std::max<std::size_t>(client.held_messages, 1));
            // With a message limit of 100, 98 taken and a hold of 16, the room is 2. It is at
            // least 1, because reaching the limit ends the rounds.
            std::vector<SlateFrame> waiting;
            std::set<std::string> offered;
            std::size_t held_bytes = 0;
            std::uint64_t passed = 0;
            // Allows two repeated subscriptions per round, each needing a challenge newer than the
            // last one signed. Challenge then Error subscribes again; a second Error with no
            // challenge between them fails the drain. What is already held stays held.
            int resigned = 0;
            bool newer = false;
            while (!failure) {
                auto f = co_await relay_session::receive_frame(*session, step, Awaiting::Answer);
                if (!f) {
                    failure = sorted(f.error(), deadline);
                    break;
                }
                if (f->kind == RelayFrame::Kind::Challenge) {
                    session->challenge = f->text;
                    newer = true;
                    continue;
                }
                if (f->kind == RelayFrame::Kind::Ok) break;
                if (f->kind == RelayFrame::Kind::Error) {
                    if (newer && resigned < 2) {
                        ++resigned;
                        newer = false;
                        log::event(debug, kMailbox,
                                   "murabox subscription to an old challenge refused, signing the new one");
                        failure = co_await subscribe();
                        continue;
                    }
                    failure =
                        StepFailure{MailboxError{MailboxError::Kind::Protocol, MuraboxError::relay_error(f->error)}};
                    break;
                }
                if (f->kind != RelayFrame::Kind::Slate) {
                    log::event(debug, kMailbox, "murabox frame ignored while a subscription was awaited");
                    continue;
                }
                // Without an id the message could be neither acknowledged nor recognised later, so
                // the whole drain fails.
                if (!f->slate.muraboxmsgid) {
                    failure = StepFailure{MailboxError{MailboxError::Kind::MissingMessageId}};
                    break;
                }
                const auto& id = *f->slate.muraboxmsgid;
                // Skipped without counting as passed, or kept messages would call for another
                // round each time. Ids already acknowledged are let through, so that they are
                // acknowledged again.
                if (kept.contains(id) || offered.contains(id)) continue;
                const auto size = held_size(f->slate);
                // The first message is held whatever its size; otherwise one larger than the byte
                // bound would be passed over in every round. With a bound of 1000 and 800 held, a
                // message of 300 is passed, yet a later one of 150 still fits and overtakes it.
                if (waiting.size() >= room || (!waiting.empty() && held_bytes + size > client.held_bytes)) {
                    saturating_inc(passed);
                    continue;
                }
                // Must come before the move below, since id refers into the frame that is moved
                // from.
                offered.insert(id);
                held_bytes += size;
                waiting.push_back(std::move(f->slate));
            }
            if (passed > 0)
                log::event(debug, kMailbox, "murabox mailbox messages left for another round",
                           {{"held", std::to_string(waiting.size())},
                            {"bytes", std::to_string(held_bytes)},
                            {"passed", std::to_string(passed)}});
            for (const auto& slate : waiting) {
                // When the subscription failed, the held messages are not handed over; they stay
                // unacknowledged.
                if (failure) break;
                saturating_inc(count);
                const auto id = *slate.muraboxmsgid;
                if (acknowledged.contains(id)) {
                    log::event(debug, kMailbox, "murabox mailbox redelivery acknowledged again", {{"msg_id", id}});
                } else {
                    log::event(debug, kMailbox, "murabox mailbox message received", {{"msg_id", id}});
                    const auto opened = client_inbox::open_mailbox_message(box, slate);
                    saturating_inc(report.received);
                    saturating_inc(total);
                    // The handler finishes before the acknowledgement is sent, so an interruption
                    // between the two leads to a redelivery and not to a loss.
                    if (co_await handler(opened, id, p) == MailboxMessageVerdict::Keep) {
                        log::event(debug, kMailbox, "murabox mailbox message kept for later", {{"msg_id", id}});
                        kept.insert(id);
                        // Repeated here because the continue below skips the check after the
                        // acknowledgement; kept messages use up the limit too.
                        if (count >= client.message_limit) {
                            report.status = MailboxDrainStatus::Limit;
                            ended = true;
                            break;
                        }
                        continue;
                    }
                }
                auto a = co_await relay_session::acknowledge(*session, box, id,
                                                             std::min(deadline_after(cfg.answer_limit), deadline));
                if (!a) {
                    failure = sorted(a.error(), deadline);
                    break;
                }
                // Ends this mailbox but not the drain: its session is closed below and the next
                // mailbox opens its own.
                if (*a == AckOutcome::Refused) {
                    report.status = MailboxDrainStatus::Unacknowledged;
                    ended = true;
                    break;
                }
                // The insertion fails for a redelivery, so a message acknowledged twice is counted
                // once.
                if (acknowledged.insert(id).second) saturating_inc(report.acknowledged);
                // Reaching the limit exactly reports Limit, even if nothing more waits.
                if (count >= client.message_limit) {
                    report.status = MailboxDrainStatus::Limit;
                    ended = true;
                    break;
                }
            }
            // Nothing was passed over, so the mailbox is done. Five messages with room for two
            // take three rounds, passing 3, 1 and 0, provided acknowledged ones are not offered
            // again.
            if (passed == 0) ended = true;
        }
        if (failure) {
            // An error closes the session first and gives up the reports of earlier mailboxes too,
            // although their acknowledgements stand.
            if (std::holds_alternative<MailboxError>(*failure)) {
                co_await close(box);
                co_return fail(std::get<MailboxError>(std::move(*failure)));
            }
            report.status = MailboxDrainStatus::Stopped;
            stopped = true;
        } else if (report.status == MailboxDrainStatus::Emptied && !kept.empty()) {
            // Replaces Emptied alone: Limit and Unacknowledged say more about why the mailbox
            // ended, even if messages were kept.
            report.status = MailboxDrainStatus::Kept;
        }
        // A refused acknowledgement or a stop gives up the session. Otherwise it is kept for the
        // next mailbox, as long as no earlier unsubscription went unanswered. After the last
        // mailbox it is left open for the close below the loop.
        if (report.status == MailboxDrainStatus::Unacknowledged || stopped)
            co_await close(box);
        else if (session && p + 1 < mailboxes.size() && unsubscribe_answered)
            co_await unsubscribe(box);
        else if (session && p + 1 < mailboxes.size())
            co_await close(box);
    }
    // A session still open here belongs to the last mailbox, so that is the address to
    // unsubscribe.
    if (session && !mailboxes.empty()) co_await close(mailboxes.back());
    log::event(info, kMailbox, "murabox mailboxes drained",
               {{"elapsed_ms", elapsed_since(start)}, {"count", std::to_string(total)}});
    co_return reports;
}

asio::awaitable<std::expected<void, MailboxError>> post_to_mailbox(const RelayClient& client,
                                                                   const tp::RelayAddress& mailbox,
                                                                   std::string_view text) {
    const log::SpanGuard span("murabox_mailbox_post", mailbox_call_fields(client.config().endpoint));
    auto r = co_await client::post_message(client, mailbox, text);
    if (r) co_return std::expected<void, MailboxError>{};
    // A post has no drain deadline, so the furthest time point stands in for one. The error is
    // passed without a move because the fallback below still needs it: an outcome that is no
    // MailboxError is reported as Lost with the original cause.
    auto c = client::classify_failure(r.error(), SteadyClock::time_point::max());
    if (auto* e = std::get_if<MailboxError>(&c)) co_return std::unexpected(std::move(*e));
    co_return std::unexpected(MailboxError{MailboxError::Kind::Lost, r.error()});
}

}  // namespace mailbox
}  // namespace korvo::murabox
