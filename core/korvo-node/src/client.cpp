/*
 * Asks a node's foreign API and turns its answers into checked records. A call builds its
 * positional parameters, node_call sends them with retries and returns the body, rpc reads it, and
 * the call then compares the record with what was asked. Heights are finally held against a tip
 * watermark that get_tip raises and seed_tip sets, so a height above it costs one more request.
 * The transport pointer and the watermark are shared between calls, each behind its own mutex, and
 * no lock is held while a coroutine is suspended.
 */
#include "korvo/node/client.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "korvo/crypto/commitment_read.hpp"
#include "korvo/node/rpc.hpp"
#include "log.hpp"

namespace korvo::node {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

NodeClient::NodeClient(ClientSettings settings, std::shared_ptr<const http::NodeTransport> transport, MonotonicNow now)
    : settings_(settings), transport_(std::move(transport)), now_(std::move(now)) {}

// Returns a shared pointer copied under the lock, so an exchange in flight keeps its transport
// alive when replace_transport swaps in another.
std::shared_ptr<const http::NodeTransport> NodeClient::transport() const {
    std::shared_lock lock(transport_mu_);
    return transport_;
}

void NodeClient::replace_transport(std::shared_ptr<const http::NodeTransport> transport) {
    std::unique_lock lock(transport_mu_);
    transport_ = std::move(transport);
}

std::optional<TipWatermark> NodeClient::watermark() const {
    std::lock_guard lock(tip_mu_);
    return tip_;
}

// Limits how fast the reported tip may grow: the ceiling is the last accepted tip plus the blocks
// that the elapsed time allows plus kTipSlack. Refused reports leave the watermark as it was. The
// clock is read before the lock is taken, so the clock callback never runs under the mutex.
std::expected<void, NodeError> check_tip_impl(NodeClient& c, std::uint64_t reported) {
    auto now = c.now();
    std::lock_guard lock(c.tip_mu_);
    // With nothing to compare against, the first report is accepted whatever it says and becomes
    // the baseline for later ones.
    if (!c.tip_) {
        c.tip_ = TipWatermark{reported, now, std::chrono::nanoseconds(0)};
        return {};
    }
    auto& w = *c.tip_;
    // Another thread may have stored a later time between this call's clock reading and its lock;
    // the difference then counts as zero instead of going negative.
    std::chrono::nanoseconds since = now > w.recorded_at ? now - w.recorded_at : std::chrono::nanoseconds(0);
    using Rep = std::chrono::nanoseconds::rep;
    // For an allowance of zero or more, the sum stops at the largest count instead of overflowing.
    Rep elapsed = since.count() > std::numeric_limits<Rep>::max() - w.allowance.count()
                      ? std::numeric_limits<Rep>::max()
                      : since.count() + w.allowance.count();
    if (elapsed < 0) elapsed = 0;
    const std::uint64_t secs = static_cast<std::uint64_t>(elapsed) / 1000000000ULL;
    // Both divisions round down. If 3.9 block intervals have passed, grow is 3 + kTipSlack, so the
    // slack is also what admits a new block right after the last report.
    const std::uint64_t grow = secs / kSecondsPerBlock + kTipSlack;
    // Compared by subtraction, because w.tip + grow could wrap round to a small ceiling and refuse
    // every honest tip.
    const std::uint64_t ceiling = w.tip > std::numeric_limits<std::uint64_t>::max() - grow
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : w.tip + grow;
    if (reported > ceiling) return std::unexpected(NodeError::implausible_tip(w.tip, reported));
    // Just a higher tip moves the mark. An equal or lower one is accepted but leaves the recorded
    // time alone, so the time allowed for growth keeps adding up from the highest tip. A new mark
    // starts with no allowance, since that belonged to the seeded one.
    if (reported > w.tip) w = TipWatermark{reported, now, std::chrono::nanoseconds(0)};
    return {};
}

// Overwrites the watermark without any check, even with a lower tip. The allowance counts as time
// already elapsed: with ten minutes of it, the next report may be as high as if the seed had been
// recorded ten minutes ago.
void seed_tip_impl(NodeClient& c, std::uint64_t tip, std::chrono::nanoseconds allowance) {
    auto now = c.now();
    std::lock_guard lock(c.tip_mu_);
    c.tip_ = TipWatermark{tip, now, allowance};
}

// False while there is no watermark, so the first height check of an unseeded client leads to a
// get_tip.
bool tip_covers(const NodeClient& c, std::uint64_t height) {
    std::lock_guard lock(c.tip_mu_);
    return c.tip_ && c.tip_->tip >= height;
}

namespace client {

namespace {

// Returns a view of static text and never of the argument, so the name outlives the caller's
// string. Methods outside the list share one name, which keeps the set of names in the log closed.
std::string_view span_name(std::string_view method) {
    static constexpr std::string_view known[] = {"get_version",      "get_tip",          "get_header",
                                                 "get_kernel",       "get_outputs",      "get_unspent_outputs",
                                                 "get_pmmr_indices", "push_transaction", "get_unconfirmed_transactions",
                                                 "ready_for_txs"};
    for (auto k : known)
        if (k == method) return k;
    return "node_call";
}

std::uint64_t elapsed_ms(Clock::time_point start) {
    auto d = Clock::now() - start;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

NodeError field_error(std::string_view method, std::string_view field, FieldProblem::Kind kind) {
    return NodeError::invalid_field(std::string(method), std::string(field), FieldProblem::of(kind));
}

constexpr std::string_view kFieldHeight = "height";
constexpr std::string_view kFieldBlockHeight = "block_height";
constexpr std::string_view kGetOutputs = "get_outputs";
constexpr std::string_view kPushTransaction = "push_transaction";
constexpr std::string_view kGetUnconfirmed = "get_unconfirmed_transactions";

// Parameters are positional, so an absent bound must still hold its place as null; leaving it out
// would shift the ones after it.
json opt(std::optional<std::uint64_t> v) { return v ? json(*v) : json(nullptr); }

using JudgedAnswer = std::expected<JudgedListing, NodeError>;

/// One job posted to another executor with the handler that waits for it.
/// Dropped unrun (its executor stopped), it still answers its handler, with a
/// request failure. A class of its own rather than a local one: a local class
/// in the generic initiation lambda is not emitted by every compiler.
template <typename Handler, typename Job>
class PostedJob {
  public:
    PostedJob(Handler h, Job work) : h_(std::move(h)), work_(std::move(work)) {}
    // Moving out of an optional leaves it engaged, so the source must be reset. Otherwise its
    // destructor would still see a handler and answer a second time through a moved-from one.
    PostedJob(PostedJob&& o) noexcept : h_(std::move(o.h_)), work_(std::move(o.work_)) { o.h_.reset(); }
    PostedJob(const PostedJob&) = delete;
    PostedJob& operator=(const PostedJob&) = delete;
    PostedJob& operator=(PostedJob&&) = delete;
    ~PostedJob() {
        if (h_) finish(std::unexpected(NodeError::with_source(NodeErrorKind::Request, "the reader stopped")));
    }
    void operator()() { finish(work_()); }

  private:
    // Answers exactly once: h_ is cleared before anything is posted, so the destructor that
    // follows finds nothing to do. The answer is posted to the handler's own executor, so the
    // waiting coroutine resumes there and not on the thread that ran the job.
    void finish(JudgedAnswer a) {
        auto done = std::move(*h_);
        h_.reset();
        // Must be read before the handler is moved into the lambda below.
        auto back = asio::get_associated_executor(done);
        asio::post(back, [d = std::move(done), a = std::move(a)]() mutable { std::move(d)(std::move(a)); });
    }
    std::optional<Handler> h_;
    Job work_;
};

/// Runs `job` on `ex` and resumes the caller with its answer. A job the
/// executor drops unrun (its pool stopped) answers with a request failure,
/// so the caller is never left waiting.
template <typename Job>
asio::awaitable<JudgedAnswer> run_on(asio::any_io_executor ex, Job job) {
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(JudgedAnswer)>(
        [](auto handler, asio::any_io_executor on, Job work) {
            // Posting, unlike dispatching, never runs the job inside this call, even when the
            // caller is already on that executor.
            asio::post(on, PostedJob<decltype(handler), Job>(std::move(handler), std::move(work)));
        },
        asio::use_awaitable, std::move(ex), std::move(job));
}

}  // namespace

// True for failures that a repeat may cure: those of the transport, status 429 and the whole 5xx
// range. A 503 is tried again; a 404, a malformed answer or a rejection by the node is final.
bool is_retryable(const NodeError& e) noexcept {
    switch (e.kind) {
        case NodeErrorKind::Connect:
        case NodeErrorKind::Request:
        case NodeErrorKind::Timeout: return true;
        case NodeErrorKind::HttpStatus: return e.status == 429 || (e.status >= 500 && e.status <= 599);
        default: return false;
    }
}

// The wait before attempt n, doubling from backoff_min up to backoff_max. With a minimum of 500
// ms, attempt 2 waits 500, attempt 3 waits 1000 and attempt 5 waits 4000, unless the maximum is
// lower.
std::chrono::milliseconds backoff_delay(const NodeClient& c, std::uint32_t n) noexcept {
    // The numbers 0 and 1 are treated like 2, as n - 2 would wrap in unsigned arithmetic. The
    // limit of 16 keeps the shift defined, with a factor of at most 65536.
    const std::uint32_t k = std::min<std::uint32_t>(n < 2 ? 0 : n - 2, 16);
    using Rep = std::chrono::milliseconds::rep;
    const Rep min = c.settings().backoff_min.count();
    const Rep factor = Rep{1} << k;
    // Divides first to see whether the product would overflow; if so, the largest count stands in
    // and the maximum below cuts it down.
    const Rep d = min > std::numeric_limits<Rep>::max() / factor ? std::numeric_limits<Rep>::max() : min * factor;
    return std::min(std::chrono::milliseconds(d), c.settings().backoff_max);
}

// Encodes the body once and sends that same text on each attempt. The timeout runs per attempt, so
// a whole call can last several timeouts plus the waits between them. The client and the text
// behind method are held by reference across suspensions and must outlive the call; the callers
// here pass static names. On failure the caller gets the error of the last attempt.
asio::awaitable<std::expected<std::string, NodeError>> node_call(NodeClient& c, std::string_view method, json params,
                                                                 bool single_shot) {
    const auto span = span_name(method);
    auto body = rpc::encode_request(method, params);
    if (!body) co_return std::unexpected(std::move(body.error()));
    // A retry_attempts setting of 0 still gives one attempt. Single-shot calls ignore the setting.
    const std::uint32_t most = single_shot ? 1 : std::max<std::uint32_t>(1, c.settings().retry_attempts);
    std::uint32_t attempt = 1;
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
        const auto start = Clock::now();
        // Fetched anew for each attempt, so a retry after replace_transport already goes to the
        // new node.
        auto transport = c.transport();
        std::expected<std::string, NodeError> r;
        auto req = http::build_request(*transport, http::kForeignPath, *body);
        if (!req)
            r = std::unexpected(std::move(req.error()));
        else
            r = co_await http::exchange(*transport, std::move(*req), start + transport->request_timeout);
        const auto ms = elapsed_ms(start);
        // The exchange cannot name the call: an answer whose head was
        // unreadable takes the method here.
        if (!r && r.error().kind == NodeErrorKind::MalformedResponse && r.error().method.empty())
            r.error().method = std::string(method);
        if (r) {
            log::event(log::Level::Debug, span, "node call answered",
                       {{"attempt", std::to_string(attempt)}, {"elapsed_ms", std::to_string(ms)}});
            co_return r;
        }
        // Tested before the wait, so the last permitted attempt returns at once without a useless
        // delay.
        if (!is_retryable(r.error()) || attempt >= most) co_return r;
        // A call cancelled from outside (a sibling batch failed, the caller
        // gave up) failed because of that: it is neither retried nor logged.
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return r;
        log::event(
            log::Level::Warn, span, "node call failed, retrying",
            {{"attempt", std::to_string(attempt)}, {"elapsed_ms", std::to_string(ms)}, {"error", r.error().chain()}});
        // Raised before the delay is computed, because backoff_delay wants the number of the
        // attempt about to start: after the first failure it is 2, which waits backoff_min.
        if (attempt < std::numeric_limits<std::uint32_t>::max()) ++attempt;
        asio::steady_timer timer(ex, backoff_delay(c, attempt));
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return r;  // cancelled while waiting: nothing more is sent
    }
}

std::expected<void, NodeError> check_tip(NodeClient& c, std::uint64_t reported) { return check_tip_impl(c, reported); }

void seed_tip(NodeClient& c, std::uint64_t tip, std::chrono::nanoseconds allowance) {
    seed_tip_impl(c, tip, allowance);
}

// Compares the height with the watermark and asks for the tip only when it lies above. With a mark
// of 100 and a height of 103, a plausible report of 104 raises the mark and the height passes; a
// report of 102 ends in AboveTip. The second test reads the mark and not the fresh report, so a
// higher tip accepted meanwhile by another call counts too. get_tip never calls back here, so this
// cannot loop.
asio::awaitable<std::expected<void, NodeError>> ensure_within_tip(NodeClient& c, std::string_view method,
                                                                  std::string_view field, std::uint64_t height) {
    if (tip_covers(c, height)) co_return std::expected<void, NodeError>{};
    auto tip = co_await get_tip(c);
    if (!tip) co_return std::unexpected(std::move(tip.error()));
    if (tip_covers(c, height)) co_return std::expected<void, NodeError>{};
    co_return std::unexpected(field_error(method, field, FieldProblem::Kind::AboveTip));
}

asio::awaitable<std::expected<NodeVersion, NodeError>> get_version(NodeClient& c) {
    static constexpr std::string_view m = "get_version";
    auto body = co_await node_call(c, m, nullptr, false);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto v = rpc::read_answer<WireVersion>(m, *body);
    if (!v) co_return std::unexpected(std::move(v.error()));
    // Counts bytes, not characters; exactly 64 is still accepted.
    if (v->node_version.size() > 64)
        co_return std::unexpected(NodeError::invalid_field(std::string(m), "node_version", FieldProblem::too_long(64)));
    co_return NodeVersion{std::move(v->node_version), v->block_header_version};
}

asio::awaitable<std::expected<ChainTip, NodeError>> get_tip(NodeClient& c) {
    static constexpr std::string_view m = "get_tip";
    auto body = co_await node_call(c, m, nullptr, false);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto v = rpc::read_answer<WireTip>(m, *body);
    if (!v) co_return std::unexpected(std::move(v.error()));
    auto hash = rpc::hash_from_hex(v->last_block_pushed);
    if (!hash)
        co_return std::unexpected(
            NodeError::invalid_field(std::string(m), "last_block_pushed", FieldProblem::of_hash(hash.error())));
    // Comes after the hash has been decoded, so an answer that is malformed elsewhere cannot move
    // the watermark.
    auto ok = check_tip(c, v->height);
    if (!ok) co_return std::unexpected(std::move(ok.error()));
    co_return ChainTip{v->height, *hash};
}

// Gives three outcomes: a header, an empty optional when the node has none at this height, or an
// error. Callers must not take the empty optional for a failure.
asio::awaitable<std::expected<std::optional<ChainHeader>, NodeError>> get_header(NodeClient& c, std::uint64_t height) {
    static constexpr std::string_view m = "get_header";
    json params = json::array({height, nullptr, nullptr});
    auto body = co_await node_call(c, m, std::move(params), false);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto v = rpc::read_answer<WireHeader>(m, *body);
    if (!v) {
        // NotFound is the one rejection that is an answer in itself; the others stay errors.
        if (v.error().kind == NodeErrorKind::Rejected && v.error().rejection.kind == RejectionKind::NotFound)
            co_return std::optional<ChainHeader>{};
        co_return std::unexpected(std::move(v.error()));
    }
    auto hash = rpc::hash_from_hex(v->hash);
    if (!hash)
        co_return std::unexpected(
            NodeError::invalid_field(std::string(m), "hash", FieldProblem::of_hash(hash.error())));
    if (v->height != height) co_return std::unexpected(field_error(m, "height", FieldProblem::Kind::Contradiction));
    auto ts = rpc::parse_rfc3339(v->timestamp);
    if (!ts) co_return std::unexpected(field_error(m, "timestamp", FieldProblem::Kind::Timestamp));
    if (*ts < kGenesisFloor) co_return std::unexpected(field_error(m, "timestamp", FieldProblem::Kind::BeforeGenesis));
    // Left until last because it may send another request, which an answer already refused on its
    // own fields should not cost.
    auto within = co_await ensure_within_tip(c, m, kFieldHeight, height);
    if (!within) co_return std::unexpected(std::move(within.error()));
    co_return ChainHeader{height, *hash, *ts};
}

// An empty optional means that the node found no such kernel. lowest and highest are inclusive,
// and an absent one leaves that side open.
asio::awaitable<std::expected<std::optional<LocatedKernel>, NodeError>> get_kernel(NodeClient& c,
                                                                                   const crypto::Commitment& excess,
                                                                                   std::optional<std::uint64_t> lowest,
                                                                                   std::optional<std::uint64_t> highest,
                                                                                   HeightChecks checks) {
    static constexpr std::string_view m = "get_kernel";
    json params = json::array({excess.hex(), opt(lowest), opt(highest)});
    auto body = co_await node_call(c, m, std::move(params), false);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto v = rpc::read_answer<WireLocatedKernel>(m, *body);
    if (!v) {
        if (v.error().kind == NodeErrorKind::Rejected && v.error().rejection.kind == RejectionKind::NotFound)
            co_return std::optional<LocatedKernel>{};
        co_return std::unexpected(std::move(v.error()));
    }
    auto k = rpc::kernel_from_wire(m, v->tx_kernel);
    if (!k) co_return std::unexpected(std::move(k.error()));
    // Compares decoded commitments rather than their texts. Without this check, a node could pass
    // off any existing kernel as the one asked for.
    if (!(k->excess == excess)) co_return std::unexpected(field_error(m, "excess", FieldProblem::Kind::NotRequested));
    // Leaves both the range and the tip to the caller, so the height returned here is unverified
    // and no further request is sent.
    if (checks == HeightChecks::Caller) co_return LocatedKernel{*k, v->height, v->mmr_index};
    // For bounds 10 and 20, heights 10 and 20 pass while 9 and 21 are refused.
    if ((highest && v->height > *highest) || (lowest && v->height < *lowest))
        co_return std::unexpected(field_error(m, "height", FieldProblem::Kind::OutOfRange));
    auto within = co_await ensure_within_tip(c, m, kFieldHeight, v->height);
    if (!within) co_return std::unexpected(std::move(within.error()));
    co_return LocatedKernel{*k, v->height, v->mmr_index};
}

namespace {

// The batch must be sorted and free of duplicates, since check_output_entries relies on it. It is
// a view into the vector held by get_outputs, which has to stay alive until this ends.
asio::awaitable<std::expected<std::vector<ChainOutput>, NodeError>> outputs_batch(
    NodeClient& c, std::span<const crypto::Commitment> batch) {
    static constexpr std::string_view m = "get_outputs";
    json list = json::array();
    for (const auto& cm : batch) (void)rpc::wire_json::append_text(list, cm.hex());
    json params = json::array({std::move(list), nullptr, nullptr, false, false});
    auto body = co_await node_call(c, m, std::move(params), false);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto v = rpc::read_answer<std::vector<WireOutput>>(m, *body);
    if (!v) co_return std::unexpected(std::move(v.error()));
    // More entries than commitments cannot all have been asked for, so the answer is refused
    // before its entries are looked at.
    if (v->size() > batch.size()) co_return std::unexpected(field_error(m, "outputs", FieldProblem::Kind::TooMany));
    co_return rpc::check_output_entries(m, batch, *v);
}

// Shared by the workers of one get_outputs call. batches is filled before they start and not
// changed afterwards; next, joined and error change under mu.
struct BatchState {
    std::mutex mu;
    std::vector<std::span<const crypto::Commitment>> batches;
    std::size_t next{0};
    std::vector<ChainOutput> joined;
    std::optional<NodeError> error;
};

// Carries no detail. A spawned coroutine reports failure to its group by an exception, so a
// returned error value would not stop the others; the real error waits in BatchState.
struct BatchFailed : std::exception {
    const char* what() const noexcept override { return "output batch failed"; }
};

// Takes the next unclaimed batch until none is left or some worker has failed, so one slow answer
// holds up a single worker and not the queue.
asio::awaitable<void> batch_worker(NodeClient& c, std::shared_ptr<BatchState> s) {
    for (;;) {
        std::span<const crypto::Commitment> batch;
        {
            std::lock_guard lock(s->mu);
            if (s->error || s->next >= s->batches.size()) co_return;
            batch = s->batches[s->next++];
        }
        auto r = co_await outputs_batch(c, batch);
        // Taken after the request has finished and released at the end of each pass, before the
        // next request starts.
        std::lock_guard lock(s->mu);
        if (!r) {
            // The first error is kept. Siblings cancelled because of it fail with errors of their
            // own, which would otherwise hide the cause.
            if (!s->error) s->error = std::move(r.error());
            throw BatchFailed{};  // ends the group: the other batches are dropped
        }
        s->joined.insert(s->joined.end(), r->begin(), r->end());
    }
}

}  // namespace

// Looks the commitments up in batches, several at a time. Results are joined as the answers
// arrive, so their order across batches is not fixed. A single failed batch fails the whole call
// and discards what the others had brought. An empty list returns at once without a request.
asio::awaitable<std::expected<std::vector<ChainOutput>, NodeError>> get_outputs(
    NodeClient& c, std::vector<crypto::Commitment> commitments, HeightChecks checks) {
    // unique removes only neighbouring equals, so the sort must come first; each batch, being a
    // slice, stays sorted as well.
    std::sort(commitments.begin(), commitments.end());
    commitments.erase(std::unique(commitments.begin(), commitments.end()), commitments.end());
    if (commitments.empty()) co_return std::vector<ChainOutput>{};
    // Both settings are raised to at least 1: a batch size of 0 would never advance the loop
    // below, and 0 workers would send nothing. For example, 450 commitments at 200 per request
    // make batches of 200, 200 and 50; with two workers, whichever finishes first takes the third.
    const std::size_t per = std::max<std::size_t>(1, c.settings().outputs_per_request);
    const std::size_t conc = std::max<std::size_t>(1, c.settings().concurrent_requests);
    auto state = std::make_shared<BatchState>();
    std::span<const crypto::Commitment> all(commitments);
    for (std::size_t i = 0; i < all.size(); i += per)
        state->batches.push_back(all.subspan(i, std::min(per, all.size() - i)));
    const std::size_t workers = std::min(conc, state->batches.size());

    auto ex = co_await asio::this_coro::executor;
    using Op = decltype(asio::co_spawn(ex, batch_worker(c, state), asio::deferred));
    std::vector<Op> ops;
    ops.reserve(workers);
    // Deferred, so no worker runs until the group below is awaited.
    for (std::size_t i = 0; i < workers; ++i) ops.push_back(asio::co_spawn(ex, batch_worker(c, state), asio::deferred));
    // The first worker to throw makes the group cancel the rest, yet the group completes only when
    // all of them have ended. No worker can then still be using commitments or the client after
    // this line.
    auto [order, errors] = co_await asio::experimental::make_parallel_group(std::move(ops))
                               .async_wait(asio::experimental::wait_for_one_error(), asio::use_awaitable);
    (void)order;
    (void)errors;
    std::vector<ChainOutput> joined;
    {
        std::lock_guard lock(state->mu);
        if (state->error) co_return std::unexpected(std::move(*state->error));
        joined = std::move(state->joined);
    }
    // One check of the greatest height covers all the lower ones and costs at most one request. An
    // empty result has no height to check.
    if (!joined.empty() && checks == HeightChecks::Client) {
        std::uint64_t highest = 0;
        for (const auto& o : joined) highest = std::max(highest, o.block_height);
        auto within = co_await ensure_within_tip(c, kGetOutputs, kFieldBlockHeight, highest);
        if (!within) co_return std::unexpected(std::move(within.error()));
    }
    co_return joined;
}

// Works on the body alone, without the client, so it can run on another executor. The tip check
// needs the client and is left to the caller, who gets highest_height for it. The bounds are
// inclusive, and start, end and most must be the values that were sent, as the answer is measured
// against them.
std::expected<JudgedListing, NodeError> judge_unspent(std::string_view body, std::uint64_t start,
                                                      std::optional<std::uint64_t> end, std::uint64_t most) {
    static constexpr std::string_view m = "get_unspent_outputs";
    auto v = rpc::read_answer<rpc::ListingView>(m, body);
    if (!v) return std::unexpected(std::move(v.error()));
    if (v->outputs.size() > most) return std::unexpected(field_error(m, "outputs", FieldProblem::Kind::TooMany));
    JudgedListing judged;
    UnspentListing& out = judged.listing;
    out.outputs.reserve(v->outputs.size());
    std::vector<std::uint64_t> seen;
    seen.reserve(v->outputs.size());
    std::uint64_t largest = 0;
    for (const auto& e : v->outputs) {
        if (e.mmr_index < start || (end && e.mmr_index > *end))
            return std::unexpected(field_error(m, "mmr_index", FieldProblem::Kind::OutOfRange));
        // Recorded before spent entries are skipped, so the range, duplicate and
        // last_retrieved_index checks cover those too.
        seen.push_back(e.mmr_index);
        largest = std::max(largest, e.mmr_index);
        // A spent entry is dropped here, so a bad commitment or a missing proof or height in it
        // does not fail the listing.
        if (e.spent) continue;
        // The commitment's form only: whether it is a curve point is settled
        // by recognition, which keeps an output only once it has rebuilt the
        // same commitment from the wallet's keys, and reads every other with
        // hashes of its bytes alone. The square root of the full check was
        // the largest part of reading a listing.
        auto cm = crypto::commitment_from_hex_unverified(e.commit);
        if (!cm)
            return std::unexpected(
                NodeError::invalid_field(std::string(m), "commit", FieldProblem::of_crypto(cm.error())));
        if (!e.proof) return std::unexpected(field_error(m, "proof", FieldProblem::Kind::Missing));
        // Hex takes two characters per byte, so just a proof of full length passes, and a wrong
        // length is refused before any decoding. The error gives the length in bytes, rounded down
        // for an odd text: 9 characters are reported as 4.
        if (e.proof->size() != 2 * crypto::kRangeProofMax)
            return std::unexpected(NodeError::invalid_field(
                std::string(m), "proof",
                FieldProblem::of_crypto(crypto::CryptoError::wrong_length(
                    crypto::CryptoItem::RangeProof, crypto::kRangeProofMax, e.proof->size() / 2))));
        auto proof = crypto::range_proof_from_hex(*e.proof);
        if (!proof)
            return std::unexpected(
                NodeError::invalid_field(std::string(m), "proof", FieldProblem::of_crypto(proof.error())));
        if (!e.block_height) return std::unexpected(field_error(m, "block_height", FieldProblem::Kind::Missing));
        judged.highest_height = std::max(judged.highest_height, *e.block_height);
        out.outputs.push_back(
            ScannedOutput{*cm, *proof, *e.block_height, e.mmr_index, e.output_type == WireOutputType::Coinbase});
    }
    // An index given twice: sorted, any two equal neighbours.
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
        return std::unexpected(field_error(m, "mmr_index", FieldProblem::Kind::Duplicate));
    // Checked only when an end was asked for; with an open range there is no bound to hold it
    // against.
    if (end && v->highest_index > *end)
        return std::unexpected(field_error(m, "highest_index", FieldProblem::Kind::OutOfRange));
    // One below start is allowed, which is where a page with nothing new leaves the index: with
    // start 101, the value 100 passes. Start 0 is handled apart because subtracting would wrap.
    const std::uint64_t floor = start == 0 ? 0 : start - 1;
    // With start 101, highest_index 500 and entries up to 180, the values 180 to 500 pass. A
    // smaller one would make a caller that continues from it read entries twice.
    if (v->last_retrieved_index < floor || v->last_retrieved_index > v->highest_index ||
        (!v->outputs.empty() && v->last_retrieved_index < largest))
        return std::unexpected(field_error(m, "last_retrieved_index", FieldProblem::Kind::OutOfRange));
    out.highest_index = v->highest_index;
    out.last_retrieved_index = v->last_retrieved_index;
    return judged;
}

// Separate from the reading, so that a caller can fetch one page while another is being judged.
// The same start, end and most must later go to read_unspent_outputs.
asio::awaitable<std::expected<std::string, NodeError>> fetch_unspent_outputs(NodeClient& c, std::uint64_t start,
                                                                             std::optional<std::uint64_t> end,
                                                                             std::uint64_t most) {
    json params = json::array({start, opt(end), most, true});
    co_return co_await node_call(c, "get_unspent_outputs", std::move(params), false);
}

// Judges the body on judge_on, or in place when that executor is empty, and then makes the tip
// check back on the calling coroutine, where the client is used.
asio::awaitable<std::expected<UnspentListing, NodeError>> read_unspent_outputs(NodeClient& c, std::string body,
                                                                               std::uint64_t start,
                                                                               std::optional<std::uint64_t> end,
                                                                               std::uint64_t most,
                                                                               asio::any_io_executor judge_on) {
    static constexpr std::string_view m = "get_unspent_outputs";
    std::optional<std::expected<JudgedListing, NodeError>> judged;
    if (judge_on) {
        // The job owns the text, because the listing read from it holds views into it until the
        // judging is done.
        auto job = [text = std::move(body), start, end, most] { return judge_unspent(text, start, end, most); };
        judged.emplace(co_await run_on(judge_on, std::move(job)));
    } else {
        judged.emplace(judge_unspent(body, start, end, most));
    }
    if (!*judged) co_return std::unexpected(std::move(judged->error()));
    // An empty listing leaves highest_height at 0 and needs no tip check, so no request is spent
    // on it.
    if (!(*judged)->listing.outputs.empty()) {
        auto within = co_await ensure_within_tip(c, m, kFieldBlockHeight, (*judged)->highest_height);
        if (!within) co_return std::unexpected(std::move(within.error()));
    }
    co_return std::move((*judged)->listing);
}

asio::awaitable<std::expected<UnspentListing, NodeError>> get_unspent_outputs(NodeClient& c, std::uint64_t start,
                                                                              std::optional<std::uint64_t> end,
                                                                              std::uint64_t most,
                                                                              asio::any_io_executor judge_on) {
    auto body = co_await fetch_unspent_outputs(c, start, end, most);
    if (!body) co_return std::unexpected(std::move(body.error()));
    co_return co_await read_unspent_outputs(c, std::move(*body), start, end, most, std::move(judge_on));
}

asio::awaitable<std::expected<PmmrRange, NodeError>> get_pmmr_indices(NodeClient& c, std::uint64_t start_height,
                                                                      std::optional<std::uint64_t> end_height) {
    static constexpr std::string_view m = "get_pmmr_indices";
    json params = json::array({start_height, opt(end_height)});
    auto body = co_await node_call(c, m, std::move(params), false);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto v = rpc::read_answer<WireOutputListing>(m, *body);
    if (!v) co_return std::unexpected(std::move(v.error()));
    // One above highest_index is accepted, computed without wrapping at the largest value. For a
    // highest_index of 500, last_retrieved_index may be 1 to 501.
    const std::uint64_t cap =
        v->highest_index == std::numeric_limits<std::uint64_t>::max() ? v->highest_index : v->highest_index + 1;
    if (v->last_retrieved_index < 1 || v->last_retrieved_index > cap)
        co_return std::unexpected(field_error(m, "last_retrieved_index", FieldProblem::Kind::OutOfRange));
    co_return PmmrRange{v->highest_index, v->last_retrieved_index};
}

asio::awaitable<std::expected<PoolReadiness, NodeError>> ready_for_txs(NodeClient& c) {
    static constexpr std::string_view m = "ready_for_txs";
    auto body = co_await node_call(c, m, nullptr, false);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto v = rpc::read_answer<WireReadyForTxs>(m, *body);
    if (!v) {
        // This is the JSON-RPC code for an unknown method: the node does not offer the question,
        // so readiness is unknown rather than the call failed. Other RPC errors are passed on.
        if (v.error().kind == NodeErrorKind::Rpc && v.error().code == -32601) co_return PoolReadiness::Unknown;
        co_return std::unexpected(std::move(v.error()));
    }
    co_return v->ready_for_txs ? PoolReadiness::Ready : PoolReadiness::NotReady;
}

json push_params(const crypto::tx::Transaction& tx, bool fluff) {
    return json::array({rpc::to_json(rpc::to_wire_transaction(tx)), fluff});
}

// Success carries no data, so the acknowledgement is read for its checks and then dropped.
std::expected<void, NodeError> judge_push(std::string_view body) {
    auto v = rpc::read_answer<WirePushAck>("push_transaction", body);
    if (!v) return std::unexpected(std::move(v.error()));
    return {};
}

// Sent once and never retried: after a timeout or a broken connection, the node may already have
// taken the transaction. Such an error therefore does not prove that it was not posted, and
// callers must not read it that way.
asio::awaitable<std::expected<void, NodeError>> push_transaction(NodeClient& c, const crypto::tx::Transaction& tx,
                                                                 bool fluff) {
    json params = push_params(tx, fluff);
    auto body = co_await node_call(c, kPushTransaction, std::move(params), true);
    if (!body) co_return std::unexpected(std::move(body.error()));
    co_return judge_push(*body);
}

// Returns the kernels of all pool transactions as one flat list, so which kernel came from which
// transaction is lost. A single kernel that cannot be decoded fails the whole answer.
std::expected<std::vector<crypto::tx::Kernel>, NodeError> judge_unconfirmed(std::string_view body) {
    static constexpr std::string_view m = "get_unconfirmed_transactions";
    auto v = rpc::read_answer<std::vector<WirePoolEntry>>(m, body);
    if (!v) return std::unexpected(std::move(v.error()));
    std::uint64_t total = 0;
    for (const auto& e : *v) {
        const auto n = e.tx.body.kernels.size();
        // The limit is on the sum over all transactions. Each count is compared with the room left
        // rather than added first, so the sum cannot overflow.
        if (total > kMaxPoolKernels || n > kMaxPoolKernels - total)
            return std::unexpected(field_error(m, "kernels", FieldProblem::Kind::TooMany));
        total += n;
    }
    std::vector<crypto::tx::Kernel> out;
    // Follows the count above, so this allocation is never larger than kMaxPoolKernels entries.
    out.reserve(total);
    for (const auto& e : *v) {
        for (const auto& k : e.tx.body.kernels) {
            auto kernel = rpc::kernel_from_wire(m, k);
            if (!kernel) return std::unexpected(std::move(kernel.error()));
            out.push_back(*kernel);
        }
    }
    return out;
}

// Pool kernels carry no block height, so the tip watermark plays no part here.
asio::awaitable<std::expected<std::vector<crypto::tx::Kernel>, NodeError>> get_unconfirmed_transactions(NodeClient& c) {
    json params = json::array();
    auto body = co_await node_call(c, kGetUnconfirmed, std::move(params), false);
    if (!body) co_return std::unexpected(std::move(body.error()));
    co_return judge_unconfirmed(*body);
}

}  // namespace client
}  // namespace korvo::node
