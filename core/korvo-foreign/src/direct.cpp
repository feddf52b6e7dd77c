#include "korvo/foreign/direct.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "korvo/transport/fields.hpp"
#include "korvo/wallet/receipt_cap.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "log.hpp"

namespace korvo::foreign::direct {

namespace asio = boost::asio;
using L = store::LogLevel;
using Event = HttpListenerEvent;

namespace {

void emit(const std::shared_ptr<EventSink>& sink, Event e) {
    if (sink && *sink) (*sink)(e);
}

DirectError locked() {
    auto e = wallet::errors::WalletError::locked();
    auto text = e.chain();
    return DirectError{std::move(e), std::move(text)};
}

template <typename E>
DirectError from_wallet_side(E e) {
    auto text = e.chain();
    return DirectError{std::move(e), std::move(text)};
}

/// A listener's receive as its session keeps it: the entry goes with the
/// receive's own frame, whether the receive ended or its runtime dropped it
/// unfinished, so that a lock waiting for the receives never waits for one
/// that is gone.
class TrackedReceive {
  public:
    TrackedReceive(std::weak_ptr<DirectPayments> session, std::uint64_t id) : session_(std::move(session)), id_(id) {}
    TrackedReceive(const TrackedReceive&) = delete;
    TrackedReceive& operator=(const TrackedReceive&) = delete;
    ~TrackedReceive() {
        if (auto s = session_.lock()) s->untrack_receive(id_);
    }

  private:
    std::weak_ptr<DirectPayments> session_;
    std::uint64_t id_;
};

/// The receive of one checked slate with its log lines and its event.
/// Every value it uses is one of its parameters, held in its own frame, so
/// it runs on past the request that began it; `tracked` is its first local
/// and so the last of them to go.
asio::awaitable<std::expected<transport::SlatePayload, Refusal>> run_receive(
    std::shared_ptr<DirectPayments> session, std::shared_ptr<EventSink> sink, std::string transport,
    wallet::CheckedSlate slate, std::optional<std::string> sender, std::shared_ptr<const void> held,
    std::shared_ptr<TrackedReceive> tracked) {
    auto keep_tracked = std::move(tracked);
    // The slate's share of the listener's budget is kept until the receive
    // has ended, however long after its request that is.
    auto keep_held = std::move(held);
    auto w = session->wallet();
    session.reset();
    std::optional<std::expected<wallet::ReceiveOutcome, wallet::ReceiveError>> result;
    try {
        // A flood from many addresses takes places that give way, oldest
        // first: a genuine payer is never kept out for the receipts' life.
        auto receiving = wallet::receipt_cap::receive_unsolicited(*w, transport, std::move(slate), sender,
                                                                  wallet::receipt_cap::GiveWay::OldestFirst);
        result = co_await std::move(receiving);
    } catch (const boost::system::system_error& e) {
        if (e.code() == asio::error::operation_aborted)
            log(L::Debug, kDirectTarget, "receive ended by the lock", {{"transport", transport}});
        else
            log(L::Error, kDirectTarget, "operation panicked", {{"operation", "http_receive"}});
    } catch (const std::exception&) {
        log(L::Error, kDirectTarget, "operation panicked", {{"operation", "http_receive"}});
    }
    w.reset();
    if (!result) {
        emit(sink, Event{.kind = Event::Kind::refused, .refusal = HttpRefusal::unavailable});
        co_return std::unexpected(Refusal{true});
    }
    if (*result) {
        emit(sink, Event{.kind = Event::Kind::received, .tx_id = (*result)->tx_id, .flag = (*result)->repeated});
        co_return std::move((*result)->answer);
    }
    const auto& e = result->error();
    if (e.kind == wallet::ReceiveError::Kind::OpenReceipts) {
        log(L::Debug, kDirectTarget, "payment refused at the open receipt cap",
            {{"transport", transport}, {"error", e.source.value_or("")}});
        emit(sink, Event{.kind = Event::Kind::refused, .refusal = HttpRefusal::unavailable});
        co_return std::unexpected(Refusal{true});
    }
    log(L::Debug, kDirectTarget, "payment refused", {{"transport", transport}, {"error", e.chain()}});
    const bool not_ready = refusal_for(e) == HttpRefusal::unavailable;
    emit(sink,
         Event{.kind = Event::Kind::refused, .refusal = not_ready ? HttpRefusal::unavailable : HttpRefusal::rejected});
    co_return std::unexpected(Refusal{not_ready});
}

/// The receipt handler of one listener; a weak hold on the session, so a
/// running listener never keeps a closed session alive.
class ReceiptHandler final : public ForeignHandler {
  public:
    ReceiptHandler(std::weak_ptr<DirectPayments> session, std::shared_ptr<EventSink> sink, std::string transport)
        : session_(std::move(session)), sink_(std::move(sink)), transport_(std::move(transport)) {}

