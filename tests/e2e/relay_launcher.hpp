#pragma once
// Starts the relay stand-in "murabox-relay" on loopback: plain WebSocket
// always, TLS with a given certificate (relay_certificate.hpp makes one) when
// asked for, in a folder of its own. Waits for the ports it listens on, restarts it on the same ports and
// message store, drives its fault controls and stops it with a signal.
//
// The program is KORVO_RELAY_BIN unless the options name another. The child
// is started with posix_spawn, so a test process with threads of its own
// (Qt, asio pools) never runs code between fork and exec.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "temp_folder.hpp"

extern char** environ;

namespace relay_test {

namespace fs = std::filesystem;
using mura_test::slurp;

/// The TLS listener, its certificate (PEM) and the names the discovery
/// document gives.
struct RelayTls {
    std::string cert_pem, key_pem;
    std::string domain;
    std::uint16_t public_port{443};
    std::string onion;
    std::uint16_t onion_port{443};
};

struct RelayOptions {
    /// "zevadev" or "mainnet": the addresses the relay accepts.
    std::string network{"zevadev"};
    std::optional<RelayTls> tls;
    /// A folder to keep (created when missing); a fresh temporary one otherwise.
    std::optional<fs::path> folder;
    std::optional<std::string> program;
    std::chrono::milliseconds start_limit{std::chrono::seconds(30)};
};

inline std::string default_relay_program() {
#ifdef KORVO_RELAY_BIN
    return KORVO_RELAY_BIN;
#else
    return {};
#endif
}

class RelayProgram {
  public:
    explicit RelayProgram(RelayOptions options = {})
        : options_(std::move(options)),
          dir_(options_.folder ? mura_test::TempDir(*options_.folder) : mura_test::TempDir()),
          program_(options_.program ? *options_.program : default_relay_program()) {
        if (options_.tls) {
            std::ofstream(dir_.path / "cert.pem") << options_.tls->cert_pem;
            std::ofstream(dir_.path / "key.pem") << options_.tls->key_pem;
        }
        start();
    }
    ~RelayProgram() { stop(); }
    RelayProgram(const RelayProgram&) = delete;
    RelayProgram& operator=(const RelayProgram&) = delete;

    /// Starts the program (on the ports of the last run, if any) and waits
    /// until it listens; throws with its error output when it does not.
    void start() {
        std::error_code ec;
        fs::remove(ports_file(), ec);
        std::vector<std::string> args{program_,         "--listen",         "127.0.0.1:" + std::to_string(plain_port_),
                                      "--db",           db_path().string(), "--network",
                                      options_.network, "--ports-file",     ports_file().string()};
        if (const auto& t = options_.tls) {
            const auto add = [&](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
            add({"--tls-listen", "127.0.0.1:" + std::to_string(tls_port_), "--cert", (dir_.path / "cert.pem").string(),
                 "--key", (dir_.path / "key.pem").string()});
            if (!t->domain.empty()) add({"--domain", t->domain, "--public-port", std::to_string(t->public_port)});
            if (!t->onion.empty()) add({"--onion", t->onion, "--onion-port", std::to_string(t->onion_port)});
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out = (dir_.path / "relay.out").string();
        const std::string err = (dir_.path / "relay.err").string();
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int spawned = ::posix_spawn(&pid_, program_.c_str(), &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("relay stand-in could not be started: " + program_ + ": " +
                                     std::error_code(spawned, std::generic_category()).message());
        }
        // The program writes its ports file (whole, by a rename) once it listens.
        const auto end = std::chrono::steady_clock::now() + options_.start_limit;
        while (!read_ports()) {
            if (!running() || std::chrono::steady_clock::now() >= end) {
                stop();
                throw std::runtime_error("relay stand-in did not start: " + log());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    /// Stops the program with SIGTERM (SIGKILL when it has not gone in ten seconds).
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int st = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid_, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &st, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }

    /// Stops and starts again on the same ports and the same message store.
    void restart() {
        stop();
        start();
    }

    std::uint16_t plain_port() const { return plain_port_; }
    /// 0 without TLS.
    std::uint16_t tls_port() const { return tls_port_; }
    /// The certificate the TLS listener presents (empty without TLS).
    const std::string& root_pem() const {
        static const std::string none;
        return options_.tls ? options_.tls->cert_pem : none;
    }
    const fs::path& folder() const { return dir_.path; }
    fs::path db_path() const { return dir_.path / "relay.sqlite3"; }
    /// What the program wrote to its error output.
    std::string log() const { return slurp(dir_.path / "relay.err"); }

    /// Sets one fault (or clears all with name "clear").
    void fault(const std::string& name, const std::string& value = "1") const {
        namespace asio = boost::asio;
        namespace http = boost::beast::http;
        asio::io_context io;
        boost::beast::tcp_stream s(io);
        s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), plain_port_));
        const std::string target =
            name == "clear" ? "/admin/fault?clear=1" : "/admin/fault?set=" + name + "&value=" + value;
        http::request<http::empty_body> req{http::verb::get, target, 11};
        req.set(http::field::host, "127.0.0.1");
        http::write(s, req);
        boost::beast::flat_buffer b;
        http::response<http::string_body> res;
        http::read(s, b, res);
        if (res.result_int() != 200) throw std::runtime_error("relay stand-in refused a fault control");
    }

  private:
    fs::path ports_file() const { return dir_.path / "ports"; }

    bool running() {
        int st = 0;
        if (pid_ > 0 && ::waitpid(pid_, &st, WNOHANG) == pid_) pid_ = -1;
        return pid_ > 0;
    }

    /// True once the ports file names every listener this run asked for.
    bool read_ports() {
        std::error_code ec;
        if (!fs::exists(ports_file(), ec)) return false;
        std::istringstream ports(slurp(ports_file()));
        std::string line;
        std::uint16_t plain = 0, tls = 0;
        while (std::getline(ports, line)) {
            if (line.starts_with("plain=")) plain = static_cast<std::uint16_t>(std::stoi(line.substr(6)));
            if (line.starts_with("tls=")) tls = static_cast<std::uint16_t>(std::stoi(line.substr(4)));
        }
        if (plain == 0 || (options_.tls && tls == 0)) return false;
        plain_port_ = plain;
        tls_port_ = tls;
        return true;
    }

    RelayOptions options_;
    mura_test::TempDir dir_;
    std::string program_;
    pid_t pid_{-1};
    std::uint16_t plain_port_{0};
    std::uint16_t tls_port_{0};
};

}  // namespace relay_test
