// The control connection's secrets never stay behind in freed memory: the
// SAFECOOKIE proof of an authentication and the onion key of a publication,
// against a control port that keeps what it reads on its own stack. The
// program's allocator looks into every block freed during the exchange.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string_view>
#include <thread>

#include <sodium.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "freed_blocks.hpp"
#include "helpers.hpp"
#include "korvo/crypto/sodium.hpp"
#include "korvo/tor/control.hpp"
#include "korvo/tor/onion.hpp"

namespace korvo::tor {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace freed = korvo::testing::freed;
using tcp = asio::ip::tcp;

// Marks the lowercase hex form of the bytes, since a secret written as text would not match its
// raw marker. The byte 0x3f becomes "3f", and a 32-byte proof fills 64 of the 128 characters.
// Input beyond 64 bytes is cut to its first 64. The text is built on the stack and wiped, so this
// helper leaves no copy of its own.
void add_hex_marker(crypto::ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::array<char, 128> hex{};
    std::size_t n = 0;
    for (auto b : bytes) {
        if (n + 2 > hex.size()) break;
        hex[n++] = kDigits[b >> 4];
        hex[n++] = kDigits[b & 0x0f];
    }
    freed::add_marker(std::string_view(hex.data(), n));
    sodium_memzero(hex.data(), hex.size());
}

/// A control port for one connection that reads every line into its stack
/// and answers the SAFECOOKIE challenge, AUTHENTICATE and ADD_ONION. Before
/// it answers the challenge it marks the proof the client will send.
class StackControl {
  public:
    StackControl(const crypto::SecretBytes<32>& cookie, std::string service_id)
        : cookie_(cookie), service_id_(std::move(service_id)) {
        acceptor_.open(tcp::v4());
        acceptor_.bind({asio::ip::address_v4::loopback(), 0});
        acceptor_.listen();
        // The port is known only after the bind to port 0. The thread starts last, when the
        // acceptor it uses is already listening, so a client may connect as soon as the
        // constructor returns.
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { serve(); });
    }
    ~StackControl() {
        boost::system::error_code ec;
        acceptor_.close(ec);
        // serve leaves its read loop only when a read fails, so a connected client has to close
        // its end for this join to return.
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

  private:
    // Uses blocking calls and fixed arrays, so what the client sends is not copied to the heap
    // here, where it would be counted against the client.
    void serve() {
        boost::system::error_code ec;
        tcp::socket s(ctx_);
        acceptor_.accept(s, ec);
        if (ec) return;
        std::array<char, 4096> line{};
        std::size_t used = 0;
        std::array<char, 512> chunk{};
        for (;;) {
            const auto n = s.read_some(asio::buffer(chunk), ec);
            if (ec) break;
            // One read may bring part of a line or several lines. The count in used carries an
            // unfinished line over to the next read.
            for (std::size_t i = 0; i < n; ++i) {
                if (chunk[i] == '\n') {
                    std::string_view l(line.data(), used);
                    if (l.ends_with('\r')) l.remove_suffix(1);
                    answer(s, l);
                    used = 0;
                } else if (used < line.size()) {
                    line[used++] = chunk[i];
                }
            }
        }
        sodium_memzero(line.data(), line.size());
        sodium_memzero(chunk.data(), chunk.size());
    }

    // Any line that is neither a challenge nor ADD_ONION, AUTHENTICATE among them, gets the plain
    // 250 OK.
    void answer(tcp::socket& s, std::string_view l) {
        constexpr std::string_view challenge = "AUTHCHALLENGE SAFECOOKIE ";
        std::string reply = "250 OK\r\n";
        if (l.starts_with(challenge)) {
            std::array<std::uint8_t, 32> client_nonce{};
            // A nonce that is not valid hex gets no reply at all.
            if (!crypto::from_hex_into(l.substr(challenge.size()), client_nonce)) return;
            const std::array<std::uint8_t, 32> server_nonce{9, 8, 7, 6, 5, 4, 3, 2, 1};
            // The proof depends on the client's nonce, so it cannot be marked before the challenge
            // arrives. It is computed from the same cookie and nonces the client will use, and
            // marked both raw and as hex.
            const auto proof = control::client_hash(cookie_.view(), client_nonce, server_nonce);
            freed::add_marker(proof.view());
            add_hex_marker(proof.view());
            const auto server = control::server_hash(cookie_.view(), client_nonce, server_nonce);
            // This string may live on the heap: it carries the server's hash and nonce, neither of
            // which is a marker.
            reply = "250 AUTHCHALLENGE SERVERHASH=" + crypto::to_hex(server.view()) +
                    " SERVERNONCE=" + crypto::to_hex(server_nonce) + "\r\n";
        } else if (l.starts_with("ADD_ONION ")) {
            // The dash after 250 says that more lines follow, and the space in the last line ends
            // the reply.
            reply = "250-ServiceID=" + service_id_ + "\r\n250 OK\r\n";
        }
        boost::system::error_code ec;
        asio::write(s, asio::buffer(reply), ec);
    }

    crypto::SecretBytes<32> cookie_;
    std::string service_id_;
    asio::io_context ctx_;
    // Declared after ctx_, which it is built from.
    tcp::acceptor acceptor_{ctx_};
    std::uint16_t port_{0};
    std::thread thread_;
};

TEST(ControlSecrets, NoFreedBlockHoldsTheProofOrTheOnionKey) {
    ASSERT_TRUE(crypto::sodium_ready());
    crypto::SecretBytes<32> cookie;
    randombytes_buf(cookie.data(), cookie.size());
    crypto::SecretBytes<32> seed;
    randombytes_buf(seed.data(), seed.size());
    const auto key = onion::expanded_secret_key(seed);
    const auto own = OnionAddress::from_public_key(onion::public_key(seed)).service_id();

    // The 64-byte key takes 88 base64 characters (22 groups of four), plus the closing zero that
    // sodium writes. The marker leaves that zero out, as it is not part of the text sent.
    std::array<char, 89> key_text{};
    sodium_bin2base64(key_text.data(), key_text.size(), key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
    freed::add_marker(key.view());
    freed::add_marker(std::string_view(key_text.data(), 88));
    freed::add_marker(cookie.view());
    sodium_memzero(key_text.data(), key_text.size());

    test::Loop loop;
    StackControl peer(cookie, own);
    // Watching starts once the markers are set and the peer is built, and stops before the
    // assertions, so only the exchange is measured. The proof's markers are added by the peer's
    // thread while the watch is on.
    freed::watch();
    auto r = loop.run([&]() -> asio::awaitable<std::expected<void, std::string>> {
        const tcp::endpoint at{asio::ip::address_v4::loopback(), peer.port()};
        auto c = co_await control::connect(at, 5s);
        if (!c) co_return std::unexpected(c.error().message());
        auto authenticating = c->connection->authenticate(cookie.view());
        auto authenticated = co_await std::move(authenticating);
        if (!authenticated) co_return std::unexpected(authenticated.error().message());
        auto publishing = onion::publish(*c->connection, key, own, 4000);
        auto published = co_await std::move(publishing);
        if (!published) co_return std::unexpected(std::string("the publication failed"));
        // Ends the peer's read loop, which its destructor waits for.
        c->connection->close();
        co_return std::expected<void, std::string>{};
    }());
    const auto seen = freed::stop();
    ASSERT_TRUE(r) << r.error();
    // Without this check a watch that saw nothing would pass the next one and prove nothing.
    EXPECT_GT(seen.freed, 0u) << "the watch saw no block freed";
    EXPECT_EQ(seen.holding, 0u) << "freed blocks held the cookie, the proof or the onion key";
}

// The cookie read from Tor's file leaves nothing of it in a freed block,
// the C library's own buffers included.
TEST(ControlSecrets, ReadingTheCookieFileLeavesNoCopyBehind) {
    ASSERT_TRUE(crypto::sodium_ready());
    crypto::SecretBytes<32> cookie;
    randombytes_buf(cookie.data(), cookie.size());
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir_template[] = "/tmp/korvo-cookie-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::filesystem::path file = std::filesystem::path(dir_template) / "control_auth_cookie";
    {
        // Plain system calls write the file without a stream buffer, which could itself leave a
        // copy of the cookie on the heap.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, cookie.data(), cookie.size()), 32);
        ::close(fd);
    }
    freed::add_marker(cookie.view());
    freed::watch(true);
    // The result outlives the watch, so the copy it holds is not released while blocks are being
    // inspected.
    auto read = control::read_cookie_now(file);
    const auto seen = freed::stop();
    std::error_code ec;
    // Removed before the checks, so a failed read does not leave the folder behind. The error code
    // form does not throw.
    std::filesystem::remove_all(dir_template, ec);
    ASSERT_TRUE(read) << read.error().message();
    // Shows that the cookie really was read, without which finding no trace of it would mean
    // little.
    EXPECT_TRUE(*read == cookie);
    EXPECT_EQ(seen.holding, 0u) << "a freed block held the cookie";
}

}  // namespace
}  // namespace korvo::tor
