#pragma once
// Invoices between paired contacts: issuing one to a contact (sealed and
// queued to its mailbox), paying one a contact sent and this wallet parked
// (the paid slate goes back the same way), and declining a parked one.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "korvo/wallet/estimate.hpp"
#include "korvo/wallet_contacts/context.hpp"
#include "korvo/wallet_contacts/message.hpp"

namespace korvo::wallet_contacts {

struct IssuedInvoice {
    wallet::TxId tx_id{0};
    std::string slate_id;
    std::uint64_t amount{0};
};

struct PaidInvoice {
    wallet::TxId tx_id{0};
    std::string slate_id;
    std::uint64_t amount{0};
    std::uint64_t fee{0};
};

struct IssueInvoiceRequest {
    store::ContactId contact{};
    std::uint64_t amount{0};
    std::optional<std::string> message;
    SlatePurpose purpose{SlatePurpose::Request};
    std::optional<std::string> reference;
    /// Seconds since the Unix epoch.
    std::optional<std::uint64_t> expiry;
};

/// The contact must be paired or verified, on an ordinary slot, with a card
/// saying it pays invoices; the reference, when given, a display text.
asio::awaitable<Result<IssuedInvoice>> contact_issue_invoice(const ContactsContext& ctx, const ContactsWallet& w,
                                                             IssueInvoiceRequest request);

struct PayContactInvoiceRequest {
    store::SlateId slate_id{};
    std::uint64_t expected_amount{0};
    std::uint64_t minimum_confirmations{1};
    std::optional<std::string> message;
    std::optional<wallet::SendParams> options;
};

/// Pays a parked invoice of a verified contact that allows invoices.
asio::awaitable<Result<PaidInvoice>> contact_pay_invoice(const ContactsContext& ctx, const ContactsWallet& w,
                                                         PayContactInvoiceRequest request);

/// Throws a parked invoice away and tells the contact it was declined.
asio::awaitable<Result<void>> contact_decline_invoice(const ContactsWallet& w, const store::SlateId& slate);

}  // namespace korvo::wallet_contacts
