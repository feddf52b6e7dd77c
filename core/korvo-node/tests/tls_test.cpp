// HTTPS to a loopback node: a certificate that chains to a trusted root is
// accepted, one that does not is a connection failure that is retried.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <thread>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include "fake_node.hpp"
#include "korvo/node/client.hpp"

using namespace korvo::node;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
using test::tcp;

namespace {

// An EC key and a certificate that names itself as issuer, so one object serves both as the
// server's identity and as the root a client can trust. It owns both raw pointers and frees them
// in its destructor, so pass it by reference: a copy would free them twice.
struct SelfSigned {
    EVP_PKEY* key{nullptr};
    X509* cert{nullptr};
    SelfSigned() {
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        cert = X509_new();
        // The version field counts from zero, so 2 means X.509 v3, the version that may carry the
        // extensions added below.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Validity starts a minute in the past, so a certificate used the moment it is made is not
        // rejected as not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                   -1, 0);
        // The name is copied here, so this has to follow the CN entry; issuer equal to subject is
        // what makes the certificate its own root.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        // The tests dial an IP address, which a host check compares with the IP entry and not with
        // a DNS name. CA:TRUE lets the certificate act as an issuer.
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        // Signing comes last because the signature covers every field and extension set above.
        X509_sign(cert, key, EVP_sha256());
    }
    ~SelfSigned() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// An HTTPS server on 127.0.0.1 that answers every request with a tip.
class TlsNode {
  public:
    // Port 0 lets the system pick a free port, which port() reports. The accept loop is spawned
    // before the thread starts, so run() has work and does not return at once.
    explicit TlsNode(const SelfSigned& id)
        : ctx_(asio::ssl::context::tls_server), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        SSL_CTX_use_certificate(ctx_.native_handle(), id.cert);
        SSL_CTX_use_PrivateKey(ctx_.native_handle(), id.key);
        asio::co_spawn(io_, accept(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    // The accept loop never ends by itself, so the context is stopped first; otherwise join()
    // would wait forever.
    ~TlsNode() {
        io_.stop();
        thread_.join();
    }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    int handshakes() const { return handshakes_; }
    int answered() const { return answered_; }

  private:
    asio::awaitable<void> accept() {
        for (;;) {
            auto s = co_await acceptor_.async_accept(asio::use_awaitable);
            asio::co_spawn(io_, serve(std::move(s)), asio::detached);
        }
    }
    asio::awaitable<void> serve(tcp::socket s) {
        try {
            beast::ssl_stream<tcp::socket> tls(std::move(s), ctx_);
            // Counted before the handshake is awaited, so a connection whose client rejects the
            // certificate still counts.
            ++handshakes_;
            co_await tls.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
            beast::flat_buffer buf;
            for (;;) {
                beast::http::request<beast::http::string_body> req;
                // Throws when the client closes the connection, which is the normal way out of
                // this loop; the catch below ends the coroutine quietly.
                co_await beast::http::async_read(tls, buf, req, asio::use_awaitable);
                beast::http::response<beast::http::string_body> res{beast::http::status::ok, 11};
                res.body() = R"({"result":{"Ok":{"height":12,"last_block_pushed":")" + std::string(64, 'b') + R"("}}})";
                res.prepare_payload();
                co_await beast::http::async_write(tls, res, asio::use_awaitable);
                ++answered_;
            }
        } catch (...) {
        }
    }

    asio::io_context io_;
    asio::ssl::context ctx_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    // Both counters are written on the server thread and read on the test thread, hence atomic.
    std::atomic<int> handshakes_{0};
    std::atomic<int> answered_{0};
};

ClientSettings two_attempts() {
    ClientSettings s;
    s.retry_attempts = 2;
    s.backoff_min = 10ms;
    s.backoff_max = 10ms;
    return s;
}

}  // namespace

TEST(Tls, TrustedCertificateAccepted) {
    SelfSigned id;
    TlsNode node(id);
    auto ctx = dial::tls_client_config();
    ASSERT_TRUE(ctx);
    // Trust is added to this one context before the transport is built from it.
    X509_STORE_add_cert(SSL_CTX_get_cert_store((*ctx)->native_handle()), id.cert);
    auto t = http::new_transport("https://127.0.0.1:" + std::to_string(node.port()), {}, *ctx, nullptr);
    ASSERT_TRUE(t);
    NodeClient c(two_attempts(), *t);
    for (int i = 0; i < 2; ++i) {
        auto r = test::run<std::expected<ChainTip, NodeError>>([&] { return client::get_tip(c); });
        ASSERT_TRUE(r) << r.error().chain();
        EXPECT_EQ(r->height, 12u);
    }
    EXPECT_EQ(node.handshakes(), 1);  // the TLS connection is pooled
}

TEST(Tls, UnknownRootIsAConnectFailureAndRetried) {
    SelfSigned id;
    TlsNode node(id);
    // No context is passed, so nothing has been told to trust the certificate in id.
    auto t = http::new_transport("https://127.0.0.1:" + std::to_string(node.port()), {}, nullptr, nullptr);
    ASSERT_TRUE(t);
    NodeClient c(two_attempts(), *t);
    auto r = test::run<std::expected<ChainTip, NodeError>>([&] { return client::get_tip(c); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, NodeErrorKind::Connect);
    EXPECT_NE(r.error().chain().find("certificate verify failed"), std::string::npos) << r.error().chain();
    // The counters change on the server's thread; the pause lets a late connection or answer show
    // up before they are read.
    std::this_thread::sleep_for(50ms);
    // One handshake for each of the two attempts, and no request got as far as an answer.
    EXPECT_EQ(node.handshakes(), 2);
    EXPECT_EQ(node.answered(), 0);
}
