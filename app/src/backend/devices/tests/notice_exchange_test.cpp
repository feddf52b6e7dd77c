// The notice exchange between two installations of one wallet: numbering,
// posting on every link server, reading in order once, and a run of sends
// and receipts on both sides over relays that refuse, repeat and reorder.
#include <gtest/gtest.h>

#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>

#include "devices/notice_exchange.hpp"
#include "devices/payment_notices.hpp"
#include "qt_print.hpp"

using namespace korvo::app::devices;

namespace {

const QString kA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
constexpr Millis kT0 = 1'700'000'000'000;

QString hexId(std::uint64_t n) { return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')); }
QString commit(std::uint64_t n) { return QStringLiteral("%1").arg(n, 66, 16, QLatin1Char('0')); }

/// The book of `self`, linked to `other` through one pairing per link server.
DeviceBook linkedTo(const QString& self, const QString& other, const QStringList& pairings) {
    DeviceBook b;
    b.id = self;
    b.deviceName = self.left(1);
    LinkedDevice d;
    d.id = other;
    d.name = other.left(1);
    d.seqOut = 1;
    d.seqIn = 1;
    for (int i = 0; i < pairings.size(); ++i)
        d.pairings.emplace_back(QStringLiteral("s%1.example").arg(i), pairings[i]);
    b.devices = {d};
    return b;
}

}  // namespace

TEST(NoticeExchange, ANoticeIsNumberedForItsDeviceAndPostedOnEachOfItsPairings) {
    DeviceBook a = linkedTo(kA, kB, {"p1", "p2"});
    a = queueNotice(a, kB, NoticeType::rename, Json{{"name", "Study"}}, kT0, hexId(1));
    a = queueNotice(a, kB, NoticeType::rename, Json{{"name", "Den"}}, kT0, hexId(2));
    EXPECT_EQ(a.device(kB)->seqOut, 3);
    EXPECT_EQ(queueNotice(a, hexId(9), NoticeType::unlink, Json::object(), kT0, hexId(3)), a) << "no such device";
    const auto posts = outboxPosts(a);
    ASSERT_EQ(posts.size(), 2U);
    EXPECT_EQ(posts[0].pairingIds, (QStringList{"p1", "p2"}));
    const auto first = decodeNotice(posts[0].bytes);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->seq, 2);
    EXPECT_EQ(first->dev, kA);
    // The second notice no pairing took stays queued; the first leaves.
    EXPECT_EQ(afterPosting(a, {true, false}).outbox, std::vector<OutboxEntry>{a.outbox[1]});
    // A notice for a device no longer there is dropped at the next posting.
    EXPECT_TRUE(afterPosting(a.withoutDevice(kB), {false, false}).outbox.empty());
    DeviceBook removing = a.withoutDevice(kB);
    removing.removing = a.devices;
    EXPECT_EQ(outboxPosts(removing)[0].pairingIds, (QStringList{"p1", "p2"})) << "an unlink still leaves";
}

