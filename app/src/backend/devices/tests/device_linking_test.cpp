// Linking two installations of one wallet through the device service: one
// shows a code, the other pastes it, both compare the check words and prove
// the wallet with their hellos. The stand-in pairing service enforces what
// the relays do (an invite answers once and expires after its hour); the
// service refuses codes of another wallet, codes it answered already, dead
// invites, mismatched words and hellos of another wallet. Nothing sleeps.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "devices/device_service.hpp"
#include "devices/link_code.hpp"
#include "devices/link_servers.hpp"
#include "secrets/memory_secret_store.hpp"

using namespace korvo::app;
using namespace korvo::app::devices;
using core::PairingFailure;
using core::PairingRecord;
using core::PairingState;

namespace {

constexpr Millis kT0 = 1'700'000'000'000;
constexpr Millis kHour = 3'600'000;

core::AppError failure(PairingFailure f) { return core::AppError::of(core::pairingError(f)); }

/// Stands in for the relays and the private pairings of every installation.
struct Pairings {
    struct Invite {
        QString side;
        QString pairingId;
        Millis expires{0};
        bool used{false};
    };
    std::map<QString, Invite> invites;                          // by link
    std::map<QString, std::map<QString, PairingRecord>> books;  // side → pairing id → record
    struct Item {
        QString id;
        QString pairing;
        QByteArray bytes;
    };
    std::map<QString, std::deque<Item>> mailbox;  // side → payloads for it
    std::map<QString, QString> peerOf;            // "side/pairing" → other side
    Millis* clock{nullptr};
    int next{0};
    /// A relay that answers used and expired invites all the same: what the service refuses by itself.
    bool lenient{false};
    /// Invites answered so far, and the answer (counted from 1) whose side gets other check words.
    int accepts{0};
    std::optional<int> otherWordsAt;
    /// A relay that refuses posts, repeats payloads and hands them out in any order.
    std::mt19937* lossy{nullptr};
    std::vector<core::SasWord> words{{QStringLiteral("🐢"), QStringLiteral("turtle")},
                                     {QStringLiteral("🌵"), QStringLiteral("cactus")},
                                     {QStringLiteral("🎈"), QStringLiteral("balloon")},
                                     {QStringLiteral("🔑"), QStringLiteral("key")}};
};

class LinkCarrier : public DeviceCarrier {
  public:
    LinkCarrier(std::shared_ptr<Pairings> p, QString side) : p_(std::move(p)), side_(std::move(side)) {}
    QCoro::Task<int> collectPrivate(QStringList) override { co_return 0; }
    QCoro::Task<AppResult<std::vector<core::PairingPayload>>> payloads() override {
        if (failPayloads) co_return std::unexpected(failure(PairingFailure::relayUnreachable));
        std::vector<core::PairingPayload> out;
        for (const auto& i : p_->mailbox[side_]) out.push_back({i.id, i.pairing, i.bytes});
        if (p_->lossy && !out.empty()) {
            std::shuffle(out.begin(), out.end(), *p_->lossy);
            out.resize(1 + (*p_->lossy)() % out.size());
        }
        co_return out;
    }
    QCoro::Task<AppResult<void>> ackPayloads(QStringList ids) override {
        std::erase_if(p_->mailbox[side_], [&](const Pairings::Item& i) { return ids.contains(i.id); });
        co_return AppResult<void>();
    }
    QCoro::Task<AppResult<void>> postPayload(QByteArray bytes, QString id) override {
        const auto other = p_->peerOf.find(side_ + QLatin1Char('/') + id);
        if (other == p_->peerOf.end()) co_return std::unexpected(failure(PairingFailure::notFound));
        if (p_->lossy && (*p_->lossy)() % 10 < 3) co_return std::unexpected(failure(PairingFailure::relayUnreachable));
        ++posted;
        const int copies = p_->lossy && (*p_->lossy)() % 10 < 2 ? 2 : 1;
        for (int c = 0; c < copies; ++c) p_->mailbox[other->second].push_back({QString::number(++p_->next), id, bytes});
        co_return AppResult<void>();
    }
    QCoro::Task<AppResult<PairingRecord>> makePrivateInvite(QString homeRelay, QString name) override {
        ++calls;
        ++invites;
        actMeanwhile();
        const QString id = QStringLiteral("p%1").arg(++p_->next);
        const QString link = QStringLiteral("mura-pair:private/") + side_ + id;
        p_->invites[link] = {side_, id, *p_->clock + kHour, false};
        PairingRecord r;
        r.id = id;
        r.state = PairingState::pendingInvite;
        r.inviter = true;
        r.name = name;
        r.homeRelay = homeRelay;
        r.inviteLink = link;
        r.expiresAtMs = *p_->clock + kHour;
        p_->books[side_][id] = r;
        co_return r;
    }
    QCoro::Task<AppResult<PairingRecord>> acceptPrivateInvite(QString link, QString name) override {
        ++calls;
        actMeanwhile();
        auto it = p_->invites.find(link);
        if (it == p_->invites.end()) co_return std::unexpected(failure(PairingFailure::notFound));
        if (it->second.used && !p_->lenient) co_return std::unexpected(failure(PairingFailure::alreadyUsed));
        if (*p_->clock >= it->second.expires && !p_->lenient)
            co_return std::unexpected(failure(PairingFailure::expired));
        it->second.used = true;
        auto& theirs = p_->books[it->second.side][it->second.pairingId];
        theirs.state = PairingState::paired;
        theirs.sas = p_->words;
        theirs.name = name;
        PairingRecord mine = theirs;
        mine.inviter = false;
        mine.name = QStringLiteral("Office");
        mine.inviteLink.reset();
        if (p_->otherWordsAt == ++p_->accepts)
            mine.sas = {{QStringLiteral("🐙"), QStringLiteral("octopus")}, p_->words[1], p_->words[2], p_->words[3]};
        p_->books[side_][mine.id] = mine;
        p_->peerOf[side_ + QLatin1Char('/') + mine.id] = it->second.side;
        p_->peerOf[it->second.side + QLatin1Char('/') + mine.id] = side_;
        co_return mine;
    }
    QCoro::Task<AppResult<std::vector<PairingRecord>>> privatePairings() override {
        if (failPairings) co_return std::unexpected(failure(PairingFailure::relayUnreachable));
        std::vector<PairingRecord> out;
        for (const auto& [id, r] : p_->books[side_]) out.push_back(r);
        co_return out;
    }
    QCoro::Task<AppResult<void>> removePairing(QString id) override {
        removed << id;
        p_->books[side_].erase(id);
        const auto other = p_->peerOf.find(side_ + QLatin1Char('/') + id);
        if (other != p_->peerOf.end()) {
            auto& books = p_->books[other->second];
            if (books.contains(id)) books[id].removedByPeer = true;
        }
        co_return AppResult<void>();
    }
    QCoro::Task<AppResult<void>> checkWords(QString, core::PairingCheck) override { co_return AppResult<void>(); }

    int calls{0};
    int invites{0};
    int posted{0};
    QStringList removed;
    /// What the user does while the next invite is made or answered (once).
    std::function<void()> meanwhile;
    /// The wallet's pairings, or the payloads fetched, do not read while set.
    bool failPairings{false};
    bool failPayloads{false};

  private:
    void actMeanwhile() {
        if (auto act = std::exchange(meanwhile, nullptr)) act();
    }

