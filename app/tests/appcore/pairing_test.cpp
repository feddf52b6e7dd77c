// Pairing values and the conversions and choices of the contact calls.
#include <gtest/gtest.h>

#include "qt_print.hpp"

#include "net_gate.hpp"
#include "records/pairing_models.hpp"
#include "session/contact_convert.hpp"

using namespace korvo::app::core;
namespace w = korvo::bridge;
using korvo::app::bridge::BridgeError;
using std::chrono::hours;
using std::chrono::microseconds;

// A lifetime is rounded up to the next of the three choices the core offers, so an invite is not
// cut shorter than asked within that range.
TEST(Pairing, AnInviteLivesAnHourADayOrSevenDays) {
    struct Case {
        microseconds lifetime;
        w::InviteExpiry expiry;
    };
    // The limits are inclusive: exactly one hour stays oneHour, one microsecond more becomes
    // oneDay, and the same holds at 24 hours. A zero lifetime falls into the shortest choice.
    const Case cases[] = {{hours(1), w::InviteExpiry::oneHour},
                          {hours(1) + microseconds(1), w::InviteExpiry::oneDay},
                          {hours(24), w::InviteExpiry::oneDay},
                          {hours(24) + microseconds(1), w::InviteExpiry::sevenDays},
                          {microseconds(0), w::InviteExpiry::oneHour}};
    for (const auto& c : cases) EXPECT_EQ(korvoInviteExpiry(c.lifetime), c.expiry) << c.lifetime.count();
}

TEST(Pairing, TheRelayModeFollowsTheNetworkAndThePaymentSwitch) {
    using korvo::app::net::NetGate;
    // NetGate is set through static calls and keeps its state between tests, so the starting
    // payment settings are saved here and put back at the end.
    const auto prefs = NetGate::payments();
    EXPECT_EQ(korvoRelayMode(), w::ContactRelayMode::online);
    auto off = prefs;
    off.murabox = false;
    NetGate::setPayments(off);
    EXPECT_EQ(korvoRelayMode(), w::ContactRelayMode::muraboxOff);
    // The switch is still off here, so this shows offline winning while both would stop the relay;
    // the next step turns the switch on again and the answer must not change.
    NetGate::set(korvo::app::net::NetworkMode::offline);
    EXPECT_EQ(korvoRelayMode(), w::ContactRelayMode::offline);
    NetGate::setPayments(prefs);
    EXPECT_EQ(korvoRelayMode(), w::ContactRelayMode::offline) << "offline wins over the switch";
    // Both the network mode and the payment settings are restored, as later tests in this program
    // would otherwise start offline.
    NetGate::reset();
    NetGate::setPayments(prefs);
}

