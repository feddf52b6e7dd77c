#pragma once
// The set-up shared by the facade programs over the real core: one node
// stand-in on loopback, named in the settings as the wallets' node, one core
// and one data folder for the whole program.
#include <array>

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_test_support.hpp"
#include "qt_gtest_main.hpp"

#include "bridge/core_lib.hpp"
#include "korvo_desk_wallet.hpp"
#include "secrets/memory_secret_store.hpp"
#include "session/wallet_service.hpp"
#include "settings/settings_globals.hpp"

#define MURA_PROGRAM KORVO_MURA_MAINNET
#include "kept_chain.hpp"
#include "mura_process.hpp"

namespace korvo::app::desk::facade::test {

inline const QStringList kPhrase = app_test::kStandInPhrase.split(' ');
inline const QString kPassword = QStringLiteral("correct-horse-A-91");

inline QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

template <typename T>
std::string why(const DeskResult<T>& r) {
    return r ? std::string() : r.error().logText().toStdString();
}

/// The request or the invoice of that id in the wallet's invoice book, none when the book has none.
inline std::optional<IssuedRequest> requestOf(KorvoDeskWallet& w, const QString& id) {
    auto book = app_test::wait(w.invoicing().invoices());
    EXPECT_TRUE(book) << why(book);
    return book ? book->request(id) : std::nullopt;
}
inline std::optional<IncomingInvoice> invoiceOf(KorvoDeskWallet& w, const QString& id) {
    auto book = app_test::wait(w.invoicing().invoices());
    EXPECT_TRUE(book) << why(book);
    return book ? book->invoice(id) : std::nullopt;
}

/// A wallet service whose shared address book lies in `folder`, the test's own data folder.
inline std::shared_ptr<core::KorvoWalletService> serviceIn(const QString& folder, core::SecretStorePtr secrets) {
    return std::make_shared<core::KorvoWalletService>(
        std::move(secrets), [folder]() -> QCoro::Task<QString> { co_return QString(folder); });
}

class FacadeNodeSuite : public ::testing::Test {
  protected:
    static inline mura_test::TempDir* nodeDir = nullptr;
    static inline std::optional<mura_test::MuraProcess>* node = nullptr;
    static inline QTemporaryDir* data = nullptr;

    /// Once per program: the suites of one program (one shard runs several)
    /// share the node, the core and the data folder; they go at the end.
    static void SetUpTestSuite() {
        if (node) return;
        app_test::atTestsEnd([] {
            delete node;
            delete nodeDir;
            delete data;
            node = nullptr;
            nodeDir = nullptr;
            data = nullptr;
        });
        nodeDir = new mura_test::TempDir;
        ::setenv("KORVO_MURA_REAL", KORVO_MURA_BIN, 1);
        mura_test::NodeOptions o;
        o.chain_type = "Mainnet";
        o.phrase = kPhrase.join(' ').toStdString();
        mura_test::write_config(nodeDir->path, o);
        o.chain_flag = "--mainnet";
        // The matured chain is mined once per build folder and copied (see app_test::copyKeptChain).
        const bool kept = app_test::copyKeptChain(nodeDir->path, o, app_test::kMature);
        node = new std::optional<mura_test::MuraProcess>;
        node->emplace(nodeDir->path, "--mainnet");
        ASSERT_NE((*node)->wait_listening(std::chrono::seconds(60)), 0) << (*node)->stderr_text();
        useConfig(app_test::asset("app-config.toml"));
        auto init = app_test::wait(korvo::app::bridge::initKorvo());
        ASSERT_TRUE(init) << init.error().message.toStdString();
        app_test::atTestsEnd([] { korvo::app::bridge::CoreLib::instance().shutdown(); });
        if (kept)
            ASSERT_EQ(app_test::standInTip(**node), app_test::kMature)
                << "the kept chain in KORVO_TEST_CHAIN_CACHE is damaged";
        else
            ASSERT_TRUE(mine(app_test::kMature));
        data = new QTemporaryDir;
    }
    /// The shipped settings over the application configuration given, with
    /// the stand-in as the wallets' node.
    static void useConfig(const QString& appConfigText) {
        auto config = settings::AppConfig::fromText(appConfigText);
        ASSERT_TRUE(config);
        QString text = app_test::asset("settings.default.toml");
        const QString shipped = QStringLiteral("\"http://127.0.0.1:7413\"");
        ASSERT_TRUE(text.contains(shipped));
        text.replace(shipped, QLatin1Char('"') + QString::fromStdString((*node)->url()) + QLatin1Char('"'));
        auto host = settings::HostSettings::fromText(text, *config);
        ASSERT_TRUE(host);
        settings::setHostSettings(*host);
    }

    static bool mine(int n) {
        const auto r = mura_test::owner_call(**node, "mine_blocks", {n});
        return r.contains("result") && r["result"].contains("Ok");
    }
    static QString nodeUrl() { return QString::fromStdString((*node)->url()); }
    /// N distinct loopback ports nothing listens on at the moment: each is
    /// held until all are drawn, so two draws never give the same port.
    template <std::size_t N>
    static std::array<int, N> freePorts() {
        std::array<int, N> fds{}, ports{};
        for (std::size_t i = 0; i < N; ++i) {
            fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = 0;
            socklen_t n = sizeof a;
            if (::bind(fds[i], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&a), &n) == 0)
                ports[i] = ntohs(a.sin_port);
        }
        for (const int fd : fds) ::close(fd);
        return ports;
    }
    static int freePort() { return freePorts<1>()[0]; }

    /// A facade over its own wallet service in `folder`; files it saves go to
    /// the folder's Downloads.
    static std::unique_ptr<KorvoDeskWallet> facadeIn(const QString& folder, core::SecretStorePtr secrets) {
        auto service = serviceIn(folder, secrets);
        const QString save = folder + QStringLiteral("/Downloads");
        return std::make_unique<KorvoDeskWallet>(
            DeskWalletInputs{service, folder, secrets, [save] { return save; }, systemDeskClock(), {}});
    }
    static std::unique_ptr<KorvoDeskWallet> facadeIn(const QString& folder) {
        return facadeIn(folder, std::make_shared<MemorySecretStore>());
    }
    static void synced(KorvoDeskWallet& w) {
        auto r = app_test::wait(w.sync());
        ASSERT_TRUE(r) << why(r);
    }
};

}  // namespace korvo::app::desk::facade::test
