#include "session/session.hpp"

#include <system_error>

#include "api/errors.hpp"
#include "korvo/ffi/vault_port.hpp"
#include "korvo/node/client.hpp"
#include "korvo/node/http.hpp"
#include "korvo/transport/files.hpp"

namespace korvo::ffi::session {

namespace fs = std::filesystem;

std::expected<std::optional<crypto::Bytes>, std::string> StoreVault::read() {
    auto text = secret_store::read(*store_, items::kVault);
    if (!text) return std::unexpected(text.error().message);
    if (!*text) return std::optional<crypto::Bytes>{};
    auto blob = misc::decode_stored_vault(**text);
    if (!blob) return std::unexpected(blob.error().message);
    return std::optional<crypto::Bytes>(std::move(*blob));
}

std::expected<void, std::string> StoreVault::write(crypto::Bytes blob) {
    auto w = secret_store::write(*store_, items::kVault, misc::encode_stored_vault(crypto::ByteView(blob)));
    if (!w) return std::unexpected(w.error().message);
    return {};
}

std::expected<void, std::string> StoreVault::remove() {
    auto r = secret_store::remove(*store_, items::kVault);
    if (!r) return std::unexpected(r.error().message);
    return {};
}

wallet::Network network_of(bridge::Chain c) noexcept {
    return c == bridge::Chain::zevadev ? wallet::Network::Zevadev : wallet::Network::Mainnet;
}

boost::asio::awaitable<std::expected<std::shared_ptr<Session>, WalletError>> Session::start(
    std::shared_ptr<api::RuntimeObject> runtime, bridge::WalletConfig config, std::shared_ptr<const AppSecretStore> store,
    Start how, std::string password, std::optional<std::string> phrase) {
    std::error_code ec;
    fs::create_directories(config.data_dir, ec);
    const auto canonical = fs::weakly_canonical(config.data_dir, ec).string();
    if (ec || config.data_dir.empty())
        co_return std::unexpected(boundary::wallet_error_static(WalletErrorKind::invalidArgument,
                                                                "wallet data folder is not usable"));
    if (!runtime->claim_folder(canonical))
        co_return std::unexpected(boundary::wallet_error_static(WalletErrorKind::walletBusy,
                                                                "a wallet on this directory is open"));
    std::shared_ptr<Session> s(new Session);
    s->runtime_ = runtime;
    s->config_ = config;
    s->folder_ = canonical;

    auto node_transport = node::http::new_transport(config.node_url, {}, nullptr, nullptr);
    if (!node_transport)
        co_return std::unexpected(boundary::wallet_error_static(WalletErrorKind::nodeUnreachable,
                                                                "node url is not usable"));
    auto registry = std::make_shared<transport::TransportRegistry>();
    registry->register_transport(std::make_shared<transport::FileTransport>());

    wallet::WalletConfig wc;
    wc.name = "wallet";
    wc.network = network_of(config.chain);
    wc.directory = canonical;
    wc.transports = {"file"};
    wc.kdf = runtime->unlock().kdf_params;
    wallet::WalletContext ctx;
    ctx.runtime = runtime->shared_tasks();
    ctx.transports = registry;
    ctx.random = runtime->unlock().rng();
    ctx.clock = std::make_shared<crypto::SystemClock>();
    ctx.secrets = std::make_shared<StoreVault>(std::move(store));
    ctx.node = std::make_shared<node::NodeClient>(node::ClientSettings{}, *node_transport);
    auto w = wallet::Wallet::make(std::move(wc), std::move(ctx));
    if (!w) co_return std::unexpected(boundary::from_wallet(w.error()));
    s->wallet_ = *w;

    std::expected<void, wallet::errors::WalletError> done;
    switch (how) {
        case Start::Create: {
            auto phrase_out = co_await wallet::create(*s->wallet_, std::move(password), wallet::WordCount::Words24);
            if (!phrase_out) done = std::unexpected(phrase_out.error());
            break;
        }
        case Start::Restore: done = co_await wallet::restore(*s->wallet_, std::move(password), std::move(*phrase)); break;
        case Start::Open: done = co_await wallet::open(*s->wallet_, std::move(password)); break;
    }
    if (!done) co_return std::unexpected(boundary::from_wallet(done.error()));
    co_return s;
}

Session::~Session() {
    if (wallet_) wallet_->lock();
    if (runtime_ && !folder_.empty()) runtime_->release_folder(folder_);
}

fs::path Session::slate_dir() const { return fs::path(folder_) / "slates"; }

void Session::set_scan(std::shared_ptr<wallet::scan::CancelFlag> flag) {
    std::lock_guard lk(scan_mu_);
    scan_ = std::move(flag);
}

void Session::cancel_scan() {
    std::lock_guard lk(scan_mu_);
    if (scan_) scan_->raise();
}

void Session::lock() {
    cancel_scan();
    wallet_->lock();
}

}  // namespace korvo::ffi::session
