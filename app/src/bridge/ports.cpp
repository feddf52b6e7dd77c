#include "bridge/ports.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

#include "korvo/bridge/codec.hpp"

namespace korvo::app::bridge {

PortHub& PortHub::instance() {
    // Lives until the process ends: core threads may post until then.
    static PortHub* hub = [] {
        auto* h = new PortHub;
        if (auto* app = QCoreApplication::instance()) h->moveToThread(app->thread());
        return h;
    }();
    return *hub;
}

std::int64_t PortHub::open(std::function<void(const Bytes&)> handler) {
    std::lock_guard lk(mu_);
    const auto id = next_++;
    ports_[id] = Entry{std::move(handler), {}, false};
    return id;
}

std::int64_t PortHub::openOnce(std::function<void(const Bytes&)> handler) {
    std::lock_guard lk(mu_);
    const auto id = next_++;
    ports_[id] = Entry{std::move(handler), {}, true};
    return id;
}

std::int64_t PortHub::openReply(Decoder decode) {
    std::lock_guard lk(mu_);
    const auto id = next_++;
    ports_[id] = Entry{{}, std::move(decode), true};
    return id;
}

void PortHub::close(std::int64_t port) {
    std::lock_guard lk(mu_);
    ports_.erase(port);
}

bool PortHub::isOpen(std::int64_t port) const {
    std::lock_guard lk(mu_);
    return ports_.contains(port);
}

std::int64_t PortHub::handlerPort() {
    std::lock_guard lk(mu_);
    if (handlerPort_ == 0) handlerPort_ = next_++;
    return handlerPort_;
}

void PortHub::setListHandler(std::function<void(PortList)> handler) {
    std::lock_guard lk(mu_);
    listHandler_ = std::move(handler);
}

bool PortHub::post(std::int64_t port, KorvoMessage* message) { return instance().accept(port, message); }

void PortHub::setClosingDown(bool closing) {
    std::lock_guard lk(mu_);
    closingDown_ = closing;
}

namespace {
/// Gives a message's bytes back to the core that lent them.
void releaseBytes(KorvoMessage* m) {
    if (m->kind == KORVO_MSG_EXTERNAL_TYPED_DATA && m->value.as_external_typed_data.release)
        m->value.as_external_typed_data.release(nullptr, m->value.as_external_typed_data.context);
}
}  // namespace

bool PortHub::accept(std::int64_t port, KorvoMessage* m) {
    if (!m) return false;
    posted_.fetch_add(1, std::memory_order_relaxed);
    bool handler = false, dropped = false;
    Decoder decode;
    {
        std::lock_guard lk(mu_);
        handler = port != 0 && port == handlerPort_;
        if (!handler) {
            const auto it = ports_.find(port);
            if (it == ports_.end()) {
                // A port of this run, closed while the application closes: the
                // message is awaited no more.
                if (!closingDown_ || port <= 0 || port >= next_) return false;
                dropped = true;
            } else {
                decode = it->second.decode;
            }
        }
    }
    if (dropped) {
        releaseBytes(m);
        return true;
    }
    if (handler) {
        if (m->kind != KORVO_MSG_LIST) return false;
        PortList list;
        for (intptr_t i = 0; i < m->value.as_list.length; ++i) {
            const auto* e = m->value.as_list.values[i];
            if (e->kind == KORVO_MSG_INT32)
                list.numbers.push_back(e->value.as_int32);
            else if (e->kind == KORVO_MSG_INT64)
                list.numbers.push_back(e->value.as_int64);
            else if (e->kind == KORVO_MSG_STRING)
                list.texts.emplace_back(e->value.as_string ? e->value.as_string : "");
            else
                return false;
        }
        enqueue([this, l = std::move(list)]() mutable { deliverList(std::move(l)); });
        return true;
    }
    if (decode) {
        // A reply is decoded here, straight from the core's bytes, so a large
        // one never holds up the UI thread; only its hand-over runs there.
        Decoded step;
        if (m->kind == KORVO_MSG_EXTERNAL_TYPED_DATA) {
            const auto& e = m->value.as_external_typed_data;
            step = decode(e.data, static_cast<std::size_t>(std::max<intptr_t>(e.length, 0)));
            if (e.release) e.release(nullptr, e.context);
        } else if (m->kind == KORVO_MSG_TYPED_DATA) {
            const auto& t = m->value.as_typed_data;
            step = decode(t.values, static_cast<std::size_t>(std::max<intptr_t>(t.length, 0)));
        } else {
            return false;
        }
        enqueue([this, port, s = std::move(step)]() mutable { deliverDecoded(port, std::move(s)); });
        return true;
    }
    Bytes bytes;
    if (m->kind == KORVO_MSG_EXTERNAL_TYPED_DATA) {
        const auto& e = m->value.as_external_typed_data;
        bytes.assign(e.data, e.data + e.length);
        // Copied: the bytes go back to the core at once.
        if (e.release) e.release(nullptr, e.context);
    } else if (m->kind == KORVO_MSG_TYPED_DATA) {
        const auto& t = m->value.as_typed_data;
        bytes.assign(t.values, t.values + t.length);
    } else {
        return false;
    }
    enqueue([this, port, b = std::move(bytes)]() mutable { deliver(port, std::move(b)); });
    return true;
}

bool PortHub::claimDrainLocked() {
    if (drainPosted_) return false;
    drainPosted_ = true;
    return true;
}

void PortHub::enqueue(std::function<void()> step) {
    bool post = false;
    {
        std::lock_guard lk(queueMu_);
        queue_.push_back(std::move(step));
        post = claimDrainLocked();
    }
    if (post)
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
}

void PortHub::drain() {
    {
        std::lock_guard lk(queueMu_);
        drainPosted_ = false;
    }
    QElapsedTimer slice;
    slice.start();
    const auto budget = std::chrono::duration_cast<std::chrono::nanoseconds>(kSlice).count();
    for (;;) {
        std::function<void()> step;
        bool post = false;
        {
            std::lock_guard lk(queueMu_);
            if (queue_.empty()) return;
            if (slice.nsecsElapsed() < budget) {
                step = std::move(queue_.front());
                queue_.pop_front();
            }
            // With more to come a drain waits in the event loop: the rest of
            // the queue after the slice, and before it should a handler run an
            // event loop of its own (a wait for a later message).
            if (!queue_.empty() || !step) post = claimDrainLocked();
        }
        if (post)
            QMetaObject::invokeMethod(
                this, [this] { drain(); }, Qt::QueuedConnection);
        if (!step) return;
        step();
    }
}

void PortHub::deliver(std::int64_t port, Bytes bytes) {
    std::function<void(const Bytes&)> handler;
    {
        std::lock_guard lk(mu_);
        auto it = ports_.find(port);
        if (it == ports_.end()) return;  // closed meanwhile: the message is dropped
        if (it->second.once) {
            handler = std::move(it->second.handler);
            ports_.erase(it);
        } else {
            handler = it->second.handler;
        }
    }
    if (handler) handler(bytes);
    // The copy of the core's bytes goes once its handler has read it.
    korvo::bridge::wipe(bytes.data(), bytes.capacity());
}

void PortHub::deliverDecoded(std::int64_t port, Decoded step) {
    {
        std::lock_guard lk(mu_);
        auto it = ports_.find(port);
        if (it == ports_.end()) return;  // closed meanwhile: the value is dropped
        ports_.erase(it);
    }
    if (step) step();
}

void PortHub::deliverList(PortList list) {
    std::function<void(PortList)> handler;
    {
        std::lock_guard lk(mu_);
        handler = listHandler_;
    }
    if (handler) handler(std::move(list));
}

}  // namespace korvo::app::bridge
