// The demonstration's canned data: the wallets, contacts, nodes and relays
// of the settings file at start, the payments and outputs at first read.
#include "demo_ledger.hpp"

#include <QDateTime>

#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"
#include "phrase_check.hpp"
#include "random_bytes.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

namespace {

/// A sample icon under the settings' icon base, in two sizes.
node::ServerIcon mockServerIcon(const settings::HostSettings& host, const QString& hash) {
    // The base is joined to the hash with nothing in between, so the configured text has to bring
    // its own trailing separator. Size 128 gives the base, the hash and then -128.png.
    const QString base = host.config().text(QStringLiteral("status.icons"));
    node::ServerIcon icon;
    icon.hash = hash;
    for (int size : {128, 256}) icon.urls.insert(size, base + hash + QStringLiteral("-%1.png").arg(size));
    return icon;
}

/// The sample icon of a known operator; none for any other.
std::optional<node::ServerIcon> operatorIcon(const settings::HostSettings& host, const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    // Lower-casing and a substring test let a longer or differently cased operator name still find
    // its icon; the first match wins.
    const QString lower = name->toLower();
    if (lower.contains(QLatin1String("tessel"))) return mockServerIcon(host, QStringLiteral("7f31acd64c95a28ca70a"));
    if (lower.contains(QLatin1String("mura cash"))) return mockServerIcon(host, QStringLiteral("41bec7e038f3b806b2db"));
    if (lower.contains(QLatin1String("mura razo"))) return mockServerIcon(host, QStringLiteral("9a573fcde155e6753f68"));
    return std::nullopt;
}

}  // namespace

// Fills everything that depends on the settings. Contacts have to be ready here because
// ensureTransactions later copies their names and addresses into its rows.
DemoLedger::DemoLedger(const settings::HostSettings& host) {
    const auto nodeServers = host.nodeServers();
    const auto relayServers = host.muraboxServers();
    const QString relayUse = host.muraboxUse();
    // With no node configured the address in use stays empty, since front() on an empty list would
    // be undefined.
    nodeInUse = nodeServers.empty() ? QString() : nodeServers.front().url;
    relayDomain = relayUse;

    struct NodeRow {
        ServiceHealth health;
        std::optional<int> ms;
        std::optional<std::int64_t> height;
        QString version;
    };
    // The healthy nodes agree on height 2,914,414, the slow one is a block behind, and the one
    // that is down has neither latency nor height. The confirmation counts further down are
    // largely measured from this height.
    const NodeRow rows[] = {{ServiceHealth::ok, 18, 2'914'414, "4.1.1"},
                            {ServiceHealth::ok, 132, 2'914'414, "4.1.1"},
                            {ServiceHealth::slow, 940, 2'914'413, "4.1.1"},
                            {ServiceHealth::down, std::nullopt, std::nullopt, "4.1.0"}};
    // There are four rows however many servers are configured. The index wraps around, so with two
    // servers nodes 0 and 2 share the first and nodes 1 and 3 the second. With none, the guard
    // avoids a modulo by zero and the nodes keep only their health figures.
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
        nodes.push_back(n);
    }
    // The user's own node does not come from the settings; it follows the four rows above and is
    // the one marked own.
    NodeServer home;
    home.url = QStringLiteral("http://192.168.1.20:3413");
    home.name = QStringLiteral("Home node");
    home.health = ServiceHealth::ok;
    home.latencyMs = 6;
    home.height = 2'914'414;
    home.version = QStringLiteral("4.1.1");
    home.own = true;
    nodes.push_back(home);

    const std::pair<ServiceHealth, int> relayRows[] = {
        {ServiceHealth::ok, 96}, {ServiceHealth::ok, 141}, {ServiceHealth::slow, 1210}};
    for (std::size_t j = 0; j < 3; ++j) {
        MuraboxServer m;
        // Without configured relays, all three rows carry the relay in use and have no operator or
        // icon. Otherwise the list wraps as for the nodes.
        if (relayServers.empty()) {
            m.host = relayUse;
        } else {
            m.host = relayServers[j % relayServers.size()].host;
            m.operatorName = relayServers[j % relayServers.size()].operatorName;
            m.icon = operatorIcon(host, m.operatorName);
        }
        m.port = 443;
        m.health = relayRows[j].first;
        m.latencyMs = relayRows[j].second;
        relays.push_back(m);
    }

    auto boxAt = [&](int index) { return mockBoxAt(host, index); };
    auto relayAt = [&](const char* key, const QString& domain) { return QString::fromLatin1(key) + "@" + domain; };
    // Defaults let each contact state just the fields it has; the order of the arguments matters,
    // as the first four are all optional strings.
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
    // The ids c1 to c5 are looked up by ensureTransactions. If one were renamed, its payments
    // would silently take their name and address from a blank contact.
    contacts = {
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

    // The first entry's id is repeated below as the owner of the sample phrase, so the two must
    // stay equal.
    wallets = {
        WalletEntry{"legacy-mainnet", "Main wallet", "~/.mura_cash_desktop/wallet", "mainnet", false, ago(0, 0, 20)},
        WalletEntry{"5f0c2e8a9b1d4c7e8f3a6b2d9c0e1f47", "Savings",
                    "~/.mura_cash_desktop/wallets/5f0c2e8a9b1d4c7e8f3a6b2d9c0e1f47", "mainnet", false, ago(3)},
        WalletEntry{"a81d3c5e7f9b0d2c4e6a8b0c2d4e6f81", "Test",
                    "~/.mura_cash_desktop/dev/zevadev/wallets/a81d3c5e7f9b0d2c4e6a8b0c2d4e6f81", "zevadev", false,
                    ago(60)},
    };
    // The salt has to be set before the fingerprint is taken. It is random for each ledger, so a
    // fingerprint can be compared only with others made with this same salt.
    phraseSalt = secureRandomBytes(32);
    phraseOwners[phraseFingerprint(MockDeskWallet::ownedPhrase().join(' '), phraseSalt)] =
        QStringLiteral("legacy-mainnet");
}

