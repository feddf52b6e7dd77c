/*
 * Pins how errors of the wallet core turn into the kinds, codes and messages the application
 * reads. Tables pair a core error kind with the expected bridge kind name; an error is built for
 * each row, sent through the boundary's mapping and compared. Where a core error wraps another,
 * the inner error decides the kind, so the builders have to supply a cause for such kinds.
 * expect_every_kind also compares a table with the kind count the core declares. The last tests
 * cover the text: cleaning, length limits and the joining of cause chains.
 */
#include "korvo/ffi/wallet_error.hpp"

#include "api/contact_exchange.hpp"
#include "api/errors.hpp"
#include "korvo/wallet_contacts/errors.hpp"
#include "session/network.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace korvo::ffi {
namespace {

// The kind numbers, names and codes are read by the application: pin them.
TEST(WalletErrorKinds, NumbersNamesAndCodesArePinned) {
    // The code is not simply the number plus one. That holds up to 30 (code 31); 31 has code 37,
    // and from 32 (code 40) the rows shown are the number plus eight, as in 54 to 62 and 70 to 78.
    // Computing a code from a number would therefore go wrong.
    struct Row {
        int number;
        const char* name;
        std::uint32_t code;
    };
    const Row rows[] = {
        {0, "invalidMnemonic", 1},
        {1, "wrongPassword", 2},
        {3, "walletNotFound", 4},
        {7, "invalidArgument", 8},
        {13, "other", 14},
        {16, "secretStore", 17},
        {20, "panic", 21},
        {30, "notDelivered", 31},
        {31, "damagedDatabase", 37},
        {32, "httpUrlInvalid", 40},
        {54, "contactNotFound", 62},
        {69, "wrongPairingClass", 77},
        {70, "implausibleNodeData", 78},
    };
    for (const auto& row : rows) {
        // The kind is made from the bare number, not from its enumerator. If an enumerator is
        // inserted or moved, the number gives another name and the row fails.
        const auto kind = static_cast<bridge::WalletErrorKind>(row.number);
        EXPECT_EQ(bridge::enum_name(kind), row.name);
        EXPECT_EQ(bridge::wallet_error_code(kind), row.code) << row.name;
    }
    // No code is used twice and the gap 32..36, 38, 39 stays free.
    constexpr int kinds = bridge::EnumInfo<bridge::WalletErrorKind>::count;
    // A set keeps one copy of a repeated code, so its size equals the number of kinds only if the
    // codes are all different. The loop casts 0 to kinds - 1, which relies on the kinds being
    // numbered without holes.
    std::set<std::uint32_t> codes;
    for (int n = 0; n < kinds; ++n) codes.insert(bridge::wallet_error_code(static_cast<bridge::WalletErrorKind>(n)));
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(kinds));
    for (std::uint32_t free_code : {32u, 33u, 34u, 35u, 36u, 38u, 39u})
        EXPECT_FALSE(codes.count(free_code)) << free_code;
}

// Each kind of each core error becomes one bridge kind. The tables name
// every kind, so a kind added without its row fails here (and a kind added
// without a mapping makes the mapping's switch warn).
template <typename Kind>
struct KindRow {
    // One row of a table: a core error kind and the name, as enum_name gives it, of the bridge
    // kind it must become.
    Kind kind;
    const char* bridge;
};

// Checks a table row by row and then its completeness. make builds an error from a kind and is
// passed in because some kinds are mapped by what they carry, which a bare kind would not have.
// kinds is the count the core declares for that error type.
template <typename Kind, typename Make>
void expect_every_kind(const std::vector<KindRow<Kind>>& rows, std::size_t kinds, Make make) {
    std::set<std::size_t> named;
    for (const auto& r : rows) {
        // insert reports false in second when the kind was already there, so a row pasted twice is
        // named here instead of only upsetting the count below.
        EXPECT_TRUE(named.insert(static_cast<std::size_t>(r.kind)).second) << "twice: " << static_cast<int>(r.kind);
        EXPECT_EQ(bridge::enum_name(boundary::bridge_kind(make(r.kind))), r.bridge) << static_cast<int>(r.kind);
    }
    // The two checks work together: distinct numbers, as many as there are kinds, with kinds - 1
    // as the largest, must be exactly 0 to kinds - 1. For the relay table that means 8 different
    // numbers ending at 7. The first check is an ASSERT because the next line reads the last
    // element, which an empty set does not have.
    ASSERT_EQ(named.size(), kinds);
    EXPECT_EQ(*named.rbegin(), kinds - 1);
}