  public:
  private:
    std::shared_ptr<Pairings> p_;
    QString side_;
};

class LinkHost : public DeviceHost {
  public:
    LinkHost(std::shared_ptr<LinkCarrier> c, QString key, QString relay)
        : carrier(std::move(c)), relay_(std::move(relay)), key_(std::move(key)) {}
    std::shared_ptr<DeviceCarrier> pairing() override { return carrier; }
    bool online() const override { return isOnline; }
    QCoro::Task<AppResult<void>> cancelTransaction(std::int64_t) override { co_return AppResult<void>(); }
    QCoro::Task<AppResult<std::optional<std::int64_t>>> tipHeight() override {
        co_return std::optional<std::int64_t>(100);
    }
    void setHeldOutputs(QSet<QString> coins) override { held = std::move(coins); }
    QCoro::Task<AppResult<std::vector<core::TxEntry>>> transactions() override {
        std::vector<core::TxEntry> out;
        if (rows) out = rows();
        co_return out;
    }
    QCoro::Task<AppResult<std::vector<core::WalletOutput>>> outputs() override {
        std::vector<core::WalletOutput> out;
        if (coins) out = coins();
        co_return out;
    }
    // Named before co_return: g++ 12 may destroy a converted temporary there twice.
    QCoro::Task<AppResult<QString>> walletKey() override {
        AppResult<QString> key = key_;
        co_return key;
    }
    QCoro::Task<AppResult<QString>> signProof(QByteArray message) override {
        AppResult<QString> proof = proofOf(key_, message);
        co_return proof;
    }
    AppResult<bool> verifyProof(QString key, QByteArray message, QString proof) override {
        return proof == proofOf(key, message);
    }
    std::optional<QString> walletRelay() override {
        if (relay_.isEmpty()) return std::nullopt;
        return relay_;
    }
    QCoro::Task<AppResult<std::optional<core::ChainPoint>>> chainFirst() override {
        AppResult<std::optional<core::ChainPoint>> point = first;
        co_return point;
    }
    // Stands in for the core's rule: a lower height at the same time bounds tips lower.
    QCoro::Task<AppResult<bool>> offerChainFirst(core::ChainPoint point) override {
        offers.push_back(point);
        if (failOffers) {
            AppResult<bool> failed = std::unexpected(core::AppError::of(core::WalletError{*failOffers, {}, {}}));
            co_return failed;
        }
        const bool taken = !first || point.height < first->height;
        if (taken) first = point;
        AppResult<bool> answer = taken;
        co_return answer;
    }
    static QString proofOf(const QString& key, const QByteArray& message) {
        // Hex, as a wallet's signature is; the same for the same key and message.
        return QString::fromLatin1(
            QCryptographicHash::hash(key.toUtf8() + '|' + message, QCryptographicHash::Sha256).toHex());
    }

    std::shared_ptr<LinkCarrier> carrier;
    bool isOnline{true};
    QString relay_;
    /// The wallet's rows and outputs, when a test keeps a chain behind them.
    std::function<std::vector<core::TxEntry>()> rows;
    std::function<std::vector<core::WalletOutput>()> coins;
    /// The coins the service last said the linked device holds.
    QSet<QString> held;
    /// The wallet's first chain point, and every point the service offered it.
    std::optional<core::ChainPoint> first;
    std::vector<core::ChainPoint> offers;
    /// Offers fail with this kind while it is set.
    std::optional<core::WalletErrorKind> failOffers;

  private:
    QString key_;
};

class StillTimers : public DeviceTimers {
  public:
    std::unique_ptr<DeviceTicker> every(std::chrono::milliseconds, std::function<void()>) override {
        return std::make_unique<DeviceTicker>();
    }
    QCoro::Task<void> after(std::chrono::milliseconds) override { co_return; }
};

/// One installation of a wallet (`key`) on the stand-in pairings.
struct Side {
    std::shared_ptr<LinkCarrier> carrier;
    std::shared_ptr<LinkHost> host;
    std::shared_ptr<DeviceService> service;
    QString name;
    std::shared_ptr<Pairings> pairings;
    std::shared_ptr<DeviceStore> store;

    Side(std::shared_ptr<Pairings> p, const QString& sideName, const QString& key, const QString& relay)
        : name(sideName), pairings(p) {
        carrier = std::make_shared<LinkCarrier>(p, name);
        host = std::make_shared<LinkHost>(carrier, key, relay);
        store = std::make_shared<DeviceStore>(std::make_shared<desk::MemorySecretStore>(),
                                              QStringLiteral("devices.mainnet.legacy"), [p] { return *p->clock; });
        start();
    }
    void start() {
        auto p = pairings;
        service = std::make_shared<DeviceService>(
            host, store, name, DeviceServiceOptions{[p] { return *p->clock; }, std::make_shared<StillTimers>(), 2});
        QCoro::waitFor(service->load());
    }
    /// Started again over `book`, as stored.
    void restart(const DeviceBook& book) {
        service->dispose();
        QCoro::waitFor(store->save(book));
        start();
    }
    const LinkFlow& flow() const { return *service->flow(); }
    void sync() { QCoro::waitFor(service->sync()); }
};

struct Link {
    Link() = default;
    explicit Link(QStringList offered) : servers(std::move(offered)) {}
    Millis now{kT0};
    std::shared_ptr<Pairings> pairings = [this] {
        auto p = std::make_shared<Pairings>();
        p->clock = &now;
        return p;
    }();
    /// The link servers the showing side offers; a second one starts further pairings.
    QStringList servers{QStringLiteral("one.example")};
    Side a{pairings, QStringLiteral("Office"), QStringLiteral("wallet-key"), QStringLiteral("relay.a.example")};
    Side b{pairings, QStringLiteral("Laptop"), QStringLiteral("wallet-key"), QStringLiteral("relay.b.example")};

    QString showCode() {
        QCoro::waitFor(a.service->startShowing(servers));
        EXPECT_EQ(a.flow().phase, LinkPhase::waiting);
        return a.flow().code.value_or(QString());
    }
};

}  // namespace

TEST(DeviceLinking, BothSidesLinkAfterTheWordsMatchWithTheShowingSidesServers) {
    Link f;
    auto& a = f.a;
    auto& b = f.b;
    auto& pairings = f.pairings;
    const auto& servers = f.servers;
    const QString code = f.showCode();
    EXPECT_TRUE(isDeviceLinkText(code));
    EXPECT_EQ(a.flow().expiresAt, kT0 + kHour);

    QCoro::waitFor(b.service->startScanned(code));
    b.sync();
    a.sync();
    ASSERT_EQ(a.flow().phase, LinkPhase::checking);
    ASSERT_EQ(b.flow().phase, LinkPhase::checking);
    EXPECT_EQ(a.flow().sas, b.flow().sas);
    EXPECT_EQ(a.flow().sas.size(), 4u);

    // A answers first; its hello waits for B's answer.
    QCoro::waitFor(a.service->answerCheck(true));
    EXPECT_EQ(a.flow().phase, LinkPhase::waitingOther);
    QCoro::waitFor(b.service->answerCheck(true));
    EXPECT_EQ(b.flow().phase, LinkPhase::done)
        << linkFailureName(b.flow().failure.value_or(LinkFailure::invalidCode)).toStdString();
    a.sync();
    ASSERT_EQ(a.flow().phase, LinkPhase::done);

    for (const auto& pair : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        const DeviceBook& mine = pair.first->service->book();
        const DeviceBook& theirs = pair.second->service->book();
        ASSERT_EQ(mine.devices.size(), 1u);
        const LinkedDevice& d = mine.devices.front();
        EXPECT_EQ(d.id, theirs.id);
        EXPECT_EQ(d.name, theirs.deviceName);
        EXPECT_EQ(d.seqOut, 1);
        EXPECT_EQ(d.seqIn, 1);
        ASSERT_FALSE(d.pairings.empty());
        EXPECT_EQ(d.pairings.front().first, servers.front());
        EXPECT_EQ(mine.servers, servers);
        EXPECT_EQ(mine.serversVersion, 1);
        EXPECT_FALSE(pair.first->service->canLinkMore());
    }
    EXPECT_EQ(a.service->book().devices.front().relay, QStringLiteral("relay.b.example"));
    // Once the further pairing on the second server settled, nothing waits on the relays.
    for (int i = 0; i < 3; ++i) {
        b.sync();
        a.sync();
    }
    EXPECT_TRUE(pairings->mailbox[QStringLiteral("Office")].empty());
    EXPECT_TRUE(pairings->mailbox[QStringLiteral("Laptop")].empty());

    a.service->closeLink();
    EXPECT_FALSE(a.service->flow());
}

