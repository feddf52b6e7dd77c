// A whole request to the foreign listener: the bytes as they arrive on a
// connection, read by the HTTP parser into the request's head the way the
// listener reads it, then served: the web-page, Host and content-type checks,
// admission, routing, the body within its limit, the call and the hand-over
// to a wallet that answers every slate with itself. The first byte picks the
// peer (loopback or not) and the listener's host names; the rest is the request.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "korvo/foreign/server.hpp"

using namespace korvo;
using namespace korvo::foreign;
namespace bhttp = boost::beast::http;

namespace {

class EchoWallet final : public ForeignHandler {
  public:
    asio::awaitable<std::expected<transport::SlatePayload, Refusal>> receive(transport::SlatePayload slate, PeerInfo,
                                                                             std::shared_ptr<const void>) override {
        co_return slate;
    }
    void refused(std::int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t pick = data[0];
    ServerConfig config;
    config.hosts = (pick & 1) ? HostNames::Any : HostNames::Loopback;
    auto shared = std::make_shared<ServerShared>(config, std::make_shared<EchoWallet>(),
                                                 [] { return SteadyClock::time_point{}; });
    const PeerInfo peer{(pick & 2) ? asio::ip::make_address("192.0.2.7") : asio::ip::make_address("127.0.0.1")};

    // The head as the listener reads it from its parser.
    bhttp::request_parser<bhttp::string_body> parser;
    parser.eager(true);
    parser.header_limit(16 * 1024);
    parser.body_limit(config.large_body_bytes);
    boost::system::error_code ec;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t used = 0;
    while (!ec && used < bytes.size() && !parser.is_done())
        used += parser.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
    if (ec == bhttp::error::need_more) ec = {};
    if (ec && !parser.is_header_done()) return 0;
    if (!parser.is_header_done()) return 0;
    server::RequestHead head;
    const auto& req = parser.get();
    head.method = std::string(req.method_string());
    head.target = std::string(req.target());
    if (auto len = parser.content_length()) head.content_length = *len;
    auto one = [&req](bhttp::field f) -> std::optional<std::string> {
        const auto n = req.count(f);
        if (n == 0) return std::nullopt;
        if (n > 1) return std::string();
        return std::string(req[f]);
    };
    head.content_type = one(bhttp::field::content_type);
    head.host = one(bhttp::field::host);
    head.origin = req.count(bhttp::field::origin) > 0;
    head.sec_fetch_site = one(bhttp::field::sec_fetch_site);
    std::optional<std::string> body;
    if (!ec && parser.is_done()) body = req.body();
    server::BodyReader read_body = [body](std::uint64_t limit) -> asio::awaitable<std::optional<std::string>> {
        if (!body || body->size() > limit) co_return std::nullopt;
        co_return *body;
    };

    asio::io_context io;
    bool served = false;
    asio::co_spawn(io, server::serve_request(std::move(head), std::move(read_body), peer, shared),
                   [&](std::exception_ptr e, server::Answer answer) {
                       if (e) std::rethrow_exception(e);
                       // An answer of 200 carries one JSON value.
                       if (answer.status == 200 && !server::embeddable_reply(answer.body)) __builtin_trap();
                       served = true;
                       io.stop();
                   });
    io.run();
    if (!served) __builtin_trap();
    return 0;
}