TEST(Pairing, ContactFailuresBecomePairingFailures) {
    // The relay client's rule, as the desktop installs it.
    relayRefusedHandshake = [](const QString& m) { return m.contains(QStringLiteral("received fatal alert")); };
    // Builds a core error whose code is derived from its kind, so the two cannot disagree in a row
    // of the table.
    const auto core = [](w::WalletErrorKind k, const char* text) {
        return BridgeError::core(w::WalletError{k, w::wallet_error_code(k), text});
    };
    // `words` is passed as pairingFault's second argument and decides whether a transport failure
    // is turned into a pairing failure. `failure` is empty where the result is no pairing failure
    // at all.
    struct Case {
        BridgeError error;
        bool words;
        std::optional<PairingFailure> failure;
        WalletErrorKind kind;
    };
    // For a transport failure the text matters as well as the kind: with words set, a fatal alert
    // in it means relaysBlocked and other text means noRelay. A missing contact or one that
    // refuses invoices becomes invalidArgument, since neither is about the pairing itself.
    const Case cases[] = {
        {core(w::WalletErrorKind::transportFailed,
              "could not connect to the relay: received fatal alert: HandshakeFailure"),
         true, PairingFailure::relaysBlocked, WalletErrorKind::pairingFailed},
        {core(w::WalletErrorKind::transportFailed, "connection refused"), true, PairingFailure::noRelay,
         WalletErrorKind::pairingFailed},
        // Without words a transport failure stays one.
        {core(w::WalletErrorKind::transportFailed, "connection refused"), false, std::nullopt,
         WalletErrorKind::transportFailed},
        {core(w::WalletErrorKind::invalidPairingText, "made for the other network"), false,
         PairingFailure::wrongNetwork, WalletErrorKind::pairingFailed},
        {core(w::WalletErrorKind::inviteExpired, "too late"), true, PairingFailure::expired,
         WalletErrorKind::pairingFailed},
        {core(w::WalletErrorKind::contactsOffline, "the wallet is offline"), false, PairingFailure::relayUnreachable,
         WalletErrorKind::pairingFailed},
        {core(w::WalletErrorKind::contactNotFound, "no such contact"), false, std::nullopt,
         WalletErrorKind::invalidArgument},
        {core(w::WalletErrorKind::contactRefusesInvoices, "no invoices"), false, std::nullopt,
         WalletErrorKind::invalidArgument},
    };
    for (const auto& c : cases) {
        // The wallet error kind and the pairing failure are checked separately, because a row
        // without a failure must still carry the right kind.
        const auto e = pairingFault(c.error, c.words);
        EXPECT_TRUE(e.isWallet(c.kind)) << c.error.message.toStdString() << " -> " << e.text().toStdString();
        EXPECT_EQ(pairingFailureOf(e), c.failure) << c.error.message.toStdString();
    }
    // A pairing error of an unknown name still reads as a pairing failure.
    EXPECT_EQ(pairingFailureOf(AppError::of(WalletError{WalletErrorKind::pairingFailed, QStringLiteral("odd")})),
              PairingFailure::invalid);
    // The failure travels as its name in the message of a pairingFailed error. That is how
    // pairingFailureOf finds it again, and why the unknown name "odd" above can only read as
    // invalid.
    EXPECT_EQ(pairingError(PairingFailure::ownCard).text(), QStringLiteral("WalletError(pairingFailed): ownCard"));
    // The rule is a global hook, so it is cleared for the tests that follow. It has to stay set
    // through the loop: without it the first row's handshake error, used again below, is only a
    // noRelay.
    relayRefusedHandshake = nullptr;
    EXPECT_EQ(pairingFailureOf(pairingFault(cases[0].error, true)), PairingFailure::noRelay) << "without the rule";
}

