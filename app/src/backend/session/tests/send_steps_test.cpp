// The session's steps around a send: the one retry of an onion send the
// onion did not answer, and a direct address in the offline mode.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app_test_support.hpp"
#include "local_resolve.hpp"
#include "net_gate.hpp"
#include "session/send_steps.hpp"

using namespace korvo::app;
using namespace korvo::app::core;

namespace {

AppError walletError(WalletErrorKind kind) { return AppError::of(WalletError{kind, QStringLiteral("no"), {}}); }

// The defaults describe a sent transaction still awaiting its recipient, so a case spells out only
// what makes its row differ: another status, or no id.
TxEntry row(const char* key, std::optional<std::int64_t> id, TxKind kind = TxKind::sent,
            TxStatus status = TxStatus::awaitingRecipient) {
    TxEntry e;
    e.key = QString::fromUtf8(key);
    e.txId = id;
    e.kind = kind;
    e.status = status;
    return e;
}

/// The steps over scripted answers, counting what they were asked.
struct Script {
    // The test fills these fields by position, so their order matters: the send's answer, the rows
    // listed before and after it, the retry's answer, the count of listings and the ids retried.
    AppResult<std::uint32_t> sent;
    std::vector<TxEntry> before, after;
    AppResult<std::uint32_t> retried{7u};
    int lists{0};
    std::vector<std::uint32_t> retries;

    // The closures hold `this`, so the script must outlive the task made from them; the test waits
    // for the task while its script is still in scope.
    TorRetrySteps steps() {
        TorRetrySteps s;
        s.send = [this]() -> QCoro::Task<AppResult<std::uint32_t>> { co_return sent; };
        // The first listing gives the rows from before the send, later ones those from after it.
        // Telling a newly recorded send from an old row depends on that order.
        s.list = [this]() -> QCoro::Task<AppResult<std::vector<TxEntry>>> { co_return lists++ == 0 ? before : after; };
        s.retry = [this](std::uint32_t id) -> QCoro::Task<AppResult<std::uint32_t>> {
            // The id is noted before the answer, so a retry that fails still counts as asked.
            retries.push_back(id);
            co_return retried;
        };
        return s;
    }
};

}  // namespace

// A retry needs all of this: the onion did not answer, and the list gained exactly one row, a
// waiting send with an id. With row 1 before and rows 1 and 2 after, id 2 is retried. With rows 2
// and 3 both new, it is unclear which one is this send, so the first failure stands.
TEST(TorRetry, OnlyAnOnionThatDidNotAnswerWithItsSendCertainlyRecordedIsTriedOnceMore) {
    const auto onion = walletError(WalletErrorKind::onionUnreachable);
    const std::vector<TxEntry> old{row("l:1", 1)};
    struct Case {
        const char* name;
        AppResult<std::uint32_t> sent;
        std::vector<TxEntry> after;
        AppResult<std::uint32_t> retried;
        std::vector<std::uint32_t> retries;
        std::optional<std::uint32_t> id;  // none: the answer fails
        std::optional<WalletErrorKind> kind;
    };
    const Case cases[] = {
        {"sent at once", 5u, {}, 7u, {}, 5u, {}},
        {"another failure",
         std::unexpected(walletError(WalletErrorKind::nodeUnreachable)),
         {},
         7u,
         {},
         {},
         WalletErrorKind::nodeUnreachable},
        {"recorded once: retried", std::unexpected(onion), {row("l:1", 1), row("l:2", 2)}, 2u, {2}, 2u, {}},
        {"the retry fails too",
         std::unexpected(onion),
         {row("l:1", 1), row("l:2", 2)},
         std::unexpected(onion),
         {2},
         {},
         WalletErrorKind::onionUnreachable},
        {"not recorded", std::unexpected(onion), old, 7u, {}, {}, WalletErrorKind::onionUnreachable},
        {"two new rows",
         std::unexpected(onion),
         {row("l:1", 1), row("l:2", 2), row("l:3", 3)},
         7u,
         {},
         {},
         WalletErrorKind::onionUnreachable},
        {"a new row that is no waiting send",
         std::unexpected(onion),
         {row("l:1", 1), row("l:2", 2, TxKind::sent, TxStatus::cancelled)},
         7u,
         {},
         {},
         WalletErrorKind::onionUnreachable},
        {"a new row without an id",
         std::unexpected(onion),
         {row("l:1", 1), row("x:2", std::nullopt)},
         7u,
         {},
         {},
         WalletErrorKind::onionUnreachable},
    };
    for (const Case& c : cases) {
        Script script{c.sent, old, c.after, c.retried, 0, {}};
        const auto got = app_test::wait(sendTorRetryingOnce(script.steps()));
        // Compares the whole list of ids, so a second retry or one of the wrong row fails the
        // case, even where the final answer would look right.
        EXPECT_EQ(script.retries, c.retries) << c.name;
        if (c.id) {
            // An assertion, since the next line reads the value; reading it from a failed answer
            // would be undefined.
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(*got, *c.id) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_TRUE(got.error().isWallet(*c.kind)) << c.name;
        }
    }
}

TEST(DirectAddress, OfflineOnlyALocalHostIsReachedAndANameIsResolvedHere) {
    QStringList asked;
    // The lookup is shared by the whole process, so the real one is put back at the end for the
    // tests that follow.
    const auto kept = net::directLookup;
    net::directLookup = [&asked](QString host) -> QCoro::Task<std::optional<QStringList>> {
        asked << host;
        if (host == QLatin1String("desk.lan")) co_return QStringList{QStringLiteral("192.168.1.20")};
        if (host == QLatin1String("shop.example")) co_return QStringList{QStringLiteral("203.0.113.9")};
        // A name without an answer, such as unknown.lan, must leave the address unchanged.
        co_return std::nullopt;
    };
    struct Case {
        net::NetworkMode mode;
        const char* address;
        const char* expected;
    };
    const Case cases[] = {
        {net::NetworkMode::offline, "http://desk.lan:3415/v2/foreign", "http://192.168.1.20:3415/v2/foreign"},
        {net::NetworkMode::offline, "http://192.168.1.30:3415", "http://192.168.1.30:3415"},
        {net::NetworkMode::offline, "https://shop.example/pay", "https://shop.example/pay"},
        {net::NetworkMode::offline, "http://unknown.lan", "http://unknown.lan"},
        {net::NetworkMode::standard, "http://desk.lan:3415/v2/foreign", "http://desk.lan:3415/v2/foreign"},
    };
    for (const Case& c : cases) {
        net::NetGate::set(c.mode);
        const QString got = app_test::wait(directAddress(QString::fromUtf8(c.address)));
        EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.address;
    }
    net::NetGate::set(net::NetworkMode::standard);
    net::directLookup = kept;
    // A host already written as a number needs no lookup, so it must not be among the names asked
    // for.
    EXPECT_FALSE(asked.contains(QStringLiteral("192.168.1.30")));
}
