/*
 * Every method here works on one shared `book_`, and the poll timer and outside callers reach the
 * exchange through `startOrJoin`, which lets one pass run at a time. A pass loads the book if
 * needed, reads what came in (`readBlock`) and then runs its own checks (`checkBlock`), where
 * notices are queued before they are posted. Notice handlers change `book_` in memory, and `put`
 * passes the held outputs to the host and the book to the store. The methods are coroutines on one
 * thread, so other code may change the book at each wait. They therefore take `book()` afresh
 * after a wait rather than keep an older copy.
 */
#include "devices/device_service.hpp"

#include <QDateTime>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <utility>

#include "devices/announcements.hpp"
#include "devices/device_history.hpp"
#include "devices/device_json.hpp"
#include "devices/link_servers.hpp"
#include "devices/notice_exchange.hpp"
#include "devices/payment_notices.hpp"
#include "log/app_log.hpp"
#include "process/shortened_wait.hpp"
#include "text/untrusted_text.hpp"

namespace korvo::app::devices {

namespace {

const QString kTag = QStringLiteral("devices");

// Runs for as long as the object lives: the timer is a member, so destroying the ticker stops the
// ticks and drops the connection.
class QtTicker : public DeviceTicker {
  public:
    QtTicker(std::chrono::milliseconds period, std::function<void()> tick) {
        timer_.setInterval(period);
        QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
        timer_.start();
    }

  private:
    QTimer timer_;
};

class QtTimers : public DeviceTimers {
  public:
    std::unique_ptr<DeviceTicker> every(std::chrono::milliseconds period, std::function<void()> tick) override {
        return std::make_unique<QtTicker>(period, std::move(tick));
    }
    QCoro::Task<void> after(std::chrono::milliseconds wait) override {
        auto sleeping = QCoro::sleepFor(wait);
        co_await sleeping;
    }
};

// Gives `book()` something to refer to before the stored book is read. Methods that change the
// book on request go through `ensureLoaded` first, so this one is not what they edit.
DeviceBook blankBook(const QString& name) {
    DeviceBook b;
    b.id = QString(32, QLatin1Char('0'));
    b.deviceName = name;
    return b;
}

/// The shown name a notice gives a device, the old one when it gives none.
QString shownName(const Json& body, const QString& fallback) {
    // A missing name, one that is not a string and one that the cleaning rejects all end in the
    // fallback, so a notice cannot leave a device without a name.
    const auto it = body.find("name");
    if (it == body.end() || !it->is_string()) return fallback;
    const auto cleaned = text::cleanUntrustedText(QString::fromStdString(it->get<std::string>()));
    return cleaned ? *cleaned : fallback;
}

/// Opens the gate once the wait has passed, unless the pass opened it first.
QCoro::Task<void> openAfter(std::shared_ptr<DeviceTimers> timers, std::chrono::milliseconds wait,
                            std::shared_ptr<DevicePass> gate) {
    // Both shared pointers are parameters and so live in the coroutine's frame. The gate therefore
    // still exists when the wait ends, even if `beforeSend` returned long before.
    auto waiting = timers->after(wait);
    co_await waiting;
    if (!gate->done()) gate->finish();
}

}  // namespace

std::shared_ptr<DeviceTimers> qtDeviceTimers() { return std::make_shared<QtTimers>(); }

// `blank_` is built from the member `defaultName_`, not from the parameter, which has been moved
// from by then. This relies on `defaultName_` being declared before `blank_` in the class.
DeviceService::DeviceService(std::shared_ptr<DeviceHost> host, std::shared_ptr<DeviceStore> store, QString defaultName,
                             DeviceServiceOptions options)
    : host_(std::move(host)),
      store_(std::move(store)),
      defaultName_(std::move(defaultName)),
      options_(std::move(options)),
      blank_(blankBook(defaultName_)) {
    // Both gaps are filled here, so `now`, `schedule` and `beforeSend` use the clock and the
    // timers without a check.
    if (!options_.clock) options_.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!options_.timers) options_.timers = qtDeviceTimers();
}

DeviceService::~DeviceService() { dispose(); }

Millis DeviceService::now() const { return options_.clock(); }

void DeviceService::tellChanged() {
    if (!disposed_) emit changed();
}