TEST(Pairing, CoreRecordsReadAsTheApplicationsValues) {
    // The core sends each short word before its picture.
    const auto words = korvoSasWords({w::SasEntry{"apple", "\xF0\x9F\x8D\x8E"}});
    // Stops the test here if the list is empty, since the next lines index its first entry.
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].word, QStringLiteral("apple"));
    EXPECT_EQ(words[0].text(), QString::fromUtf8("\xF0\x9F\x8D\x8E apple"));

    w::ContactInvoiceView v;
    v.slate_id = "0a0a0a0a-0a0a-0a0a-0a0a-0a0a0a0a0a0a";
    v.contact_id = "c1";
    v.amount = 250'000'000;
    v.reference = "march";
    v.message = "rent";
    // The arrival time is in milliseconds, while `expires` further down is already in seconds and
    // is passed on unchanged.
    v.received_at = 1'700'000'000'123;
    auto p = korvoPendingInvoice(v);
    EXPECT_EQ(p.message, QStringLiteral("rent"));
    EXPECT_EQ(p.reference, QStringLiteral("march"));
    EXPECT_EQ(p.receivedAt, 1'700'000'000);
    // 1'700'000'000'123 ms is cut to 1'700'000'000 s, and one day of 86400 s gives 1'700'086'400.
    EXPECT_EQ(p.expiresAt, 1'700'000'000 + 86400) << "a day after it came when the core sets none";
    // The view holds only a contact id, and that id is not shown as the counterparty's name.
    EXPECT_TRUE(p.counterparty.isEmpty());
    v.expires = 1'900'000'000;
    EXPECT_EQ(korvoPendingInvoice(v).expiresAt, 1'900'000'000);

    // The names do not match one to one: the core's reason `expired` means noAnswer here, while
    // its inviteExpired error in the test above becomes PairingFailure::expired.
    EXPECT_EQ(korvoPairingFailureReason(w::PairingFailureReason::expired), PairingFailure::noAnswer);
    EXPECT_EQ(korvoPairingFailureReason(w::PairingFailureReason::notConfirmed), PairingFailure::notCompleted);
    EXPECT_EQ(korvoPairingFailureReason(w::PairingFailureReason::refused), PairingFailure::alreadyUsed);
    EXPECT_EQ(korvoPairingEventKind(w::WalletEventKind::contactPaymentFinalized), PairingEventKind::paymentFinalized);
    EXPECT_EQ(korvoPairingEventKind(w::WalletEventKind::contactUnpaired), PairingEventKind::unpaired);
    EXPECT_EQ(korvoPairingEventKind(w::WalletEventKind::invoiceFromContactRefused), PairingEventKind::invoiceRefused);
    EXPECT_EQ(korvoPairingEventKind(w::WalletEventKind::balance), std::nullopt);
    // A contact's withdrawn invoice is a pairing notice only when the core freed the payment made for it.
    w::WalletEvent withdrawn;
    // The kind alone cannot decide a withdrawal, so the whole event is passed. It needs both a
    // contact id and the cancelled status: the steps below add the status, then take the contact
    // away.
    withdrawn.kind = w::WalletEventKind::invoiceWithdrawn;
    withdrawn.contact_id = "c1";
    EXPECT_EQ(korvoPairingEventKind(withdrawn), std::nullopt) << "withdrawn before it was answered";
    withdrawn.status = w::TxStatus::cancelled;
    EXPECT_EQ(korvoPairingEventKind(withdrawn), PairingEventKind::requestWithdrawn);
    withdrawn.contact_id.reset();
    EXPECT_EQ(korvoPairingEventKind(withdrawn), std::nullopt) << "an invoice of no contact";
    // The contact and status conditions belong to withdrawals only; an unpairing is a notice even
    // with the contact id gone.
    withdrawn.kind = w::WalletEventKind::contactUnpaired;
    EXPECT_EQ(korvoPairingEventKind(withdrawn), PairingEventKind::unpaired);
    EXPECT_EQ(korvoSealMode(w::SealState::degraded), SealMode::degraded);
    EXPECT_EQ(korvoParty(w::ContactKind::exchange), PairingParty::exchange);
}

TEST(Pairing, WalletEventsBecomeTheInvoiceEventsOfTheirSide) {
    using K = InvoiceEventKind;
    using W = w::WalletEventKind;
    // `tx` and `stage` are the event fields that can change the result for the same kind, an empty
    // `event` means the event is not an invoice event, and `kernel` says whether the kernel excess
    // is passed on.
    struct Case {
        const char* name;
        W kind;
        std::optional<std::uint32_t> tx;
        std::optional<std::string> stage;
        std::optional<K> event;
        bool kernel;
    };
    // For an expiry the transaction id tells the sides apart: without one it is the payer's and
    // gives K::expired, with one it is the issuer's and gives nothing. For an unknown slate, stage
    // I2 means an invoice payment; S2 or no stage means a send's answer.
    const Case cases[] = {
        {"an invoice in the relay inbox", W::invoiceReceived, 4, std::nullopt, K::received, false},
        {"the issuer posted this wallet's payment", W::invoicePosted, 4, std::nullopt, K::posted, true},
        {"the issuer withdrew it", W::invoiceWithdrawn, 4, std::nullopt, K::withdrawn, false},
        {"the payer's expiry", W::invoiceExpired, std::nullopt, std::nullopt, K::expired, false},
        {"the issuer's expiry is the issuer's", W::invoiceExpired, 4, std::nullopt, std::nullopt, false},
        {"an invoice payment for the other installation", W::unknownSlate, std::nullopt, "I2", K::unknownInvoicePayment,
         false},
        {"a send's answer for the other installation", W::unknownSlate, std::nullopt, "S2", K::unknownSendAnswer,
         false},
        {"an unknown answer of no stage", W::unknownSlate, std::nullopt, std::nullopt, K::unknownSendAnswer, false},
        {"the other installation took the payment", W::receiveSuperseded, 4, std::nullopt, K::receiveSuperseded, false},
        {"the sender posted its payment", W::paymentPosted, 4, std::nullopt, K::paymentPosted, true},
        {"the sender cancelled it", W::paymentCancelled, 4, std::nullopt, K::paymentCancelled, false},
        {"the issuer's side of a payment", W::invoiceFinalized, 4, std::nullopt, std::nullopt, false},
        {"a contact's invoice goes its own way", W::invoiceFromContact, std::nullopt, std::nullopt, std::nullopt,
         false},
        {"a balance", W::balance, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        w::WalletEvent e;
        e.kind = c.kind;
        e.slate_id = "5b5b5b5b-5b5b-5b5b-5b5b-5b5b5b5b5b5b";
        e.tx_id = c.tx;
        e.stage = c.stage;
        // Set on each event, so the rows with `kernel` false prove that the conversion drops it
        // for kinds other than the posted ones.
        e.kernel_excess = "08ab";
        const auto got = korvoInvoiceEvent(e);
        // An ASSERT, as the lines below read both optionals; after it, an empty result is an
        // expected one and the row is done.
        ASSERT_EQ(got.has_value(), c.event.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->kind, *c.event) << c.name;
        EXPECT_EQ(got->slateId, QStringLiteral("5b5b5b5b-5b5b-5b5b-5b5b-5b5b5b5b5b5b")) << c.name;
        EXPECT_EQ(got->kernelExcess, c.kernel ? std::optional<QString>(QStringLiteral("08ab")) : std::nullopt)
            << c.name;
        e.slate_id.reset();
        EXPECT_EQ(korvoInvoiceEvent(e), std::nullopt) << c.name << ": without a slate it names nothing";
    }
}

TEST(Pairing, TheContactsPairingIsTheLatestLiveOne) {
    // Makes a record of contact "k" unless changed afterwards; without an update time the creation
    // time is what counts for its age.
    const auto rec = [](const char* id, PairingState s, std::int64_t created,
                        std::optional<std::int64_t> updated = {}) {
        PairingRecord r;
        r.id = QString::fromLatin1(id);
        r.state = s;
        r.contactId = QStringLiteral("k");
        r.createdAtMs = created;
        r.updatedAtMs = updated;
        return r;
    };
    const QString k = QStringLiteral("k");
    // An invite still pending is not a live pairing, even when it is the contact's only record.
    EXPECT_EQ(contactPairingOf({rec("p", PairingState::pendingInvite, 9)}, k), std::nullopt);
    // The later change wins over the later creation.
    auto picked = contactPairingOf({rec("a", PairingState::paired, 5, 50), rec("b", PairingState::verified, 10)}, k);
    // "a" was created earlier (5 against 10) but changed at 50, so it wins.
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, QStringLiteral("a"));
    // Changed keys come first; a pairing under a key check steps back.
    picked = contactPairingOf({rec("a", PairingState::verified, 5), rec("b", PairingState::keysChanged, 1)}, k);
    // Changed keys outrank age: "b" wins with time 1 against 5.
    EXPECT_EQ(picked->id, QStringLiteral("b"));
    auto checking = rec("new", PairingState::paired, 20);
    // Without this flag the newer record, 20 against 5, would be picked.
    checking.keyCheckPending = true;
    picked = contactPairingOf({rec("old", PairingState::verified, 5), checking}, k);
    EXPECT_EQ(picked->id, QStringLiteral("old"));
    // All removed by the other side: the first of them.
    auto gone1 = rec("g1", PairingState::paired, 1);
    gone1.removedByPeer = true;
    auto gone2 = rec("g2", PairingState::paired, 2);
    gone2.removedByPeer = true;
    // Here the list order decides and not the time: g2 is newer, g1 comes first.
    picked = contactPairingOf({gone1, gone2}, k);
    EXPECT_EQ(picked->id, QStringLiteral("g1"));
    EXPECT_EQ(contactPairingOf({rec("a", PairingState::paired, 5)}, QStringLiteral("other")), std::nullopt);
}
