/*
 * Writes a node configuration, runs the program as a child process and speaks HTTP to it, so that
 * a test can drive a real node. The caller fills a folder with write_config, constructs a
 * MuraProcess on it and calls wait_listening, which learns the port from the child's captured
 * stdout. That port and the secret file in the folder are what owner_call needs, so it works after
 * wait_listening has succeeded. The folder is the shared state: configuration, secret, logs and
 * chain data sit there, and a second process on the same folder sees what the first one left.
 */
#pragma once
// Starts the node stand-in "mura" in a temporary folder on free loopback
// ports, waits for it to listen, and stops it with a signal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <nlohmann/json.hpp>

#include "temp_folder.hpp"

namespace mura_test {

namespace fs = std::filesystem;

struct NodeOptions {
    // Goes on the command line, while chain_type goes into the file. The two have to name the same
    // chain, or the node exits with code 1.
    std::string chain_flag{"--zevadev"};
    std::string chain_type{"Zevadev"};
    std::optional<std::string> phrase;
    std::uint64_t maturity{3};
    std::uint64_t mine_interval_secs{0};
    // Zero leaves the key out of the file altogether instead of writing a 0.
    std::uint64_t blocks_per_transaction{0};
};

/// Writes the configuration the way the wallet's template does, with ports 0.
inline void write_config(const fs::path& dir, const NodeOptions& o) {
    std::ofstream f(dir / "mura-server.toml");
    f << "[server]\n"
      << "db_root = \"chain_data\"\n"
      << "api_http_addr = \"127.0.0.1:0\"\n"
      << "api_secret_path = \".api_secret\"\n"
      << "chain_type = \"" << o.chain_type << "\"\n"
      << "chain_validation_mode = \"Disabled\"\n"
      << "run_test_miner = false\n\n"
      << "[server.p2p_config]\nhost = \"0.0.0.0\"\nport = 0\nseeding_type = \"None\"\n"
      << "capabilities = \"HEADER_HIST | TXHASHSET_HIST | PEER_LIST | TX_KERNEL_HASH | HEADER_FASTSYNC\"\n\n"
      << "[server.pool_config]\naccept_fee_base = 100000\nmax_pool_size = 50000\n\n"
      << "[server.test_chain]\ncoinbase_maturity = " << o.maturity << "\nmine_interval_secs = " << o.mine_interval_secs
      << "\n";
    // Has to be written before the [logging] header below: in TOML a key belongs to the last
    // header above it, here [server.test_chain].
    if (o.blocks_per_transaction) f << "blocks_per_transaction = " << o.blocks_per_transaction << "\n";
    if (o.phrase) f << "coinbase_phrase_file = \"coinbase.phrase\"\n";
    f << "\n[logging]\nlog_to_stdout = true\nstdout_log_level = \"Info\"\nlog_to_file = true\n"
      << "file_log_level = \"Info\"\nlog_file_path = \"mura-server.log\"\nlog_file_append = true\n";
    // The phrase goes into a file of its own, under the name the configuration gave above. Its
    // stream closes at the end of this block, so the text is on disk before a child can start.
    if (o.phrase) {
        std::ofstream p(dir / "coinbase.phrase");
        p << *o.phrase << "\n";
    }
}

// Owns one child process from construction to destruction. Its exit status can be collected from
// the system just once, so running() stores it and the other methods read the stored copy.
class MuraProcess {
  public:
    // The tag names the two output files, which keeps several runs in one folder apart. The
    // constructor returns right after the fork, when the node may not have opened its port yet.
    MuraProcess(const fs::path& dir, const std::string& chain_flag, const std::string& tag = "out") : dir_(dir) {
        out_ = dir / (tag + ".stdout");
        err_ = dir / (tag + ".stderr");
        // A log left by an earlier run in the same folder must not be read
        // as this run's before the child has opened its own.
        std::error_code ec;
        // The error_code overload keeps a missing file, the usual case on a first run, from
        // throwing.
        fs::remove(out_, ec);
        fs::remove(err_, ec);
        pid_ = ::fork();
        if (pid_ == 0) {
            // _Exit ends the child without running exit handlers or flushing stdio buffers copied
            // from the test process. The codes 120 and 121 come out of wait_exit() when the child
            // failed before the program ran.
            if (::chdir(dir.c_str()) != 0) std::_Exit(120);
            std::FILE* o = std::freopen(out_.c_str(), "w", stdout);
            std::FILE* e = std::freopen(err_.c_str(), "w", stderr);
            (void)o;
            (void)e;
            std::vector<std::string> args{MURA_PROGRAM,    chain_flag,         "server",
                                          "--config_file", "mura-server.toml", "run"};
            // execv takes a null-terminated array of mutable pointers. They point into the strings
            // of args, which therefore has to stay alive and unchanged until the call.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(MURA_PROGRAM, argv.data());
            std::_Exit(121);
        }
    }
    ~MuraProcess() {
        // running() also collects a child that has already ended, so the kill goes to a process
        // that still holds this pid. The blocking wait afterwards leaves no zombie.
        if (running()) {
            ::kill(pid_, SIGKILL);
            int st;
            ::waitpid(pid_, &st, 0);
        }
    }