// Reads the store once, but passes on the held outputs and sets the timer on each call. The timer
// has to be set after the read, because its period depends on the devices in the book.
QCoro::Task<void> DeviceService::load() {
    if (!book_) {
        auto loading = store_->load(defaultName_);
        auto loaded = co_await loading;
        // Checked again because a second caller may have filled `book_` during the wait.
        // Overwriting it would lose changes made since.
        if (!book_) {
            if (loaded) {
                book_ = *loaded;
                // Records what the store already holds, so that a later `put` of an unchanged book
                // writes nothing. The fresh book below gets no such record, so its first `put`
                // does go to the store.
                lastSaved_ = jsonText(book_->toJson());
            } else {
                // The store writes nothing now; the service works on a fresh book in memory.
                platform::logWarn(kTag, QStringLiteral("linked devices not loaded: ") + loaded.error().message);
                book_ = DeviceBook::fresh(defaultName_);
            }
        }
    }
    host_->setHeldOutputs(book_->heldCommitments());
    tellChanged();
    schedule();
}

QCoro::Task<void> DeviceService::ensureLoaded() {
    if (book_) co_return;
    auto loading = load();
    co_await loading;
}

// The one way to the store. The new book and its held outputs take effect before the first wait,
// so callers that run during the write already see them. A book whose text equals the last one
// written ends the call early, without a write and without `changed`.
QCoro::Task<void> DeviceService::put(DeviceBook book) {
    book_ = std::move(book);
    host_->setHeldOutputs(book_->heldCommitments());
    const QString text = jsonText(book_->toJson());
    if (disposed_ || lastSaved_ == text) co_return;
    // Set before the write, so a second `put` of the same text during the wait does not write it
    // twice. Example: A is being written, B is put meanwhile, then A fails. `lastSaved_` now holds
    // B, so it is kept. Had B not come, it would be reset and A written at the next `put`.
    lastSaved_ = text;
    // A copy for the length of the write, since `book_` may be replaced while it waits.
    const DeviceBook saving = *book_;
    auto writing = store_->save(saving);
    auto saved = co_await writing;
    if (!saved) {
        platform::logWarn(kTag, QStringLiteral("linked devices not saved: ") + saved.error().message);
        // Not written: the next save point writes it again, unless a newer book was written meanwhile.
        if (lastSaved_ == text) lastSaved_.reset();
    }
    tellChanged();
}

// Builds the timer anew from the present state. `put` does not call this, so a change to the
// devices, the removals or the link affects polling only once `schedule` runs again. With no link
// running, no device linked and none being removed, there is no timer at all.
void DeviceService::schedule() {
    ticker_.reset();
    period_.reset();
    if (!foreground_ || disposed_) return;
    // The environment's "KORVO_DEVICE_POLL_MS" may shorten both periods.
    static const auto shortest = platform::shortenedWaitFromEnvironment("KORVO_DEVICE_POLL_MS", kDevicePollEvery,
                                                                        std::chrono::milliseconds{250});
    // A running link takes the shorter of the two periods. With `shortest` at 5000 ms it polls
    // every 2000 ms; with `shortest` at 1000 ms both cases poll every 1000 ms. `shortest` is
    // static, so the environment is read once per process.
    if (flow_ && flow_->running())
        period_ = std::min(kLinkPollEvery, shortest);
    else if (!book().devices.empty() || !book().removing.empty())
        period_ = shortest;
    else
        return;
    // Capturing plain `this` relies on the service owning the ticker, which goes no later than the
    // service does. A tick during a running pass merely joins it.
    ticker_ = options_.timers->every(*period_, [this] { static_cast<void>(sync()); });
}

void DeviceService::setForeground() {
    foreground_ = true;
    schedule();
}

// Does not interrupt a pass that is already running. That pass goes on to its end, but `put` stops
// before the store and `tellChanged` emits nothing.
void DeviceService::dispose() {
    disposed_ = true;
    ticker_.reset();
    period_.reset();
}

// Governs traffic only. While paused or offline, a pass still queues announcements, sweeps holds
// and cancels answers.
bool DeviceService::mayTalk() const { return !book().paused && host_->online(); }

// The returned pass may already be done, and its `finished` signal gone by. Callers must check
// `done()` before they wait for it.
std::shared_ptr<DevicePass> DeviceService::startOrJoin() {
    if (running_) return running_;
    auto started = std::make_shared<DevicePass>();
    // Must be set before `runPass` is called. A QCoro task starts at once and may end without
    // waiting, and it then clears `running_` itself. Set afterwards, the ended pass would stay
    // here and every later caller would join it instead of starting a new one.
    running_ = started;
    // Left running: whoever comes next joins it through `running_`. A pass
    // that ends without waiting has already let go of `running_` here.
    static_cast<void>(runPass(weak_from_this().lock(), started));
    return started;
}

