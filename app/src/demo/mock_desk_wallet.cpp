// The demonstration wallet: its canned start (wallets, contacts, nodes and
// relays of the settings), and the port of its capabilities. The capabilities
// are in the mock_<capability>.cpp files beside this one.
#include "mock_desk_wallet.hpp"

#include <QDateTime>

#include <algorithm>
#include <cmath>

#include "desk_port_of.hpp"
#include "fake_pairing.hpp"
#include "mock_canned.hpp"
#include "phrase_check.hpp"
#include "random_bytes.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

namespace {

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

std::shared_ptr<MockDeskWallet> MockDeskWallet::over(DeskClockPtr clock, Millis step,
                                                     const settings::HostSettings& host) {
    return std::shared_ptr<MockDeskWallet>(new MockDeskWallet(std::move(clock), step, host));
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

QString MockDeskWallet::cannedCommitment(int n) { return mockCommitment(n); }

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
