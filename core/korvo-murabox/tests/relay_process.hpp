#pragma once
// The relay stand-in as a child process: started with a TLS certificate
// made here for 127.0.0.1, localhost and relay.test, restarted on demand
// with the same message store, and driven through its fault controls.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "korvo/crypto/curve.hpp"
#include "korvo/murabox/client.hpp"
#include "korvo/transport/relay_address.hpp"

namespace korvo::murabox::testing {

namespace fs = std::filesystem;
namespace tp = transport;

/// Runs one awaitable to its end on a fresh single-threaded context.
template <class T>
T run(asio::awaitable<T> a) {
    asio::io_context io;
    std::optional<T> out;
    std::exception_ptr failed;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(a)); }, [&](std::exception_ptr e) { failed = e; });
    io.run();
    if (failed) std::rethrow_exception(failed);
    return std::move(*out);
}

/// A self-signed certificate made at test time, by default for 127.0.0.1,
/// localhost and relay.test; `san` is an OpenSSL name list ("DNS:a,IP:b").
struct TestCertificate {
    std::string cert_pem, key_pem;
    explicit TestCertificate(const std::string& san = "IP:127.0.0.1,DNS:localhost,DNS:relay.test",
                             const char* common_name = "murabox test relay") {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        auto* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, san.c_str()},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        X509_sign(cert, key, EVP_sha256());
        auto pem = [](auto write) {
            BIO* b = BIO_new(BIO_s_mem());
            write(b);
            char* data = nullptr;
            long n = BIO_get_mem_data(b, &data);
            std::string out(data, static_cast<std::size_t>(n));
            BIO_free(b);
            return out;
        };
        cert_pem = pem([&](BIO* b) { PEM_write_bio_X509(b, cert); });
        key_pem = pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class RelayProcess {
public:
    RelayProcess() {
        std::string tmpl = (fs::temp_directory_path() / "murabox-relay-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        std::ofstream(dir_ / "cert.pem") << cert_.cert_pem;
        std::ofstream(dir_ / "key.pem") << cert_.key_pem;
        start();
    }
    ~RelayProcess() {
        stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void start() {
        fs::remove(dir_ / "ports");
        pid_ = ::fork();
        if (pid_ == 0) {
            std::FILE* o = std::freopen((dir_ / "relay.out").c_str(), "a", stdout);
            std::FILE* e = std::freopen((dir_ / "relay.err").c_str(), "a", stderr);
            (void)o;
            (void)e;
            const std::string plain = "127.0.0.1:" + std::to_string(plain_port_);
            const std::string secure = "127.0.0.1:" + std::to_string(tls_port_);
            std::vector<std::string> args{KORVO_RELAY_BIN, "--listen", plain, "--tls-listen", secure,
                                          "--cert", (dir_ / "cert.pem").string(), "--key", (dir_ / "key.pem").string(),
                                          "--db", (dir_ / "relay.sqlite3").string(), "--network", "zevadev",
                                          "--ports-file", (dir_ / "ports").string(), "--domain", "relay.test",
                                          "--public-port", "443", "--onion", onion(), "--onion-port", "443"};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(KORVO_RELAY_BIN, argv.data());
            std::_Exit(121);
        }
        // The program writes its ports file once it listens.
        for (int i = 0; i < 1000 && !fs::exists(dir_ / "ports"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::istringstream ports(slurp(dir_ / "ports"));
        std::string line;
        while (std::getline(ports, line)) {
            if (line.starts_with("plain=")) plain_port_ = static_cast<std::uint16_t>(std::stoi(line.substr(6)));
            if (line.starts_with("tls=")) tls_port_ = static_cast<std::uint16_t>(std::stoi(line.substr(4)));
        }
        if (plain_port_ == 0) throw std::runtime_error("relay stand-in did not start: " + slurp(dir_ / "relay.err"));
    }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st;
            ::waitpid(pid_, &st, 0);
            pid_ = -1;
        }
    }
    /// Stops and starts again on the same ports and the same store.
    void restart() {
        stop();
        start();
    }

    std::uint16_t plain_port() const { return plain_port_; }
    std::uint16_t tls_port() const { return tls_port_; }
    const std::string& root_pem() const { return cert_.cert_pem; }
    fs::path db_path() const { return dir_ / "relay.sqlite3"; }
    /// The onion the stand-in's discovery document names.
    static std::string onion() { return "rdkdorfqz55kvimcpkg5gm3j2asvogzxtuzfvekka34mkko6newjppid.onion"; }

    /// Sets one fault (or clears all with name "clear").
    void fault(const std::string& name, const std::string& value = "1") {
        namespace http = boost::beast::http;
        asio::io_context io;
        boost::beast::tcp_stream s(io);
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), plain_port_));
        const std::string target = name == "clear" ? "/admin/fault?clear=1" : "/admin/fault?set=" + name + "&value=" + value;
        http::request<http::empty_body> req{http::verb::get, target, 11};
        req.set(http::field::host, "127.0.0.1");
        http::write(s, req);
        boost::beast::flat_buffer b;
        http::response<http::string_body> res;
        http::read(s, b, res);
        if (res.result_int() != 200) throw std::runtime_error("relay stand-in refused a fault control");
    }

private:
    TestCertificate cert_;
    fs::path dir_;
    pid_t pid_{-1};
    std::uint16_t plain_port_{0};
    std::uint16_t tls_port_{0};
};

/// The one stand-in of this test binary.
inline RelayProcess& relay() {
    static RelayProcess p;
    return p;
}

inline crypto::SecretKey fresh_key() { return crypto::SecretKey::random(); }

/// A wallet's mailbox on the stand-in (zevadev keys, plain loopback).
inline tp::RelayIdentity identity_on(std::string_view domain, std::optional<std::uint16_t> port) {
    auto key = fresh_key();
    auto pub = crypto::public_key_of(key).value();
    auto addr = tp::address::build_address(pub, domain, port, tp::RelayNetwork::Zevadev).value();
    return tp::address::check_key_belongs(std::move(key), std::move(addr)).value();
}

inline Tuning quick_tuning() {
    Tuning t;
    t.connect_timeout = std::chrono::seconds(10);
    t.response_timeout = std::chrono::seconds(10);
    return t;
}

/// A client of one identity on the stand-in's plain port.
inline std::shared_ptr<const RelayClient> plain_client(const tp::RelayIdentity& id, std::chrono::milliseconds answer = std::chrono::seconds(10)) {
    auto cfg = client::new_config(tp::address::relay_endpoint("127.0.0.1", relay().plain_port(), true), quick_tuning());
    cfg.answer_limit = answer;
    auto tunnel = tunnel::new_tunnel(relay_connect::tls_settings(relay().root_pem()).value(), nullptr, nullptr, {});
    return std::make_shared<const RelayClient>(cfg, id, tunnel, crypto::os_random());
}

}  // namespace korvo::murabox::testing