/// An operation error of a kind; the wallet kind carries "wallet is locked"
/// and the selection kind a shortage.
template <typename E>
E op_error(typename E::Kind k) {
    // A wallet kind without its WalletError would have nothing to pass on. With locked() inside,
    // the Wallet rows of the tables expect "locked", which is the inner error's kind.
    if (k == E::Kind::Wallet) return E(wallet::errors::WalletError::locked());
    // Not every operation error has a Selection kind. The requires test is false for those types,
    // and if constexpr then drops the branch, so the one template compiles for all of them.
    if constexpr (requires { E::Kind::Selection; }) {
        if (k == E::Kind::Selection) return E(wallet::SelectionError::not_enough(1, 2));
    }
    // The remaining kinds are built from the kind alone, so their mapping has to work without an
    // attached cause.
    return E(k);
}

TEST(CoreErrorKinds, EachWalletErrorKindHasItsBridgeKind) {
    using wallet::errors::WalletError;
    using K = wallet::errors::WalletErrorKind;
    // An app data error is mapped by its own kind, so it is set to Damaged here to give the row
    // below a definite result.
    keychain::AppDataError damaged;
    damaged.kind = keychain::AppDataError::Kind::Damaged;
    struct Row {
        WalletError e;
        const char* bridge;
    };
    // The rows use the error's own factories, because a WalletError carries differing data: a
    // text, a number, a status pair or another error. Placeholders such as "x" or {} are enough
    // where the kind does not depend on the data. The store and app data rows do depend on it:
    // database(5, ...) gives "io" and damaged gives "damagedAppData".
    const std::vector<Row> rows = {
        {WalletError::config({}), "invalidArgument"},
        {WalletError::wallet_exists(), "walletAlreadyExists"},
        {WalletError::no_wallet(), "walletNotFound"},
        {WalletError::wrong_password(), "wrongPassword"},
        {WalletError::locked(), "locked"},
        {WalletError::already_open(), "walletBusy"},
        {WalletError::network_mismatch("zevadev", wallet::Network::Mainnet), "foreignWallet"},
        {WalletError::foreign_database(), "foreignWallet"},
        {WalletError::mnemonic("x"), "invalidMnemonic"},
        {WalletError::stored_seed("x"), "other"},
        {WalletError::wallet_seed_file("x"), "invalidArgument"},
        {WalletError::keychain("x"), "other"},
        {WalletError::identifier("x"), "other"},
        {WalletError::secret_vault({}), "secretStore"},
        {WalletError::secret_store("x"), "secretStore"},
        {WalletError::secret_name("x"), "other"},
        {WalletError(store::StoreError::database(5, "database is locked")), "io"},
        {WalletError::unknown_account(4), "invalidArgument"},
        {WalletError::unknown_transaction(12), "invalidArgument"},
        {WalletError::transition(3, store::TxStatus::Confirmed, store::TxStatus::Cancelled), "invalidArgument"},
        {WalletError::partner_posted(5, 6), "invalidArgument"},
        {WalletError::on_chain(7), "onChain"},
        {WalletError::in_pool(7), "inPool"},
        {WalletError::not_releasable(8, {}), "notReleasable"},
        {WalletError::changed_during_cancel(9), "changedDuringCancel"},
        {WalletError::restore_scan_required(), "restoreScanRequired"},
        {WalletError::node("x"), "nodeUnreachable"},
        {WalletError::implausible({}), "implausibleNodeData"},
        {WalletError::app_data(damaged), "damagedAppData"},
        {WalletError::task({}), "other"},
        {WalletError::minimum_confirmations_out_of_range(31), "invalidArgument"},
        {WalletError::balance(wallet::errors::AmountError::Overflow), "other"},
    };
    // Collects the kinds the rows really produced, read back from the errors, and not a list kept
    // by hand. The result of insert is not looked at, so two rows of one kind are allowed here.
    std::set<std::size_t> named;
    for (const auto& r : rows) {
        named.insert(static_cast<std::size_t>(r.e.kind()));
        EXPECT_EQ(bridge::enum_name(boundary::bridge_kind(r.e)), r.bridge) << r.e.message();
        // The full conversion and the bare kind lookup must agree, or the application would be
        // shown a different kind from the one the rest of the boundary decides by.
        EXPECT_EQ(boundary::from_wallet(r.e).kind, boundary::bridge_kind(r.e)) << r.e.message();
    }
    // A kind without a row leaves the set smaller than the declared count. The next line also ties
    // the largest number to Balance, so a kind appended after it needs both a row above and a
    // change there.
    EXPECT_EQ(named.size(), wallet::errors::kWalletErrorKinds);
    EXPECT_EQ(*named.rbegin(), static_cast<std::size_t>(K::Balance));

    // A store failure takes its store error's kind.
    const std::vector<std::pair<store::StoreError, const char*>> stores = {
        {store::StoreError::damaged(), "damagedDatabase"},
        {store::StoreError::damaged_set_aside(), "damagedDatabase"},
        {store::StoreError::missing(store::RecordKind::Slate), "invalidArgument"},
        {store::StoreError::missing(store::RecordKind::Contact), "contactNotFound"},
        {store::StoreError::backup_of_other_network(), "foreignWallet"},
        {store::StoreError::io("write", std::make_error_code(std::errc::io_error)), "io"},
    };
    // These errors all have the wallet kind for a store failure, yet they give different bridge
    // kinds. Even the missing records differ: a missing slate is invalidArgument, a missing
    // contact is contactNotFound.
    for (const auto& [s, kind] : stores) EXPECT_EQ(bridge::enum_name(boundary::bridge_kind(WalletError(s))), kind);
}

