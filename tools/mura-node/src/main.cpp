// mura: a local stand-in for the Mura node, for tests and demos.
//
//   mura [--zevadev | --usernet] server [--config_file PATH] run
//
// It serves the node's foreign and owner APIs on a loopback address, keeps
// a chain in its db_root, verifies pushed transactions with the wallet's own
// curve code and mines blocks without proof of work, on an interval or on
// request. It never connects to peers and listens only on loopback.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <boost/asio.hpp>

#include "api.hpp"
#include "chain.hpp"
#include "config.hpp"
#include "korvo/crypto/random.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/node/dial.hpp"

namespace fs = std::filesystem;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kHelp = R"(mura - a local stand-in for the Mura node (test and demo infrastructure)

Usage:
  mura [--zevadev | --usernet] server [--config_file PATH] run
  mura --help

It reads the configuration file (default: mura-server.toml in the working
directory), keeps its chain in db_root, serves the foreign API on
"/v2/foreign", the owner API on "/v2/owner" (Basic authorization, user
"mura", password from the api_secret_path file) and GET "/v1/status" and
"/v1/version" on api_http_addr, and stops on SIGINT or SIGTERM. A port of
0 (api_http_addr or p2p_config.port) picks a free port; the log names it.

This is not a real node: it listens on loopback addresses only, never
connects to peers, and mines blocks without proof of work, every
[server.test_chain] mine_interval_secs seconds (or every
attempt_time_per_block seconds with run_test_miner = true), at once
through the owner method "mine_blocks", and [server.test_chain]
blocks_per_transaction blocks after each transaction the pool takes. Coinbase outputs go to the wallet
whose recovery phrase is in the file [server.test_chain] coinbase_phrase_file.
)";

spdlog::level::level_enum level_of(const std::string& name) {
    if (name == "Trace") return spdlog::level::trace;
    if (name == "Debug") return spdlog::level::debug;
    if (name == "Warning" || name == "Warn") return spdlog::level::warn;
    if (name == "Error") return spdlog::level::err;
    return spdlog::level::info;
}

std::optional<std::string> read_trimmed_first_line(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::nullopt;
    text = text.substr(b);
    auto nl = text.find('\n');
    std::string line = text.substr(0, nl);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
}

std::string random_secret() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    while (out.size() < 20) {
        std::uint8_t b[32];
        korvo::crypto::os_random()->fill(b);
        for (auto x : b)
            if (x < 248 && out.size() < 20) out.push_back(kAlphabet[x % 62]);
    }
    return out;
}

bool write_private_file(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

int fail(const std::string& message) {
    std::cerr << "mura: " << message << "\n";
    return 1;
}

/// The chain data is the owner's alone, whatever the umask it was started
/// under or the modes a folder it was moved into had: group and others lose
/// every right on the folder and on all it holds (links are not followed).
void keep_to_owner(const fs::path& root) {
    constexpr auto others = fs::perms::group_all | fs::perms::others_all;
    std::error_code ec;
    fs::permissions(root, others, fs::perm_options::remove | fs::perm_options::nofollow, ec);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code one;
        if (it->is_symlink(one)) continue;
        fs::permissions(it->path(), others, fs::perm_options::remove | fs::perm_options::nofollow, one);
    }
}

// How long a process left behind by leave_behind_on_stop lives at most, so
// that a test that never ends it does not leave it for good.
constexpr unsigned kLeftBehindSecs = 300;