TEST(NoticeExchange, ReadingTakesEachNoticeOnceInOrderAndLeavesOthersPayloadsAlone) {
    DeviceBook a = linkedTo(kA, kB, {"p1", "p2"});
    DeviceBook b = linkedTo(kB, kA, {"q1", "q2"});
    for (int i = 0; i < 3; ++i)
        a = queueNotice(a, kB, NoticeType::rename, Json{{"name", QStringLiteral("n%1").arg(i).toStdString()}}, kT0,
                        hexId(10 + static_cast<std::uint64_t>(i)));
    const auto posts = outboxPosts(a);
    // Each notice arrives on both servers, the last first; a stray payload comes on a pairing of no device.
    std::vector<DevicePayload> fetched{{"x1", "q2", posts[2].bytes}, {"x2", "q1", posts[1].bytes},
                                       {"x3", "q1", posts[0].bytes}, {"x4", "q2", posts[0].bytes},
                                       {"x5", "q2", posts[1].bytes}, {"x6", "link", posts[0].bytes}};
    const auto in = readPayloads(b, fetched, kT0);
    std::vector<std::int64_t> order;
    for (const auto& [dev, n] : in.ready) {
        EXPECT_EQ(dev, kA);
        order.push_back(n.seq);
    }
    EXPECT_EQ(order, (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_EQ(in.handled, (QStringList{"x1", "x2", "x3", "x4", "x5"}));
    ASSERT_EQ(in.others.size(), 1U);
    EXPECT_EQ(in.others[0].id, QStringLiteral("x6"));
    EXPECT_TRUE(in.warnings.isEmpty());
    // The same payloads again are acknowledged and apply nothing.
    const auto again = readPayloads(in.book, fetched, kT0 + 1);
    EXPECT_TRUE(again.ready.empty());
    EXPECT_EQ(again.book, in.book);
}

// The anchor is a notice type of its own in the usual envelope: a build that
// does not know the type (it finds no such name) passes over it with a line in
// its log, and the notices behind it are applied in their turn.
TEST(NoticeExchange, ABuildThatDoesNotKnowTheAnchorPassesOverIt) {
    DeviceBook a = linkedTo(kA, kB, {"p1"});
    DeviceBook b = linkedTo(kB, kA, {"q1"});
    a = queueNotice(a, kB, NoticeType::anchor, anchorBody({2600, 1'700'000'000}), kT0, hexId(20));
    a = queueNotice(a, kB, NoticeType::rename, Json{{"name", "Study"}}, kT0, hexId(21));
    const auto posts = outboxPosts(a);
    Json older = Json::parse(posts[0].bytes.toStdString());
    ASSERT_EQ(older.at("type"), "anchor");
    older["type"] = "anchor, unknown here";
    const auto in =
        readPayloads(b, {{"x1", "q1", QByteArray::fromStdString(older.dump())}, {"x2", "q1", posts[1].bytes}}, kT0);
    EXPECT_TRUE(in.warnings.isEmpty());
    EXPECT_EQ(in.handled, (QStringList{"x1", "x2"}));
    ASSERT_EQ(in.ready.size(), 2U);
    const auto passed = dispatchable(in.ready[0].second, 2);
    ASSERT_FALSE(passed);
    EXPECT_FALSE(passed.error().warning);
    EXPECT_EQ(dispatchable(in.ready[1].second, 2), NoticeType::rename);
    EXPECT_EQ(in.book.linked()->seqIn, 3);
    // This build takes it as an anchor.
    const auto known = readPayloads(b, {{"x1", "q1", posts[0].bytes}}, kT0);
    ASSERT_EQ(known.ready.size(), 1U);
    EXPECT_EQ(dispatchable(known.ready[0].second, 2), NoticeType::anchor);
}

TEST(NoticeExchange, OnlyVersionOneNoticesWithAGoodBodyReachAHandler) {
    Notice n;
    n.type = NoticeType::send;
    n.id = hexId(1);
    n.dev = kA;
    n.body = Json{{"slateId", "s"}};
    EXPECT_EQ(dispatchable(n, 2).error().line, QStringLiteral("dropped: send notice with a bad body"));
    EXPECT_TRUE(dispatchable(n, 2).error().warning);
    n.v = 2;
    EXPECT_EQ(dispatchable(n, 2).error().line, QStringLiteral("ignored a notice of version 2, type send"));
    EXPECT_FALSE(dispatchable(n, 2).error().warning);
    n.v = 1;
    n.type.reset();
    n.typeText = QStringLiteral("later");
    EXPECT_EQ(dispatchable(n, 2).error().line, QStringLiteral("ignored a notice of version 1, type later"));
    Notice ok;
    ok.type = NoticeType::unlink;
    EXPECT_EQ(dispatchable(ok, 2), NoticeType::unlink);
}

namespace {

/// One installation of the shared wallet in the run: its book, the coins its
/// own sends in flight locked, and those sends.
struct Installation {
    DeviceBook book;
    QString other;
    QSet<QString> ownLocks;
    struct Send {
        QString coin;
        bool done{false};
        /// The last status told of it.
        QString word;
    };
    std::map<QString, Send> sends;
    QSet<QString> dispatched;
    /// Send notices of the other side whose coin was spent before they came: nothing to hold.
    QSet<QString> notHeld;
};

/// A run of sends and receipts on both installations of one wallet over two
/// link servers whose relays refuse posts, repeat payloads and hand them out
/// in any order, then settles the notices and checks both sides agree.
class ExchangeRun {
  public:
    explicit ExchangeRun(std::uint32_t seed) : rng_(seed) {
        a_.book = linkedTo(kA, kB, {"a-on-1", "a-on-2"});
        a_.other = kB;
        b_.book = linkedTo(kB, kA, {"b-on-1", "b-on-2"});
        b_.other = kA;
        // Each side's pairing delivers into the other's mailbox of it.
        route_ = {{"a-on-1", "b-on-1"}, {"a-on-2", "b-on-2"}, {"b-on-1", "a-on-1"}, {"b-on-2", "a-on-2"}};
        for (int i = 0; i < 6; ++i) receive();
    }

    /// One event on a side chosen at random; true for a send or a receipt.
    bool step() {
        Installation& side = chance(0.5) ? a_ : b_;
        const double r = uniform();
        if (r < 0.25) {
            receive();
            return true;
        }
        if (r < 0.55) return send(side);
        if (r < 0.75)
            finish(side);
        else
            carry(side, true);
        return false;
    }

    void settle() {
        for (auto* s : {&a_, &b_})
            for (auto& [slate, send] : s->sends)
                if (!send.done) finishOne(*s, slate);
        for (int round = 0; round < 200 && !quiet(); ++round) {
            carry(a_, false);
            carry(b_, false);
        }
        ASSERT_TRUE(quiet()) << "the notices did not settle";
        for (auto* s : {&a_, &b_}) s->book = sweepBook(s->book, now_, spent_, std::nullopt);
    }

    void check() const {
        for (const auto* s : {&a_, &b_}) {
            const Installation& o = s == &a_ ? b_ : a_;
            const LinkedDevice* d = s->book.device(s->other);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->seqIn, o.book.device(o.book.devices[0].id)->seqOut) << "every notice applied";
            EXPECT_TRUE(d->waiting.empty());
            EXPECT_TRUE(s->book.outbox.empty());
            EXPECT_TRUE(s->ownLocks.isEmpty());
            EXPECT_TRUE(s->book.heldCommitments().isEmpty()) << "a hold outlived its payment";
            // Every send of the other side is held here once, and ended as the chain says.
            for (const auto& [slate, send] : o.sends) {
                const auto n = std::count_if(s->book.holds.begin(), s->book.holds.end(),
                                             [&](const HeldPayment& h) { return h.slateId == slate; });
                EXPECT_EQ(n, s->notHeld.contains(slate) ? 0 : 1) << slate.toStdString();
            }
            // A hold ends as its payment did; a coin spent later counts for the newest hold of it only.
            for (const auto& h : s->book.holds) {
                const QString& word = o.sends.at(h.slateId).word;
                const bool later = std::any_of(s->book.holds.begin(), s->book.holds.end(), [&](const HeldPayment& x) {
                    return x.lockedAt > h.lockedAt && x.commits.contains(h.commits[0]);
                });
                const bool spent = word == QLatin1String("posted") || word == QLatin1String("failed") ||
                                   (spent_.contains(h.commits[0]) && !later);
                EXPECT_EQ(h.state, spent ? HoldState::spent : HoldState::released) << h.slateId.toStdString();
            }
        }
        EXPECT_EQ(balance(a_), unspentTotal());
        EXPECT_EQ(balance(b_), unspentTotal());
    }

    int sends() const { return static_cast<int>(a_.sends.size() + b_.sends.size()); }
    int clashes() const { return clashes_; }

  private:
    bool chance(double p) { return uniform() < p; }
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
    QString newId() { return hexId(++ids_); }

    void receive() { coins_.insert(commit(++ids_), 1'000 + rng_() % 9'000); }

    /// A send picks a coin the chain has unspent that neither its own sends nor the other's hold.
    bool send(Installation& s) {
        std::vector<QString> free;
        const QSet<QString> held = s.book.heldCommitments();
        for (auto it = coins_.begin(); it != coins_.end(); ++it)
            if (!spent_.contains(it.key()) && !s.ownLocks.contains(it.key()) && !held.contains(it.key()))
                free.push_back(it.key());
        if (free.empty()) return false;
        std::sort(free.begin(), free.end());
        const QString coin = free[rng_() % free.size()];
        const QString slate = QStringLiteral("slate-%1").arg(++ids_);
        s.ownLocks.insert(coin);
        s.sends[slate] = Installation::Send{coin, false, QString()};
        const auto value = coins_.value(coin);
        const Json body{{"slateId", slate.toStdString()},
                        {"inputs", Json::array({coin.toStdString()})},
                        {"amount", std::to_string(value - 100)},
                        {"fee", "100"}};
        s.book = queueNotice(s.book, s.other, NoticeType::send, body, now_, newId());
        return true;
    }

    void finish(Installation& s) {
        std::vector<QString> open;
        for (const auto& [slate, send] : s.sends)
            if (!send.done) open.push_back(slate);
        if (!open.empty()) finishOne(s, open[rng_() % open.size()]);
    }

    /// Posts the send (the chain refuses a coin spent already) or cancels it.
    void finishOne(Installation& s, const QString& slate) {
        auto& send = s.sends[slate];
        send.done = true;
        s.ownLocks.remove(send.coin);
        QString word = QStringLiteral("cancelled");
        if (chance(0.7)) {
            if (spent_.contains(send.coin)) {
                ++clashes_;
                word = QStringLiteral("failed");
            } else {
                spent_.insert(send.coin);
                coins_.insert(commit(++ids_), coins_.value(send.coin) / 3);  // the change
                word = QStringLiteral("posted");
            }
        }
        send.word = word;
        s.book = queueNotice(s.book, s.other, NoticeType::status,
                             Json{{"slateId", slate.toStdString()}, {"state", word.toStdString()}}, now_, newId());
    }

    /// Posts the side's outbox (each pairing may refuse) and reads a part of
    /// its mailbox, repeated and reordered; with `lossy` off every post goes
    /// and everything is read.
    void carry(Installation& s, bool lossy) {
        now_ += 1000;
        const auto posts = outboxPosts(s.book);
        std::vector<bool> taken(posts.size(), false);
        for (std::size_t i = 0; i < posts.size(); ++i)
            for (const auto& pairing : posts[i].pairingIds) {
                if (lossy && chance(0.4)) continue;
                const int copies = lossy && chance(0.2) ? 2 : 1;
                for (int c = 0; c < copies; ++c)
                    mailbox_[route_.value(pairing)].push_back(
                        DevicePayload{newId(), route_.value(pairing), posts[i].bytes});
                taken[i] = true;
            }
        s.book = afterPosting(s.book, taken);

        Installation& reader = &s == &a_ ? b_ : a_;
        std::vector<DevicePayload> fetched;
        for (const auto& [pairing, server] : reader.book.devices[0].pairings)
            for (const auto& p : mailbox_[server]) fetched.push_back(p);
        std::shuffle(fetched.begin(), fetched.end(), rng_);
        if (lossy) fetched.resize(fetched.size() / 2 + (fetched.empty() ? 0 : rng_() % (fetched.size() / 2 + 1)));
        auto in = readPayloads(reader.book, fetched, now_);
        reader.book = std::move(in.book);
        for (const auto& [dev, n] : in.ready) apply(reader, n);
        const QSet<QString> acked(in.handled.begin(), in.handled.end());
        for (auto& [pairing, list] : mailbox_)
            std::erase_if(list, [&](const DevicePayload& p) { return acked.contains(p.id); });
    }

    void apply(Installation& s, const Notice& n) {
        ASSERT_FALSE(s.dispatched.contains(n.id)) << "a notice was applied twice";
        s.dispatched.insert(n.id);
        const auto type = dispatchable(n, 2);
        ASSERT_TRUE(type) << type.error().line.toStdString();
        const QString slate = QString::fromStdString(n.body.value("slateId", ""));
        if (*type == NoticeType::send) {
            std::vector<korvo::app::core::WalletOutput> outputs;
            for (auto it = coins_.begin(); it != coins_.end(); ++it)
                if (!spent_.contains(it.key())) {
                    korvo::app::core::WalletOutput o;
                    o.commitment = it.key();
                    o.value = it.value();
                    o.status = korvo::app::core::WalletOutputStatus::unspent;
                    outputs.push_back(o);
                }
            auto e = onSendNotice(s.book, n.dev, n.body, now_, outputs);
            s.book = std::move(e.book);
            // Its coin went on the chain before the notice came, or the device has too many open payments.
            if (e.dropped) s.notHeld.insert(slate);
        } else if (*type == NoticeType::status) {
            auto e = onStatusNotice(s.book, n.dev, n.body, now_, spent_);
            s.book = std::move(e.book);
            if (e.dropped) {
                ASSERT_TRUE(s.notHeld.contains(slate)) << e.dropped->toStdString();
            }
        }
    }

    bool quiet() const {
        if (!a_.book.outbox.empty() || !b_.book.outbox.empty()) return false;
        for (const auto& [pairing, list] : mailbox_)
            if (!list.empty()) return false;
        return true;
    }

    std::uint64_t unspentTotal() const {
        std::uint64_t sum = 0;
        for (auto it = coins_.begin(); it != coins_.end(); ++it)
            if (!spent_.contains(it.key())) sum += it.value();
        return sum;
    }

    /// What a side can spend: the chain's unspent coins less its own locks and the other's holds.
    std::uint64_t balance(const Installation& s) const {
        const QSet<QString> held = s.book.heldCommitments();
        std::uint64_t sum = 0;
        for (auto it = coins_.begin(); it != coins_.end(); ++it)
            if (!spent_.contains(it.key()) && !s.ownLocks.contains(it.key()) && !held.contains(it.key()))
                sum += it.value();
        return sum;
    }

    std::mt19937 rng_;
    Installation a_;
    Installation b_;
    QHash<QString, QString> route_;
    std::map<QString, std::vector<DevicePayload>> mailbox_;
    QHash<QString, std::uint64_t> coins_;
    QSet<QString> spent_;
    Millis now_{kT0};
    std::uint64_t ids_{0};
    int clashes_{0};
};

}  // namespace

TEST(NoticeExchange, TwoInstallationsAgreeAfterLossyRelaysSettle) {
    std::uint32_t seed = std::random_device{}();
    if (const char* s = std::getenv("KORVO_DEVICES_SEED"))
        seed = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    std::cout << "KORVO_DEVICES_SEED=" << seed << '\n';
    ExchangeRun run(seed);
    // 200 sends and receipts split over both installations, the relays' work between them.
    for (int events = 0; events < 200;) {
        if (run.step()) ++events;
        if (::testing::Test::HasFatalFailure()) return;
    }
    run.settle();
    if (::testing::Test::HasFatalFailure()) return;
    run.check();
    EXPECT_GT(run.sends(), 10) << "seed " << seed;
    std::cout << "sends " << run.sends() << ", refused by the chain " << run.clashes() << '\n';
}