TEST(CoreErrorKinds, EachAppDataRefusalHasItsBridgeKind) {
    using K = keychain::AppDataError::Kind;
    // NotAppData and TooLarge both count as a bad argument, while data of another wallet has its
    // own kind, foreignAppData, apart from the foreignWallet used for databases and backups.
    const std::vector<KindRow<K>> rows = {
        {K::NotAppData, "invalidArgument"}, {K::TooLarge, "invalidArgument"},
        {K::Unsupported, "unsupported"},    {K::AnotherWallet, "foreignAppData"},
        {K::Damaged, "damagedAppData"},     {K::KeyDerivation, "other"},
        {K::Encryption, "other"},
    };
    for (const auto& r : rows) {
        // The refusal is wrapped in a WalletError before it is mapped, so this follows the nested
        // kind through the wallet error and does not test a direct mapping.
        keychain::AppDataError e;
        e.kind = r.kind;
        EXPECT_EQ(bridge::enum_name(boundary::bridge_kind(wallet::errors::WalletError::app_data(e))), r.bridge)
            << static_cast<int>(r.kind);
    }
}

TEST(CoreErrorKinds, SelectionKindsInASendAndInAnInvoice) {
    using K = wallet::SelectionError::Kind;
    // The same selection failure is expected to read differently by operation. ChangeTooSmall, for
    // example, is changeTooSmall in a send but invalidArgument when an invoice is being paid.
    struct Row {
        K kind;
        const char* in_send;
        const char* in_invoice;  // only a shortage keeps its own kind
    };
    const std::vector<Row> rows = {
        {K::NotEnoughFunds, "notEnoughFunds", "notEnoughFunds"},
        {K::ChangeTooSmall, "changeTooSmall", "invalidArgument"},
        {K::TooHeavy, "tooHeavy", "invalidArgument"},
        {K::NothingToConsolidate, "nothingToConsolidate", "invalidArgument"},
        {K::NoOutputsNamed, "invalidArgument", "invalidArgument"},
        {K::NamedOutputUnavailable, "invalidArgument", "invalidArgument"},
        {K::Arithmetic, "invalidArgument", "invalidArgument"},
    };
    // Only the number of rows is compared here. It is an ASSERT, so a table of the wrong length
    // stops the test before the rows are checked.
    ASSERT_EQ(rows.size(), wallet::SelectionError::kKinds);
    for (const auto& r : rows) {
        // Only the kind is set and the other fields keep their defaults, so the mapping may not
        // depend on amounts. The error is then wrapped twice, once per operation, and nothing but
        // the wrapper differs.
        const wallet::SelectionError e{.kind = r.kind};
        EXPECT_EQ(bridge::enum_name(boundary::bridge_kind(wallet::SendError(e))), r.in_send)
            << static_cast<int>(r.kind);
        EXPECT_EQ(bridge::enum_name(boundary::bridge_kind(wallet::InvoiceFlowError(e))), r.in_invoice)
            << static_cast<int>(r.kind);
    }
}

TEST(CoreErrorKinds, EachSendErrorKindHasItsBridgeKind) {
    using K = wallet::SendError::Kind;
    // The first and third rows show the kind of the cause that op_error puts in, not one fixed for
    // Wallet or Selection. Undelivered and NotWritten both become transportFailed here; a payment
    // that was not delivered in the invoice flow has the separate kind notDelivered.
    const std::vector<KindRow<K>> rows = {
        {K::Wallet, "locked"},
        {K::Node, "nodeUnreachable"},
        {K::Selection, "notEnoughFunds"},
        {K::UnknownTransport, "invalidArgument"},
        {K::CannotDeliver, "invalidArgument"},
        {K::CannotExport, "invalidArgument"},
        {K::Unrepresentable, "invalidSlate"},
        {K::CodecNotRegistered, "other"},
        {K::InputKeyMismatch, "other"},
        {K::KeyIdentifier, "other"},
        {K::Proof, "other"},
        {K::Crypto, "other"},
        {K::ProofAddress, "other"},
        {K::Slate, "other"},
        {K::Arithmetic, "other"},
        {K::StoredSlate, "other"},
        {K::MalformedContext, "other"},
        {K::NotResendable, "invalidArgument"},
        {K::PayeeMismatch, "invalidArgument"},
        {K::Undelivered, "transportFailed"},
        {K::InvalidOption, "invalidArgument"},
        {K::NotWritten, "transportFailed"},
    };
    // op_error is named with its type because the helper cannot deduce which error class it should
    // build.
    expect_every_kind(rows, wallet::SendError::kKinds, op_error<wallet::SendError>);
}

