// Mailbox drains over one relay session, and single posts to a mailbox.
#include "korvo/murabox/mailbox.hpp"

#include <set>

#include "counters.hpp"
#include "korvo/murabox/inbox.hpp"
#include "korvo/murabox/seal.hpp"
#include "korvo/murabox/session.hpp"
#include "log.hpp"

namespace korvo::murabox {

constexpr auto debug = log::Level::Debug;
constexpr auto info = log::Level::Info;
constexpr auto warn = log::Level::Warn;
namespace tp = transport;

namespace {
inline constexpr std::string_view kMailbox = "korvo_murabox::mailbox";

std::string elapsed_since(SteadyClock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
    return std::to_string(std::max<std::int64_t>(ms, 0));
}

using detail::saturating_inc;

/// A failed exchange: the drain's end (its deadline passed) or its error.
struct Stop {};
using StepFailure = std::variant<Stop, MailboxError>;

StepFailure sorted(MuraboxError e, SteadyClock::time_point deadline) {
    auto c = client::classify_failure(std::move(e), deadline);
    if (std::holds_alternative<DeadlineReached>(c)) return Stop{};
    return std::get<MailboxError>(std::move(c));
}

}  // namespace

namespace client_inbox {

OpenedMailboxMessage open_mailbox_message(const tp::RelayIdentity& identity, const SlateFrame& frame) {
    const auto network = identity.address().network;
    auto opened = seal::open_slate(frame, identity, network);
    if (opened) return std::move(*opened);
    log::event(debug, kMailbox, "murabox mailbox message does not open", {{"error", opened.error().message()}});
    return UnopenedMessage{tp::address::parse_address(frame.from, network), rejection_reason(opened.error())};
}

}  // namespace client_inbox

namespace mailbox {

asio::awaitable<std::expected<std::vector<MailboxDrainReport>, MailboxError>> drain_mailboxes(
    const MailboxClient& client, Tunnel& tunnel, const std::vector<tp::RelayIdentity>& mailboxes,
    MailboxHandler handler) {
    using R = std::expected<std::vector<MailboxDrainReport>, MailboxError>;
    if (mailboxes.size() > kMaxDrainMailboxes)
        co_return std::unexpected(MailboxError{MailboxError::Kind::TooManyMailboxes, std::nullopt, mailboxes.size()});
    const auto& cfg = client.config;
    log::event(info, kMailbox, "murabox_mailbox_drain",
               {{"transport", std::string(kTransportName)}, {"relay", cfg.endpoint.host}});
    const auto start = SteadyClock::now();
    const auto deadline = deadline_after(client.drain_limit);
    std::vector<MailboxDrainReport> reports(mailboxes.size());
    std::optional<RelaySession> session;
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

    bool stopped = false;
    for (std::size_t p = 0; p < mailboxes.size() && !stopped; ++p) {
        const auto& box = mailboxes[p];
        auto& report = reports[p];
        report = MailboxDrainReport{0, 0, MailboxDrainStatus::Emptied};
        if (client.message_limit == 0) {
            report.status = MailboxDrainStatus::Limit;
            continue;
        }
        const auto step = std::min(deadline_after(cfg.answer_limit), deadline);
        std::optional<StepFailure> failure;
        if (!session) {
            auto conn = co_await relay_session::connect(tunnel, cfg.endpoint, cfg.connect_limit);
            if (!conn) {
                failure = sorted(conn.error(), deadline);
            } else {
                auto greeted = co_await relay_session::greet(std::move(*conn), cfg.session(), WalletMode::Send);
                if (!greeted)
                    failure = sorted(greeted.error(), deadline);
                else
                    session.emplace(std::move(*greeted));
            }
        }
        auto subscribe = [&]() -> asio::awaitable<std::optional<StepFailure>> {
            auto frame = frames::subscribe(box, session->challenge);
            if (!frame)
                co_return StepFailure{
                    MailboxError{MailboxError::Kind::Protocol, MuraboxError::of_frame(frame.error())}};
            auto sent = co_await relay_session::send_frame(*session, *frame, step);
            if (!sent) co_return sorted(sent.error(), deadline);
            co_return std::nullopt;
        };
        if (!failure) failure = co_await subscribe();
        // The relay sends what waits, then its answer to the subscription;
        // the messages are taken after that answer, so that no answer to an
        // acknowledgement is ever mistaken for it.
        std::vector<SlateFrame> waiting;
        std::set<std::string> offered;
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
                failure = StepFailure{MailboxError{MailboxError::Kind::Protocol, MuraboxError::relay_error(f->error)}};
                break;
            }
            if (f->kind != RelayFrame::Kind::Slate) {
                log::event(debug, kMailbox, "murabox frame ignored while a subscription was awaited");
                continue;
            }
            if (!f->slate.muraboxmsgid) {
                failure = StepFailure{MailboxError{MailboxError::Kind::MissingMessageId}};
                break;
            }
            if (offered.insert(*f->slate.muraboxmsgid).second) waiting.push_back(std::move(f->slate));
        }
        std::uint64_t count = 0;
        for (const auto& slate : waiting) {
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
                if (co_await handler(opened, id, p) == MailboxMessageVerdict::Keep) {
                    log::event(debug, kMailbox, "murabox mailbox message kept for later", {{"msg_id", id}});
                    report.status = MailboxDrainStatus::Kept;
                    break;
                }
            }
            auto a = co_await relay_session::acknowledge(*session, box, id,
                                                         std::min(deadline_after(cfg.answer_limit), deadline));
            if (!a) {
                failure = sorted(a.error(), deadline);
                break;
            }
            if (*a == AckOutcome::Refused) {
                report.status = MailboxDrainStatus::Unacknowledged;
                break;
            }
            if (acknowledged.insert(id).second) saturating_inc(report.acknowledged);
            if (count >= client.message_limit) {
                report.status = MailboxDrainStatus::Limit;
                break;
            }
        }
        if (failure) {
            if (std::holds_alternative<MailboxError>(*failure)) {
                co_await close(box);
                co_return fail(std::get<MailboxError>(std::move(*failure)));
            }
            report.status = MailboxDrainStatus::Stopped;
            stopped = true;
        }
        if (report.status == MailboxDrainStatus::Kept || report.status == MailboxDrainStatus::Unacknowledged || stopped)
            co_await close(box);
    }
    if (session && !mailboxes.empty()) co_await close(mailboxes.back());
    log::event(info, kMailbox, "murabox mailboxes drained",
               {{"elapsed_ms", elapsed_since(start)}, {"count", std::to_string(total)}});
    co_return reports;
}

asio::awaitable<std::expected<void, MailboxError>> post_to_mailbox(const RelayClient& client,
                                                                   const tp::RelayAddress& mailbox,
                                                                   std::string_view text) {
    log::event(info, kMailbox, "murabox_mailbox_post",
               {{"transport", std::string(kTransportName)}, {"relay", client.config().endpoint.host}});
    auto r = co_await client::post_message(client, mailbox, text);
    if (r) co_return std::expected<void, MailboxError>{};
    auto c = client::classify_failure(r.error(), SteadyClock::time_point::max());
    if (auto* e = std::get_if<MailboxError>(&c)) co_return std::unexpected(std::move(*e));
    co_return std::unexpected(MailboxError{MailboxError::Kind::Lost, r.error()});
}

}  // namespace mailbox
}  // namespace korvo::murabox