QCoro::Task<void> DeviceService::sync() {
    auto joined = startOrJoin();
    DevicePass* pass = joined.get();
    // The signal is emitted once per pass, so waiting on a pass that is already done would never
    // return. `joined` keeps the object alive during the wait.
    if (!pass->done()) co_await qCoro(pass, &DevicePass::finished);
}

// `keepAlive` holds the service in the coroutine's frame until the pass ends, so an owner may let
// go of it midway.
QCoro::Task<void> DeviceService::runPass(std::shared_ptr<DeviceService> keepAlive, std::shared_ptr<DevicePass> done) {
    auto passing = pass();
    co_await passing;
    // Released before `finish`, because `finish` can resume waiting callers on the spot. One that
    // calls `sync` again then gets a new pass, not the one that has just ended.
    if (running_ == done) running_.reset();
    done->finish();
    static_cast<void>(keepAlive);
}

// A failed read is logged and the checks run all the same, so trouble with the carrier does not
// stop the local work.
QCoro::Task<void> DeviceService::pass() {
    if (!book_) {
        auto loading = load();
        co_await loading;
    }
    // Asked once, after loading, because the paused flag is part of the book. Both blocks then
    // work from the same answer.
    const bool talk = mayTalk();
    auto reading = readBlock(talk);
    auto read = co_await reading;
    if (!read) platform::logWarn(kTag, QStringLiteral("reading linked devices failed: ") + kindOf(read.error()));
    auto checking = checkBlock(talk);
    auto checked = co_await checking;
    if (!checked) platform::logWarn(kTag, QStringLiteral("linked devices check failed: ") + kindOf(checked.error()));
}

// Success also covers having nothing to read. Devices being removed are collected too, since their
// payloads are still handled by `receiveRemoving`.
QCoro::Task<AppResult<void>> DeviceService::readBlock(bool talk) {
    const bool linking = flow_ && flow_->running() && flow_->pairingId;
    if (!talk || (book().devices.empty() && book().removing.empty() && !linking)) co_return AppResult<void>();
    QStringList ids;
    for (const auto& d : book().devices) ids << d.pairingIds();
    for (const auto& d : book().removing) ids << d.pairingIds();
    if (linking) ids << *flow_->pairingId;
    auto carrier = host_->pairing();
    auto collecting = carrier->collectPrivate(ids);
    co_await collecting;
    // The first step that fails ends the reading; the pass goes on with its checks.
    auto reading = readPayloads(carrier);
    auto read = co_await reading;
    if (!read) co_return read;
    // Asked again rather than taken from `linking`: handling the payloads may have ended or
    // changed the flow during the waits.
    if (flow_ && flow_->running() && flow_->pairingId) {
        auto polling = pollLink();
        auto polled = co_await polling;
        if (!polled) co_return polled;
    }
    auto tending = checkLinkedPairings();
    auto tended = co_await tending;
    if (!tended) co_return tended;
    auto checking = checkRemovals();
    co_return co_await checking;
}

// The order matters: `announce` fills the queue that `flush` empties, so a new payment can go out
// in the same pass. The first step to return an error skips those after it until the next pass.
QCoro::Task<AppResult<void>> DeviceService::checkBlock(bool talk) {
    if (!book().devices.empty()) {
        tellRelay();
        auto offering = offerHeardAnchor();
        co_await offering;
        auto telling = tellAnchor();
        co_await telling;
        // Stores whatever the steps above and the reading left in `book_`; when nothing changed,
        // `put` ends without writing.
        auto saving = put(book());
        co_await saving;
    }
    auto announcing = announce();
    auto announced = co_await announcing;
    if (!announced) co_return announced;
    if (talk) {
        auto flushing = flush();
        auto flushed = co_await flushing;
        if (!flushed) co_return flushed;
    }
    auto sweeping = sweep();
    auto swept = co_await sweeping;
    if (!swept) co_return swept;
    auto dropping = dropAnswersTakenThere();
    co_return co_await dropping;
}