TEST(CoreErrorKinds, EachReceiveErrorKindHasItsBridgeKind) {
    using K = wallet::ReceiveError::Kind;
    // Many different refusals share invalidSlate, among them a slate received before, a reused
    // slate id and the wallet's own slate. The application can tell those apart only by the
    // message. An expired payment keeps a kind of its own. Slate is invalidSlate here, whereas in
    // a send the kind of that name is `other`.
    const std::vector<KindRow<K>> rows = {
        {K::Wallet, "locked"},
        {K::UnknownTransport, "invalidArgument"},
        {K::Decode, "invalidSlate"},
        {K::WrongStage, "invalidSlate"},
        {K::ZeroAmount, "other"},
        {K::AlreadyReceived, "invalidSlate"},
        {K::Expired, "paymentExpired"},
        {K::AheadOfTip, "invalidSlate"},
        {K::FeeBelowMinimum, "invalidSlate"},
        {K::FeeOverflow, "other"},
        {K::MessageSignature, "invalidSlate"},
        {K::ForeignProofAddress, "invalidSlate"},
        {K::Node, "nodeUnreachable"},
        {K::Output, "other"},
        {K::Signing, "other"},
        {K::Excess, "other"},
        {K::Slate, "invalidSlate"},
        {K::Codecs, "other"},
        {K::Encode, "other"},
        {K::OpenReceipts, "other"},
        {K::SlateIdReused, "invalidSlate"},
        {K::OwnSlate, "invalidSlate"},
        {K::File, "transportFailed"},
    };
    expect_every_kind(rows, wallet::ReceiveError::kKinds, op_error<wallet::ReceiveError>);
}

TEST(CoreErrorKinds, EachFinalizeErrorKindHasItsBridgeKind) {
    using K = wallet::FinalizeTxError::Kind;
    // NotPostable and NotPosted look alike but part ways: the first is a bad argument, the second
    // has its own kind, notPosted. Spent inputs are kept apart from both, as inputsSpentElsewhere.
    // UnknownSlate, AlreadyFinalized and Mismatch all end as invalidSlate.
    const std::vector<KindRow<K>> rows = {
        {K::Wallet, "locked"},
        {K::UnknownTransport, "invalidArgument"},
        {K::Decode, "invalidSlate"},
        {K::WrongStage, "invalidSlate"},
        {K::UnknownSlate, "invalidSlate"},
        {K::AlreadyFinalized, "invalidSlate"},
        {K::NotFinalizable, "invalidArgument"},
        {K::Expired, "paymentExpired"},
        {K::Mismatch, "invalidSlate"},
        {K::MissingPaymentProof, "invalidSlate"},
        {K::ForeignSenderAddress, "invalidSlate"},
        {K::PaymentProofSignature, "invalidSlate"},
        {K::MessageSignature, "invalidSlate"},
        {K::ReceiverSignature, "invalidSlate"},
        {K::FeeBelowMinimum, "invalidSlate"},
        {K::FeeOverflow, "other"},
        {K::Signing, "other"},
        {K::Excess, "other"},
        {K::InvalidTransaction, "invalidSlate"},
        {K::Slate, "invalidSlate"},
        {K::Codecs, "other"},
        {K::Encode, "other"},
        {K::StoredSlate, "other"},
        {K::MissingContext, "other"},
        {K::MalformedContext, "other"},
        {K::Node, "nodeUnreachable"},
        {K::UnexpectedAnswerer, "invalidSlate"},
        {K::NotPostable, "invalidArgument"},
        {K::NotPosted, "notPosted"},
        {K::InputsSpentElsewhere, "inputsSpentElsewhere"},
        {K::File, "transportFailed"},
    };
    expect_every_kind(rows, wallet::FinalizeTxError::kKinds, op_error<wallet::FinalizeTxError>);
}

