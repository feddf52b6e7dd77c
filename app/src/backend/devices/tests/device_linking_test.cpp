// Linking two installations of one wallet through the device service: one
// shows a code, the other pastes it, both compare the check words and prove
// the wallet with their hellos. The stand-in pairing service enforces what
// the relays do (an invite answers once and expires after its hour); the
// service refuses codes of another wallet, codes it answered already, dead
// invites, mismatched words and hellos of another wallet. Nothing sleeps.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <qcoro/qcorotask.h>

#include <deque>
#include <map>

#include "devices/device_service.hpp"
#include "devices/link_code.hpp"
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
        std::vector<core::PairingPayload> out;
        for (const auto& i : p_->mailbox[side_]) out.push_back({i.id, i.pairing, i.bytes});
        co_return out;
    }
    QCoro::Task<AppResult<void>> ackPayloads(QStringList ids) override {
        std::erase_if(p_->mailbox[side_], [&](const Pairings::Item& i) { return ids.contains(i.id); });
        co_return AppResult<void>();
    }
    QCoro::Task<AppResult<void>> postPayload(QByteArray bytes, QString id) override {
        const auto other = p_->peerOf.find(side_ + QLatin1Char('/') + id);
        if (other == p_->peerOf.end()) co_return std::unexpected(failure(PairingFailure::notFound));
        ++posted;
        p_->mailbox[other->second].push_back({QString::number(++p_->next), id, bytes});
        co_return AppResult<void>();
    }
    QCoro::Task<AppResult<PairingRecord>> makePrivateInvite(QString homeRelay, QString name) override {
        ++calls;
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
        p_->books[side_][mine.id] = mine;
        p_->peerOf[side_ + QLatin1Char('/') + mine.id] = it->second.side;
        p_->peerOf[it->second.side + QLatin1Char('/') + mine.id] = side_;
        co_return mine;
    }
    QCoro::Task<AppResult<std::vector<PairingRecord>>> privatePairings() override {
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
    int posted{0};
    QStringList removed;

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
    void setHeldOutputs(QSet<QString>) override {}
    QCoro::Task<AppResult<std::vector<core::TxEntry>>> transactions() override {
        co_return std::vector<core::TxEntry>{};
    }
    QCoro::Task<AppResult<std::vector<core::WalletOutput>>> outputs() override {
        co_return std::vector<core::WalletOutput>{};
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
    static QString proofOf(const QString& key, const QByteArray& message) {
        // Hex, as a wallet's signature is; the same for the same key and message.
        return QString::fromLatin1(
            QCryptographicHash::hash(key.toUtf8() + '|' + message, QCryptographicHash::Sha256).toHex());
    }

    std::shared_ptr<LinkCarrier> carrier;
    bool isOnline{true};
    QString relay_;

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

    Side(std::shared_ptr<Pairings> p, const QString& name, const QString& key, const QString& relay) {
        carrier = std::make_shared<LinkCarrier>(p, name);
        host = std::make_shared<LinkHost>(carrier, key, relay);
        auto store = std::make_shared<DeviceStore>(std::make_shared<desk::MemorySecretStore>(),
                                                   QStringLiteral("devices.mainnet.legacy"), [p] { return *p->clock; });
        service = std::make_shared<DeviceService>(
            host, store, name, DeviceServiceOptions{[p] { return *p->clock; }, std::make_shared<StillTimers>(), 2});
        QCoro::waitFor(service->load());
    }
    const LinkFlow& flow() const { return *service->flow(); }
    void sync() { QCoro::waitFor(service->sync()); }
};

struct Link {
    Millis now{kT0};
    std::shared_ptr<Pairings> pairings = [this] {
        auto p = std::make_shared<Pairings>();
        p->clock = &now;
        return p;
    }();
    const QStringList servers{QStringLiteral("one.example"), QStringLiteral("two.example")};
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
        EXPECT_EQ(d.pairings.size(), 1u);
        EXPECT_EQ(mine.servers, servers);
        EXPECT_EQ(mine.serversVersion, 1);
        EXPECT_FALSE(pair.first->service->canLinkMore());
    }
    EXPECT_EQ(a.service->book().devices.front().relay, QStringLiteral("relay.b.example"));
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