    asio::awaitable<std::expected<transport::SlatePayload, Refusal>> receive(
        transport::SlatePayload slate, PeerInfo peer, std::shared_ptr<const void> held) override {
        auto receiving = receive_admitted(std::move(slate), peer, std::move(held), [] { return true; });
        co_return co_await std::move(receiving);
    }

    asio::awaitable<std::expected<transport::SlatePayload, Refusal>> receive_admitted(transport::SlatePayload slate,
                                                                                      PeerInfo peer,
                                                                                      std::shared_ptr<const void> held,
                                                                                      Admit admit) override {
        auto session = session_.lock();
        if (!session) co_return std::unexpected(Refusal{true});
        // The slate is read and verified before it takes a place in the
        // windows: a slate that does not verify is refused here and leaves
        // the places to payments that do.
        auto checked = wallet::check_incoming(*session->wallet(), transport_, slate);
        slate = transport::SlatePayload{};
        if (!checked) {
            log(L::Debug, kDirectTarget, "payment refused",
                {{"transport", transport_}, {"error", checked.error().chain()}});
            emit(sink_, Event{.kind = Event::Kind::refused, .refusal = HttpRefusal::rejected});
            co_return std::unexpected(Refusal{false});
        }
        if (!admit()) co_return std::unexpected(Refusal{true});
        // The peer's network counts its receipts as it counts in the
        // windows (an IPv6 sender by its /64, whose addresses it is free to
        // rotate); behind a loopback address (a local proxy, Tor) nothing is
        // known of the sender.
        std::optional<std::string> sender;
        if (const auto key = peer_key(peer.address); !key.is_loopback() && !key.is_unspecified())
            sender = key.to_string();
        // The receive runs as a task of its own that the end of the request
        // does not cancel: a receive once begun finishes, its receipt stands
        // and its event is emitted, and a sender that was cut off at the
        // request's time limit is answered with that receipt when it sends
        // the slate again.
        using Result = std::expected<transport::SlatePayload, Refusal>;
        struct Waiting {
            explicit Waiting(const asio::any_io_executor& ex) : done(ex, asio::steady_timer::time_point::max()) {}
            std::optional<Result> result;
            asio::steady_timer done;
        };
        // It is kept by the session until its frame is gone, so that a lock
        // ends it, waits for it, and the wallet's open state goes with the
        // lock.
        auto ex = co_await asio::this_coro::executor;
        auto waiting = std::make_shared<Waiting>(ex);
        auto signal = std::make_shared<asio::cancellation_signal>();
        auto tracked = std::make_shared<TrackedReceive>(session, session->track_receive(ex, signal));
        auto work = run_receive(std::move(session), sink_, transport_, std::move(*checked), std::move(sender),
                                std::move(held), std::move(tracked));
        asio::co_spawn(ex, std::move(work),
                       asio::bind_cancellation_slot(signal->slot(), [waiting, signal](std::exception_ptr e, Result r) {
                           waiting->result = e ? Result(std::unexpected(Refusal{true})) : std::move(r);
                           waiting->done.cancel();
                       }));
        boost::system::error_code ec;
        co_await waiting->done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (!waiting->result) co_return std::unexpected(Refusal{true});  // the request ended first
        co_return std::move(*waiting->result);
    }

    void refused(std::int32_t) override {
        emit(sink_, Event{.kind = Event::Kind::refused, .refusal = HttpRefusal::unavailable});
    }