TEST(CoreErrorKinds, EachInvoiceFlowErrorKindHasItsBridgeKind) {
    using K = wallet::InvoiceFlowError::Kind;
    // Kinds that share a name with other operations are not mapped alike, so rows cannot be copied
    // between tables. AlreadyFinalized is invoiceAlreadyPaid here and invalidSlate in a finalize;
    // Mismatch is invoiceChanged instead of invalidSlate; AheadOfTip is invoiceNotForThisChain
    // where a receive says invalidSlate; Encode is invalidSlate where receive and finalize say
    // `other`.
    const std::vector<KindRow<K>> rows = {
        {K::Wallet, "locked"},
        {K::Node, "nodeUnreachable"},
        {K::UnknownTransport, "invalidArgument"},
        {K::CannotDeliver, "invalidArgument"},
        {K::CannotExport, "invalidArgument"},
        {K::Decode, "invalidSlate"},
        {K::WrongStage, "invalidSlate"},
        {K::Selection, "notEnoughFunds"},
        {K::AmountMismatch, "amountMismatch"},
        {K::AlreadyPaid, "invoiceAlreadyPaid"},
        {K::Expired, "paymentExpired"},
        {K::LockedUntil, "invoiceLockedAboveTip"},
        {K::AheadOfTip, "invoiceNotForThisChain"},
        {K::TtlTooFarAhead, "invoiceNotForThisChain"},
        {K::TtlTooFarBehind, "invoiceNotForThisChain"},
        {K::MessageSignature, "invalidSlate"},
        {K::Mismatch, "invoiceChanged"},
        {K::InputKeyMismatch, "other"},
        {K::KeyIdentifier, "other"},
        {K::Output, "other"},
        {K::Signing, "other"},
        {K::PayerSignature, "invalidSlate"},
        {K::FeeBelowMinimum, "invalidSlate"},
        {K::FeeOverflow, "other"},
        {K::Excess, "other"},
        {K::InvalidTransaction, "invalidSlate"},
        {K::Slate, "invalidSlate"},
        {K::Arithmetic, "other"},
        {K::Codecs, "other"},
        {K::Encode, "invalidSlate"},
        {K::Unrepresentable, "invalidSlate"},
        {K::StoredSlate, "other"},
        {K::UnknownSlate, "invalidSlate"},
        {K::AlreadyFinalized, "invoiceAlreadyPaid"},
        {K::NotFinalizable, "invalidArgument"},
        {K::MissingContext, "other"},
        {K::MalformedContext, "other"},
        {K::Undelivered, "notDelivered"},
        {K::NotPosted, "notPosted"},
        {K::InputsSpentElsewhere, "inputsSpentElsewhere"},
        {K::NotParked, "invoiceNotFound"},
        {K::PaymentUndelivered, "notDelivered"},
        {K::NotWritten, "transportFailed"},
    };
    expect_every_kind(rows, wallet::InvoiceFlowError::kKinds, op_error<wallet::InvoiceFlowError>);
}

TEST(CoreErrorKinds, EachRelayWorkErrorKindHasItsBridgeKind) {
    using K = wallet::RelayInvoiceError::Kind;
    // A network mismatch here is a bad argument, unlike the wallet error for a mismatched network,
    // which gives foreignWallet. A failed subscription and a failed transport are one kind to the
    // application.
    const std::vector<KindRow<K>> rows = {
        {K::Wallet, "locked"},
        {K::UnknownTransport, "invalidArgument"},
        {K::NetworkMismatch, "invalidArgument"},
        {K::Identity, "other"},
        {K::Subscription, "transportFailed"},
        {K::Transport, "transportFailed"},
        {K::Address, "invalidArgument"},
        {K::InvoiceExpiry, "invalidArgument"},
    };
    expect_every_kind(rows, wallet::RelayInvoiceError::kKinds, op_error<wallet::RelayInvoiceError>);
}

TEST(CoreErrorKinds, OperationErrorsPassTheWalletErrorsKindOn) {
    using wallet::errors::WalletError;
    // Three layers deep: a store error inside a wallet error inside a send error. The kind has to
    // come from the innermost one, contactNotFound, and not stop at a general kind for the wallet
    // or for the send.
    const WalletError missing_contact(store::StoreError::missing(store::RecordKind::Contact));
    EXPECT_EQ(boundary::bridge_kind(wallet::SendError(missing_contact)), bridge::WalletErrorKind::contactNotFound);
    EXPECT_EQ(boundary::bridge_kind(wallet::FinalizeTxError(WalletError::unknown_transaction(7))),
              bridge::WalletErrorKind::invalidArgument);
    EXPECT_EQ(boundary::bridge_kind(wallet::InvoiceFlowError(WalletError::no_wallet())),
              bridge::WalletErrorKind::walletNotFound);
    // A self send can fail with a finalize error or with a send error, and the kind comes from
    // whichever is held. It is the same rule whether the second field has a number, as here, or is
    // empty, as in the failure below.
    const wallet::SelfSendFailure at_post{wallet::FinalizeTxError(wallet::FinalizeTxError::Kind::NotPosted), 3};
    EXPECT_EQ(boundary::from_self_send(at_post).kind, bridge::WalletErrorKind::notPosted);
    const wallet::SelfSendFailure at_build{wallet::SendError(wallet::SelectionError::not_enough(1, 2)), std::nullopt};
    EXPECT_EQ(boundary::from_self_send(at_build).kind, bridge::WalletErrorKind::notEnoughFunds);
}