TEST(DeviceLinking, ACodeAnswersOnceAndOnlyWithinItsHour) {
    struct Case {
        const char* name;
        std::function<QString(Link&)> code;
        LinkFailure failure;
    };
    const std::vector<Case> cases{
        {"answered here already",
         [](Link& f) {
             const QString code = f.showCode();
             QCoro::waitFor(f.b.service->startScanned(code));
             QCoro::waitFor(f.b.service->cancelLink());
             return code;
         },
         LinkFailure::notFound},
        {"answered here already, the relay answering again",
         [](Link& f) {
             f.pairings->lenient = true;
             const QString code = f.showCode();
             QCoro::waitFor(f.b.service->startScanned(code));
             QCoro::waitFor(f.b.service->cancelLink());
             return code;
         },
         LinkFailure::notFound},
        {"answered by another installation",
         [](Link& f) {
             const QString code = f.showCode();
             Side c(f.pairings, QStringLiteral("Tablet"), QStringLiteral("wallet-key"), QStringLiteral("r.example"));
             QCoro::waitFor(c.service->startScanned(code));
             EXPECT_NE(c.flow().phase, LinkPhase::failed);
             return code;
         },
         LinkFailure::notFound},
        {"past its hour",
         [](Link& f) {
             const QString code = f.showCode();
             f.now += kHour;
             return code;
         },
         LinkFailure::expired},
        {"past its hour, the relay answering still",
         [](Link& f) {
             f.pairings->lenient = true;
             const QString code = f.showCode();
             f.now += kHour;
             return code;
         },
         LinkFailure::expired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link f;
        const QString code = c.code(f);
        QCoro::waitFor(f.b.service->startScanned(code));
        EXPECT_EQ(f.b.flow().phase, LinkPhase::failed);
        EXPECT_EQ(f.b.flow().failure, c.failure);
        EXPECT_TRUE(f.b.service->book().devices.empty());
    }
}

TEST(DeviceLinking, RefusedBeforeAnyPairing) {
    struct Case {
        const char* name;
        std::function<void(Link&)> run;
        LinkFailure failure;
    };
    const std::vector<Case> cases{
        {"a text that is no code",
         [](Link& f) { QCoro::waitFor(f.b.service->startScanned(QStringLiteral("mura-pair:hello"))); },
         LinkFailure::invalidCode},
        {"a code of another wallet",
         [](Link& f) {
             const QString invitation = QStringLiteral("mura-pair:private/x");
             const QString other = deviceLinkFingerprint(
                 LinkHost::proofOf(QStringLiteral("other-key"), deviceLinkFingerprintMessage(invitation)));
             QCoro::waitFor(f.b.service->startScanned(deviceLinkText(invitation, other)));
         },
         LinkFailure::otherWalletCode},
        {"showing without servers", [](Link& f) { QCoro::waitFor(f.b.service->startShowing({})); },
         LinkFailure::unreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link f;
        c.run(f);
        ASSERT_TRUE(f.b.service->flow());
        EXPECT_EQ(f.b.flow().phase, LinkPhase::failed);
        EXPECT_EQ(f.b.flow().failure, c.failure);
        EXPECT_EQ(f.b.carrier->calls, 0);
    }
}

/// Brings both sides to the check words.
void toTheWords(Link& f) {
    const QString code = f.showCode();
    QCoro::waitFor(f.b.service->startScanned(code));
    f.b.sync();
    f.a.sync();
    ASSERT_EQ(f.a.flow().phase, LinkPhase::checking);
    ASSERT_EQ(f.b.flow().phase, LinkPhase::checking);
}

TEST(DeviceLinking, DifferentWordsEndItOnBothSides) {
    Link f;
    toTheWords(f);
    const QString pairing = *f.b.flow().pairingId;
    QCoro::waitFor(f.b.service->answerCheck(false));
    EXPECT_EQ(f.b.flow().failure, LinkFailure::mismatch);
    EXPECT_EQ(f.b.carrier->removed, QStringList{pairing});
    // The other side sees the pairing gone.
    f.a.sync();
    EXPECT_EQ(f.a.flow().failure, LinkFailure::cancelled);
    // An answer outside the words changes nothing.
    QCoro::waitFor(f.a.service->answerCheck(true));
    EXPECT_EQ(f.a.flow().failure, LinkFailure::cancelled);
    EXPECT_TRUE(f.a.service->book().devices.empty());
    EXPECT_TRUE(f.b.service->book().devices.empty());
}

// The dialog's tabs and its close end a link while its code is still being
// made or answered: the start that comes back finds the link moved on and
// neither brings it back nor leaves its pairing behind.
TEST(DeviceLinking, AStartEndedWhileItsPairingIsMadeLeavesNoLinkAndNoPairing) {
    struct Case {
        const char* what;
        bool scans;
        bool showAgain;
    };
    for (const Case c : {Case{"showing, cancelled", false, false}, Case{"showing, shown again", false, true},
                         Case{"pasting, cancelled", true, false}}) {
        SCOPED_TRACE(c.what);
        Link f;
        const QString code = c.scans ? f.showCode() : QString();
        Side& side = c.scans ? f.b : f.a;
        side.carrier->meanwhile = [&] {
            if (c.showAgain)
                static_cast<void>(side.service->startShowing(f.servers));
            else
                static_cast<void>(side.service->cancelLink());
        };
        if (c.scans)
            QCoro::waitFor(side.service->startScanned(code));
        else
            QCoro::waitFor(side.service->startShowing(f.servers));
        const auto& book = f.pairings->books[side.name];
        if (c.showAgain) {
            // The second start's code is the one shown, and only its invite is kept.
            ASSERT_TRUE(side.service->flow());
            EXPECT_EQ(side.flow().phase, LinkPhase::waiting);
            ASSERT_EQ(book.size(), 1u);
            EXPECT_EQ(side.flow().pairingId, book.begin()->first);
            EXPECT_EQ(side.carrier->removed.size(), 1);
            continue;
        }
        EXPECT_FALSE(side.service->flow()) << linkPhaseName(side.flow().phase).toStdString();
        EXPECT_TRUE(book.empty());
        EXPECT_EQ(side.carrier->removed.size(), 1);
        if (c.scans) {
            // The side that showed the code hears the link ended.
            f.a.sync();
            EXPECT_EQ(f.a.flow().failure, LinkFailure::cancelled);
        }
    }
}

TEST(DeviceLinking, AShownCodeNobodyAnsweredExpiresWithItsInvite) {
    Link f;
    f.showCode();
    const QString pairing = *f.a.flow().pairingId;
    f.now += kHour;
    f.a.sync();
    EXPECT_EQ(f.a.flow().phase, LinkPhase::waiting);
    f.now += 1;
    f.a.sync();
    EXPECT_EQ(f.a.flow().failure, LinkFailure::expired);
    EXPECT_EQ(f.a.carrier->removed, QStringList{pairing});
}

TEST(DeviceLinking, AHelloOfAnotherWalletIsRefusedAndItsPairingRemoved) {
    Link f;
    // A code without fingerprint reaches the pairing from any wallet.
    QCoro::waitFor(f.a.service->startShowing(f.servers));
    const auto link = deviceLinkIn(f.a.flow().code.value());
    Side c(f.pairings, QStringLiteral("Stranger"), QStringLiteral("other-key"), QStringLiteral("r.example"));
    QCoro::waitFor(c.service->startScanned(QStringLiteral("ravideri://device-link/1/") +
                                           QString::fromLatin1(link->invitation.toUtf8().toBase64(
                                               QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))));
    c.sync();
    f.a.sync();
    ASSERT_EQ(f.a.flow().phase, LinkPhase::checking);
    ASSERT_EQ(c.flow().phase, LinkPhase::checking);
    QCoro::waitFor(f.a.service->answerCheck(true));
    QCoro::waitFor(c.service->answerCheck(true));
    f.a.sync();
    EXPECT_EQ(f.a.flow().failure, LinkFailure::otherWallet);
    EXPECT_EQ(f.a.carrier->removed.size(), 1);
    EXPECT_TRUE(f.a.service->book().devices.empty());
    EXPECT_EQ(c.flow().failure, LinkFailure::otherWallet);
}

TEST(DeviceLinking, ALinkWaitsWhileTheRelaysDoNotRead) {
    // Neither the wallet's pairings nor the fetched payloads reading says
    // nothing of the link's pairing: the flow stays as it is until they read.
    struct Case {
        const char* name;
        bool pairings;
        bool payloads;
    };
    for (const Case c : {Case{"pairings", true, false}, Case{"payloads", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        Link f;
        const QString code = f.showCode();
        for (Side* side : {&f.a, &f.b}) {
            side->carrier->failPairings = c.pairings;
            side->carrier->failPayloads = c.payloads;
        }
        QCoro::waitFor(f.b.service->startScanned(code));
        for (Side* side : {&f.a, &f.b}) {
            side->sync();
            side->sync();
            EXPECT_EQ(side->flow().phase, LinkPhase::waiting) << side->name.toStdString();
            EXPECT_FALSE(side->flow().failure);
            EXPECT_TRUE(side->carrier->removed.isEmpty());
        }
        for (Side* side : {&f.a, &f.b}) {
            side->carrier->failPairings = false;
            side->carrier->failPayloads = false;
            side->sync();
            EXPECT_EQ(side->flow().phase, LinkPhase::checking) << side->name.toStdString();
        }
    }
}

TEST(DeviceLinking, WithADeviceLinkedNoSecondLinkStarts) {
    Link f;
    toTheWords(f);
    QCoro::waitFor(f.a.service->answerCheck(true));
    QCoro::waitFor(f.b.service->answerCheck(true));
    f.a.sync();
    ASSERT_EQ(f.a.flow().phase, LinkPhase::done);
    f.a.service->closeLink();
    QCoro::waitFor(f.a.service->startShowing(f.servers));
    EXPECT_EQ(f.a.flow().failure, LinkFailure::tooMany);
    QCoro::waitFor(f.a.service->startScanned(deviceLinkText(QStringLiteral("x"), QString(16, QLatin1Char('0')))));
    EXPECT_EQ(f.a.flow().failure, LinkFailure::tooMany);
}

TEST(DeviceLinking, ANoticeThatCameWithTheHelloIsReadOnceTheLinkIsMade) {
    Link f;
    toTheWords(f);
    QCoro::waitFor(f.a.service->answerCheck(true));
    QCoro::waitFor(f.b.service->answerCheck(true));
    ASSERT_EQ(f.b.flow().phase, LinkPhase::done);
    // B, linked first, renames itself before A read B's hello: both wait on the relay for A.
    QCoro::waitFor(f.b.service->renameThis(QStringLiteral("Kitchen")));
    f.a.sync();
    ASSERT_EQ(f.a.flow().phase, LinkPhase::done);
    f.a.sync();
    ASSERT_TRUE(f.a.service->book().linked());
    EXPECT_EQ(f.a.service->book().linked()->name, QStringLiteral("Kitchen"));
    EXPECT_EQ(f.a.service->book().linked()->seqIn, 2);
    EXPECT_TRUE(f.pairings->mailbox[QStringLiteral("Office")].empty());
}

TEST(DeviceLinking, LinkServerNames) {
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {QStringLiteral("  Relay.Example:443 "), QStringLiteral("relay.example")},
        {QStringLiteral("relay.example:8443"), QStringLiteral("relay.example:8443")},
        {QStringLiteral("   "), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(linkServerOf(in), out) << in.value_or(QStringLiteral("none")).toStdString();
    EXPECT_EQ(relayOfAddress(QStringLiteral("key@Relay.Example:443")), QStringLiteral("relay.example"));
    EXPECT_EQ(relayOfAddress(QStringLiteral("no-at-sign")), std::nullopt);
}

namespace {

/// Both sides linked, the flows closed.
void linked(Link& f) {
    toTheWords(f);
    QCoro::waitFor(f.a.service->answerCheck(true));
    QCoro::waitFor(f.b.service->answerCheck(true));
    f.a.sync();
    ASSERT_EQ(f.a.flow().phase, LinkPhase::done);
    ASSERT_EQ(f.b.flow().phase, LinkPhase::done);
    f.a.service->closeLink();
    f.b.service->closeLink();
}

}  // namespace

// The first chain point both copies bound node tips from: each tells its
// own once linked and whenever it changes, each takes the other's only when
// it is the tighter one, and both end on the same point without telling it
// back and forth.
TEST(DeviceLinking, LinkingAgainEndsTheRemovalOfThatDevice) {
    // This side removed the other while offline; the other, never told, was
    // reset and links again: the pairing of the earlier link goes for good.
    Link f;
    DeviceBook book = f.a.service->book();
    LinkedDevice earlier;
    earlier.id = f.b.service->book().id;
    earlier.name = QStringLiteral("Laptop");
    earlier.pairings = ServerPairings{{QStringLiteral("one.example"), QStringLiteral("old-pairing")}};
    earlier.linkedAt = kT0 - kHour;
    book.removing = {earlier};
    book.outbox = {OutboxEntry{earlier.id, QStringLiteral("{}")}};
    f.a.restart(book);
    // The earlier pairing still stands here; its other end is gone.
    PairingRecord old;
    old.id = QStringLiteral("old-pairing");
    old.state = PairingState::verified;
    f.pairings->books[QStringLiteral("Office")][old.id] = old;
    f.a.sync();
    ASSERT_EQ(f.a.service->book().removing.size(), 1u);
    linked(f);
    const DeviceBook& now = f.a.service->book();
    EXPECT_TRUE(f.a.carrier->removed.contains(QStringLiteral("old-pairing")));
    EXPECT_TRUE(now.removing.empty());
    ASSERT_EQ(now.devices.size(), 1u);
    EXPECT_FALSE(now.devices.front().pairingIds().contains(QStringLiteral("old-pairing")));
    EXPECT_TRUE(std::none_of(now.outbox.begin(), now.outbox.end(),
                             [](const OutboxEntry& e) { return e.json == QLatin1String("{}"); }));
}

TEST(DeviceAnchor, LinkedCopiesEndOnTheSameFirstChainPoint) {
    const core::ChainPoint early{1000, 1'700'000'000}, late{2600, 1'700'000'000};
    struct Case {
        const char* name;
        std::optional<core::ChainPoint> a, b;
        std::optional<core::ChainPoint> shared;
    };
    const Case cases[] = {
        {"the office's point is the tighter", early, late, early},
        {"the laptop's point is the tighter", late, early, early},
        {"only the laptop has one yet", std::nullopt, late, late},
        {"the same point on both", early, early, early},
        {"neither has one", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Link f;
        f.a.host->first = c.a;
        f.b.host->first = c.b;
        linked(f);
        for (int i = 0; i < 3; ++i) {
            f.b.sync();
            f.a.sync();
        }
        EXPECT_EQ(f.a.host->first, c.shared) << c.name;
        EXPECT_EQ(f.b.host->first, c.shared) << c.name;
        const auto offers = f.a.host->offers.size() + f.b.host->offers.size();
        EXPECT_LE(offers, 2U) << c.name << ": each point told once at most";
        for (int i = 0; i < 2; ++i) {
            f.b.sync();
            f.a.sync();
        }
        EXPECT_EQ(f.a.host->offers.size() + f.b.host->offers.size(), offers) << c.name << ": nothing told again";
    }
}

TEST(DeviceAnchor, APointTheWalletTakesAfterTheLinkReachesTheOtherCopy) {
    Link f;
    linked(f);
    f.a.sync();
    f.b.sync();
    EXPECT_TRUE(f.b.host->offers.empty()) << "nothing to tell before a first point";
    f.a.host->first = core::ChainPoint{1000, 1'700'000'000};
    f.a.sync();
    f.b.sync();
    EXPECT_EQ(f.b.host->first, f.a.host->first);
    // A stored book keeps what was told: a restart tells nothing again.
    f.a.restart(f.a.service->book());
    f.a.sync();
    f.b.sync();
    EXPECT_EQ(f.b.host->offers.size(), 1U);
}

// A point the wallet could not answer (its store failed) is offered again at
// the next pass, a restart in between; one it refused is not.
TEST(DeviceAnchor, APointTheWalletCouldNotAnswerIsOfferedAgain) {
    Link f;
    linked(f);
    const core::ChainPoint early{1000, 1'700'000'000}, earlier{900, 1'700'000'000};
    f.b.host->failOffers = core::WalletErrorKind::io;
    f.a.host->first = early;
    f.a.sync();
    f.b.sync();
    ASSERT_EQ(f.b.host->offers.size(), 1U);
    EXPECT_EQ(f.b.host->first, std::nullopt);
    f.b.restart(f.b.service->book());
    f.b.host->failOffers.reset();
    f.b.sync();
    EXPECT_EQ(f.b.host->offers.size(), 2U);
    EXPECT_EQ(f.b.host->first, early);

    f.b.host->failOffers = core::WalletErrorKind::implausibleNodeData;
    f.a.host->first = earlier;
    for (int i = 0; i < 3; ++i) {
        f.a.sync();
        f.b.sync();
    }
    EXPECT_EQ(f.b.host->offers.size(), 3U) << "a refused point is not offered again";
    EXPECT_EQ(f.b.host->first, early);
}

// Only the linked device moves the anchor: a notice naming another device on
// the link's pairing, one on a pairing no linked device owns, and one with a
// bad body are dropped before the wallet is asked; the same point from the
// linked device itself is taken.
TEST(DeviceAnchor, NoOtherSenderReachesTheWallet) {
    Link f;
    linked(f);
    // What the link itself sends is read first.
    for (int i = 0; i < 3; ++i) {
        f.b.sync();
        f.a.sync();
    }
    ASSERT_TRUE(f.pairings->mailbox[QStringLiteral("Laptop")].empty());
    ASSERT_TRUE(f.b.service->book().linked());
    const LinkedDevice office = *f.b.service->book().linked();
    const QString pairing = office.pairings.front().second;
    const auto notice = [&](const QString& dev, std::int64_t seq, Json body) {
        Notice n;
        n.type = NoticeType::anchor;
        n.id = randomHexId();
        n.seq = seq;
        n.dev = dev;
        n.ts = f.now;
        n.body = std::move(body);
        return n.encode();
    };
    const core::ChainPoint tight{1, 1'700'000'000};
    const struct {
        const char* what;
        QString pairing;
        QByteArray bytes;
    } cases[] = {
        {"another device on the link's pairing", pairing,
         notice(QString(32, QLatin1Char('c')), office.seqIn + 1, anchorBody(tight))},
        {"a pairing of no linked device", QStringLiteral("p-elsewhere"),
         notice(office.id, office.seqIn + 1, anchorBody(tight))},
        {"a negative height", pairing,
         notice(office.id, office.seqIn + 1, Json{{"height", -1}, {"time", 1'700'000'000}})},
    };
    auto& mailbox = f.pairings->mailbox[QStringLiteral("Laptop")];
    for (const auto& c : cases) mailbox.push_back({QString::fromLatin1(c.what), c.pairing, c.bytes});
    f.b.sync();
    EXPECT_TRUE(f.b.host->offers.empty());
    EXPECT_EQ(f.b.host->first, std::nullopt);
    EXPECT_TRUE(mailbox.empty()) << "all of them handled";

    mailbox.push_back({QStringLiteral("good"), pairing, notice(office.id, office.seqIn + 2, anchorBody(tight))});
    f.b.sync();
    EXPECT_EQ(f.b.host->offers, std::vector<core::ChainPoint>{tight});
    EXPECT_EQ(f.b.host->first, tight);
}

TEST(DeviceRemoval, TheRemovedSideIsToldAndNotesWhoRemovedIt) {
    Link f;
    linked(f);
    const QString bId = f.b.service->book().id;
    QCoro::waitFor(f.a.service->removeDevice(bId));
    // Online, the unlink left at once: nothing stays set aside.
    EXPECT_TRUE(f.a.service->book().devices.empty());
    EXPECT_TRUE(f.a.service->book().removing.empty());
    EXPECT_TRUE(f.a.service->book().outbox.empty());
    EXPECT_EQ(f.a.carrier->removed.size(), 1);

    f.b.sync();
    EXPECT_TRUE(f.b.service->book().devices.empty());
    EXPECT_EQ(f.b.service->book().removedBy, QStringLiteral("Office"));
    EXPECT_TRUE(f.b.service->canLinkMore());
    QCoro::waitFor(f.b.service->clearRemovedBy());
    EXPECT_FALSE(f.b.service->book().removedBy);
}

TEST(DeviceRemoval, OfflineTheDeviceWaitsAsideWithItsUnlinkUntilItLeaves) {
    Link f;
    linked(f);
    const QString bId = f.b.service->book().id;
    f.a.host->isOnline = false;
    QCoro::waitFor(f.a.service->removeDevice(bId));
    ASSERT_EQ(f.a.service->book().removing.size(), 1u);
    EXPECT_TRUE(f.a.service->book().devices.empty());
    EXPECT_EQ(f.a.service->book().outbox.size(), 1u);
    EXPECT_TRUE(f.a.carrier->removed.isEmpty());
    // Back online, the next pass posts the unlink and ends the removal.
    f.a.host->isOnline = true;
    f.a.sync();
    EXPECT_TRUE(f.a.service->book().removing.empty());
    EXPECT_TRUE(f.a.service->book().outbox.empty());
    EXPECT_EQ(f.a.carrier->removed.size(), 1);
    f.b.sync();
    EXPECT_EQ(f.b.service->book().removedBy, QStringLiteral("Office"));
}

TEST(DeviceRemoval, RemovingAgainEndsAtOnceAndAnUnknownIdChangesNothing) {
    Link f;
    linked(f);
    const QString bId = f.b.service->book().id;
    const DeviceBook before = f.a.service->book();
    QCoro::waitFor(f.a.service->removeDevice(QString(32, QLatin1Char('9'))));
    EXPECT_EQ(f.a.service->book(), before);

    f.a.host->isOnline = false;
    QCoro::waitFor(f.a.service->removeDevice(bId));
    ASSERT_EQ(f.a.service->book().removing.size(), 1u);
    QCoro::waitFor(f.a.service->removeDevice(bId));
    EXPECT_TRUE(f.a.service->book().removing.empty());
    EXPECT_TRUE(f.a.service->book().outbox.empty());
    EXPECT_EQ(f.a.carrier->removed.size(), 1);
}

TEST(DeviceRemoval, TheOtherSideRemovingEveryPairingEndsTheLink) {
    Link f;
    linked(f);
    const QString pairing = f.b.service->book().devices.front().pairings.front().second;
    QCoro::waitFor(f.b.carrier->removePairing(pairing));
    f.a.sync();
    EXPECT_TRUE(f.a.service->book().devices.empty());
    EXPECT_EQ(f.a.service->book().removedBy, QStringLiteral("Laptop"));
}

TEST(DeviceNaming, NamesHereAndThere) {
    Link f;
    linked(f);
    const QString bId = f.b.service->book().id;
    struct Case {
        QString given;
        QString stored;
    };
    const std::vector<Case> cases{
        {QStringLiteral("   "), QStringLiteral("Laptop")},
        {QStringLiteral("  Kitchen  "), QStringLiteral("Kitchen")},
        {QString(60, QLatin1Char('x')), QString(48, QLatin1Char('x'))},
    };
    for (const auto& c : cases) {
        QCoro::waitFor(f.a.service->renameDevice(bId, c.given));
        EXPECT_EQ(f.a.service->book().device(bId)->name, c.stored) << c.given.toStdString();
    }
    // The other side's own name stays.
    EXPECT_EQ(f.b.service->book().deviceName, QStringLiteral("Laptop"));

    const int before = static_cast<int>(f.a.carrier->posted);
    QCoro::waitFor(f.a.service->renameThis(QStringLiteral("Office")));
    EXPECT_EQ(static_cast<int>(f.a.carrier->posted), before);
    QCoro::waitFor(f.a.service->renameThis(QStringLiteral("  Study ")));
    EXPECT_EQ(f.a.service->book().deviceName, QStringLiteral("Study"));
    EXPECT_EQ(static_cast<int>(f.a.carrier->posted), before + 1);
    f.b.sync();
    const LinkedDevice* a = f.b.service->book().linked();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, QStringLiteral("Study"));
    // The first notice after the two hellos is number 2.
    EXPECT_EQ(a->seqIn, 2);
}

TEST(DeviceRelays, TheScanningSideAsksWhenBothUseOneRelay) {
    Link f;
    f.b.host->relay_ = QStringLiteral("Relay.A.Example:443");
    linked(f);
    EXPECT_EQ(f.b.service->book().relayAsk, QStringLiteral("relay.a.example"));
    EXPECT_FALSE(f.a.service->book().relayAsk);
    QCoro::waitFor(f.b.service->keepRelay());
    EXPECT_FALSE(f.b.service->book().relayAsk);
    EXPECT_EQ(f.b.service->book().relayKept, QStringLiteral("relay.a.example"));

    // A moves: its relay notice clears the clash on the other side.
    f.a.host->relay_ = QStringLiteral("relay.c.example");
    f.a.sync();
    f.b.sync();
    EXPECT_EQ(f.b.service->book().linked()->relay, QStringLiteral("relay.c.example"));
    EXPECT_FALSE(f.b.service->book().relayAsk);
    EXPECT_FALSE(f.b.service->book().relayKept);
    // Back on the same relay as B: B is asked again.
    f.a.host->relay_ = QStringLiteral("relay.a.example");
    f.a.sync();
    f.b.sync();
    EXPECT_EQ(f.b.service->book().relayAsk, QStringLiteral("relay.a.example"));

    EXPECT_EQ(
        relayToMoveTo({QStringLiteral("RELAY.A.EXAMPLE:443"), QStringLiteral(" "), QStringLiteral("relay.d.example")},
                      QStringLiteral("relay.a.example")),
        QStringLiteral("relay.d.example"));
    EXPECT_EQ(relayToMoveTo({QStringLiteral("relay.a.example")}, QStringLiteral("relay.a.example")), std::nullopt);
}

// Use on the scanning side: once its wallet is on the other relay, the
// question goes, the other side learns the relay, and neither is asked again.
TEST(DeviceRelays, UseMovesTheScanningSideAndTellsTheOther) {
    Link f;
    f.b.host->relay_ = QStringLiteral("relay.a.example");
    linked(f);
    ASSERT_EQ(f.b.service->book().relayAsk, QStringLiteral("relay.a.example"));
    f.b.host->relay_ = QStringLiteral("relay.d.example:8443");
    QCoro::waitFor(f.b.service->relayMoved());
    f.b.sync();
    EXPECT_FALSE(f.b.service->book().relayAsk);
    f.a.sync();
    ASSERT_TRUE(f.a.service->book().linked());
    EXPECT_EQ(f.a.service->book().linked()->relay, QStringLiteral("relay.d.example:8443"));
    EXPECT_FALSE(f.a.service->book().relayAsk);
    // Later passes on both sides ask nothing again.
    f.b.sync();
    f.a.sync();
    f.b.sync();
    EXPECT_FALSE(f.b.service->book().relayAsk);
    EXPECT_FALSE(f.a.service->book().relayAsk);
}

namespace {

/// The linked pair, the side whose book id sorts first and the other.
const QStringList kTwoServers{QStringLiteral("one.example"), QStringLiteral("two.example")};

/// Linked on `servers`, the further pairings settled.
struct Servers {
    Link f;
    Side* low{nullptr};
    Side* high{nullptr};

    explicit Servers(const QStringList& servers = kTwoServers) : f(servers) {
        linked(f);
        const bool aFirst = f.a.service->book().id < f.b.service->book().id;
        low = aFirst ? &f.a : &f.b;
        high = aFirst ? &f.b : &f.a;
        settle();
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            low->sync();
            high->sync();
        }
    }
    static const LinkedDevice& other(const Side& s) { return *s.service->book().linked(); }
    /// A notice of `from` put straight into `to`'s mailbox, numbered after what `to` applied from it.
    void deliver(Side& to, Side& from, NoticeType type, Json body) {
        const LinkedDevice& d = other(to);
        Notice n;
        n.type = type;
        n.id = randomHexId();
        n.seq = d.seqIn + 1;
        n.dev = from.service->book().id;
        n.ts = f.now;
        n.body = std::move(body);
        f.pairings->mailbox[to.name].push_back(
            {QString::number(++f.pairings->next), d.pairings.front().second, n.encode()});
        // The sender numbers its own notices after this one.
        DeviceBook sent = from.service->book();
        sent.devices.front().seqOut = std::max(sent.devices.front().seqOut, n.seq);
        from.restart(sent);
    }
};

Json serversBody(std::int64_t version, const QStringList& set) {
    Json body = Json::object();
    body["version"] = version;
    body["set"] = textList(set);
    return body;
}

}  // namespace

TEST(LinkServers, TheLowerIdInvitesOnTheOtherServerAndBothAdoptIt) {
    Servers s;
    EXPECT_EQ(s.high->carrier->invites, s.high == &s.f.a ? 1 : 0) << "the device whose id sorts last never invites";
    const ServerPairings& atLow = Servers::other(*s.low).pairings;
    const ServerPairings& atHigh = Servers::other(*s.high).pairings;
    ASSERT_EQ(atLow.size(), 2u);
    EXPECT_EQ(atLow, atHigh);
    EXPECT_EQ(atLow[1].first, QStringLiteral("two.example"));
    EXPECT_TRUE(Servers::other(*s.low).pending.empty());
    EXPECT_TRUE(Servers::other(*s.high).pending.empty());
    // Tended again, nothing more is made or removed.
    const int invites = s.low->carrier->invites;
    s.settle();
    EXPECT_EQ(s.low->carrier->invites, invites);
    EXPECT_TRUE(s.low->carrier->removed.isEmpty());
    EXPECT_TRUE(s.high->carrier->removed.isEmpty());

    // A notice goes out on both servers and is applied once.
    const int posted = s.low->carrier->posted;
    QCoro::waitFor(s.low->service->renameThis(QStringLiteral("Den")));
    EXPECT_EQ(s.low->carrier->posted, posted + 2);
    const std::int64_t seqIn = Servers::other(*s.high).seqIn;
    s.high->sync();
    EXPECT_EQ(Servers::other(*s.high).name, QStringLiteral("Den"));
    EXPECT_EQ(Servers::other(*s.high).seqIn, seqIn + 1);
    EXPECT_TRUE(s.f.pairings->mailbox[s.high->name].empty());
}

TEST(LinkServers, AFurtherPairingIsNotDroppedWhileThePairingsDoNotRead) {
    // The accepting side gets the inviter's words while its wallet's pairings
    // do not read: it decides nothing then, and adopts the pairing once they read.
    Link f(kTwoServers);
    linked(f);
    const bool aFirst = f.a.service->book().id < f.b.service->book().id;
    Side& low = aFirst ? f.a : f.b;
    Side& high = aFirst ? f.b : f.a;
    auto other = [](const Side& s) -> const LinkedDevice& { return *s.service->book().linked(); };
    for (int i = 0; i < 8 && other(low).pairings.size() < 2; ++i) {
        low.sync();
        if (other(low).pairings.size() < 2) high.sync();
    }
    ASSERT_EQ(other(low).pairings.size(), 2u) << "the inviter adopted it";
    ASSERT_EQ(other(high).pending.size(), 1u) << "the accepting side waits for its words";

    high.carrier->failPairings = true;
    high.sync();
    EXPECT_TRUE(high.carrier->removed.isEmpty());
    EXPECT_EQ(other(high).pending.size(), 1u);
    high.carrier->failPairings = false;
    high.sync();
    EXPECT_TRUE(high.carrier->removed.isEmpty());
    EXPECT_TRUE(other(high).pending.empty());
    EXPECT_EQ(other(high).pairings, other(low).pairings);
}

TEST(LinkServers, AFurtherPairingWhoseWordsDifferIsDroppedAndMadeAgain) {
    Link f{kTwoServers};
    // The first answer is the link's own pairing; the second the first further one.
    f.pairings->otherWordsAt = 2;
    linked(f);
    Side& low = f.a.service->book().id < f.b.service->book().id ? f.a : f.b;
    Side& high = &low == &f.a ? f.b : f.a;
    for (int i = 0; i < 4; ++i) {
        low.sync();
        high.sync();
    }
    ASSERT_EQ(low.carrier->removed.size(), 1) << low.carrier->removed.join(',').toStdString() << " high removed "
                                              << high.carrier->removed.join(',').toStdString();
    const QString dropped = low.carrier->removed.front();
    for (Side* side : {&low, &high}) {
        const LinkedDevice& d = *side->service->book().linked();
        ASSERT_EQ(d.pairings.size(), 2u) << side->name.toStdString();
        EXPECT_NE(d.pairings[1].second, dropped);
        EXPECT_TRUE(d.pending.empty());
    }
    EXPECT_EQ(low.service->book().linked()->pairings, high.service->book().linked()->pairings);
    // The dropped further invite and the one made again, besides the code when the lower side showed it.
    EXPECT_EQ(low.carrier->invites, (&low == &f.a ? 1 : 0) + 2);
}

TEST(LinkServers, ServersAreComparedAsLinkServers) {
    // The list as it was configured: capitals and the port 443.
    Servers s{{QStringLiteral("One.Example:443"), QStringLiteral("TWO.example")}};
    for (Side* side : {s.low, s.high}) {
        const LinkedDevice& d = Servers::other(*side);
        QStringList servers;
        for (const auto& [server, id] : d.pairings) servers << server;
        EXPECT_EQ(servers, (QStringList{QStringLiteral("one.example"), QStringLiteral("two.example")}))
            << side->name.toStdString();
        EXPECT_TRUE(d.pending.empty());
        EXPECT_TRUE(side->carrier->removed.isEmpty()) << "nothing made again and again";
    }
}

TEST(LinkServers, AFurtherPairingNotAdoptedInTimeIsMadeAgain) {
    Servers s;
    // The higher side drops its further pairing and then never answers: the invite made again stays pending.
    s.high->host->isOnline = false;
    const QString adopted = Servers::other(*s.low).pairings[1].second;
    QCoro::waitFor(s.high->carrier->removePairing(adopted));
    s.low->sync();
    const auto& pending = Servers::other(*s.low).pending;
    ASSERT_EQ(pending.size(), 1u);
    const QString first = pending.front().id;
    s.f.now += kFurtherPairingTime;
    s.low->sync();
    ASSERT_EQ(Servers::other(*s.low).pending.size(), 1u) << "not before its five minutes";
    EXPECT_EQ(Servers::other(*s.low).pending.front().id, first);
    s.f.now += 1;
    s.low->sync();
    EXPECT_EQ(s.low->carrier->removed, QStringList{first});
    ASSERT_EQ(Servers::other(*s.low).pending.size(), 1u);
    EXPECT_NE(Servers::other(*s.low).pending.front().id, first);
}

TEST(LinkServers, InvitesTheLinkDoesNotUseOrExpectAreDropped) {
    Servers s;
    Side& high = *s.high;
    const auto pair2 = [&](const QString& server) {
        const auto invite = QCoro::waitFor(s.low->carrier->makePrivateInvite(server, QStringLiteral("x")));
        Json body = Json::object();
        body["inviteLink"] = invite->inviteLink->toStdString();
        body["server"] = server.toStdString();
        s.deliver(high, *s.low, NoticeType::pair2, body);
        high.sync();
    };
    const int calls = high.carrier->calls;
    pair2(QStringLiteral("four.example"));
    EXPECT_EQ(high.carrier->calls, calls) << "a server neither listed nor paired";

    // The list moves to a third server; the pairing on the second stays until one on the third is adopted.
    s.deliver(high, *s.low, NoticeType::servers,
              serversBody(2, {QStringLiteral("one.example"), QStringLiteral("three.example")}));
    high.sync();
    QCoro::waitFor(high.service->acceptProposal());
    pair2(QStringLiteral("three.example"));
    EXPECT_EQ(high.carrier->calls, calls + 1) << "a listed server";
    ASSERT_EQ(Servers::other(high).pending.size(), 1u);
    // One more on the server that left the list would make three.
    pair2(QStringLiteral("two.example"));
    EXPECT_EQ(high.carrier->calls, calls + 1) << "beyond the number of link servers";
    EXPECT_EQ(Servers::other(high).pending.size(), 1u);
    EXPECT_EQ(Servers::other(high).pairings.size(), 2u);
}

TEST(LinkServers, ProposalsOfANewServerList) {
    const QStringList proposed{QStringLiteral("one.example"), QStringLiteral("three.example")};
    struct Case {
        const char* name;
        /// The version of this side's own stored proposal; none for no proposal.
        std::optional<std::int64_t> own;
        bool ownSortsLast{false};
        std::int64_t incoming{0};
        /// The version of the proposal the book keeps; none for no proposal.
        std::optional<std::int64_t> kept;
        bool keptIsOwn{false};
    };
    const std::vector<Case> cases{
        {"not above the book's version", std::nullopt, false, 1, std::nullopt, false},
        {"above it", std::nullopt, false, 2, 2, false},
        {"below the own proposal", 3, false, 2, 3, true},
        {"at the own proposal's version, this id sorting last", 3, true, 3, 3, true},
        {"at the own proposal's version, the sender's id sorting last", 3, false, 3, 3, false},
        {"above the own proposal", 3, true, 4, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Servers s{{QStringLiteral("one.example")}};
        Side& here = c.ownSortsLast ? *s.high : *s.low;
        Side& there = c.ownSortsLast ? *s.low : *s.high;
        if (c.own) {
            DeviceBook b = here.service->book();
            b.proposal = ServerProposal{{QStringLiteral("two.example")}, *c.own, true, {}};
            here.restart(b);
        }
        s.deliver(here, there, NoticeType::servers, serversBody(c.incoming, proposed));
        here.sync();
        const auto& p = here.service->book().proposal;
        ASSERT_EQ(p.has_value(), c.kept.has_value());
        if (!p) continue;
        EXPECT_EQ(p->version, *c.kept);
        EXPECT_EQ(p->here, c.keptIsOwn);
        if (!c.keptIsOwn) {
            EXPECT_EQ(p->servers, proposed);
            EXPECT_EQ(p->accepted, QSet<QString>{there.service->book().id});
        }
    }
}

TEST(LinkServers, AnsweringProposals) {
    const QStringList proposed{QStringLiteral("one.example"), QStringLiteral("three.example")};
    const QStringList agreed{QStringLiteral("one.example"), QStringLiteral("two.example")};
    {
        SCOPED_TRACE("declined: dropped here, the other side not told");
        Servers s;
        s.deliver(*s.low, *s.high, NoticeType::servers, serversBody(2, proposed));
        s.low->sync();
        ASSERT_TRUE(s.low->service->book().proposal);
        const int posted = s.low->carrier->posted;
        QCoro::waitFor(s.low->service->declineProposal());
        EXPECT_FALSE(s.low->service->book().proposal);
        EXPECT_EQ(s.low->service->book().servers, agreed);
        EXPECT_EQ(s.low->carrier->posted, posted);
    }
    {
        SCOPED_TRACE("an own proposal withdrawn keeps its version");
        Servers s;
        DeviceBook b = s.low->service->book();
        b.proposal = ServerProposal{proposed, 5, true, {}};
        s.low->restart(b);
        QCoro::waitFor(s.low->service->declineProposal());
        EXPECT_TRUE(s.low->service->book().proposal) << "declining is for the other side's proposal";
        QCoro::waitFor(s.low->service->cancelProposal());
        EXPECT_FALSE(s.low->service->book().proposal);
        EXPECT_EQ(s.low->service->book().serversVersion, 5);
        EXPECT_EQ(s.low->service->book().servers, agreed);
        s.deliver(*s.low, *s.high, NoticeType::servers, serversBody(5, proposed));
        s.low->sync();
        EXPECT_FALSE(s.low->service->book().proposal);
    }
    {
        SCOPED_TRACE("an own proposal the linked device accepts becomes the list");
        Servers s;
        DeviceBook b = s.low->service->book();
        b.proposal = ServerProposal{proposed, 5, true, {}};
        s.low->restart(b);
        Json other = Json::object();
        other["version"] = 4;
        s.deliver(*s.low, *s.high, NoticeType::serversOk, other);
        s.low->sync();
        ASSERT_TRUE(s.low->service->book().proposal) << "an answer to another version";
        Json ok = Json::object();
        ok["version"] = 5;
        s.deliver(*s.low, *s.high, NoticeType::serversOk, ok);
        s.low->sync();
        EXPECT_FALSE(s.low->service->book().proposal);
        EXPECT_EQ(s.low->service->book().servers, proposed);
        EXPECT_EQ(s.low->service->book().serversVersion, 5);
    }
    {
        SCOPED_TRACE("accepted: both move to the new list and leave the server that left it");
        Servers s;
        s.deliver(*s.high, *s.low, NoticeType::servers, serversBody(2, proposed));
        s.high->sync();
        QCoro::waitFor(s.high->service->acceptProposal());
        EXPECT_EQ(s.high->service->book().servers, proposed);
        EXPECT_EQ(s.high->service->book().serversVersion, 2);
        // The lower side holds no proposal of its own: its list moves only by its own answer.
        DeviceBook b = s.low->service->book();
        b.servers = proposed;
        b.serversVersion = 2;
        s.low->restart(b);
        s.settle();
        for (Side* side : {s.low, s.high}) {
            const LinkedDevice& d = Servers::other(*side);
            QStringList servers;
            for (const auto& [server, id] : d.pairings) servers << server;
            EXPECT_EQ(servers, proposed) << side->name.toStdString();
            EXPECT_TRUE(d.pending.empty());
        }
        EXPECT_EQ(Servers::other(*s.low).pairings, Servers::other(*s.high).pairings);
    }
}

TEST(LinkServers, CheckWordsCompared) {
    const std::vector<core::SasWord> words{{QStringLiteral("🐢"), QStringLiteral("turtle")},
                                           {QStringLiteral("🌵"), QStringLiteral("cactus")}};
    const std::vector<std::pair<Json, bool>> cases{
        {Json::array({"turtle", "cactus"}), true}, {Json::array({"cactus", "turtle"}), false},
        {Json::array({"turtle"}), false},          {Json::array({"turtle", "cactus", "key"}), false},
        {Json::array({"turtle", 7}), false},       {Json("turtle cactus"), false},
    };
    for (const auto& [list, same] : cases) EXPECT_EQ(sameSas(words, list), same) << list.dump();
    EXPECT_FALSE(sameSas({}, Json::array()));
    EXPECT_EQ(sasNames(words), (QStringList{QStringLiteral("turtle"), QStringLiteral("cactus")}));
}

namespace {

/// The chain both installations of the wallet see, and each one's own sends.
struct Chain {
    std::mt19937 rng;
    std::map<QString, std::uint64_t> coins;  // every coin the chain made, by commitment
    std::set<QString> spent;
    int ids{0};
    /// Posts of a coin the chain had spent already (refused, the payment fails).
    int clashes{0};

    struct Send {
        core::TxEntry row;
        QString coin;
    };
    struct Wallet {
        std::vector<Send> sends;
    };
    std::map<QString, Wallet> wallets;  // by side

    explicit Chain(std::uint32_t seed) : rng(seed) {}

    /// A commitment as notices carry them: 33 bytes in hex.
    static QString commitment(int id) { return QStringLiteral("09%1").arg(id, 64, 16, QLatin1Char('0')); }

    void receive() { coins[commitment(++ids)] = 1'000 + rng() % 9'000; }

    /// A coin of an open send of this side.
    std::optional<std::int64_t> lockedBy(const QString& side, const QString& coin) const {
        const auto w = wallets.find(side);
        if (w == wallets.end()) return std::nullopt;
        for (const auto& s : w->second.sends)
            if (s.coin == coin && !s.row.confirmed && s.row.status != core::TxStatus::cancelled &&
                s.row.status != core::TxStatus::confirmed)
                return s.row.txId;
        return std::nullopt;
    }

    std::vector<core::WalletOutput> outputs(const QString& side) const {
        std::vector<core::WalletOutput> out;
        for (const auto& [c, value] : coins) {
            core::WalletOutput o;
            o.commitment = c;
            o.value = value;
            const auto by = lockedBy(side, c);
            o.status = spent.contains(c) ? core::WalletOutputStatus::spent
                       : by              ? core::WalletOutputStatus::locked
                                         : core::WalletOutputStatus::unspent;
            o.txId = by;
            out.push_back(o);
        }
        return out;
    }

    std::vector<core::TxEntry> rows(const QString& side) const {
        std::vector<core::TxEntry> out;
        if (const auto w = wallets.find(side); w != wallets.end())
            for (const auto& s : w->second.sends) out.push_back(s.row);
        return out;
    }

    /// A send of a coin the chain has unspent that this side neither locked nor was told is held.
    bool send(const QString& side, const QSet<QString>& held) {
        std::vector<QString> free;
        for (const auto& [c, value] : coins)
            if (!spent.contains(c) && !lockedBy(side, c) && !held.contains(c)) free.push_back(c);
        if (free.empty()) return false;
        const QString coin = free[rng() % free.size()];
        core::TxEntry r;
        r.txId = ++ids;
        r.key = QStringLiteral("l:%1").arg(*r.txId);
        r.slateId = QStringLiteral("slate-%1").arg(*r.txId);
        r.kind = core::TxKind::sent;
        r.status = core::TxStatus::awaitingRecipient;
        r.amountDebited = coins.at(coin);
        r.fee = 100;
        r.createdAt = r.shownAt = 1'700'000'000 + ids;
        wallets[side].sends.push_back({r, coin});
        return true;
    }

    /// Posts an open send (the chain refuses a coin spent already), cancels it, or confirms a posted one.
    void finish(const QString& side, bool any) {
        auto& sends = wallets[side].sends;
        std::vector<Send*> open;
        for (auto& s : sends)
            if (!s.row.confirmed && s.row.status != core::TxStatus::cancelled) open.push_back(&s);
        if (open.empty()) return;
        std::vector<Send*> pick = open;
        if (!any) pick = {open[rng() % open.size()]};
        for (Send* s : pick) {
            auto& r = s->row;
            if (r.status == core::TxStatus::awaitingConfirmation) {
                r.status = core::TxStatus::confirmed;
                r.confirmed = true;
            } else if (rng() % 10 < 7) {
                if (spent.contains(s->coin)) {
                    ++clashes;
                    r.kind = core::TxKind::sentCancelled;
                    r.status = core::TxStatus::cancelled;
                    r.cancelReason = core::CancelReason::failed;
                } else {
                    spent.insert(s->coin);
                    coins[commitment(++ids)] = coins.at(s->coin) / 3;
                    r.status = core::TxStatus::awaitingConfirmation;
                    r.finalizedAt = 1'700'000'000 + ids;
                    r.kernelExcess = QStringLiteral("k%1").arg(*r.txId);
                }
            } else {
                r.kind = core::TxKind::sentCancelled;
                r.status = core::TxStatus::cancelled;
            }
        }
    }

    std::uint64_t unspentTotal() const {
        std::uint64_t sum = 0;
        for (const auto& [c, value] : coins)
            if (!spent.contains(c)) sum += value;
        return sum;
    }
};

}  // namespace

// Two device services linked through the stand-in relays, each over a wallet
// that sends, posts, cancels and confirms payments of one shared chain, while
// the relays refuse posts, repeat payloads and hand them out in any order:
// each side spends only coins it was not told are held (the chain refuses a
// coin spent twice and the payment fails), and once the notices settle
// nothing is held and both sides' balances are the chain's.
TEST(DeviceLinking, TwoServicesAgreeOverLossyRelays) {
    std::uint32_t seed = std::random_device{}();
    if (const char* s = std::getenv("KORVO_DEVICES_SEED"))
        seed = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    std::cout << "KORVO_DEVICES_SEED=" << seed << '\n';
    Link f;
    auto& a = f.a;
    auto& b = f.b;
    const QString code = f.showCode();
    QCoro::waitFor(b.service->startScanned(code));
    b.sync();
    a.sync();
    QCoro::waitFor(a.service->answerCheck(true));
    QCoro::waitFor(b.service->answerCheck(true));
    a.sync();
    ASSERT_EQ(a.flow().phase, LinkPhase::done);
    ASSERT_EQ(b.flow().phase, LinkPhase::done);
    for (int i = 0; i < 3; ++i) {
        b.sync();
        a.sync();
    }

    Chain chain(seed);
    for (Side* side : {&a, &b}) {
        const QString name = side->name;
        side->host->rows = [&chain, name] { return chain.rows(name); };
        side->host->coins = [&chain, name] { return chain.outputs(name); };
    }
    for (int i = 0; i < 8; ++i) chain.receive();
    f.pairings->lossy = &chain.rng;

    int sends = 0;
    int heldSteps = 0;  // steps after which one side held coins for the other
    for (int step = 0; step < 300; ++step) {
        f.now += 1000;
        Side& side = chain.rng() % 2 ? a : b;
        const auto r = chain.rng() % 10;
        if (r < 2) {
            chain.receive();
        } else if (r < 5) {
            // What the wallet may spend: the service's last word on the other's holds.
            if (chain.send(side.name, side.host->held)) {
                ++sends;
                QCoro::waitFor(side.service->announceNow());
            }
        } else if (r < 7) {
            chain.finish(side.name, false);
            QCoro::waitFor(side.service->announceNow());
        } else {
            side.sync();
        }
        if (!a.host->held.isEmpty() || !b.host->held.isEmpty()) ++heldSteps;
    }

    // Every payment ends and is mined; the relays carry everything from now on.
    f.pairings->lossy = nullptr;
    for (int round = 0; round < 3; ++round)
        for (Side* side : {&a, &b}) chain.finish(side->name, true);
    for (int round = 0; round < 40; ++round) {
        f.now += 1000;
        a.sync();
        b.sync();
    }
    for (Side* side : {&a, &b}) {
        const DeviceBook& book = side->service->book();
        EXPECT_TRUE(book.outbox.empty()) << side->name.toStdString() << ", seed " << seed;
        EXPECT_TRUE(book.heldCommitments().isEmpty()) << "a hold outlived its payment, seed " << seed;
        EXPECT_TRUE(side->host->held.isEmpty()) << "seed " << seed;
        EXPECT_TRUE(f.pairings->mailbox[side->name].empty()) << "seed " << seed;
        // What this side may spend: the chain's unspent coins less its locks and the other's holds.
        std::uint64_t spendable = 0;
        for (const auto& o : chain.outputs(side->name))
            if (o.status == core::WalletOutputStatus::unspent && !side->host->held.contains(o.commitment))
                spendable += o.value;
        EXPECT_EQ(spendable, chain.unspentTotal()) << side->name.toStdString() << ", seed " << seed;
    }
    EXPECT_GT(sends, 10) << "seed " << seed;
    EXPECT_GT(heldSteps, 0) << "no notice ever made a hold, seed " << seed;
    std::cout << "sends " << sends << ", steps with coins held " << heldSteps << ", refused by the chain "
              << chain.clashes << '\n';
}