// Puts the book before it acknowledges the payloads. The other way round, a stop between the two
// could lose a notice that the carrier no longer keeps.
QCoro::Task<AppResult<void>> DeviceService::readPayloads(std::shared_ptr<DeviceCarrier> carrier) {
    auto fetching = carrier->payloads();
    auto fetched = co_await fetching;
    if (!fetched) co_return std::unexpected(fetched.error());
    std::vector<DevicePayload> payloads;
    for (const auto& p : *fetched) payloads.push_back(DevicePayload{p.id, p.contactId, p.bytes});
    // The namespace is spelled out because the member function of the same name would hide the
    // free one.
    auto inbox = devices::readPayloads(book(), payloads, now());
    for (const auto& w : inbox.warnings) platform::logWarn(kTag, w);
    book_ = std::move(inbox.book);
    // Counted by index so that a failure knows where to cut. With three notices ready and the
    // second failing, `i` is 1: the first stays applied, the second and third are put back. That
    // return also skips the acknowledgement below.
    for (std::size_t i = 0; i < inbox.ready.size(); ++i) {
        auto dispatching = dispatch(inbox.ready[i].first, inbox.ready[i].second);
        auto dispatched = co_await dispatching;
        if (!dispatched) {
            // The wallet did not answer for this notice: it and those behind it
            // wait for the next pass instead of counting as applied unread.
            book_ = putBackNotices(book(), {inbox.ready.begin() + static_cast<std::ptrdiff_t>(i), inbox.ready.end()},
                                   now());
            co_return dispatched;
        }
    }
    // The other side's hello on the link's pairing; its other notices wait for the link.
    for (const auto& p : inbox.others) {
        // The flow is looked at afresh for each payload, because `receiveLink` may end it while
        // the loop is still running.
        if (flow_ && flow_->running() && flow_->pairingId == p.pairingId) {
            auto receiving = receiveLink(p);
            if (co_await receiving) inbox.handled << p.id;
        } else if (book().deviceOfPairing(p.pairingId)) {
            // It came with the hello that made the link just now: the next pass reads it in its turn.
            continue;
        } else {
            auto receiving = receiveRemoving(p);
            if (co_await receiving) inbox.handled << p.id;
        }
    }
    auto saving = put(book());
    co_await saving;
    if (!inbox.handled.isEmpty()) {
        auto acking = carrier->ackPayloads(inbox.handled);
        auto acked = co_await acking;
        if (!acked) co_return acked;
    }
    co_return AppResult<void>();
}

// Fails when either read fails instead of giving an empty set, which callers would take to mean
// that nothing is spent.
QCoro::Task<AppResult<QSet<QString>>> DeviceService::spent() {
    auto readingOutputs = host_->outputs();
    auto outputs = co_await readingOutputs;
    if (!outputs) co_return std::unexpected(outputs.error());
    auto readingRows = host_->transactions();
    auto rows = co_await readingRows;
    if (!rows) co_return std::unexpected(rows.error());
    co_return spentCommitments(*outputs, *rows);
}

// An error means the notice could not be handled now, and `readPayloads` puts it back. A notice
// that is refused, unknown or dropped counts as success, or it would return in every pass. The
// parameters are taken by value because they must outlive the waits.
QCoro::Task<AppResult<void>> DeviceService::dispatch(QString deviceId, Notice notice) {
    auto type = dispatchable(notice, options_.maxLinkServers);
    if (!type) {
        if (type.error().warning)
            platform::logWarn(kTag, type.error().line);
        else
            platform::logInfo(kTag, type.error().line);
        co_return AppResult<void>();
    }
    std::optional<QString> dropped;
    switch (*type) {
        case NoticeType::send: {
            auto reading = host_->outputs();
            auto outputs = co_await reading;
            if (!outputs) co_return std::unexpected(outputs.error());
            // The device may have been let go while the wallet was read. Its notice is then
            // finished with, not an error.
            if (!book().device(deviceId)) co_return AppResult<void>();
            auto effect = onSendNotice(book(), deviceId, notice.body, now(), *outputs);
            book_ = std::move(effect.book);
            dropped = effect.dropped;
            break;
        }
        case NoticeType::status: {
            auto reading = spent();
            auto spentNow = co_await reading;
            if (!spentNow) co_return std::unexpected(spentNow.error());
            if (!book().device(deviceId)) co_return AppResult<void>();
            // Uses the book as it stands after the wait, so changes made meanwhile are kept.
            auto effect = onStatusNotice(book(), deviceId, notice.body, now(), *spentNow);
            book_ = std::move(effect.book);
            dropped = effect.dropped;
            break;
        }
        case NoticeType::recv: book_ = onRecvNotice(book(), notice.body); break;
        case NoticeType::unlink: {
            auto unlinking = onUnlink(deviceId);
            co_await unlinking;
            break;
        }
        case NoticeType::relay: onRelay(deviceId, notice.body); break;
        case NoticeType::anchor: onAnchor(deviceId, notice.body); break;
        case NoticeType::rename:
        case NoticeType::hello: {
            // Both types only carry a name here. An unchanged or unusable name leaves the book
            // alone.
            const LinkedDevice* d = book().device(deviceId);
            if (!d) break;
            const QString name = shownName(notice.body, d->name);
            if (name == d->name) break;
            // A copy, because `d` points into the book that the assignment below replaces.
            LinkedDevice renamed = *d;
            renamed.name = name;
            book_ = book().withDevice(renamed);
            break;
        }
        case NoticeType::servers:
        case NoticeType::serversOk:
        case NoticeType::pair2:
        case NoticeType::pair2ok:
        case NoticeType::pair2done: {
            auto handling = onServerNotice(deviceId, notice);
            auto handled = co_await handling;
            if (!handled) co_return handled;
            break;
        }
        default:
            platform::logInfo(kTag, QStringLiteral("a notice of type ") + notice.wireType() +
                                        QStringLiteral(" is not acted on here yet"));
            break;
    }
    if (dropped) platform::logWarn(kTag, QStringLiteral("dropped: ") + *dropped);
    co_return AppResult<void>();
}