// A refresh refused for the node's implausible data is its own kind, whether the refresh or a read found it;
// a node that does not answer stays nodeUnreachable.
TEST(CoreErrorKinds, ARefreshRefusedForImplausibleNodeDataIsItsOwnKind) {
    using wallet::refresh::RefreshError;
    using D = wallet::errors::ImplausibleNodeData;
    // A reported value of 1481 set against 1475. The first number is looked for again in the
    // message at the end of the test, so the two have to change together.
    const D too_high{.kind = D::Kind::TipTooHigh, .value = 1481, .against = 1475};
    struct Row {
        RefreshError e;
        bridge::WalletErrorKind kind;
    };
    // The first and third rows carry the same data by two routes: put directly into the refresh
    // error, and inside a wallet error that the refresh passes on. Both must give
    // implausibleNodeData. Only a failure of the node request itself is nodeUnreachable.
    const std::vector<Row> rows = {
        {RefreshError::chain_data(too_high), bridge::WalletErrorKind::implausibleNodeData},
        {RefreshError::chain_data(D{.kind = D::Kind::TipChanged, .value = 4, .against = 9}),
         bridge::WalletErrorKind::implausibleNodeData},
        {RefreshError(wallet::errors::WalletError::implausible(too_high)),
         bridge::WalletErrorKind::implausibleNodeData},
        {RefreshError::node_failure("connection refused"), bridge::WalletErrorKind::nodeUnreachable},
    };
    for (const auto& r : rows) EXPECT_EQ(boundary::from_refresh(r.e).kind, r.kind) << r.e.message();
    // The core's own words still name the heights, for the log.
    EXPECT_NE(boundary::from_refresh(rows[0].e).message.find("1481"), std::string::npos);
}

// A refresh's or a scan's failure reaches the application in its own words followed by its causes, the node
// client's among them: a tip the client refused as a jump reads apart from a node that does not answer.
TEST(CoreErrorKinds, RefreshAndScanFailuresKeepTheirCauses) {
    using wallet::errors::WalletError;
    using wallet::refresh::RefreshError;
    using wallet::scan::ScanError;
    using D = wallet::errors::ImplausibleNodeData;
    // This text speaks of an implausible tip, yet the rows that use it expect nodeUnreachable. The
    // kind follows from how the error was made, as a node failure, and never from its words, so
    // the message is all that separates it from a node that is down.
    const std::string jump = "node reported tip 3579, implausibly far above tip 1979 seen before";
    const std::string refused = "request to http://127.0.0.1:7413/v2/foreign failed: connection refused";
    // got is converted while the table is built, so refresh and scan failures can share one loop
    // although their error types differ. what only labels a failed row.
    struct Row {
        const char* what;
        bridge::WalletError got;
        bridge::WalletErrorKind kind;
        std::string message;
    };
    // The row with an empty cause expects no trailing ": " after "node request failed". The row
    // for the core's own refusal takes its expected text from the error itself, so rewording it in
    // the core does not break this test. The fifth row is read again by its position, rows[4],
    // after the loop, so a row added before it shifts that index.
    const std::vector<Row> rows = {
        {"refresh, the tip refused by the node client", boundary::from_refresh(RefreshError::node_failure(jump)),
         bridge::WalletErrorKind::nodeUnreachable, "node request failed: " + jump},
        {"refresh, a node that is down", boundary::from_refresh(RefreshError::node_failure(refused)),
         bridge::WalletErrorKind::nodeUnreachable, "node request failed: " + refused},
        {"refresh, a node failure without words", boundary::from_refresh(RefreshError::node_failure("")),
         bridge::WalletErrorKind::nodeUnreachable, "node request failed"},
        {"refresh, the core's own refusal",
         boundary::from_refresh(
             RefreshError::chain_data(D{.kind = D::Kind::TipTooHigh, .value = 1481, .against = 1475})),
         bridge::WalletErrorKind::implausibleNodeData,
         RefreshError::chain_data(D{.kind = D::Kind::TipTooHigh, .value = 1481, .against = 1475}).message()},
        {"scan, the tip refused by the node client", boundary::from_scan(ScanError(WalletError::node(jump))),
         bridge::WalletErrorKind::nodeUnreachable, boundary::chain_message(WalletError::node(jump).chain())},
        {"scan, a node answer that did not advance", boundary::from_scan(ScanError::no_advance(7)),
         bridge::WalletErrorKind::other, "node answer did not advance past output index 7"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.got.kind, r.kind) << r.what;
        EXPECT_EQ(r.got.message, r.message) << r.what;
    }
    // The scan's node failure names the client's words too, not only that the node failed.
    EXPECT_NE(rows[4].got.message.find(jump), std::string::npos) << rows[4].got.message;
}