// Searches in list order and returns a default-built contact for an unknown id, so callers get
// blank fields instead of an error.
Contact DemoLedger::contactById(const char* id) const {
    for (const auto& c : contacts)
        if (c.id == QLatin1String(id)) return c;
    return Contact{};
}

void DemoLedger::ensureTransactions() {
    // The filled optional is the mark that the list exists. Later calls leave it alone, so
    // payments added or changed since the first read are kept.
    if (transactions) return;
    auto contact = [this](const char* id) { return contactById(id); };
    // Prefers the murabox address, then tor, then http. A payment made another way has to set its
    // counterparty itself, as row 35 does.
    auto addressOf = [](const Contact& c) { return c.murabox ? c.murabox : c.tor ? c.tor : c.http; };
    // Sets what the rows have in common; whatever is special to a row is added after the call.
    // Amount and fee are given in whole coins and converted by coins().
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
        // Pads the number to four digits, which completes the last group of twelve: 39 ends the id
        // in c2d3e4f50039.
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
    // Four confirmations of the six needed, which fits height 2,914,410 against the nodes'
    // 2,914,414.
    Tx t = from(row(39, D::received, S::confirming, M::murabox, 25, 0, ago(0, 0, 18), 4, 2'914'410), "c1");
    t.slateId = slate(39);
    t.message = QStringLiteral("Lunch, thanks");
    v.push_back(t);
    t = row(38, D::sent, S::waitingRecipient, M::file, 12.5, 0.007, ago(0, 3), 0, std::nullopt);
    t.slateId = slate(38);
    // A payment by file has no address, so a file name stands in its place: 3e4f5a6b.tx. The slate
    // id must be set first, as the name is cut from it.
    t.counterparty = t.slateId.left(8) + ".tx";
    t.undelivered = false;
    v.push_back(t);
    t = from(row(37, D::sent, S::posted, M::murabox, 3.2, 0.006, ago(0, 5), 0, std::nullopt), "c5");
    t.slateId = slate(37);
    v.push_back(t);
    t = from(row(36, D::received, S::confirmed, M::murabox, 148.7322, 0, ago(1, 2), 1440, 2'913'020), "c2");
    t.slateId = slate(36);
    t.hasProof = true;
    v.push_back(t);
    t = row(35, D::sent, S::confirmed, M::http, 40, 0.008, ago(2, 6), 2810, 2'911'600);
    t.slateId = slate(35);
    // The payment went over http, while from() would have picked this contact's murabox address.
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
    // The 620 is the confirmation count given to this row; change both together.
    t.immatureBlocks = core::kCoinbaseMaturity - 620;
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
    // Drops the name that from() filled in but keeps the address, which is listed below among the
    // fields set by hand.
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
    // The backup row has a negative id, no height and no confirmations although it is confirmed,
    // so the block-time pass at the end skips it.
    t = row(-106, D::received, S::confirmed, M::murabox, 12.5, 0, ago(22), 0, std::nullopt);
    t.fromBackup = true;
    v.push_back(t);
    // Older history with ids 29 down to 12, just below the rows above. Even steps are received
    // from c2 and odd ones sent to c1 with a fee; every third goes by file. Step 3 gives id 26,
    // sent by file, 31.75 coins, height 2,862,720 and 47,280 confirmations.
    for (int k = 0; k < 18; ++k) {
        const bool sent = k % 2 == 1;
        Tx g = from(row(29 - k, sent ? D::sent : D::received, S::confirmed, k % 3 == 0 ? M::file : M::murabox,
                        10 + 7.25 * k, sent ? 0.006 : 0, ago(25 + 4 * k), 30'000 + 5'760 * k, 2'880'000 - 5'760 * k),
                    sent ? "c1" : "c2");
        // Adding 10 keeps the number at two digits, 10 to 27, so the second group stays four
        // characters long. The different prefix keeps these ids apart from those of slate().
        g.slateId = QStringLiteral("4b5c6d7e-80%1-4a2b-3c4d-5e6f708192a3").arg(k + 10);
        v.push_back(g);
    }
    // A row with a height takes its time from the block, except 104, the sample of one that does
    // not. Rows without a height keep their default.
    for (auto& x : v)
        if (x.height) x.timeIsBlockTime = x.fallbackId != 104;
    // Stored only once complete, because a filled optional stops any later call from building the
    // list.
    transactions = std::move(v);
}

void DemoLedger::ensureOutputs() {
    if (outputs) return;
    struct Row {
        OutputStatus status;
        double value;
        std::optional<std::int64_t> height;
        std::int64_t conf;
    };
    // The values echo the payments: 15.713 locked is 12.5 + 0.007 plus 3.2 + 0.006, the two
    // unfinished sends with their fees, and 40.008 spent is the payment of 40 with its fee of
    // 0.008.
    const Row rows[] = {
        {OutputStatus::confirming, 25, 2'914'410, 4},       {OutputStatus::unconfirmed, 12.5, std::nullopt, 0},
        {OutputStatus::locked, 15.713, 2'911'600, 2810},    {OutputStatus::immature, 2, 2'913'794, 620},
        {OutputStatus::unspent, 148.7322, 2'913'020, 1394}, {OutputStatus::unspent, 7.5, 2'913'500, 914},
        {OutputStatus::unspent, 0.5, 2'908'700, 5714},      {OutputStatus::unspent, 1000, 2'902'900, 11'514},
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
        // This flag and the lock height below go by position: index 1 is the unconfirmed 12.5 and
        // index 3 the immature 2. Reordering the rows would put them on the wrong outputs.
        o.awaitingFinalization = i == 1;
        // The lock height is 1,440 blocks above the output's own 2,913,794, so 820 blocks remain
        // at height 2,914,414.
        if (i == 3) o.lockHeight = 2'915'234;
        v.push_back(o);
    }
    for (int k = 0; k < 16; ++k) {
        Output o;
        // Starts at 10 because the rows above used 1 to 9; no number is given to two outputs.
        o.commitment = mockCommitment(k + 10);
        o.value = coins(8 + 3.5 * k);
        // Steps 4, 9 and 14 are spent, the other thirteen unspent.
        o.status = k % 5 == 4 ? OutputStatus::spent : OutputStatus::unspent;
        o.height = 2'880'000 - 5'760 * k;
        // Rises as the height falls, so the two add up to 2,914,414 at each step; step 1 gives
        // 2,874,240 and 40,174.
        o.confirmations = 34'414 + 5'760 * k;
        o.confirmationsNeeded = 6;
        o.categoryKnown = true;
        v.push_back(o);
    }
    outputs = std::move(v);
}

}  // namespace korvo::app::desk
