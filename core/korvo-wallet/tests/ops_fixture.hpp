#pragma once
// Wallet handles on temporary folders with an in-memory secret store, a
// registry holding the slate-file transport, and a runner for operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "korvo/transport/files.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet::ops_testing {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "korvo-ops-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

/// Fast key stretching for tests (the strength floor is skipped on purpose).
inline keychain::KdfParams test_kdf() {
    keychain::KdfParams p;
    p.memory_kib = 64;
    p.iterations = 1;
    p.parallelism = 1;
    p.allow_weak = true;
    return p;
}

inline std::shared_ptr<transport::TransportRegistry> file_registry() {
    auto r = std::make_shared<transport::TransportRegistry>();
    r->register_transport(std::make_shared<transport::FileTransport>());
    return r;
}

/// What a stop of the program does to the code after it: none of it runs
/// (the task that throws it ends as a task that did not complete).
struct Stopped {};

/// Slate files whose program stops right after each file is in place,
/// before the payment it carries is stored.
class StoppingFiles final : public transport::Transport, public transport::SlateFiles {
  public:
    std::string_view name() const override { return "file-stop"; }
    std::expected<void, transport::TransportError> write(const fs::path& path, std::string_view text,
                                                         transport::ExistingFile existing) const override {
        if (auto r = transport::file::write_slate_file(path, text, existing); !r) return r;
        throw Stopped{};
    }
    std::expected<transport::SlatePayload, transport::TransportError> read(const fs::path& path) const override {
        return transport::file::read_slate_file(path);
    }
};

/// The file's own sync of a program that stops while the file is written:
/// the whole text is in the writer's temporary file, not yet under its name.
inline int stop_while_written(int) { throw Stopped{}; }
/// The file's own sync on a full disk: the system refuses the file's last bytes.
inline int disk_full(int) {
    errno = ENOSPC;
    return -1;
}

/// Slate files written through the real writer with the file's own sync
/// given (`stop_while_written`, `disk_full`), under the transport name given.
class FaultyFiles final : public transport::Transport, public transport::SlateFiles {
  public:
    FaultyFiles(std::string name, int (*sync_file)(int)) : name_(std::move(name)), sync_file_(sync_file) {}
    std::string_view name() const override { return name_; }
    std::expected<void, transport::TransportError> write(const fs::path& path, std::string_view text,
                                                         transport::ExistingFile existing) const override {
        return transport::file::write_slate_file_syncing(path, text, existing, ::fsync, sync_file_);
    }
    std::expected<transport::SlatePayload, transport::TransportError> read(const fs::path& path) const override {
        return transport::file::read_slate_file(path);
    }

  private:
    std::string name_;
    int (*sync_file_)(int);
};

struct Env {
    std::shared_ptr<TaskRuntime> runtime = std::make_shared<TaskRuntime>(4);
    std::shared_ptr<transport::TransportRegistry> registry = file_registry();
    /// The relay side of notices given to the wallets made next.
    std::shared_ptr<murabox_notice::NoticeRelay> notice_relay;
    /// The wallet clock of the wallets made next.
    std::shared_ptr<crypto::Clock> clock = std::make_shared<crypto::SystemClock>();

    template <typename T>
    T run(boost::asio::awaitable<T> aw) {
        return boost::asio::co_spawn(runtime->executor(), std::move(aw), boost::asio::use_future).get();
    }

    std::shared_ptr<Wallet> wallet(const fs::path& dir, std::shared_ptr<SecretStorage> secrets,
                                   std::shared_ptr<node::NodeClient> node = nullptr, Network net = Network::Zevadev) {
        WalletConfig cfg;
        cfg.name = "test";
        cfg.network = net;
        cfg.directory = dir;
        cfg.transports = {"file"};
        cfg.kdf = test_kdf();
        WalletContext ctx;
        ctx.runtime = runtime;
        ctx.transports = registry;
        ctx.random = crypto::os_random();
        ctx.clock = clock;
        ctx.secrets = std::move(secrets);
        ctx.node = std::move(node);
        ctx.notice_relay = notice_relay;
        auto w = Wallet::make(std::move(cfg), std::move(ctx));
        if (!w) {
            ADD_FAILURE() << w.error().message();
            std::abort();
        }
        return *w;
    }
};

/// Counts what a listener has received so far.
inline std::vector<WalletEvent> drain(EventReceiver& r) {
    std::vector<WalletEvent> out;
    for (;;) {
        auto e = r.try_read();
        if (auto* ev = std::get_if<WalletEvent>(&e)) {
            out.push_back(*ev);
            continue;
        }
        return out;
    }
}

/// The sum of every account's total balance of an open wallet.
inline std::uint64_t total_of(const Wallet& w) {
    auto b = db_tasks::read_summary(*w.open_state().value()->env);
    EXPECT_TRUE(b) << b.error().message();
    std::uint64_t t = 0;
    if (b)
        for (const auto& a : *b) t += a.total;
    return t;
}

/// The stored state of a transaction of an open wallet.
inline store::TxStatus state_of(const Wallet& w, TxId id) {
    auto d = db_tasks::read_transaction_details(*w.open_state().value()->env, id);
    EXPECT_TRUE(d) << d.error().message();
    return d ? d->tx.state : store::TxStatus::Sent;
}

}  // namespace korvo::wallet::ops_testing