TEST(CoreErrorKinds, EachContactsErrorKindHasItsBridgeKind) {
    using K = wallet_contacts::ContactsErrorKind;
    using wallet_contacts::ContactsError;
    // The results for Wallet, Receive, Invoice and Finalize are those of the errors the builder
    // below puts inside: locked, Expired, NotParked and Node. A different inner error would need a
    // different name here. An unknown transaction is noSlateToSend, not a bad argument.
    const std::vector<KindRow<K>> rows = {
        {K::Wallet, "locked"},
        {K::Offline, "contactsOffline"},
        {K::MuraboxOff, "muraboxOff"},
        {K::NetworkMismatch, "invalidArgument"},
        {K::Decode, "invalidPairingText"},
        {K::Encode, "other"},
        {K::Keys, "other"},
        {K::Name, "invalidContactName"},
        {K::RelayAddress, "invalidArgument"},
        {K::InviteExpired, "inviteExpired"},
        {K::AlreadyPaired, "alreadyPaired"},
        {K::UnknownContact, "contactNotFound"},
        {K::UnknownPairing, "pairingNotFound"},
        {K::NotVerified, "contactNotVerified"},
        {K::Relay, "transportFailed"},
        {K::WordsUnavailable, "pairingWordsUnavailable"},
        {K::SealOff, "sealingOff"},
        {K::UnknownTransaction, "noSlateToSend"},
        {K::NotForThisInstall, "sealedForAnotherWallet"},
        {K::CannotOpen, "sealedUnopenable"},
        {K::NotASlate, "invalidSlate"},
        {K::Stage, "invalidSlate"},
        {K::Receive, "paymentExpired"},
        {K::Invoice, "invoiceNotFound"},
        {K::Finalize, "nodeUnreachable"},
        {K::TooLarge, "invalidArgument"},
        {K::StoredData, "other"},
        {K::KeyCheckRefused, "keyCheckRefused"},
        {K::WordsNotFound, "pairingWordsNotFound"},
        {K::Words, "invalidPairingWords"},
        {K::DoesNotPayInvoices, "contactRefusesInvoices"},
        {K::WrongClass, "wrongPairingClass"},
        {K::NoFreeSlot, "other"},
    };
    // The four kinds that pass an error on carry one here.
    const auto make = [](K k) -> ContactsError {
        // Stage and TooLarge are made by factories that take a value, but their result does not
        // come from an inner error. Kinds not listed are built from the kind alone, so a new kind
        // that passes on an error needs a case here, or it is tested without its cause.
        switch (k) {
            case K::Wallet: return ContactsError(wallet::errors::WalletError::locked());
            case K::Receive: return ContactsError::receive(wallet::ReceiveError(wallet::ReceiveError::Kind::Expired));
            case K::Invoice:
                return ContactsError::invoice(wallet::InvoiceFlowError(wallet::InvoiceFlowError::Kind::NotParked));
            case K::Finalize:
                return ContactsError::finalize(wallet::FinalizeTxError(wallet::FinalizeTxError::Kind::Node));
            case K::Stage: return ContactsError::stage(store::SlateStage::I2);
            case K::TooLarge: return ContactsError::too_large(4096);
            default: return ContactsError(k);
        }
    };
    // The table also has to match the declared count, so a new contacts kind fails here until it
    // has a row.
    expect_every_kind(rows, wallet_contacts::kContactsErrorKinds, make);
    // Without what they pass on, those kinds are `other`.
    for (K k : {K::Wallet, K::Receive, K::Invoice, K::Finalize})
        EXPECT_EQ(boundary::bridge_kind(ContactsError(k)), bridge::WalletErrorKind::other) << static_cast<int>(k);
    // A store failure met below is the wallet's store failure, with its kind.
    const ContactsError missing(contact::PairingError(store::StoreError::missing(store::RecordKind::Contact)));
    // The missing contact sits in a store error inside a pairing error inside the contacts error,
    // and its kind still has to come through, not a general `other`.
    EXPECT_EQ(boundary::from_contacts(missing).kind, bridge::WalletErrorKind::contactNotFound);
}

TEST(CoreErrorKinds, EachDirectPaymentRefusalHasItsBridgeKind) {
    using foreign::direct::DirectError;
    using K = DirectError::Kind;
    // A cause can be one of this flow's own kinds or a complete wallet, send or finalize error,
    // and the pair converts either into a Cause. Own kinds have fixed results; a wrapped error
    // keeps the kind it has elsewhere, so a locked wallet is still "locked".
    const std::vector<std::pair<DirectError::Cause, const char*>> rows = {
        {K::UrlInvalid, "httpUrlInvalid"},
        {K::PlainHttpNeedsConsent, "plainHttpNotAllowed"},
        {K::AnswerNotKept, "transportFailed"},
        {K::NotAwaitingAnswer, "invalidArgument"},
        {wallet::errors::WalletError::locked(), "locked"},
        {wallet::SendError(wallet::SendError::Kind::Undelivered), "transportFailed"},
        {wallet::FinalizeTxError(wallet::FinalizeTxError::Kind::InputsSpentElsewhere), "inputsSpentElsewhere"},
    };
    for (const auto& [cause, kind] : rows) {
        // The text is stored beside the cause and has to come out exactly as given. It is not
        // rebuilt from the cause, so whoever creates the error must already have put the cause's
        // words into it.
        const DirectError e{cause, "the text: its cause"};
        EXPECT_EQ(bridge::enum_name(session::from_direct(e).kind), kind);
        EXPECT_EQ(session::from_direct(e).message, "the text: its cause");
    }
}

