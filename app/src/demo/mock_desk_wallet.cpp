#include "mock_desk_wallet.hpp"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "backup_settings.hpp"
#include "desk_port_of.hpp"
#include "fake_pairing.hpp"
#include "history/csv.hpp"
#include "l10n/app_localizations.h"
#include "local_address.hpp"
#include "net_gate.hpp"
#include "payments_api.hpp"
#include "phrase_check.hpp"
#include "random_bytes.hpp"
#include "send_checks.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {
namespace {

constexpr std::int64_t kCoin = 100'000'000;

std::int64_t coins(double c) { return std::llround(c * double(kCoin)); }

/// The moment the canned times are measured from.
QDateTime reference() { return QDateTime(QDate(2026, 10, 21), QTime(14, 30)); }
QDateTime ago(int days, int hours = 0, int minutes = 0) {
    return reference().addDays(-days).addSecs(-(qint64(hours) * 3600 + qint64(minutes) * 60));
}
qint64 nowUnix() { return reference().toSecsSinceEpoch(); }

QString mockOnion(const QString& seed) { return seed.leftJustified(56, QLatin1Char('a'), true) + ".onion"; }

const QString kRelayKey = QStringLiteral("es7mq2v9x4k8d3f6h1j5n0p2r4t6w8y1b3c5e7g9i2k4m6o8q0s");

QString mockCommitment(int n) {
    QString s = QStringLiteral("08");
    for (int i = 0; i < 64; ++i) s += QString::number(((n / 16) * (i + 1) + 7 * n + i * i + 13 * i) % 16, 16);
    return s;
}

/// The domain of the relay server at `index` of the settings file, else the relay in use.
QString mockBoxAt(const settings::HostSettings& host, int index) {
    const auto relays = host.muraboxServers();
    return relays.empty() ? host.muraboxUse() : relays[std::size_t(index) % relays.size()].host;
}

/// A sample icon under the settings' icon base, in two sizes.
node::ServerIcon mockServerIcon(const settings::HostSettings& host, const QString& hash) {
    const QString base = host.config().text(QStringLiteral("status.icons"));
    node::ServerIcon icon;
    icon.hash = hash;
    for (int size : {128, 256}) icon.urls.insert(size, base + hash + QStringLiteral("-%1.png").arg(size));
    return icon;
}

/// The sample icon of a known operator; none for any other.
std::optional<node::ServerIcon> operatorIcon(const settings::HostSettings& host, const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    const QString lower = name->toLower();
    if (lower.contains(QLatin1String("tessel"))) return mockServerIcon(host, QStringLiteral("7f31acd64c95a28ca70a"));
    if (lower.contains(QLatin1String("mura cash"))) return mockServerIcon(host, QStringLiteral("41bec7e038f3b806b2db"));
    if (lower.contains(QLatin1String("mura razo"))) return mockServerIcon(host, QStringLiteral("9a573fcde155e6753f68"));
    return std::nullopt;
}

// The fixed ids of the demonstration's five pairings.
const QString kPairC1 = QStringLiteral("pr-4a1f93c2d8e7");
const QString kPairC8 = QStringLiteral("pr-8c2e51b7a0f4");
const QString kPairC5 = QStringLiteral("pr-5d9b04e6c3a1");
const QString kPairC4 = QStringLiteral("pr-4e7a2c9f1b05");
const QString kPairC9 = QStringLiteral("pr-9f3c6a8d2e40");

DeskError wrongPassword() {
    DeskError e = DeskError::of(QStringLiteral("Wrong password"));
    e.wrongPassword = true;
    return e;
}

}  // namespace

QStringList MockDeskWallet::samplePhrase() {
    return QStringLiteral(
               "hamster diagram private dutch cause delay private meat slide toddler razor book happy "
               "fancy gospel tennis maple dilemma loan word shrug inflict delay length")
        .split(' ');
}

QStringList MockDeskWallet::ownedPhrase() {
    return QStringLiteral(
               "void come effort suffer camp survey warrior heavy shoot primary clutch crush open amazing "
               "screen patrol group space point ten exist slush involve unfold")
        .split(' ');
}

std::expected<std::unique_ptr<MockDeskWallet>, settings::SettingsStateError> MockDeskWallet::create(DeskClockPtr clock,
                                                                                                    Millis step) {
    auto host = settings::hostSettings();
    if (!host) return std::unexpected(host.error());
    return std::unique_ptr<MockDeskWallet>(new MockDeskWallet(std::move(clock), step, *host));
}

MockDeskWallet::MockDeskWallet(DeskClockPtr clock, Millis step, const settings::HostSettings& host)
    : clock_(std::move(clock)), step_(step), host_(host) {
    const auto nodeServers = host.nodeServers();
    const auto relays = host.muraboxServers();
    const QString relayUse = host.muraboxUse();
    nodeInUse_ = nodeServers.empty() ? QString() : nodeServers.front().url;
    relayDomain_ = relayUse;

    struct NodeRow {
        ServiceHealth health;
        std::optional<int> ms;
        std::optional<std::int64_t> height;
        QString version;
    };
    const NodeRow rows[] = {{ServiceHealth::ok, 18, 2'914'414, "4.1.1"},
                            {ServiceHealth::ok, 132, 2'914'414, "4.1.1"},
                            {ServiceHealth::slow, 940, 2'914'413, "4.1.1"},
                            {ServiceHealth::down, std::nullopt, std::nullopt, "4.1.0"}};
    for (std::size_t i = 0; i < 4; ++i) {
        NodeServer n;
        if (!nodeServers.empty()) {
            const auto& s = nodeServers[i % nodeServers.size()];
            n.url = s.url;
            n.name = s.operatorName.value_or(QString());
            n.operatorName = s.operatorName;
            n.icon = operatorIcon(host, s.operatorName);
        }
        n.health = rows[i].health;
        n.latencyMs = rows[i].ms;
        n.height = rows[i].height;
        n.version = rows[i].version;
        nodeList_.push_back(n);
    }
    NodeServer home;
    home.url = QStringLiteral("http://192.168.1.20:3413");
    home.name = QStringLiteral("Home node");
    home.health = ServiceHealth::ok;
    home.latencyMs = 6;
    home.height = 2'914'414;
    home.version = QStringLiteral("4.1.1");
    home.own = true;
    nodeList_.push_back(home);

    const std::pair<ServiceHealth, int> relayRows[] = {
        {ServiceHealth::ok, 96}, {ServiceHealth::ok, 141}, {ServiceHealth::slow, 1210}};
    for (std::size_t j = 0; j < 3; ++j) {
        MuraboxServer m;
        if (relays.empty()) {
            m.host = relayUse;
        } else {
            m.host = relays[j % relays.size()].host;
            m.operatorName = relays[j % relays.size()].operatorName;
            m.icon = operatorIcon(host, m.operatorName);
        }
        m.port = 443;
        m.health = relayRows[j].first;
        m.latencyMs = relayRows[j].second;
        relayList_.push_back(m);
    }

    auto boxAt = [&](int index) { return mockBoxAt(host, index); };
    auto relayAt = [&](const char* key, const QString& domain) { return QString::fromLatin1(key) + "@" + domain; };
    auto fields = [](std::optional<QString> murabox, std::optional<QString> http = std::nullopt,
                     std::optional<QString> tor = std::nullopt, std::optional<QString> note = std::nullopt,
                     std::optional<QDateTime> lastUsed = std::nullopt, bool favourite = false, bool picture = false) {
        Contact::Fields f;
        f.murabox = std::move(murabox);
        f.http = std::move(http);
        f.tor = std::move(tor);
        f.note = std::move(note);
        f.lastUsed = std::move(lastUsed);
        f.favourite = favourite;
        f.hasPicture = picture;
        return f;
    };
    contacts_ = {
        Contact::make(
            "c1", "Ana Lindqvist",
            fields(relayAt("es4fd81c2a9b7e6d5c4b3a29180f7e6d5c4b3a2918", relayUse),
                   QStringLiteral("https://pay.example.org:3415"), std::nullopt, std::nullopt, ago(1), true, true)),
        Contact::make("c2", "Pool payouts",
                      fields(relayAt("es9c8b7a6f5e4d3c2b1a0f9e8d7c6b5a4f3e2d1c0b", boxAt(2)), std::nullopt,
                             std::nullopt, QStringLiteral("Weekly payouts"), ago(3))),
        Contact::make("c3", "Exchange deposit",
                      fields(relayAt("es1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c", relayUse), std::nullopt,
                             std::nullopt, std::nullopt, ago(12))),
        Contact::make("c4", "Jonas Berg",
                      fields(relayAt("es5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a", relayUse),
                             QStringLiteral("http://192.168.1.30:3415"), std::nullopt, QStringLiteral("Home server"))),
        Contact::make("c5", "Corner coffee", fields(relayAt("es7b8c9d0e1f2a3b4c5d6e7f8a9b0c1d2e3f4a5b6c", boxAt(1)))),
        Contact::make("c6", "Mira Novak",
                      fields(relayAt("es3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e", boxAt(2)), std::nullopt,
                             mockOnion(QStringLiteral("miranovakdesign")), QStringLiteral("Design work"))),
        Contact::make("c7", "Tomasz Wren",
                      fields(relayAt("es2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f", relayUse), std::nullopt,
                             std::nullopt, QStringLiteral("Stock wallet"))),
        Contact::make("c8", "Northwind Trading",
                      fields(QStringLiteral("es6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b@relay.northwind.example"))),
        Contact::make("c9", "Leo Marsh", fields(relayAt("es8a9b0c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c", relayUse))),
    };

    entries_ = {
        WalletEntry{"legacy-mainnet", "Main wallet", "~/.mura_cash_desktop/wallet", "mainnet", false, ago(0, 0, 20)},
        WalletEntry{"5f0c2e8a9b1d4c7e8f3a6b2d9c0e1f47", "Savings",
                    "~/.mura_cash_desktop/wallets/5f0c2e8a9b1d4c7e8f3a6b2d9c0e1f47", "mainnet", false, ago(3)},
        WalletEntry{"a81d3c5e7f9b0d2c4e6a8b0c2d4e6f81", "Test",
                    "~/.mura_cash_desktop/dev/zevadev/wallets/a81d3c5e7f9b0d2c4e6a8b0c2d4e6f81", "zevadev", false,
                    ago(60)},
    };
    phraseSalt_ = secureRandomBytes(32);
    phraseOwners_[phraseFingerprint(ownedPhrase().join(' '), phraseSalt_)] = QStringLiteral("legacy-mainnet");
}

