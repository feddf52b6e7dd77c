// Both backends refuse the same sends in the same words, through the port:
// the facade over the real core and the node stand-in, and the
// demonstration over its canned data.
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

const QString kRelay = QStringLiteral("es1q2w3e4r5t6y7u8i9o0p1a2s3d4f5g6h7j8k9l0z1x2c3v4b5n");
const QString kOnion = QStringLiteral("http://") + QString(55, QLatin1Char('a')) + QStringLiteral("d.onion");

struct Refusal {
    const char* what;
    TxMethod method;
    std::int64_t amount;
    std::optional<QString> address;
    QString text;
};

const Refusal kRefusals[] = {
    {"a zero amount", TxMethod::murabox, 0, kRelay, sendTexts::amountNotAbove0},
    {"a negative amount by file", TxMethod::file, -1, std::nullopt, sendTexts::amountNotAbove0},
    {"a blank address", TxMethod::murabox, 1000, QStringLiteral("  "), sendTexts::noAddress},
    {"a Tor send to a web address", TxMethod::tor, 1000, QStringLiteral("http://example.com"), sendTexts::notOnion},
    {"a Tor send while Tor is off", TxMethod::tor, 1000, kOnion, sendTexts::torOffSend},
    {"an onion typed as HTTP goes by Tor, which is off", TxMethod::http, 1000, kOnion, sendTexts::torOffSend},
};

void expectRefusals(DeskWalletApi& port, const char* backend) {
    auto settings = wait(port.settings.settings());
    ASSERT_TRUE(settings);
    ASSERT_FALSE(settings->tor) << backend << " starts with Tor off";
    auto before = wait(port.payments.transactions());
    ASSERT_TRUE(before);
    for (const Refusal& c : kRefusals) {
        SendRequest request;
        request.method = c.method;
        request.amount = c.amount;
        request.address = c.address;
        auto sent = wait(port.payments.send(request));
        ASSERT_TRUE(sent) << backend << ", " << c.what << ": " << sent.error().message.toStdString();
        const auto* failed = std::get_if<SendFailed>(&*sent);
        ASSERT_NE(failed, nullptr) << backend << " sent " << c.what;
        EXPECT_EQ(failed->text, c.text) << backend << ", " << c.what;
        EXPECT_FALSE(failed->inActivity) << backend << ", " << c.what;
    }
    auto after = wait(port.payments.transactions());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), before->size()) << backend << " made no payment of a refused send";
}

class SendRefusals : public test::FacadeNodeSuite {};

}  // namespace

TEST_F(SendRefusals, BothBackendsRefuseTheSameSendsInTheSameWords) {
    auto facade = facadeIn(data->path() + QStringLiteral("/refusals"), std::make_shared<MemorySecretStore>());
    ASSERT_TRUE(wait(facade->restoreWallet(QStringLiteral("Refusals"), test::kPassword, test::kPhrase, std::nullopt)));
    ASSERT_TRUE(*wait(facade->unlock(test::kPassword, false)));
    auto real = facadePort(std::move(facade));
    expectRefusals(*real, "the facade");

    auto demo = MockDeskWallet::create(systemDeskClock(), Millis(0));
    ASSERT_TRUE(demo);
    auto shown = MockDeskWallet::port(std::move(*demo));
    expectRefusals(*shown, "the demonstration");
}