TEST(WalletErrorKinds, MessagesAreCleaned) {
    // The line feed and the tab each become a space. The delete character, the right-to-left
    // override and the zero-width space vanish without leaving one, which gives "line one tab
    // end."
    const auto e =
        boundary::wallet_error_static(bridge::WalletErrorKind::secretStore, "line\none\ttab\x7f \u202eend\u200b.");
    EXPECT_EQ(e.message, "line one tab end.");
    // The code is filled in from the kind: 17 is the code pinned for secretStore in the table at
    // the top.
    EXPECT_EQ(e.code, 17u);
    // A message that is too long keeps one character fewer than the limit and gets an ellipsis, so
    // the result, ellipsis included, is exactly at the limit.
    const auto long_one = boundary::wallet_error_new(bridge::WalletErrorKind::other, std::string(5000, 'x'));
    EXPECT_EQ(long_one.message, std::string(kWalletErrorMessageMax - 1, 'x') + "\u2026");
    // The limit counts characters, not bytes.
    std::string umlauts;
    // Each letter takes two bytes in UTF-8 and the ellipsis three, which gives the byte size
    // expected below. Cutting by bytes would give a shorter text and could split a letter in half.
    for (int i = 0; i < 5000; ++i) umlauts += "\xc3\xa4";
    EXPECT_EQ(boundary::clean_message(umlauts).size(), 2 * (kWalletErrorMessageMax - 1) + 3);
}

TEST(WalletErrorKinds, MessageCleaningRules) {
    struct Case {
        std::string in, out;
    };
    // A run of line breaks becomes one space: the four characters of "\r\n\r\n" leave one.
    // Ordinary spaces are not merged, so in "a \n b" the space before, the one made from the break
    // and the space after give three. The Unicode line and paragraph separators count as breaks.
    // Control characters and invisible format characters are dropped, so a text made only of them
    // ends up empty, which is a valid result.
    const std::vector<Case> cases = {
        {std::string(4128, 'a'), std::string(4128, 'a')},
        {"two\r\n\r\nwords", "two words"},
        {"a \n b", "a   b"},
        {"\x01\x02\x7f", ""},
        {"x\n\x01\ny", "x y"},  // a dropped character does not end a run of breaks
        {"left\u2028\u2029right", "left right"},
        {"\u061c\u2060\ufeffz", "z"},
    };
    for (const auto& c : cases) EXPECT_EQ(boundary::clean_message(c.in), c.out) << c.in;
    // The limit can be passed as a second argument. With 256, a text of 300 characters becomes 255
    // characters and the ellipsis, 256 in total.
    EXPECT_EQ(boundary::clean_message(std::string(300, 'c'), 256), std::string(255, 'c') + "\u2026");
}

// A chain is taken apart at ": ", and each part is treated as one text: cut to 256 characters with
// the ellipsis counted, and dropped if it equals the part before it. What is left is joined with
// ": " again.
TEST(WalletErrorKinds, CauseChainsCutEachTextAndDropRepeats) {
    std::string seventeen;
    // Builds "t0: t1: ... : t16", seventeen parts, while the expected text below stops at t15. At
    // most sixteen parts are kept, and the rest goes without an ellipsis to mark it. The parts
    // differ, so the dropping of repeats plays no role in this case.
    for (int i = 0; i < 17; ++i) seventeen += (i ? ": t" : "t") + std::to_string(i);
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += (i ? ": t" : "t") + std::to_string(i);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"wallet operation failed: wallet is locked", "wallet operation failed: wallet is locked"},
        {"slate file failed: slate file failed: gone", "slate file failed: gone"},
        {"a: b: a", "a: b: a"},  // only a text equal to the one before it is dropped
        {"outer: " + std::string(300, 'x'), "outer: " + std::string(255, 'x') + "\u2026"},
        {seventeen, sixteen},
    };
    // Each chain is compared as a whole, so separators count too: one left over where a repeat was
    // dropped or where the chain was ended would fail.
    for (const auto& [in, out] : cases) EXPECT_EQ(boundary::chain_message(in), out) << in;
}

}  // namespace
}  // namespace korvo::ffi