    /// Waits until the node listens and gives its API port, or 0 when it
    /// exited or did not come up in time.
    unsigned short wait_listening(std::chrono::seconds limit = std::chrono::seconds(15)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // The whole log is read anew on each round, and before the check for exit, so a port
            // that was printed is still found if the child has ended since.
            auto text = slurp(out_);
            auto at = text.find("listening on 127.0.0.1:");
            if (at != std::string::npos) {
                port_ = static_cast<unsigned short>(std::stoi(text.substr(at + 23)));
                return port_;
            }
            if (!running()) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    // Polls without blocking. Once the exit is collected the flag answers alone, since the system
    // no longer knows the pid as a child.
    bool running() {
        if (exited_) return false;
        int st = 0;
        auto r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            status_ = st;
            return false;
        }
        return true;
    }

    /// Waits for the exit and gives the exit code (or -signal).
    int wait_exit(std::chrono::seconds limit = std::chrono::seconds(15)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // -1000 means the time ran out. It cannot be mistaken for an exit code, 0 to 255, or for a
        // negated signal number such as -9 for SIGKILL.
        if (running()) return -1000;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
    }

    // A result of 0 for SIGINT means that the node caught the signal and shut down by itself; had
    // the signal killed it, the result would be -2.
    int stop(int sig = SIGINT) {
        ::kill(pid_, sig);
        return wait_exit();
    }

    unsigned short port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string stderr_text() const { return slurp(err_); }
    std::string stdout_text() const { return slurp(out_); }
    // Read from the file on each call. Line ends are cut off because they would otherwise be
    // encoded into the credentials.
    std::string secret() const {
        auto s = slurp(dir_ / ".api_secret");
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }

  private:
    fs::path dir_, out_, err_;
    pid_t pid_{-1};
    bool exited_{false};
    int status_{0};
    unsigned short port_{0};
};

/// One plain HTTP exchange with the node (owner calls and GETs in tests).
struct HttpAnswer {
    unsigned status{0};
    std::string body;
};

// Blocking, with a new connection for each call, so threads can call it side by side. Connection
// and read failures throw; an HTTP error status is returned like any other answer.
inline HttpAnswer http_call(unsigned short port, const std::string& verb, const std::string& target,
                            const std::string& body, const std::optional<std::string>& basic_auth) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    asio::io_context io;
    beast::tcp_stream s(io);
    s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    beast::http::request<beast::http::string_body> req{beast::http::string_to_verb(verb), target, 11};
    req.set(beast::http::field::host, "127.0.0.1");
    if (basic_auth) req.set(beast::http::field::authorization, *basic_auth);
    if (!body.empty()) {
        req.set(beast::http::field::content_type, "application/json");
        req.body() = body;
    }
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    req.prepare_payload();
    beast::http::write(s, req);
    beast::flat_buffer buf;
    beast::http::response<beast::http::string_body> res;
    beast::http::read(s, buf, res);
    return {res.result_int(), res.body()};
}

// Base64 by hand, three bytes to four characters: "mur" is 6D 75 72, splits into 27, 23, 21, 50
// and gives "bXVy". A last group of one byte ends in "==", one of two bytes in "=".
inline std::string basic(const std::string& secret) {
    static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in = "mura:" + secret, out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        // The cast to an unsigned byte keeps a character above 0x7F from being sign-extended over
        // the other bits of n.
        std::uint32_t n = static_cast<std::uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) n |= static_cast<std::uint8_t>(in[i + 1]) << 8;
        if (i + 2 < in.size()) n |= static_cast<std::uint8_t>(in[i + 2]);
        out += tbl[(n >> 18) & 63];
        out += tbl[(n >> 12) & 63];
        out += i + 1 < in.size() ? tbl[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? tbl[n & 63] : '=';
    }
    return "Basic " + out;
}

// A status other than 200 comes back as an object with http_status, so a failed login shows up in
// a test's dump() text instead of as a parse exception.
inline nlohmann::json owner_call(const MuraProcess& node, const std::string& method, nlohmann::json params) {
    nlohmann::json req{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", std::move(params)}};
    auto a = http_call(node.port(), "POST", "/v2/owner", req.dump(), basic(node.secret()));
    if (a.status != 200) return nlohmann::json{{"http_status", a.status}};
    return nlohmann::json::parse(a.body);
}

}  // namespace mura_test
