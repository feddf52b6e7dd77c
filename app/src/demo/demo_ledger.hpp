#pragma once
// The demonstration's one ledger of canned data: its wallets, payments,
// outputs, contacts, invoices, nodes and relays. Every capability of the
// demonstration reads and changes this one object, so that what one shows
// is what the others see.
#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "demo_invoices.hpp"
#include "desk_models.hpp"
#include "desk_records.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::desk {

struct DemoLedger {
    /// The canned wallets, contacts, nodes and relays over the settings file's servers.
    explicit DemoLedger(const settings::HostSettings& host);

    // The wallets on this computer and the one selected; the owner of each
    // phrase by its salted fingerprint.
    std::vector<WalletEntry> wallets;
    QString selectedId{QStringLiteral("legacy-mainnet")};
    std::map<QString, QString> phraseOwners;
    QByteArray phraseSalt;

    /// The payments, made at first read (the canned history ends at 39).
    std::optional<std::vector<Tx>> transactions;
    std::int64_t nextId{40};
    /// The outputs, made at first read.
    std::optional<std::vector<Output>> outputs;

    std::vector<Contact> contacts;

    /// Makes the canned payments and outputs unless made already.
    void ensureTransactions();
    void ensureOutputs();
    /// The contact of the book with that id, else an empty one.
    Contact contactById(const char* id) const;

    /// The invoice protocol, made at first use (it needs the settings file);
    /// the payment-request ids already paid.
    std::unique_ptr<InvoiceProto> invoices;
    QSet<QString> paidRequests;

    std::vector<NodeServer> nodes;
    std::vector<MuraboxServer> relays;
    QString nodeInUse;
    QString relayDomain;
};

}  // namespace korvo::app::desk