// Compares the wallet's transactions and outputs with what the book says was announced, and queues
// the difference. It posts nothing itself; that is left to `flush`.
QCoro::Task<AppResult<void>> DeviceService::announce() {
    if (book().devices.empty()) co_return AppResult<void>();
    auto readingRows = host_->transactions();
    auto rows = co_await readingRows;
    if (!rows) co_return std::unexpected(rows.error());
    auto readingOutputs = host_->outputs();
    auto outputs = co_await readingOutputs;
    if (!outputs) co_return std::unexpected(outputs.error());
    auto readingTip = host_->tipHeight();
    auto tip = co_await readingTip;
    if (!tip) co_return std::unexpected(tip.error());
    const auto told = devices::announce(*rows, *outputs, book().announced, *tip);
    // The record may change without a notice to send, and it must then still be saved.
    if (!told.changed && told.notices.empty()) co_return AppResult<void>();
    // Taken after the last wallet read. Nothing waits between here and the assignment inside
    // `put`, so no other change to the book can be overwritten.
    DeviceBook next = book();
    for (const auto& [type, body] : told.notices) next = broadcastNotice(next, type, body, now(), randomHexId);
    // Goes into the same `put` as the queued notices. Saved apart, a stop in between could
    // announce a payment twice or not at all.
    next.announced = told.announced;
    auto saving = put(std::move(next));
    co_await saving;
    co_return AppResult<void>();
}

// Posting failures are logged and do not fail the call; an entry that no server took is not marked
// as posted. Removals are finished on both paths, even with an empty queue.
QCoro::Task<AppResult<void>> DeviceService::flush() {
    const auto posts = outboxPosts(book());
    // Copied from the same book state as `posts`, since the loop pairs `posts[i]` with
    // `entries[i]`.
    const std::vector<OutboxEntry> entries = book().outbox;
    if (entries.empty()) {
        auto finishing = finishRemovals();
        co_await finishing;
        co_return AppResult<void>();
    }
    auto carrier = host_->pairing();
    std::vector<OutboxEntry> taken;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        bool took = false;
        // One server accepting is enough: if the first fails and the second takes it, the entry
        // counts as posted. An entry with no pairing to post on is not marked.
        for (const auto& pairingId : posts[i].pairingIds) {
            auto posting = carrier->postPayload(posts[i].bytes, pairingId);
            auto posted = co_await posting;
            if (posted)
                took = true;
            else
                platform::logWarn(kTag, QStringLiteral("notice not posted on one server: ") + kindOf(posted.error()));
        }
        if (took) taken.push_back(entries[i]);
    }
    // Matched by content: notices queued or posted elsewhere while this one waited keep their places.
    const DeviceBook current = book();
    std::vector<bool> flags;
    // Example: A, B and C are posted, B fails, and D is queued during the waits. The flags for the
    // current outbox A, B, C, D are then true, false, true, false.
    for (const auto& e : current.outbox) flags.push_back(std::find(taken.begin(), taken.end(), e) != taken.end());
    auto saving = put(afterPosting(current, flags));
    co_await saving;
    auto finishing = finishRemovals();
    co_await finishing;
    co_return AppResult<void>();
}