/// Forks a process that keeps the two listening sockets open, and with them
/// the ports: the kernel still completes connections into their queues (a
/// connection is made, and stays open, unanswered) until the process is
/// killed or its time is up. The child runs only async-signal-safe calls:
/// the parent has threads.
pid_t leave_behind(int api_fd, int p2p_fd) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &dfl, nullptr);
    ::sigaction(SIGALRM, &dfl, nullptr);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ign, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    // Nothing of the parent's but the two sockets: not its pipes to whoever
    // started it, its chain store, its log or its lock.
    const int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
    for (int fd = 3; fd < 4096; ++fd)
        if (fd != api_fd && fd != p2p_fd) ::close(fd);
    ::alarm(kLeftBehindSecs);
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    mura::ChainType chain = mura::ChainType::Mainnet;
    std::string config_path = "mura-server.toml";
    std::size_t i = 0;
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kHelp;
        return args.empty() ? 2 : 0;
    }
    if (args[i] == "--zevadev") {
        chain = mura::ChainType::Zevadev;
        ++i;
    } else if (args[i] == "--usernet") {
        chain = mura::ChainType::UserChain;
        ++i;
    }
    if (i >= args.size() || args[i] != "server") {
        std::cerr << kHelp;
        return 2;
    }
    ++i;
    if (i < args.size() && args[i] == "--config_file") {
        if (i + 1 >= args.size()) return fail("--config_file needs a path");
        config_path = args[i + 1];
        i += 2;
    }
    if (i >= args.size() || args[i] != "run" || i + 1 != args.size()) {
        std::cerr << kHelp;
        return 2;
    }
    // Everything the node makes (chain data, log, secret) is the owner's alone.
    ::umask(::umask(0) | 077);

    // Configuration.
    std::ifstream in(config_path);
    if (!in) return fail(fmt::format("configuration file {} cannot be read", config_path));
    std::stringstream ss;
    ss << in.rdbuf();
    auto table = mura::parse_toml(ss.str());
    if (!table) return fail(table.error());
    auto cfg = mura::read_config(*table, chain);
    if (!cfg) return fail(cfg.error());
    if (!korvo::node::dial::is_loopback_host(cfg->api_host))
        return fail(fmt::format("api_http_addr {} is not a loopback address; this stand-in serves loopback only",
                                cfg->api_host));

    // Logging: the configured file and standard output.
    std::vector<spdlog::sink_ptr> sinks;
    if (cfg->log_to_stdout) {
        auto s = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        s->set_level(level_of(cfg->stdout_log_level));
        sinks.push_back(s);
    }
    if (cfg->log_to_file && !cfg->log_file_path.empty()) {
        try {
            if (auto parent = fs::path(cfg->log_file_path).parent_path(); !parent.empty())
                fs::create_directories(parent);
            if (!cfg->log_file_append) std::ofstream(cfg->log_file_path, std::ios::trunc);
            auto s = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                cfg->log_file_path, cfg->log_max_size, std::max<std::uint64_t>(1, cfg->log_max_files));
            s->set_level(level_of(cfg->file_log_level));
            sinks.push_back(s);
        } catch (const std::exception& e) {
            return fail(fmt::format("log file {} cannot be opened: {}", cfg->log_file_path, e.what()));
        }
    }
    auto logger = std::make_shared<spdlog::logger>("mura", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);

    // Chain-data folder and its lock.
    std::error_code fec;
    fs::create_directories(cfg->db_root, fec);
    if (fec) return fail(fmt::format("chain-data folder {} cannot be created: {}", cfg->db_root, fec.message()));
    for (const char* sub :
         {"lmdb", "header/header_head", "txhashset/kernel", "txhashset/output", "txhashset/rangeproof"})
        fs::create_directories(fs::path(cfg->db_root) / sub, fec);
    keep_to_owner(cfg->db_root);
    const std::string lock_path = (fs::path(cfg->db_root) / "mura.lock").string();
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return fail(fmt::format("lock file {} cannot be opened", lock_path));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0)
        return fail(fmt::format("another node is running on the chain data in {} (mura.lock is held)", cfg->db_root));

    // API secret: created once when the configuration names a file that does not exist.
    std::optional<std::string> secret;
    if (cfg->api_secret_path) {
        if (!fs::exists(*cfg->api_secret_path)) {
            if (!write_private_file(*cfg->api_secret_path, random_secret()))
                return fail(fmt::format("api secret file {} cannot be written", *cfg->api_secret_path));
            spdlog::info("created the api secret file {}", *cfg->api_secret_path);
        }
        secret = read_trimmed_first_line(*cfg->api_secret_path);
        if (!secret)
            spdlog::warn("api secret file {} is empty; the owner API refuses every call", *cfg->api_secret_path);
    } else {
        spdlog::warn("no api_secret_path configured; the owner API refuses every call");
    }

    // Coinbase wallet.
    mura::CoinbaseWallet coinbase;
    const auto key_chain =
        chain == mura::ChainType::Mainnet ? korvo::crypto::Chain::Mainnet : korvo::crypto::Chain::Zevadev;
    if (cfg->coinbase_phrase_file) {
        std::ifstream pf(*cfg->coinbase_phrase_file);
        if (!pf) return fail(fmt::format("coinbase phrase file {} cannot be read", *cfg->coinbase_phrase_file));
        std::stringstream ps;
        ps << pf.rdbuf();
        std::string phrase = ps.str();
        auto seed = korvo::keychain::mnemonic::parse_phrase(korvo::crypto::Secret(phrase));
        korvo::crypto::wipe(phrase.data(), phrase.size());
        if (!seed)
            return fail(fmt::format("coinbase phrase file {}: {}", *cfg->coinbase_phrase_file, seed.error().message()));
        auto kc = korvo::keychain::Keychain::from_seed(*seed, key_chain);
        if (!kc) return fail(fmt::format("coinbase wallet: {}", kc.error().message()));
        coinbase.keychain = std::make_shared<const korvo::keychain::Keychain>(std::move(*kc));
        auto b = korvo::keychain::proof::builders(coinbase.keychain);
        if (!b) return fail(fmt::format("coinbase wallet: {}", b.error().message()));
        coinbase.builders.emplace(std::move(*b));
    } else {
        spdlog::info("no coinbase wallet configured; block rewards go to keys nobody holds");
    }

    mura::ChainParams params;
    params.chain_name = mura::chain_type_name(chain);
    params.coinbase_maturity = cfg->coinbase_maturity.value_or(chain == mura::ChainType::Mainnet ? 1440 : 30);
    params.block_reward = cfg->block_reward;
    params.genesis_time = chain == mura::ChainType::Mainnet ? 1547568086 : 1546387200;
    params.accept_fee_base = cfg->accept_fee_base;
    params.max_pool_size = cfg->max_pool_size;
    params.header_file = (fs::path(cfg->db_root) / "header" / "header_head" / "pmmr_hash.bin").string();
    auto opened =
        mura::Chain::open((fs::path(cfg->db_root) / "lmdb" / "data.mdb").string(), params, std::move(coinbase));
    if (!opened) return fail(opened.error());
    auto& the_chain = **opened;

    // Requests are served side by side (the API guards the chain), so one
    // slow call never holds up the others.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    asio::io_context io(static_cast<int>(threads));
    mura::Api api(the_chain, *cfg, secret);
    // The acceptors, the miner and the signals take turns on one strand, so
    // that stopping never races an accept or a mined block.
    auto control = asio::make_strand(io);
    tcp::acceptor api_acceptor(control);
    tcp::acceptor p2p_acceptor(control);
    try {
        tcp::endpoint ep(asio::ip::make_address(cfg->api_host == "localhost" ? "127.0.0.1" : cfg->api_host),
                         cfg->api_port);
        api_acceptor.open(ep.protocol());
        api_acceptor.set_option(tcp::acceptor::reuse_address(true));
        api_acceptor.bind(ep);
        api_acceptor.listen();
    } catch (const std::exception& e) {
        return fail(fmt::format("api address {}:{} cannot be used: {}", cfg->api_host, cfg->api_port, e.what()));
    }
    try {
        // Peers are never served; the port is held on loopback only so that
        // the supervisor's port checks see this node.
        tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), cfg->p2p_port);
        p2p_acceptor.open(ep.protocol());
        p2p_acceptor.set_option(tcp::acceptor::reuse_address(true));
        p2p_acceptor.bind(ep);
        p2p_acceptor.listen();
    } catch (const std::exception& e) {
        return fail(fmt::format("p2p port {} cannot be used: {}", cfg->p2p_port, e.what()));
    }
    if (cfg->p2p_host != "127.0.0.1")
        spdlog::info("p2p host {} ignored: the stand-in listens on 127.0.0.1 only", cfg->p2p_host);
    spdlog::info("chain {}, seeding {}, {} preferred peers (not dialled: the stand-in has no peers)", params.chain_name,
                 cfg->seeding_type, cfg->peers_preferred.size());
    if (cfg->enable_stratum)
        spdlog::info("stratum server {} not started: blocks are mined on demand", cfg->stratum_addr);
    if (!cfg->wallet_listener_url.empty()) spdlog::info("wallet listener {} not used", cfg->wallet_listener_url);

    asio::co_spawn(control, api.serve(api_acceptor, io.get_executor()), asio::detached);
    asio::co_spawn(
        control,
        [&]() -> asio::awaitable<void> {
            for (;;) {
                boost::system::error_code ec;
                auto s = co_await p2p_acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
                if (ec) co_return;
                s.close();
            }
        },
        asio::detached);

    asio::steady_timer miner(control);
    std::function<void()> arm = [&] {
        if (cfg->mine_interval_secs == 0) return;
        miner.expires_after(std::chrono::seconds(cfg->mine_interval_secs));
        miner.async_wait([&](const boost::system::error_code& ec) {
            if (ec) return;
            if (auto r = api.mine(1); !r) spdlog::error("mining failed: {}", r.error());
            arm();
        });
    };
    arm();

    // A stubborn node (a test setting) ignores SIGINT, so that a supervisor's
    // kill after its grace time can be seen; SIGTERM still stops it.
    asio::signal_set signals(control, SIGTERM);
    if (cfg->ignore_sigint) {
        ::signal(SIGINT, SIG_IGN);
        spdlog::info("ignoring SIGINT (ignore_sigint)");
    } else {
        signals.add(SIGINT);
    }
    if (cfg->leave_behind_on_stop) spdlog::info("a stop leaves a process behind on the ports (leave_behind_on_stop)");
    signals.async_wait([&](const boost::system::error_code& ec, int sig) {
        if (ec) return;
        spdlog::info("stopping on signal {}", sig);
        if (cfg->leave_behind_on_stop) {
            const pid_t left = leave_behind(api_acceptor.native_handle(), p2p_acceptor.native_handle());
            if (left > 0)
                spdlog::info("left process {} behind on ports {} and {}", left, api_acceptor.local_endpoint().port(),
                             p2p_acceptor.local_endpoint().port());
            else
                spdlog::error("could not leave a process behind: fork failed");
        }
        boost::system::error_code ignored;
        api_acceptor.close(ignored);
        p2p_acceptor.close(ignored);
        miner.cancel();
        io.stop();
    });

    const auto bound = api_acceptor.local_endpoint();
    spdlog::info("mura node stand-in {} listening on {}:{} (chain {}, tip {})", mura::kNodeVersion,
                 bound.address().to_string(), bound.port(), params.chain_name, the_chain.tip().height);
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back([&io] { io.run(); });
    io.run();
    for (auto& t : pool) t.join();
    spdlog::info("stopped at tip {}", the_chain.tip().height);
    opened->reset();
    ::flock(lock_fd, LOCK_UN);
    ::close(lock_fd);
    return 0;
}