QCoro::Task<void> MockDeskWallet::wait(double factor) {
    if (step_.count() <= 0) co_return;
    const Millis delay(std::llround(double(step_.count()) * factor));
    co_await clock_->sleep(delay);
}

// Wallets

DeskTask<std::vector<WalletEntry>> MockDeskWallet::wallets() {
    co_await wait(0.5);
    std::vector<WalletEntry> list = entries_;
    for (auto& e : list) e.current = e.id == selectedId_;
    co_return list;
}

DeskTask<void> MockDeskWallet::selectWallet(QString id) {
    selectedId_ = id;
    co_return DeskResult<void>();
}

void MockDeskWallet::addWallet(const QString& name) {
    int n = 1;
    auto named = [&](int k) {
        return std::any_of(entries_.begin(), entries_.end(),
                           [&](const WalletEntry& e) { return e.name == QStringLiteral("Wallet %1").arg(k); });
    };
    while (named(n)) ++n;
    WalletEntry e;
    e.name = name.trimmed().isEmpty() ? QStringLiteral("Wallet %1").arg(n) : name.trimmed();
    e.id = QStringLiteral("new-%1-%2").arg(entries_.size()).arg(clock_->now().toMSecsSinceEpoch() * 1000);
    e.path = QStringLiteral("~/.mura_cash_desktop/wallets/") + e.id;
    entries_.push_back(e);
    selectedId_ = e.id;
}

DeskTask<QStringList> MockDeskWallet::createWallet(QString name, QString) {
    co_await wait(3);
    addWallet(name);
    co_return samplePhrase();
}

DeskTask<QStringList> MockDeskWallet::newPhrase() {
    co_await wait(1);
    co_return samplePhrase().mid(0, 24);
}

DeskTask<void> MockDeskWallet::restoreWallet(QString name, QString, QStringList words, std::optional<std::int64_t>) {
    auto same = co_await walletWithPhrase(words);
    if (same && *same) {
        DeskError e = DeskError::of(QStringLiteral("This wallet is already here: ") + (*same)->name);
        e.sameWallet = true;
        co_return std::unexpected(e);
    }
    co_await wait(3);
    addWallet(name);
    phraseOwners_[phraseFingerprint(words.join(' '), phraseSalt_)] = selectedId_;
    co_return DeskResult<void>();
}

DeskTask<std::optional<WalletEntry>> MockDeskWallet::walletWithPhrase(QStringList words) {
    if (!bip39PhraseValid(words)) co_return std::optional<WalletEntry>();
    auto owner = phraseOwners_.find(phraseFingerprint(words.join(' '), phraseSalt_));
    if (owner == phraseOwners_.end()) co_return std::optional<WalletEntry>();
    for (WalletEntry e : entries_)
        if (e.id == owner->second) {
            e.current = e.id == selectedId_;
            co_return std::optional<WalletEntry>(e);
        }
    co_return std::optional<WalletEntry>();
}

DeskTask<std::optional<bool>> MockDeskWallet::phraseIsOf(QString, QStringList words) {
    co_return std::optional<bool>(words.isEmpty() || words.first().trimmed().toLower() != QLatin1String(kFailingWord));
}

bool MockDeskWallet::checkPhrase(const QStringList& words) const { return bip39PhraseValid(words); }