// With no holds, the host is told so directly and the wallet is not read. Otherwise a failed read
// leaves the holds as they are until a later pass.
QCoro::Task<AppResult<void>> DeviceService::sweep() {
    if (book().holds.empty()) {
        host_->setHeldOutputs({});
        co_return AppResult<void>();
    }
    auto reading = spent();
    auto spentNow = co_await reading;
    if (!spentNow) co_return std::unexpected(spentNow.error());
    auto readingTip = host_->tipHeight();
    auto tip = co_await readingTip;
    if (!tip) co_return std::unexpected(tip.error());
    auto saving = put(sweepBook(book(), now(), *spentNow, *tip));
    co_await saving;
    co_return AppResult<void>();
}

QCoro::Task<AppResult<void>> DeviceService::dropAnswersTakenThere() {
    if (book().theirReceives.empty()) co_return AppResult<void>();
    auto reading = host_->transactions();
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    for (const auto& row : answersTakenThere(*rows, book())) {
        // Leaves out rows that are confirmed, already cancelled or without an id to cancel by.
        // Without the cancelled check, each pass would cancel the same row again.
        if (row.confirmed || row.status == core::TxStatus::cancelled || !row.txId) continue;
        auto cancelling = host_->cancelTransaction(*row.txId);
        auto cancelled = co_await cancelling;
        // A failed cancel is only logged and the loop goes on; the row is looked at again in the
        // next pass.
        if (cancelled)
            platform::logInfo(kTag, QStringLiteral("an answer the linked device made instead was dropped"));
        else
            platform::logWarn(
                kTag, QStringLiteral("dropping an answer the linked device made failed: ") + kindOf(cancelled.error()));
    }
    co_return AppResult<void>();
}

// Example: a pass that ends after 400 ms opens the gate then, and the timer finds it done at 3000
// ms. A pass that needs 7 s lets the caller go at 3000 ms and finishes on its own.
QCoro::Task<void> DeviceService::beforeSend() {
    if (book().devices.empty()) co_return;
    auto pass = startOrJoin();
    if (pass->done()) co_return;
    // Whichever comes first: the pass's end or the wait's. The pass goes on either way.
    auto gate = std::make_shared<DevicePass>();
    DevicePass* g = gate.get();
    // The gate is also the context object, so the connection ends with it and the plain pointer
    // `g` is not used after the gate is gone.
    QObject::connect(pass.get(), &DevicePass::finished, g, [g] {
        if (!g->done()) g->finish();
    });
    static_cast<void>(openAfter(options_.timers, kBeforeSendWait, gate));
    // Checked because `openAfter` starts at once and would already have opened the gate if the
    // timers' wait did not suspend.
    if (!gate->done()) co_await qCoro(g, &DevicePass::finished);
}

// Does not join a pass, so its `announce` and `flush` may run between the steps of one. While
// paused or offline, the notices stay queued for a later pass.
QCoro::Task<void> DeviceService::announceNow() {
    if (book().devices.empty()) co_return;
    auto announcing = announce();
    auto announced = co_await announcing;
    if (announced && mayTalk()) {
        auto flushing = flush();
        announced = co_await flushing;
    }
    if (!announced) platform::logWarn(kTag, QStringLiteral("announcing a send failed: ") + kindOf(announced.error()));
}

// The flag is put before `sync` is called, because a pass asks `mayTalk`, which reads it from the
// book. The caller does not wait for that pass.
QCoro::Task<void> DeviceService::setPaused(bool paused) {
    auto ensuring = ensureLoaded();
    co_await ensuring;
    DeviceBook next = book();
    next.paused = paused;
    auto saving = put(std::move(next));
    co_await saving;
    if (!paused) static_cast<void>(sync());
}

QCoro::Task<void> DeviceService::releaseByHandOf(QString deviceId, QString slateId) {
    auto ensuring = ensureLoaded();
    co_await ensuring;
    // Reads `book()` after `ensureLoaded`, so the release applies to the stored book; `put` then
    // gives the host the new held outputs.
    auto saving = put(releaseByHand(book(), deviceId, slateId, now()));
    co_await saving;
}

}  // namespace korvo::app::devices
