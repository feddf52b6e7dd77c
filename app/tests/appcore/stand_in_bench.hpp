#pragma once
// What the benchmarks over the real core and the node stand-in share: the
// stand-in started on its main chain, the one object a program's benchmarks
// work on, and a main that ends that object while the application object
// and the core still run. Include after mura_process.hpp.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "app_test_support.hpp"
#include "secrets/memory_secret_store.hpp"
#include "session/wallet_service.hpp"
#include "session/wallet_session.hpp"

namespace app_test {

/// Says on stderr why the bench cannot run; false.
inline bool notReady(const char* why) {
    std::fprintf(stderr, "not ready: %s\n", why);
    return false;
}

/// Starts the node stand-in on its main chain in `dir`, paying its coinbase to
/// the stand-in's phrase; false (and a line on stderr) when it does not listen.
inline bool startMainChainNode(const mura_test::TempDir& dir, std::optional<mura_test::MuraProcess>& node) {
    ::setenv("KORVO_MURA_REAL", KORVO_MURA_BIN, 1);
    mura_test::NodeOptions o;
    o.chain_type = "Mainnet";
    o.phrase = kStandInPhrase.toStdString();
    mura_test::write_config(dir.path, o);
    node.emplace(dir.path, "--mainnet");
    if (node->wait_listening(std::chrono::seconds(60)) != 0) return true;
    return notReady("the node stand-in did not start");
}

/// The node stand-in's folder and process, and the wallet service with its
/// secrets and its shared address book in a folder of the bench's own.
struct StandInWallets {
    mura_test::TempDir nodeDir;
    std::optional<mura_test::MuraProcess> node;
    QTemporaryDir data;
    std::shared_ptr<korvo::app::desk::MemorySecretStore> secrets =
        std::make_shared<korvo::app::desk::MemorySecretStore>();
    std::shared_ptr<korvo::app::core::KorvoWalletService> service =
        std::make_shared<korvo::app::core::KorvoWalletService>(
            secrets, [this]() -> QCoro::Task<QString> { co_return data.path(); });
};

/// Locks and lets go of a session of the bench, if there is one.
inline void closeSession(korvo::app::core::SessionPtr& session) {
    if (session) session->dispose();
    session.reset();
}

/// Opens the wallet of `config` in a session of its own; none (and a line on
/// stderr) when it does not open.
inline korvo::app::core::SessionPtr openSession(korvo::app::core::KorvoWalletService& service,
                                                const korvo::app::core::WalletConfig& config, const QString& password) {
    auto opened = wait(service.open(config, password));
    if (opened) return *opened;
    std::fprintf(stderr, "wallet not opened: %s\n", opened.error().text().toStdString().c_str());
    return {};
}

/// Issues invoices on `session`, 32 at a time, until `issued` counts
/// `count`; each is a transaction of its own and needs no coins.
inline bool issueInvoices(korvo::app::core::KorvoWalletSession& session, std::uint32_t& issued, std::uint32_t count) {
    using namespace korvo::app::core;
    constexpr std::uint32_t kAtOnce = 32;
    while (issued < count) {
        std::vector<QCoro::Task<AppResult<Slate>>> issuing;
        for (std::uint32_t i = 0; i < kAtOnce && issued + i < count; ++i)
            issuing.push_back(session.issueInvoiceSlate(Amount{1'000'000 + issued + i}, std::nullopt));
        for (auto& task : issuing) {
            auto one = wait(std::move(task));
            if (!one) {
                std::fprintf(stderr, "invoice not issued: %s\n", one.error().text().toStdString().c_str());
                return false;
            }
            ++issued;
        }
    }
    return true;
}

/// The program's one bench object, made at the first benchmark that asks for
/// it and ended by `benchMain`, never by the exit handlers: those run after
/// the application object and the core are gone.
template <typename Bench>
std::optional<Bench>& benchSlot() {
    static std::optional<Bench> b;
    return b;
}
template <typename Bench>
Bench& benchObject() {
    auto& b = benchSlot<Bench>();
    if (!b) b.emplace();
    return *b;
}

/// Runs the registered benchmarks on a Qt application object; `registering`
/// adds any registered at run time first.
template <typename Bench>
int benchMain(int argc, char** argv, void (*registering)() = nullptr) {
    QCoreApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (registering) registering();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchSlot<Bench>().reset();
    return 0;
}

}  // namespace app_test