DeskTask<void> MockDeskWallet::renameWallet(QString id, QString name) {
    co_await wait(0.5);
    for (auto& e : entries_)
        if (e.id == id) e.name = name.trimmed();
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::removeWallet(QString id, WalletRemoval, QString password) {
    co_await wait(2);
    if (password == QLatin1String(kFailingPassword)) co_return std::unexpected(wrongPassword());
    std::erase_if(entries_, [&](const WalletEntry& e) { return e.id == id; });
    remembered_.remove(id);
    if (selectedId_ == id && !entries_.empty()) selectedId_ = entries_.front().id;
    co_return DeskResult<void>();
}

DeskTask<WalletAccount> MockDeskWallet::account() {
    WalletAccount a;
    a.id = QStringLiteral("legacy-mainnet");
    for (const auto& e : entries_)
        if (e.id == *a.id) a.name = e.name;
    a.folder = QStringLiteral("~/.mura_cash_desktop/wallet");
    co_return a;
}

// Passwords

DeskTask<bool> MockDeskWallet::unlock(QString password, bool remember) {
    co_await wait(2);
    notRemembered_ = false;
    if (password.isEmpty() || password == QLatin1String(kFailingPassword)) {
        if (++failedUnlocks_ >= 5) remembered_.remove(selectedId_);
        co_return false;
    }
    failedUnlocks_ = 0;
    if (remember)
        remembered_.insert(selectedId_);
    else
        remembered_.remove(selectedId_);
    co_return true;
}

DeskTask<void> MockDeskWallet::lock() {
    // Running payments finish first.
    const Millis pause(10);
    while (running_ > 0) co_await clock_->sleep(pause);
    co_await wait(0.5);
    co_return DeskResult<void>();
}

DeskTask<bool> MockDeskWallet::checkPassword(QString password) {
    co_await wait(1);
    co_return !password.isEmpty() && password != QLatin1String(kFailingPassword);
}

DeskTask<void> MockDeskWallet::changePassword(QString oldPassword, QString newPassword) {
    co_await wait(2);
    if (oldPassword == QLatin1String(kFailingPassword)) co_return std::unexpected(wrongPassword());
    if (!passwordLongEnough(newPassword))
        co_return std::unexpected(DeskError::of(QStringLiteral("Use at least 8 characters")));
    remembered_.remove(selectedId_);
    co_return DeskResult<void>();
}

DeskTask<QStringList> MockDeskWallet::revealPhrase(QString password) {
    co_await wait(2);
    if (password == QLatin1String(kFailingPassword))
        co_return std::unexpected(DeskError::of(QStringLiteral("Wrong password")));
    co_return samplePhrase();
}

DeskTask<bool> MockDeskWallet::isRemembered(QString id) {
    co_return remembered_.contains(id.isEmpty() ? selectedId_ : id);
}

DeskTask<void> MockDeskWallet::forgetRemembered(QString id) {
    remembered_.remove(id.isEmpty() ? selectedId_ : id);
    co_return DeskResult<void>();
}

// Settings

DeskTask<DeskSettings> MockDeskWallet::settings() { co_return DeskSettings(settings_); }

DeskTask<void> MockDeskWallet::saveSettings(DeskSettings settings) {
    settings_ = std::move(settings);
    net::NetGate::setPayments(settings_.payments);
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::startAutostart() { co_return DeskResult<void>(); }
DeskTask<OutputPrefs> MockDeskWallet::outputPrefs() { co_return OutputPrefs(outputPrefs_); }
DeskTask<void> MockDeskWallet::saveOutputPrefs(OutputPrefs prefs) {
    outputPrefs_ = prefs;
    co_return DeskResult<void>();
}
DeskTask<DeskBackupSettings> MockDeskWallet::backupSettings() {
    auto loaded = settings::hostSettings();
    const settings::HostSettings host = loaded ? *loaded : host_;
    QStringList removed(removedItems_.begin(), removedItems_.end());
    DeskBackupSettings b;
    b.current = deskBackupMap(settings_, host, proto().expiry(), outputPrefs_, removed);
    b.defaults = deskBackupMap(DeskSettings{}, host, kBackupDefaultExpiry, OutputPrefs{}, {});
    co_return b;
}

DeskTask<void> MockDeskWallet::restoreBackupItems(QStringList ids) {
    for (const QString& id : ids) {
        if (removedItems_.contains(id)) continue;
        removedItems_.insert(id);
        // The maker's donations contact leaves the book once.
        if (id == QLatin1String("tessel"))
            std::erase_if(contacts_, [](const Contact& c) { return c.id == QLatin1String("tessel"); });
    }
    co_return DeskResult<void>();
}

DeskTask<int> MockDeskWallet::minimumConfirmations() { co_return int(minConfirmations_); }

DeskTask<void> MockDeskWallet::setMinimumConfirmations(int count) {
    co_await wait(0.2);
    if (count < 1 || count > 30)
        co_return std::unexpected(DeskError::of(QStringLiteral("Minimum confirmations must be 1\u201330")));
    minConfirmations_ = count;
    emit changes();
    co_return DeskResult<void>();
}

// Receiving

DeskTask<void> MockDeskWallet::setTor(bool on) {
    co_await wait(1);
    settings_.tor = on;
    // The HTTP listener gives way to Tor, and comes back with direct HTTP on.
    httpOn_ = !on && settings_.directHttp;
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::setHttpListening(bool on) {
    co_await wait(1);
    // Offline, only a node on this side of the network can pay in.
    if (on && net::NetGate::offline() && !net::isLocalAddressUrl(nodeInUse_))
        co_return std::unexpected(DeskError::of(AppLocalizations::english().deskShellOffline()));
    httpOn_ = on && !settings_.tor;
    settings_.directHttp = on;
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::setMuraboxListening(bool on) {
    co_await wait(2);
    if (on && !settings_.payments.murabox)
        co_return std::unexpected(DeskError::of(AppLocalizations::english().netBlockMuraboxOff()));
    relayOn_ = on;
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::setListening(bool on) {
    co_await wait(2);
    relayOn_ = on;
    httpOn_ = on && settings_.directHttp;
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::useMurabox(QString domain) {
    co_await wait(1);
    relayDomain_ = domain.trimmed();
    co_return DeskResult<void>();
}
DeskTask<std::vector<MuraboxServer>> MockDeskWallet::muraboxes() { co_return std::vector<MuraboxServer>(relayList_); }
DeskTask<QString> MockDeskWallet::muraboxAddress() { co_return kRelayKey + "@" + relayDomain_; }
DeskTask<QString> MockDeskWallet::torAddress() { co_return QStringLiteral("http://") + mockOnion("korvodemowallet"); }
namespace {
const QString kSamplePublicIp = QStringLiteral("203.0.113.24");
const QString kSampleLanIp = QStringLiteral("192.168.1.10");
}  // namespace

DeskTask<QString> MockDeskWallet::httpAddress() {
    if (!httpOn_) co_return QString();
    const QString host = settings_.publicMode ? kSamplePublicIp : QStringLiteral("127.0.0.1");
    co_return QStringLiteral("http://%1:%2").arg(host).arg(settings_.httpPort().value_or(3415));
}

DeskTask<std::optional<HttpReach>> MockDeskWallet::httpReach(bool) {
    if (!httpOn_ || !settings_.publicMode || settings_.tor) co_return std::optional<HttpReach>{};
    HttpReach r;
    r.port = settings_.httpPort().value_or(3415);
    r.publicIp = kSamplePublicIp;
    r.lan = kSampleLanIp;
    r.open = false;
    r.at = clock_->now();
    co_return r;
}

// Nodes and status

DeskTask<std::vector<NodeServer>> MockDeskWallet::nodes() { co_return std::vector<NodeServer>(nodeList_); }
DeskTask<void> MockDeskWallet::addNode(NodeServer node) {
    node.own = true;
    nodeList_.push_back(node);
    co_return DeskResult<void>();
}
DeskTask<NodeServer> MockDeskWallet::checkNode(QString url) {
    co_await wait(3);
    for (const auto& n : nodeList_)
        if (n.url == url) co_return NodeServer(n);
    NodeServer n;
    n.url = url;
    if (url.contains(QLatin1String("bad"))) {
        n.name = url;
        n.health = ServiceHealth::down;
        co_return n;
    }
    const QString host = QUrl(url).host();
    n.name = host.isEmpty() ? url : host;
    n.health = ServiceHealth::ok;
    n.latencyMs = 48;
    n.height = 2'914'414;
    n.version = QStringLiteral("3.6.0");
    n.own = true;
    co_return n;
}
DeskTask<void> MockDeskWallet::useNode(QString url) {
    co_await wait(1);
    nodeInUse_ = url.trimmed();
    ++sessionRevision_;
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::useNodeForSession(QString url) {
    co_await wait(1);
    nodeInUse_ = url.trimmed();
    co_return DeskResult<void>();
}
QString MockDeskWallet::builtInNodeUrl() const {
    auto loaded = settings::hostSettings();
    return QStringLiteral("http://127.0.0.1:%1").arg((loaded ? *loaded : host_).localNodeApiPort());
}
DeskTask<void> MockDeskWallet::useBuiltInNode(bool) {
    co_await wait(1);
    nodeInUse_ = builtInNodeUrl();
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::followBuiltInNode() {
    co_await wait(1);
    // A remote node in use stays; only the built-in node's port is followed.
    if (nodeInUse_.startsWith(QLatin1String("http://127.0.0.1:"))) nodeInUse_ = builtInNodeUrl();
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::syncNow() {
    co_await wait(3);
    co_return DeskResult<void>();
}

DeskTask<ServiceStatus> MockDeskWallet::status() {
    ServiceStatus s;
    auto node =
        std::find_if(nodeList_.begin(), nodeList_.end(), [&](const NodeServer& n) { return n.url == nodeInUse_; });
    if (node != nodeList_.end()) {
        s.node = *node;
    } else if (!nodeInUse_.isEmpty()) {
        // A node in use that the list lacks (the built-in node, an own node
        // given at setup) is still the node in use: never report another.
        s.node.url = nodeInUse_;
        s.node.health = ServiceHealth::ok;
    } else if (!nodeList_.empty()) {
        s.node = nodeList_.front();
    }
    s.nodeHealth = s.node.health;
    s.tipHeight = 2'914'414;
    auto relay = std::find_if(relayList_.begin(), relayList_.end(),
                              [&](const MuraboxServer& m) { return m.host == relayDomain_; });
    if (relay != relayList_.end()) {
        s.relay = *relay;
    } else {
        s.relay.host = relayDomain_;
        s.relay.port = 443;
        s.relay.health = ServiceHealth::checking;
    }
    s.relayHealth = relayOn_ ? s.relay.health : ServiceHealth::off;
    s.httpHealth = httpOn_ ? ServiceHealth::ok : ServiceHealth::off;
    s.torHealth = settings_.tor ? ServiceHealth::ok : ServiceHealth::off;
    s.torConnected = settings_.tor;
    s.torFound = true;
    s.lastSync = ago(0, 0, 1);
    co_return s;
}

// Contacts

DeskTask<std::vector<Contact>> MockDeskWallet::contacts() {
    co_return std::vector<Contact>(contacts_); /* a copy: never move from the member */
}

DeskTask<QString> MockDeskWallet::saveContact(Contact contact) {
    if (contact.id.isEmpty()) {
        // "c" and the time in microseconds; two new contacts within the same
        // tick of the clock take the next free microsecond, so the second
        // never replaces the first.
        auto taken = [&](const QString& id) {
            return std::any_of(contacts_.begin(), contacts_.end(), [&](const Contact& c) { return c.id == id; });
        };
        qint64 micros = clock_->now().toMSecsSinceEpoch() * 1000;
        while (taken(QStringLiteral("c%1").arg(micros))) ++micros;
        contact.id = QStringLiteral("c%1").arg(micros);
    }
    std::erase_if(contacts_, [&](const Contact& c) { return c.id == contact.id; });
    contacts_.push_back(contact);
    // Payments with one of its addresses show the contact's name.
    nameTxsOf(contact.addresses(), contact.name);
    co_return QString(contact.id);
}

DeskTask<void> MockDeskWallet::deleteContact(QString id) {
    QStringList addresses;
    for (const auto& c : contacts_)
        if (c.id == id) addresses << c.addresses();
    std::erase_if(contacts_, [&](const Contact& c) { return c.id == id; });
    nameTxsOf(addresses, std::nullopt);
    co_return DeskResult<void>();
}

void MockDeskWallet::nameTxsOf(const QStringList& addresses, const std::optional<QString>& name) {
    ensureTxs();
    for (auto& t : *txs_) {
        if (t.pairingId || t.selfSend || !t.counterparty || !addresses.contains(*t.counterparty)) continue;
        if (!name && !t.contactName) continue;
        Tx::Manual m;
        m.contactName = name;
        t = t.withManual(m);
    }
}

// Payments and transactions

Contact MockDeskWallet::contactById(const char* id) const {
    for (const auto& c : contacts_)
        if (c.id == QLatin1String(id)) return c;
    return Contact{};
}

void MockDeskWallet::ensureTxs() {
    if (txs_) return;
    auto contact = [this](const char* id) { return contactById(id); };
    auto addressOf = [](const Contact& c) { return c.murabox ? c.murabox : c.tor ? c.tor : c.http; };
    auto row = [](std::int64_t id, TxDirection d, TxState s, TxMethod m, double amount, double fee, QDateTime time,
                  std::int64_t conf, std::optional<std::int64_t> height) {
        Tx t;
        t.fallbackId = id;
        t.direction = d;
        t.state = s;
        t.method = m;
        t.amount = coins(amount);
        t.fee = coins(fee);
        t.time = std::move(time);
        t.confirmations = conf;
        t.height = height;
        t.confirmationsNeeded = 6;
        return t;
    };
    auto slate = [](int n) {
        return QStringLiteral("3e4f5a6b-7c8d-4e9f-a0b1-c2d3e4f5%1").arg(n, 4, 10, QLatin1Char('0'));
    };
    auto from = [&](Tx t, const char* id) {
        const Contact c = contact(id);
        t.counterparty = addressOf(c);
        t.contactName = c.name;
        return t;
    };
    std::vector<Tx> v;
    using D = TxDirection;
    using S = TxState;
    using M = TxMethod;
    Tx t = from(row(39, D::received, S::confirming, M::murabox, 25, 0, ago(0, 0, 18), 4, 2'914'410), "c1");
    t.slateId = slate(39);
    t.message = QStringLiteral("Lunch, thanks");
    v.push_back(t);
    t = row(38, D::sent, S::waitingRecipient, M::file, 12.5, 0.007, ago(0, 3), 0, std::nullopt);
    t.slateId = slate(38);
    t.counterparty = t.slateId.left(8) + ".tx";
    t.undelivered = false;
    v.push_back(t);
    t = from(row(37, D::sent, S::posted, M::murabox, 3.2, 0.006, ago(0, 5), 0, std::nullopt), "c5");
    t.slateId = slate(37);
    v.push_back(t);
    t = from(row(36, D::received, S::confirmed, M::murabox, 148.73215, 0, ago(1, 2), 1440, 2'913'020), "c2");
    t.slateId = slate(36);
    t.hasProof = true;
    v.push_back(t);
    t = row(35, D::sent, S::confirmed, M::http, 40, 0.008, ago(2, 6), 2810, 2'911'600);
    t.slateId = slate(35);
    t.counterparty = contact("c4").http;
    t.contactName = contact("c4").name;
    t.label = QStringLiteral("Rent, October");
    t.manualFields = {ManualField::label};
    t.editedAt = ago(2);
    t.hasProof = true;
    v.push_back(t);
    t = from(row(34, D::sent, S::cancelled, M::murabox, 5, 0.006, ago(3), 0, std::nullopt), "c3");
    t.slateId = slate(34);
    v.push_back(t);
    t = row(101, D::received, S::confirmed, M::murabox, 2, 0, ago(4), 620, 2'913'794);
    t.coinbase = true;
    v.push_back(t);
    t = row(102, D::received, S::confirmed, M::murabox, 7.5, 0, ago(4, 6), 900, 2'913'500);
    t.restored = true;
    t.foundDuring = FoundDuring::restore;
    v.push_back(t);
    t = row(33, D::received, S::confirmed, M::tor, 0.5, 0, ago(5), 5700, 2'908'700);
    t.slateId = slate(33);
    t.counterparty = QStringLiteral("http://") + mockOnion("senderonion");
    v.push_back(t);
    t = from(row(103, D::received, S::confirmed, M::murabox, 4.25, 0, ago(6), 8600, 2'905'800), "c2");
    t.contactName.reset();
    t.restored = true;
    t.foundDuring = FoundDuring::rescan;
    t.label = QStringLiteral("Pool payout, March");
    t.note = QStringLiteral("Weekly payout from the pool.");
    t.transport = QStringLiteral("murabox");
    t.manualFields = {ManualField::label, ManualField::counterparty, ManualField::transport, ManualField::note};
    t.editedAt = ago(1);
    v.push_back(t);
    t = row(104, D::received, S::confirmed, M::murabox, 1.1, 0, ago(7), 10'000, 2'904'400);
    t.restored = true;
    t.foundDuring = FoundDuring::rescan;
    t.timeIsBlockTime = false;
    v.push_back(t);
    t = row(105, D::received, S::confirmed, M::murabox, 0.8, 0, ago(8), 11'400, 2'903'000);
    t.restored = true;
    v.push_back(t);
    t = row(32, D::received, S::confirmed, M::file, 1000, 0, ago(9), 11'500, 2'902'900);
    t.slateId = slate(32);
    t.counterparty = QStringLiteral("receive_1000.slate.json");
    v.push_back(t);
    t = from(row(31, D::sent, S::confirmed, M::murabox, 250, 0.012, ago(14), 18'700, 2'895'700), "c3");
    t.slateId = slate(31);
    t.hasProof = true;
    t.label = QStringLiteral("Exchange top-up");
    t.manualFields = {ManualField::label};
    t.editedAt = ago(9);
    v.push_back(t);
    t = from(row(30, D::received, S::confirmed, M::murabox, 132.1, 0, ago(21), 28'800, 2'885'600), "c2");
    t.slateId = slate(30);
    v.push_back(t);
    t = row(-106, D::received, S::confirmed, M::murabox, 12.5, 0, ago(22), 0, std::nullopt);
    t.fromBackup = true;
    v.push_back(t);
    for (int k = 0; k < 18; ++k) {
        const bool sent = k % 2 == 1;
        Tx g = from(row(29 - k, sent ? D::sent : D::received, S::confirmed, k % 3 == 0 ? M::file : M::murabox,
                        10 + 7.25 * k, sent ? 0.006 : 0, ago(25 + 4 * k), 30'000 + 5'760 * k, 2'880'000 - 5'760 * k),
                    sent ? "c1" : "c2");
        g.slateId = QStringLiteral("4b5c6d7e-80%1-4a2b-3c4d-5e6f708192a3").arg(k + 10);
        v.push_back(g);
    }
    for (auto& x : v)
        if (x.height) x.timeIsBlockTime = x.fallbackId != 104;
    txs_ = std::move(v);
}

DeskTask<SendResult> MockDeskWallet::send(SendRequest request) {
    ++running_;
    struct Done {
        int& n;
        ~Done() { --n; }
    } done{running_};
    co_await wait(4);
    if (auto refused = sendRefusal(request, SendTor{settings_.tor, settings_.tor})) co_return SendResult(*refused);
    const QString recipient = request.address.value_or(QString());
    // A recipient that does not answer: the payment is made and kept, as the core keeps it, and
    // waits in Activity to be sent again or cancelled.
    const bool unanswered = request.method != TxMethod::file && recipient.contains(QLatin1String("offline"));
    ensureTxs();
    Tx t;
    t.fallbackId = nextId_++;
    slateRandom_ = slateRandom_ * 1103515245u + 12345u;
    t.slateId =
        QStringLiteral("f0e1d2c3-b4a5-4697-8879-%1a0b1c2").arg((slateRandom_ >> 8) % 999'999, 6, 10, QLatin1Char('0'));
    t.direction = TxDirection::sent;
    const bool waits = request.method == TxMethod::file || request.method == TxMethod::murabox;
    t.state = waits || unanswered ? TxState::waitingRecipient : TxState::posted;
    t.method = request.method;
    t.amount = request.amount;
    t.message = request.message && !request.message->isEmpty() ? request.message : std::nullopt;
    t.fee = kSendFee;
    t.time = clock_->now();
    t.confirmationsNeeded = 6;
    t.counterparty = recipient.isEmpty() ? std::nullopt : std::optional<QString>(recipient);
    t.undelivered = unanswered;
    t.pairingId = request.pairingId;
    txs_->insert(txs_->begin(), t);
    if (request.pairingId && request.method != TxMethod::file)
        pairingService().noteSlate(t.slateId,
                                   PairingSlate{*request.pairingId, core::PairingSlatePurpose::payment, std::nullopt});
    emit changes();
    if (unanswered) co_return SendResult(SendFailed{sendTexts::waitsInActivity, true});
    if (request.method == TxMethod::file) co_return SendResult(SendFileReady{t, t.slateId.left(8) + ".tx"});
    co_return SendResult(SendDone{t});
}

DeskTask<void> MockDeskWallet::cancelTx(std::int64_t id) {
    co_await wait(1);
    ensureTxs();
    for (auto& t : *txs_)
        if (t.fallbackId == id) {
            Tx c;
            c.fallbackId = t.fallbackId;
            c.slateId = t.slateId;
            c.direction = t.direction;
            c.method = t.method;
            c.amount = t.amount;
            c.fee = t.fee;
            c.time = t.time;
            c.counterparty = t.counterparty;
            c.contactName = t.contactName;
            c.message = t.message;
            c.state = TxState::cancelled;
            c.confirmationsNeeded = 6;
            t = c;
            break;
        }
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::repostTx(std::int64_t) {
    co_await wait(1);
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::resendTx(std::int64_t) {
    co_await wait(1);
    co_return DeskResult<void>();
}

DeskTask<std::vector<Tx>> MockDeskWallet::transactions() {
    co_await wait(0.5);
    ensureTxs();
    std::vector<Tx> list;
    for (const Tx& t : *txs_) list.push_back(t.withConfirmationsNeeded(minConfirmations_));
    std::stable_sort(list.begin(), list.end(), [](const Tx& a, const Tx& b) { return a.time > b.time; });
    co_return list;
}

DeskTask<Balance> MockDeskWallet::balance() {
    co_await wait(0.3);
    const std::int64_t c = minConfirmations_ <= 4 ? 2'500'000'000 : 0;
    const InvoiceProto& p = proto();
    Balance b;
    b.spendable = 128'473'215'000 + c + p.spendDelta(minConfirmations_);
    b.awaitingConfirmation = 2'500'000'000 - c + p.confirmingDelta(minConfirmations_);
    b.locked = 1'571'300'000 + p.lockDelta();
    b.awaitingFinalization = 1'250'000'000;
    b.immature = 200'000'000;
    b.minConfirmations = minConfirmations_;
    co_return b;
}

DeskTask<void> MockDeskWallet::setTxLabel(QString key, std::optional<QString> label) {
    co_await wait(0.3);
    const QString text = label.value_or(QString()).trimmed();
    if (text.size() > 60) co_return std::unexpected(DeskError::of(QStringLiteral("The label is too long")));
    ensureTxs();
    for (auto& t : *txs_)
        if (t.key() == key) {
            Tx::Manual m;
            m.label = text;
            m.editedAtUnix = nowUnix();
            t = t.withManual(m);
            co_return DeskResult<void>();
        }
    co_return std::unexpected(DeskError::of(QStringLiteral("No such payment")));
}

DeskTask<void> MockDeskWallet::setTxDetails(QString key, QString counterparty, QString note, QString transport) {
    co_await wait(0.3);
    ensureTxs();
    auto it = std::find_if(txs_->begin(), txs_->end(), [&](const Tx& t) { return t.key() == key && t.restored; });
    if (it == txs_->end())
        co_return std::unexpected(DeskError::of(QStringLiteral("Only a payment found by a scan takes details")));
    const QString word = transport.trimmed();
    if (!word.isEmpty() && !txMethodOf(word))
        co_return std::unexpected(DeskError::of(QStringLiteral("Unknown method ") + word));
    Tx::Manual m;
    m.counterparty = counterparty.trimmed();
    m.transport = word;
    m.note = note.trimmed();
    m.editedAtUnix = nowUnix();
    *it = it->withManual(m);
    co_return DeskResult<void>();
}

void MockDeskWallet::ensureOutputs() {
    if (outputs_) return;
    struct Row {
        OutputStatus status;
        double value;
        std::optional<std::int64_t> height;
        std::int64_t conf;
    };
    const Row rows[] = {
        {OutputStatus::confirming, 25, 2'914'410, 4},        {OutputStatus::unconfirmed, 12.5, std::nullopt, 0},
        {OutputStatus::locked, 15.713, 2'911'600, 2810},     {OutputStatus::immature, 2, 2'913'794, 620},
        {OutputStatus::unspent, 148.73215, 2'913'020, 1394}, {OutputStatus::unspent, 7.5, 2'913'500, 914},
        {OutputStatus::unspent, 0.5, 2'908'700, 5714},       {OutputStatus::unspent, 1000, 2'902'900, 11'514},
        {OutputStatus::spent, 40.008, 2'900'100, 14'314}};
    std::vector<Output> v;
    for (int i = 0; i < 9; ++i) {
        Output o;
        o.commitment = mockCommitment(i + 1);
        o.value = coins(rows[i].value);
        o.status = rows[i].status;
        o.height = rows[i].height;
        o.confirmations = rows[i].conf;
        o.confirmationsNeeded = 6;
        o.categoryKnown = true;
        o.awaitingFinalization = i == 1;
        if (i == 3) o.lockHeight = 2'915'234;
        v.push_back(o);
    }
    for (int k = 0; k < 16; ++k) {
        Output o;
        o.commitment = mockCommitment(k + 10);
        o.value = coins(8 + 3.5 * k);
        o.status = k % 5 == 4 ? OutputStatus::spent : OutputStatus::unspent;
        o.height = 2'880'000 - 5'760 * k;
        o.confirmations = 34'414 + 5'760 * k;
        o.confirmationsNeeded = 6;
        o.categoryKnown = true;
        v.push_back(o);
    }
    outputs_ = std::move(v);
}

std::vector<Output> MockDeskWallet::counted() const {
    std::vector<Output> list = *outputs_;
    for (Output& o : list) {
        o.confirmationsNeeded = minConfirmations_;
        if ((o.status == OutputStatus::unspent || o.status == OutputStatus::confirming) && o.height)
            o.status = o.confirmations < minConfirmations_ ? OutputStatus::confirming : OutputStatus::unspent;
    }
    return list;
}

DeskTask<std::vector<Output>> MockDeskWallet::outputs() {
    co_await wait(0.5);
    ensureOutputs();
    co_return counted();
}

DeskTask<HistoryFile> MockDeskWallet::exportHistory() {
    co_await wait(2);
    co_return HistoryFile{QByteArray("VORA mock history backup")};
}

// Older wallets

const std::vector<OldWallet>& MockDeskWallet::oldWallets() {
    static const std::vector<OldWallet> list = [] {
        constexpr std::int64_t MiB = 1024 * 1024;
        auto old = [](const char* id, const char* name, const char* folder, OldWalletGroup group, int days,
                      std::int64_t size, std::optional<QString> same = std::nullopt) {
            OldWallet w;
            w.id = QString::fromLatin1(id);
            w.name = QString::fromUtf8(name);
            w.folder = QString::fromLatin1(folder);
            w.group = group;
            w.changedAt = ago(days);
            w.size = size;
            w.sameWallet = std::move(same);
            return w;
        };
        return std::vector<OldWallet>{
            old("sav", "Savings", "~/.mura/main/Savings", OldWalletGroup::gui, 39, 38 * MiB),
            old("eve", "Everyday", "~/.mura/Everyday/main", OldWalletGroup::gui, 19, 112 * MiB),
            old("cli", "Wallet (mura program)", "~/.mura/main", OldWalletGroup::cli, 54, 21 * MiB,
                QStringLiteral("Same wallet as Everyday")),
        };
    }();
    return list;
}

namespace {
OldWallet pickedOldWallet() {
    OldWallet w;
    w.id = QStringLiteral("bak");
    w.name = QStringLiteral("Backup 2024");
    w.folder = QStringLiteral("~/Documents/old-wallet-backup");
    w.group = OldWalletGroup::picked;
    w.changedAt = ago(232);
    w.size = 19 * 1024 * 1024;
    return w;
}
}  // namespace

DeskTask<std::vector<OldWallet>> MockDeskWallet::findOldWallets() {
    co_await wait(3);
    importedNow_.clear();
    co_return std::vector<OldWallet>(oldWallets());
}

DeskTask<std::optional<FolderFind>> MockDeskWallet::pickFolder() {
    co_await wait(1);
    co_return std::optional<FolderFind>(FolderFind{{pickedOldWallet()}, std::nullopt});
}

DeskTask<OldWalletUse> MockDeskWallet::checkOldWallet(QString id) {
    co_await wait(2);
    if (id == QLatin1String("cli") && !oldInUse_) {
        oldInUse_ = true;
        co_return OldWalletUse::inUse;
    }
    co_return OldWalletUse::free;
}

DeskTask<ImportedWallet> MockDeskWallet::importOldWallet(QString id, std::optional<QString> newPassword,
                                                         QString oldPassword) {
    co_await wait(3);
    if (oldPassword.startsWith(QLatin1String(kFailingPassword))) {
        DeskError e = DeskError::of(QStringLiteral("Wrong old password"));
        e.wrongPassword = true;
        co_return std::unexpected(e);
    }
    const QString password = newPassword ? *newPassword : oldPassword;
    if (password.size() < 8) {
        DeskError e =
            DeskError::of(QStringLiteral("The old password is short. Choose a new one of at least 8 characters."));
        e.newPasswordNeeded = true;
        co_return std::unexpected(e);
    }
    QString name = QStringLiteral("Backup 2024");
    for (const auto& w : oldWallets())
        if (w.id == id) name = w.name;
    WalletEntry e;
    e.id = QStringLiteral("imp-") + id;
    e.name = name;
    e.path = QStringLiteral("~/.mura_cash_desktop/wallets/imp-") + id;
    // A second import of the same wallet replaces the first's entry.
    std::erase_if(entries_, [&](const WalletEntry& w) { return w.id == e.id; });
    entries_.push_back(e);
    selectedId_ = e.id;
    if (!importedNow_.contains(e.id)) importedNow_ << e.id;
    ImportedWallet r;
    r.id = e.id;
    r.name = name;
    r.proofs = {{QStringLiteral("Seed read"), true},
                {QStringLiteral("Wallet created"), true},
                {QStringLiteral("Old folder unchanged"), true}};
    if (id == QLatin1String("sav")) r.oldRelay = mockBoxAt(host_, 2);
    r.currentRelay = relayDomain_;
    r.passwordChanged = newPassword.has_value();
    co_return r;
}

DeskTask<void> MockDeskWallet::cancelImport() {
    co_await wait(1);
    std::erase_if(entries_, [&](const WalletEntry& w) { return importedNow_.contains(w.id); });
    if (importedNow_.contains(selectedId_) && !entries_.empty()) selectedId_ = entries_.front().id;
    importedNow_.clear();
    co_return DeskResult<void>();
}

DeskTask<QString> MockDeskWallet::exportHistoryCsv(std::optional<QDate> from, std::optional<QDate> to) {
    co_await wait(1);
    ensureTxs();
    // Coins in their shortest form; a whole number keeps ".0".
    auto coins = [](std::int64_t atomic) {
        QString text = QString::number(double(atomic) / 1e8, 'f', QLocale::FloatingPointShortest);
        if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
        return text;
    };
    const QDateTime start = from ? QDateTime(*from, QTime(0, 0)) : QDateTime();
    const QDateTime end = to ? QDateTime(to->addDays(1), QTime(0, 0)) : QDateTime();
    QStringList lines{
        QStringLiteral("date,type,status,amount_mura,fee_mura,counterparty,note,slate_id,kernel,block_height")};
    for (const auto& t : *txs_) {
        if ((from && t.time < start) || (to && t.time >= end)) continue;
        const bool sent = t.direction == TxDirection::sent;
        // Text cells are guarded and quoted like the wallet's own export: a
        // counterparty must never become a formula or shift the columns.
        lines << QStringList{history::isoUtc(t.time.toSecsSinceEpoch()),
                             sent ? QStringLiteral("Sent") : QStringLiteral("Received"),
                             txStateName(t.state),
                             (sent ? QStringLiteral("-") : QString()) + coins(t.amount),
                             coins(t.fee),
                             history::csvField(t.counterparty.value_or(QString()), true),
                             QString(),
                             history::csvField(t.slateId, true),
                             history::csvField(t.kernel.value_or(QString()), true),
                             t.height ? QString::number(*t.height) : QString()}
                     .join(QLatin1Char(','));
    }
    co_return lines.join(QLatin1Char('\n'));
}

DeskTask<HistoryBackupState> MockDeskWallet::historyBackupState() {
    co_await wait(0.5);
    co_return HistoryBackupState(historyBackup_);
}

DeskTask<void> MockDeskWallet::dismissHistoryReminder(QDateTime) {
    historyBackup_.reminder.reset();
    historyBackup_.importOffer = false;
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::markHistoryExported(QDateTime at) {
    historyBackup_.exportedAt = at;
    historyBackup_.unbacked = 0;
    historyBackup_.reminder.reset();
    historyBackup_.importOffer = false;
    co_return DeskResult<void>();
}

DeskTask<HistoryImport> MockDeskWallet::importHistory(QByteArray, std::optional<std::map<QString, bool>>) {
    co_await wait(2);
    HistoryImport r;
    r.done = true;
    if (historyImported_) {
        r.alreadyHere = 46;
        co_return r;
    }
    historyImported_ = true;
    r.merged = 3;
    r.added = 2;
    r.alreadyHere = 41;
    r.contactsAdded = 1;
    co_return r;
}

DeskTask<void> MockDeskWallet::resolveOldHistory(std::optional<std::map<QString, QString>>) {
    co_return DeskResult<void>();
}

// The scripted rescan: seven progress steps 2.5 steps apart, then the
// finishing one. Nothing of the wallet changes.

DeskTask<void> MockDeskWallet::rescan(bool deleteUnconfirmed, std::optional<std::int64_t>, ScanListener onStep) {
    static const char* const kPhases[] = {
        "Starting UTXO scan",
        "Checking 1000 outputs, up to index 1000 (highest index: 2914414)",
        "Identified 4 wallet outputs as belonging to this wallet",
        "Checking 1000 outputs, up to index 2000 (highest index: 2914414)",
        "Identified 2 wallet outputs as belonging to this wallet",
        "Checking 1000 outputs, up to index 3000 (highest index: 2914414)",
        "Scanning for outputs, 41% complete",
    };
    stopScan_ = false;
    int k = 0;
    for (const char* phase : kPhases) {
        co_await wait(2.5);
        if (stopScan_) co_return DeskResult<void>();
        ScanStep step{QString::fromLatin1(phase), (k + 1) * 100 / 8, false, std::nullopt};
        ++k;
        if (onStep && !onStep(step)) co_return DeskResult<void>();
    }
    co_await wait(2);
    if (stopScan_) co_return DeskResult<void>();
    const std::int64_t cancelled = deleteUnconfirmed ? 1 : 0;
    ScanStep last{QStringLiteral("Scan complete"), 100, true, ScanCounts{6, 1, 0, cancelled, cancelled, false}};
    if (onStep) onStep(last);
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::stopRescan() {
    stopScan_ = true;
    co_return DeskResult<void>();
}

}  // namespace korvo::app::desk

namespace korvo::app::desk {

// ---------------------------------------------------------------- payment by file (demonstration)

namespace {

bool looksLikeSlate(const QString& text) {
    const QString t = text.trimmed();
    return t.startsWith(QLatin1Char('{')) || t.startsWith(QLatin1String("BEGINMURASEALED"));
}

}  // namespace

std::int64_t MockDeskWallet::spendableNow() {
    // As the balance counts it: invoice payments on their way are not spendable.
    return 128'473'215'000 + (minConfirmations_ <= 4 ? 2'500'000'000 : 0) + proto().spendDelta(minConfirmations_);
}

DeskResult<ReceivedFile> MockDeskWallet::received(const QString& responseName) {
    ensureTxs();
    Tx t;
    t.fallbackId = nextId_++;
    slateRandom_ = slateRandom_ * 1103515245u + 12345u;
    t.slateId =
        QStringLiteral("a1b2c3d4-e5f6-4789-8abc-%1d0e1f2").arg((slateRandom_ >> 8) % 999'999, 6, 10, QLatin1Char('0'));
    t.direction = TxDirection::received;
    t.state = TxState::waitingRecipient;
    t.method = TxMethod::file;
    t.amount = 150'000'000;
    t.time = clock_->now();
    t.confirmationsNeeded = minConfirmations_;
    txs_->insert(txs_->begin(), t);
    emit changes();
    return ReceivedFile{t, responseName};
}

DeskTask<ReceivedFile> MockDeskWallet::receiveFile(QString path) {
    co_await wait(3);
    // The demonstration reads no files: a name with "damaged" stands for one
    // that cannot be read, one with "notes" for a file that is no slate.
    const QString name = path.section(QLatin1Char('/'), -1);
    if (name.contains(QLatin1String("damaged")))
        co_return std::unexpected(DeskError::of(QStringLiteral("File not readable")));
    if (name.contains(QLatin1String("notes")))
        co_return std::unexpected(DeskError::of(QStringLiteral("Not a transaction file")));
    co_return received(path + QStringLiteral(".response"));
}

DeskTask<ReceivedFile> MockDeskWallet::receiveText(QString text) {
    co_await wait(3);
    if (!looksLikeSlate(text)) co_return std::unexpected(DeskError::of(QStringLiteral("Not a transaction file")));
    auto r = received(QString());
    if (r) r->path = r->tx.slateId.left(8) + QStringLiteral(".response");
    co_return r;
}

DeskResult<Tx> MockDeskWallet::finalizedNewestFile() {
    ensureTxs();
    for (auto& t : *txs_)
        if (t.direction == TxDirection::sent && t.method == TxMethod::file && t.state == TxState::waitingRecipient) {
            t.state = TxState::posted;
            emit changes();
            return t;
        }
    return std::unexpected(DeskError::of(QStringLiteral("No payment of this wallet waits for this response.")));
}

DeskTask<Tx> MockDeskWallet::finalizeFile(QString path) {
    co_await wait(3);
    const QString name = path.section(QLatin1Char('/'), -1);
    if (name.contains(QLatin1String("damaged")))
        co_return std::unexpected(DeskError::of(QStringLiteral("File not readable")));
    if (name.contains(QLatin1String("offline")))
        co_return std::unexpected(DeskError::of(QStringLiteral("Node not answering")));
    co_return finalizedNewestFile();
}

DeskTask<Tx> MockDeskWallet::finalizeText(QString text) {
    co_await wait(3);
    if (!looksLikeSlate(text)) co_return std::unexpected(DeskError::of(QStringLiteral("Not a transaction file")));
    co_return finalizedNewestFile();
}

DeskTask<bool> MockDeskWallet::isResponseText(QString text) {
    co_await wait(0.3);
    static const QRegularExpression stage(QStringLiteral("\"sta\"\\s*:\\s*\"(S2|I2)\""));
    co_return looksLikeSlate(text) && stage.match(text).hasMatch();
}

// The demonstration's QR parts only look like parts: three of them for any
// file, numbered as real parts are, and read back by their numbers alone.
DeskTask<QStringList> MockDeskWallet::slateQrParts(QString path) {
    co_await wait(0.5);
    if (path.section(QLatin1Char('/'), -1).contains(QLatin1String("damaged")))
        co_return std::unexpected(DeskError::of(QStringLiteral("File not readable")));
    QStringList parts;
    for (int i = 1; i <= 3; ++i) parts << QStringLiteral("UR:MURA-SLATE/%1-3/LPAHAXCSFTGHKKJLPDEMOWALLETPART%1").arg(i);
    co_return parts;
}

DeskTask<QrPartsRead> MockDeskWallet::readQrParts(QStringList parts) {
    co_await wait(0.3);
    static const QRegularExpression head(QStringLiteral("^ur:mura-slate/(\\d+)-(\\d+)/\\S+$"),
                                         QRegularExpression::CaseInsensitiveOption);
    auto refused = [](const char* kind) {
        DeskError e = DeskError::of(QStringLiteral("Not a transaction file for this wallet"));
        e.walletKind = QString::fromLatin1(kind);
        return std::unexpected(e);
    };
    QrPartsRead read;
    QSet<int> seen;
    for (const QString& part : parts) {
        const auto m = head.match(part.trimmed());
        if (!m.hasMatch()) co_return refused("invalidQrCode");
        const int n = m.captured(2).toInt();
        if (read.expected != 0 && n != read.expected) co_return refused("mixedQrCodes");
        read.expected = n;
        seen.insert(m.captured(1).toInt());
    }
    read.received = static_cast<int>(seen.size());
    if (read.expected > 0 && read.received >= read.expected)
        read.slate = QStringLiteral("{\"ver\":\"4:3\",\"sta\":\"S1\",\"amt\":\"150000000\"}");
    co_return read;
}

DeskTask<SendEstimate> MockDeskWallet::estimateSend(std::int64_t amount, std::optional<SendOptions> options) {
    co_await wait(0.5);
    const std::int64_t spendable = spendableNow();
    SendEstimate e;
    e.fee = kSendFee;
    e.amount = options && options->sendAll ? spendable - kSendFee : amount;
    if (e.amount <= 0 || e.amount + e.fee > spendable) {
        DeskError err = DeskError::of(QStringLiteral("Not enough MURA"));
        err.insufficientFunds = true;
        co_return std::unexpected(err);
    }
    e.inputs = options && options->sendAll ? 7 : 1;
    e.changeOutputs = options && options->sendAll ? 0 : (options ? options->changeOutputs : 1);
    // The demonstration spends one output of a fifth of the balance or more.
    e.locked = options && options->sendAll ? spendable : std::max(spendable / 5, e.amount + e.fee);
    e.change = e.locked - e.amount - e.fee;
    if (e.change == 0) e.changeOutputs = 0;
    co_return e;
}

DeskTask<SendEstimate> MockDeskWallet::estimateMax() {
    auto estimating = estimateSend(0, SendOptions{true, 0});
    co_return co_await estimating;
}

// ---------------------------------------------------------------- invoices

FakePairing& MockDeskWallet::pairingService() {
    if (pairing_) return *pairing_;
    pairing_ = std::make_shared<FakePairing>(host_.muraboxUse());
    // The invoice protocol's clock: pairings are stamped on the demonstration's
    // time. The pairing state may hold the service longer than the wallet lives.
    pairing_->setClock([self = QPointer<MockDeskWallet>(this)] {
        return self ? self->proto().now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    });
    pairing_->setDefaultRelay(relayDomain_);
    auto contact = [this](const char* id) { return contactById(id); };
    auto on = [](int day, int month) { return QDateTime(QDate(2026, month, day), QTime(18, 5)).toMSecsSinceEpoch(); };
    auto caps = [](int first) {
        core::PairingCaps c;
        for (int i = 0; i < 5; ++i) c.caps[i] = i < first;
        return c;
    };
    const Contact ana = contact("c1"), northwind = contact("c8"), coffee = contact("c5"), jonas = contact("c4"),
                  leo = contact("c9");
    FakePairing::Seed seed;
    seed.paymentsAddress = ana.murabox;
    seed.verifiedAtMs = on(20, 10);
    pairing_->seedPaired(QStringLiteral("c1"), kPairC1, ana.name, seed);

    seed = {};
    seed.kind = core::PairingParty::exchange;
    seed.caps = caps(5);
    seed.allowInvoices = true;
    seed.paymentsAddress = northwind.murabox;
    seed.relay = northwind.murabox.value_or(QString()).section(QLatin1Char('@'), 1);
    seed.verifiedAtMs = on(20, 10);
    pairing_->seedPaired(QStringLiteral("c8"), kPairC8, northwind.name, seed);

    seed = {};
    seed.kind = core::PairingParty::shop;
    seed.caps = caps(3);
    seed.allowInvoices = true;
    seed.paymentsAddress = coffee.murabox;
    seed.relay = mockBoxAt(host_, 1);
    seed.verifiedAtMs = on(2, 9);
    pairing_->seedPaired(QStringLiteral("c5"), kPairC5, coffee.name, seed);

    seed = {};
    seed.paymentsAddress = jonas.murabox;
    seed.state = core::PairingState::paired;
    seed.seal = core::SealMode::degraded;
    seed.checkSkipped = true;
    pairing_->seedPaired(QStringLiteral("c4"), kPairC4, jonas.name, seed);

    seed = {};
    seed.state = core::PairingState::keysChanged;
    pairing_->seedPaired(QStringLiteral("c9"), kPairC9, leo.name, seed);
    return *pairing_;
}

std::shared_ptr<PairingApi> MockDeskWallet::pairing() {
    pairingService();
    return pairing_;
}

std::optional<DemoPairing> MockDeskWallet::pairingRecord(const QString& pairingId) {
    const auto r = pairingService().record(pairingId);
    if (!r) return std::nullopt;
    return DemoPairing{r->id, r->contactId.value_or(QString()), r->state == core::PairingState::verified,
                       r->paymentsAddress.value_or(QString())};
}

InvoiceProto& MockDeskWallet::proto() {
    if (proto_) return *proto_;
    auto contactOf = [this](const char* id) { return contactById(id); };
    DemoInvoiceParties parties;
    parties.exchangeAddress = contactOf("c8").murabox.value_or(QString());
    parties.exchangeName = contactOf("c8").name;
    parties.exchangePairing = kPairC8;
    parties.merchantAddress = contactOf("c5").murabox.value_or(QString());
    parties.merchantName = contactOf("c5").name;
    parties.merchantPairing = kPairC5;
    parties.friendName = contactOf("c6").name;
    parties.lunchName = contactOf("c1").name;
    parties.payerAddress = QStringLiteral("es2b4d6f8a0c2e4a6c8e0b2d4f6a8c0e2b4d6f8a0c2e4a6c@") + host_.muraboxUse();
    InvoiceProto::Wallet hooks;
    hooks.txs = [this]() -> std::vector<Tx>& {
        ensureTxs();
        return *txs_;
    };
    hooks.takeId = [this] { return nextId_++; };
    hooks.pairing = [this](const QString& id) { return pairingRecord(id); };
    proto_ = std::make_unique<InvoiceProto>(std::move(hooks), clock_, reference(), std::move(parties));
    return *proto_;
}

DeskTask<InvoiceBook> MockDeskWallet::invoices() {
    co_await wait(0.2);
    co_return proto().book();
}

DeskTask<InvoiceBook> MockDeskWallet::checkInvoices() {
    co_await wait(1.2);
    InvoiceBook book = proto().drain();
    emit changes();
    co_return book;
}

DeskTask<IncomingInvoice> MockDeskWallet::payInvoice(QString id, std::int64_t amount, QString password) {
    co_await wait(2.0);
    auto paid = proto().pay(id, amount, password);
    emit changes();
    co_return paid;
}

DeskTask<void> MockDeskWallet::declineInvoice(QString id) {
    co_await wait(0.8);
    proto().decline(id);
    emit changes();
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::cancelInvoicePayment(QString id) {
    co_await wait(1.5);
    auto cancelled = proto().cancelPayment(id);
    emit changes();
    co_return cancelled;
}

DeskTask<IncomingInvoice> MockDeskWallet::retryInvoiceReply(QString id) {
    co_await wait(1.2);
    auto retried = proto().retry(id);
    emit changes();
    co_return retried;
}

DeskTask<IssuedRequest> MockDeskWallet::requestPayment(PaymentRequestDraft draft) {
    co_await wait(1.6);
    auto issued = proto().request(draft);
    emit changes();
    co_return issued;
}

DeskTask<RequestFileMade> MockDeskWallet::requestFile(std::int64_t amount, QString message) {
    co_await wait(0.8);
    const IssuedRequest r = proto().requestFile(amount, message);
    emit changes();
    co_return RequestFileMade{r.id,
                              QStringLiteral("{\"id\":\"%1\",\"sta\":\"I1\",\"amt\":\"%2\"}").arg(r.id).arg(amount)};
}

DeskTask<void> MockDeskWallet::withdrawRequest(QString id) {
    co_await wait(0.8);
    proto().withdraw(id);
    emit changes();
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::repostRequest(QString id) {
    co_await wait(1.2);
    proto().repost(id);
    emit changes();
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::cancelRequestPayment(QString id) {
    co_await wait(1.2);
    proto().cancelRequestPayment(id);
    emit changes();
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::setInvoiceExpiry(std::chrono::seconds expiry) {
    co_await wait(0.2);
    proto().setExpiry(expiry);
    emit changes();
    co_return DeskResult<void>();
}

DeskTask<std::optional<RequestFile>> MockDeskWallet::readRequestText(QString text) {
    static const QRegularExpression request(QStringLiteral("\"sta\"\\s*:\\s*\"I1\""));
    if (!request.match(text).hasMatch()) co_return std::optional<RequestFile>();
    co_return std::optional<RequestFile>(proto().sampleRequest(QStringLiteral("pasted"), paidRequests_));
}

DeskTask<std::optional<RequestFile>> MockDeskWallet::readRequestFile(QString path) {
    co_await wait(0.4);
    if (!path.contains(QLatin1String("request"))) co_return std::optional<RequestFile>();
    co_return std::optional<RequestFile>(proto().sampleRequest(path, paidRequests_));
}

DeskTask<SendFileReady> MockDeskWallet::payRequestFile(RequestFile request, QString password) {
    co_await wait(1.5);
    co_return proto().payRequestFile(request, password, paidRequests_);
}

DeskTask<wallet::SelfSend> MockDeskWallet::spendCancelledToSelf(QString invoiceId) {
    co_await wait(2);
    auto spent = proto().spendToSelf(invoiceId);
    if (!spent) co_return std::unexpected(spent.error());
    emit changes();
    nextId_ += 2;
    co_return wallet::SelfSend{spent->amount + spent->fee - 700'000, 1};
}

QString MockDeskWallet::cannedCommitment(int n) { return mockCommitment(n); }

DeskTask<void> MockDeskWallet::restoreWalletFromDay(QString name, QString password, QStringList words,
                                                    std::int64_t estimate, QDateTime) {
    auto restoring = restoreWallet(std::move(name), std::move(password), std::move(words), estimate);
    co_return co_await restoring;
}

DeskWalletApiPtr MockDeskWallet::port(std::shared_ptr<MockDeskWallet> wallet) {
    std::weak_ptr<MockDeskWallet> weak = wallet;
    auto port = deskPortOf(std::move(wallet));
    port->pairing = [weak]() -> std::shared_ptr<PairingApi> {
        auto w = weak.lock();
        return w ? std::shared_ptr<PairingApi>(w, &w->pairingService()) : nullptr;
    };
    port->demonstration = true;
    return port;
}

}  // namespace korvo::app::desk
