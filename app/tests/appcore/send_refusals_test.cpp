// Both backends refuse the same sends in the same words, through the port:
// the facade over the real core and the node stand-in, and the
// demonstration over its canned data.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <variant>

#include "app_test_support.hpp"
#include "qt_print.hpp"

#include "korvo_desk_wallet.hpp"
#include "mock_desk_wallet.hpp"
#include "real_desk_start.hpp"
#include "secrets/memory_secret_store.hpp"
#include "send_checks.hpp"
#include "settings/settings_globals.hpp"

#include "facade_node_suite.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;

namespace {

using app_test::wait;

// Used in the zero amount row, so that an address is present and the amount is what gets refused.
const QString kRelay = QStringLiteral("es1q2w3e4r5t6y7u8i9o0p1a2s3d4f5g6h7j8k9l0z1x2c3v4b5n");
// 55 letters and the "d" make the 56 characters of a version 3 onion name.
const QString kOnion = QStringLiteral("http://") + QString(55, QLatin1Char('a')) + QStringLiteral("d.onion");

// One send and the refusal expected for it. The same row is run against both backends, so a text
// or kind that differs between them fails for one of the two.
struct Refusal {
    const char* what;
    TxMethod method;
    std::int64_t amount;
    std::optional<QString> address;
    QString text;
    DeskErrorKind kind;
};

// The last two rows expect the same answer for different methods: an onion address sent as HTTP is
// treated as a Tor send. Both rely on Tor being off, which expectRefusals checks first.
const Refusal kRefusals[] = {
    {"a zero amount", TxMethod::murabox, 0, kRelay, sendTexts::amountNotAbove0, DeskErrorKind::sendAmountNotAbove0},
    {"a negative amount by file", TxMethod::file, -1, std::nullopt, sendTexts::amountNotAbove0,
     DeskErrorKind::sendAmountNotAbove0},
    {"a blank address", TxMethod::murabox, 1000, QStringLiteral("  "), sendTexts::noAddress,
     DeskErrorKind::sendNoAddress},
    {"a Tor send to a web address", TxMethod::tor, 1000, QStringLiteral("http://example.com"), sendTexts::notOnion,
     DeskErrorKind::sendNotOnion},
    {"a Tor send while Tor is off", TxMethod::tor, 1000, kOnion, sendTexts::torOffSend, DeskErrorKind::sendTorOff},
    {"an onion typed as HTTP goes by Tor, which is off", TxMethod::http, 1000, kOnion, sendTexts::torOffSend,
     DeskErrorKind::sendTorOff},
};

void expectRefusals(DeskWalletApi& port, const char* backend) {
    auto settings = wait(port.settings.settings());
    ASSERT_TRUE(settings);
    // Ends this check early if Tor is on, since the Tor rows would then not be refused for the
    // expected reason.
    ASSERT_FALSE(settings->tor) << backend << " starts with Tor off";
    auto before = wait(port.payments.transactions());
    ASSERT_TRUE(before);
    for (const Refusal& c : kRefusals) {
        SendRequest request;
        request.method = c.method;
        request.amount = c.amount;
        request.address = c.address;
        auto sent = wait(port.payments.send(request));
        // A send that went through has no error to read, so the check stops here. An ASSERT leaves
        // only this function; the calling test goes on to its next backend.
        ASSERT_FALSE(sent) << backend << " sent " << c.what;
        EXPECT_EQ(sent.error().kind, c.kind) << backend << ", " << c.what;
        EXPECT_EQ(sent.error().logText(), c.text) << backend << ", " << c.what;
    }
    // Compared once after all rows: a refused send must leave no payment behind, not even a
    // cancelled one.
    auto after = wait(port.payments.transactions());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), before->size()) << backend << " made no payment of a refused send";
}

/// A send the recipient does not take: the payment is made and kept, waiting for the recipient in
/// Activity, and the answer says so (it must not be sent a second time as a new payment).
void expectKeptWhenUnanswered(DeskWalletApi& port, const char* backend, const QString& address) {
    // Taken before the send, because the new payment is later found by what this list lacks.
    auto before = wait(port.payments.transactions());
    ASSERT_TRUE(before);
    SendRequest request;
    request.method = TxMethod::http;
    request.amount = 125'000'000;
    request.address = address;
    auto sent = wait(port.payments.send(request));
    ASSERT_FALSE(sent) << backend << " delivered to a recipient that does not answer";
    EXPECT_EQ(sent.error().kind, DeskErrorKind::sendNotDelivered) << backend;
    EXPECT_EQ(sent.error().logText(), sendTexts::recipientNoAnswerWaits) << backend;
    auto after = wait(port.payments.transactions());
    ASSERT_TRUE(after);
    // Exactly one more: none would mean the payment was lost, two that it was made again.
    ASSERT_EQ(after->size(), before->size() + 1) << backend << " keeps the one payment it made";
    std::set<QString> known;
    for (const Tx& t : *before) known.insert(t.slateId);
    // Found by its slate id, so the check does not depend on how a backend orders its list.
    const auto kept =
        std::find_if(after->begin(), after->end(), [&](const Tx& t) { return !known.contains(t.slateId); });
    // Guards the reads below, which would otherwise go through the end iterator.
    ASSERT_NE(kept, after->end());
    EXPECT_EQ(kept->direction, TxDirection::sent) << backend;
    EXPECT_EQ(kept->state, TxState::waitingRecipient) << backend;
    EXPECT_EQ(kept->amount, request.amount) << backend;
}

// Adds nothing to the shared suite but a name of its own for these tests.
class SendRefusals : public test::FacadeNodeSuite {};

}  // namespace

TEST_F(SendRefusals, BothBackendsRefuseTheSameSendsInTheSameWords) {
    // Each test uses its own subfolder, so the wallets restored by the two tests do not meet.
    auto facade = facadeIn(data->path() + QStringLiteral("/refusals"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(facade->restoreWallet(QStringLiteral("Refusals"), test::kPassword, test::kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(facade->unlock(test::kPassword, false)));
    // The facade is moved into the port, so restoring and unlocking have to be done before this
    // line.
    auto real = facadePort(std::move(facade));
    expectRefusals(*real, "the facade");

    auto demo = MockDeskWallet::create(systemDeskClock(), Millis(0));
    ASSERT_TRUE(demo);
    auto shown = MockDeskWallet::port(std::move(*demo));
    expectRefusals(*shown, "the demonstration");
}

TEST_F(SendRefusals, BothBackendsKeepAPaymentTheRecipientDidNotTake) {
    // A web address on this computer where nothing listens.
    const QString address = QStringLiteral("http://127.0.0.1:%1/offline").arg(freePort());
    auto facade = facadeIn(data->path() + QStringLiteral("/unanswered"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(
        wait(facade->restoreWallet(QStringLiteral("Unanswered"), test::kPassword, test::kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(facade->unlock(test::kPassword, false)));
    // Needed before a send that must really make a payment; the refusal test has no such step, as
    // its sends end before one is made. It also has to come before the move below.
    synced(*facade);
    auto real = facadePort(std::move(facade));
    expectKeptWhenUnanswered(*real, "the facade", address);

    auto demo = MockDeskWallet::create(systemDeskClock(), Millis(0));
    ASSERT_TRUE(demo);
    auto shown = MockDeskWallet::port(std::move(*demo));
    expectKeptWhenUnanswered(*shown, "the demonstration", address);
}
