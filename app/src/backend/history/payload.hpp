#pragma once
// The history export document ("qvk-history", version 2): the wallet's
// stored transactions, address book, favourites, invoice states, wallet
// name and settings, tied to its wallet by a fingerprint of its relay key.
#include <QByteArray>
#include <QString>

#include <expected>
#include <map>
#include <optional>
#include <vector>

#include "history/meta.hpp"

namespace korvo::app::history {

struct HistoryPayload {
    QString format{QStringLiteral("qvk-history")};
    std::int64_t version{2};
    QString chain{QStringLiteral("Mainnet")};
    QString walletFp;
    std::int64_t exportedAtUnix{0};
    QString appVersion{QStringLiteral("qvk-korvo")};
    std::optional<std::uint64_t> lastConfirmedHeight;
    std::vector<Record> txs;
    std::vector<ContactRec> contacts;
    std::optional<Json> pairings;
    std::vector<QString> favourites;
    std::map<QString, IssuedInvoiceRec> issuedInvoices;
    std::map<QString, PaidInvoiceRec> paidInvoices;
    std::optional<std::optional<QString>> walletName;  ///< the "wallet" object, with its name when it has one
    std::optional<Json> settings;

    Json toJson() const;
    QByteArray encode() const;
    static std::expected<HistoryPayload, MetaFormatError> fromJson(const Json& j);
    /// A payload of this format and version, or the text to show.
    static std::expected<HistoryPayload, QString> decode(const QByteArray& bytes);
    HistoryPayload withPairings(std::optional<Json> pairings) const;
    HistoryPayload withExtras(std::optional<Json> settings, std::optional<QString> walletName) const;
};

/// 32 lowercase hex digits of SHA-256 over the address's key part (before "@").
QString walletFingerprint(const QString& muraboxAddress);

}  // namespace korvo::app::history