  private:
    std::weak_ptr<DirectPayments> session_;
    std::shared_ptr<EventSink> sink_;
    std::string transport_;
};

}  // namespace

std::expected<ForeignDestination, DirectError> check_destination(std::string_view url, bool allow_plain_http) {
    auto d = client::parse_destination(url, allow_plain_http);
    if (d) return *d;
    const auto kind = d.error() == DestinationError::PlainHttpNotAllowed ? DirectError::Kind::PlainHttpNeedsConsent
                                                                         : DirectError::Kind::UrlInvalid;
    return std::unexpected(DirectError{kind, std::string(message(d.error()))});
}

std::shared_ptr<DirectPayments> DirectPayments::make(std::shared_ptr<wallet::Wallet> wallet,
                                                     std::shared_ptr<HttpTransport> transport,
                                                     DirectSettings settings) {
    return std::shared_ptr<DirectPayments>(
        new DirectPayments(std::move(wallet), std::move(transport), std::move(settings)));
}

std::shared_ptr<ForeignHandler> DirectPayments::receipt_handler(std::shared_ptr<EventSink> sink,
                                                                std::string transport) {
    return std::make_shared<ReceiptHandler>(weak_from_this(), std::move(sink), std::move(transport));
}

std::expected<std::shared_ptr<RunningListener>, ListenError> DirectPayments::start_local_listener(
    std::shared_ptr<EventSink> sink, std::string transport) {
    ListenerConfig config;
    config.server = onion_listener_limits(settings_.server);
    config.port = 0;
    config.public_exposure = false;  // Tor forwards the onion's port 80 to 127.0.0.1 only
    config.handler = receipt_handler(std::move(sink), std::move(transport));
    config.executors = settings_.executors;
    config.clock = settings_.clock;
    return start_listener(std::move(config));
}

HttpRefusal refusal_for(const wallet::ReceiveError& e) noexcept {
    if (e.kind == wallet::ReceiveError::Kind::Node) return HttpRefusal::unavailable;
    if (e.kind != wallet::ReceiveError::Kind::Wallet) return HttpRefusal::rejected;
    using K = wallet::errors::WalletErrorKind;
    switch (e.wallet.kind()) {
        case K::Node:
        case K::Implausible:
        case K::AlreadyOpen:
        case K::Locked:
        case K::RestoreScanRequired: return HttpRefusal::unavailable;
        case K::Store: {
            // The database failing says try later; a store refusal of what
            // the slate asked for (a duplicate, a cap, a missing record) is
            // the slate's fault.
            const auto* s = e.wallet.store_error();
            if (!s) return HttpRefusal::unavailable;
            using SK = store::StoreErrorKind;
            switch (s->kind) {
                case SK::Duplicate:
                case SK::Missing:
                case SK::InvoiceCapReached:
                case SK::ContactCapReached:
                case SK::UnsupportedBackup:
                case SK::BackupOfOtherNetwork: return HttpRefusal::rejected;
                default: return HttpRefusal::unavailable;
            }
        }
        default: return HttpRefusal::rejected;
    }
}

asio::awaitable<std::expected<void, DirectError>> DirectPayments::start_http_listener(HttpExposure exposure,
                                                                                      std::uint16_t port,
                                                                                      std::shared_ptr<EventSink> sink) {
    if (!wallet_->is_open()) co_return std::unexpected(locked());
    const auto g = generation_.fetch_add(1);
    {
        std::lock_guard lock(slot_mu_);
        if (!wallet_->is_open()) co_return std::unexpected(locked());
        if (slot_.state == Slot::State::Starting) co_return std::expected<void, DirectError>{};
        if (slot_.state == Slot::State::Running && !slot_.running.listener->ended())
            co_return std::expected<void, DirectError>{};
        slot_ = Slot{Slot::State::Starting, g, {}};
    }
    ListenerConfig config;
    config.server = settings_.server;
    config.port = port;
    config.public_exposure = exposure == HttpExposure::internet;
    config.bind_address = settings_.bind_address;
    config.handler = receipt_handler(sink, std::string(kHttpTransport));
    config.executors = settings_.executors;
    config.clock = settings_.clock;
    auto started = start_listener(std::move(config));
    if (!started) {
        {
            std::lock_guard lock(slot_mu_);
            if (slot_.state == Slot::State::Starting && slot_.generation == g) slot_ = Slot{};
        }
        log(L::Debug, kDirectTarget, "http listener not started", {{"error", started.error().message()}});
        const auto kind =
            started.error().kind == ListenError::Kind::PortInUse ? Event::Kind::portInUse : Event::Kind::bindFailed;
        emit(sink, Event{.kind = kind, .port = port});
        co_return std::expected<void, DirectError>{};
    }
    auto listener = *started;
    {
        std::lock_guard lock(slot_mu_);
        if (slot_.state == Slot::State::Starting && slot_.generation == g) {
            emit(sink, Event{.kind = Event::Kind::started, .port = listener->port(), .exposure = exposure});
            slot_ = Slot{Slot::State::Running, g, Running{listener, sink, exposure}};
            co_return std::expected<void, DirectError>{};
        }
    }
    listener->stop();
    co_await listener->wait_ended();
    emit(sink, Event{.kind = Event::Kind::stopped});
    co_return std::expected<void, DirectError>{};
}

void DirectPayments::stop_http_listener() {
    Slot taken;
    {
        std::lock_guard lock(slot_mu_);
        taken = std::exchange(slot_, Slot{});
    }
    if (taken.state != Slot::State::Running) return;
    auto listener = taken.running.listener;
    auto sink = taken.running.sink;
    listener->stop();
    asio::co_spawn(
        settings_.executors(),
        [listener, sink]() -> asio::awaitable<void> {
            co_await listener->wait_ended();
            emit(sink, Event{.kind = Event::Kind::stopped});
        },
        asio::detached);
}

std::uint64_t DirectPayments::track_receive(asio::any_io_executor strand,
                                            std::shared_ptr<asio::cancellation_signal> signal) {
    std::lock_guard lock(receives_mu_);
    const auto id = next_receive_++;
    receives_.emplace(id, Receive{std::move(strand), std::move(signal)});
    return id;
}

void DirectPayments::untrack_receive(std::uint64_t id) {
    std::lock_guard lock(receives_mu_);
    receives_.erase(id);
    if (receives_.empty()) receives_ended_.notify_all();
}

std::size_t DirectPayments::receives_running() const {
    std::lock_guard lock(receives_mu_);
    return receives_.size();
}

bool DirectPayments::end_receives() {
    std::vector<Receive> taken;
    {
        std::lock_guard lock(receives_mu_);
        for (auto& [id, r] : receives_) taken.push_back(r);
    }
    // A signal is emitted on its receive's strand, never beside the running task.
    for (auto& r : taken) asio::post(r.strand, [sig = r.signal] { sig->emit(asio::cancellation_type::terminal); });
    // On one of the runtime's own threads the receives may need this very
    // thread to end: they are told, not waited for.
    if (settings_.on_own_thread && settings_.on_own_thread()) return receives_running() == 0;
    std::unique_lock lock(receives_mu_);
    receives_ended_.wait(lock, [this] { return receives_.empty(); });
    return true;
}

std::optional<std::pair<std::uint16_t, HttpExposure>> DirectPayments::http_listener_status() const {
    std::lock_guard lock(slot_mu_);
    if (slot_.state != Slot::State::Running || slot_.running.listener->ended()) return std::nullopt;
    return std::make_pair(slot_.running.listener->port(), slot_.running.exposure);
}

asio::awaitable<std::expected<bool, DirectError>> DirectPayments::finish_with_answer(
    std::optional<transport::SlatePayload> answer, std::string transport) {
    if (!answer)
        co_return std::unexpected(
            DirectError{DirectError::Kind::AnswerNotKept, "the other wallet's answer was not kept; send it again"});
    auto done = co_await wallet::finalize_payload(*wallet_, std::move(transport), std::move(*answer), true);
    if (done) co_return done->posted;
    if (done.error().kind == wallet::FinalizeTxError::Kind::NotPosted) {
        log(L::Warn, kDirectTarget, "transaction not posted", {{"error", done.error().chain()}});
        co_return false;
    }
    co_return std::unexpected(from_wallet_side(std::move(done.error())));
}

asio::awaitable<std::expected<bool, DirectError>> DirectPayments::finish_direct_send(std::string slate_id) {
    auto answer = transport_->answers()->take(slate_id);
    co_return co_await finish_with_answer(std::move(answer), std::string(kHttpTransport));
}

asio::awaitable<std::expected<HttpSentTx, DirectError>> DirectPayments::send_http(wallet::SendParams params,
                                                                                  std::string url,
                                                                                  bool allow_plain_http) {
    auto guard = co_await operation_lock_.acquire();
    auto to = check_destination(url, allow_plain_http);
    if (!to) co_return std::unexpected(to.error());
    auto target = wallet::SlateTarget::deliver(std::string(kHttpTransport), client::destination_text(*to));
    auto sent = co_await wallet::send(*wallet_, std::move(params), std::move(target));
    if (!sent) co_return std::unexpected(from_wallet_side(std::move(sent.error())));
    const auto slate_id = transport::slate_id_text(sent->slate_id);
    auto posted = co_await finish_direct_send(slate_id);
    if (!posted) co_return std::unexpected(posted.error());
    co_return HttpSentTx{sent->tx_id, slate_id, sent->amount, sent->fee, *posted};
}

asio::awaitable<std::expected<HttpResentTx, DirectError>> DirectPayments::resend_http(std::uint32_t tx_id,
                                                                                      std::string url,
                                                                                      bool allow_plain_http) {
    auto guard = co_await operation_lock_.acquire();
    auto to = check_destination(url, allow_plain_http);
    if (!to) co_return std::unexpected(to.error());
    auto details = co_await wallet::tx_list::transaction_details(*wallet_, tx_id);
    if (!details) {
        co_return std::unexpected(from_wallet_side(std::move(details.error())));
    }
    if (details->direction != store::TxDirection::Outgoing || details->status != store::TxStatus::Sent ||
        !details->slate_id) {
        co_return std::unexpected(
            DirectError{DirectError::Kind::NotAwaitingAnswer, "the transaction is not a send waiting for its answer"});
    }
    auto target = wallet::SlateTarget::deliver(std::string(kHttpTransport), client::destination_text(*to));
    auto sent = co_await wallet::resend(*wallet_, std::move(target), tx_id);
    if (!sent) co_return std::unexpected(from_wallet_side(std::move(sent.error())));
    const auto slate_id = transport::slate_id_text(sent->slate_id);
    auto posted = co_await finish_direct_send(slate_id);
    if (!posted) co_return std::unexpected(posted.error());
    co_return HttpResentTx{tx_id, slate_id, *posted};
}

}  // namespace korvo::foreign::direct
