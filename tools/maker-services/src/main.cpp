// maker-services: a stand-in for the maker's web services, for loopback
// tests and demos. It serves, over HTTPS with a certificate made for the
// occasion, the files of one folder: the status directory, the signed public
// and update manifests and the server icons, each with its content type.
// It signs nothing: documents are signed by whoever holds the keys (the
// tests, with a keyring of their own) and placed in the folder. Fault
// controls over HTTP: GET /admin/fault?set=NAME&value=V, GET /admin/fault?clear=1.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

namespace {

// Port 0 in the default lets the system pick a free port; main prints the port really bound and
// writes it to ports_file. Cert, key and root have no default, and main refuses to start while one
// is empty.
struct Options {
    std::string listen{"127.0.0.1:0"};
    std::string cert, key, root, ports_file;
};

/// Faults for the requests that follow; set and cleared over HTTP.
struct Faults {
    std::mutex mu;
    std::map<std::string, std::string> set;
    // Hands out a copy made under the lock, so the value stays usable after another request
    // changes or clears the map. The mutex is not recursive: a caller that already holds mu must
    // read the map itself.
    std::optional<std::string> get(const std::string& name) {
        std::lock_guard l(mu);
        auto it = set.find(name);
        if (it == set.end()) return std::nullopt;
        return it->second;
    }
};

// Judged by the extension alone, case and all: "a.PNG" is served as application/octet-stream.
std::string content_type(const fs::path& p) {
    const auto ext = p.extension().string();
    if (ext == ".json") return "application/json";
    if (ext == ".png") return "image/png";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// Splits what follows the question mark: "?set=status&value=503" gives set=status and value=503.
// Nothing is percent-decoded, so a value cannot hold '&'. A name without '=' gets an empty value,
// and a name given twice keeps its last one.
std::map<std::string, std::string> query_of(std::string_view target) {
    std::map<std::string, std::string> q;
    const auto at = target.find('?');
    if (at == std::string_view::npos) return q;
    std::string rest(target.substr(at + 1));
    std::stringstream ss(rest);
    std::string part;
    while (std::getline(ss, part, '&')) {
        const auto eq = part.find('=');
        q[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 1);
    }
    return q;
}

/// The file under root that a request path names; none for anything outside it.
std::optional<fs::path> file_for(const fs::path& root, std::string_view target) {
    std::string path(target.substr(0, target.find('?')));
    if (path.empty() || path.front() != '/' || path.find("..") != std::string::npos ||
        path.find('\0') != std::string::npos)
        return std::nullopt;
    std::error_code ec;
    // Links are resolved here, so a link in the folder that leads out of it gives a path outside
    // root and fails the test below. root must be canonical itself, as main makes it, or the
    // lexical comparison would not match.
    const fs::path full = fs::weakly_canonical(root / path.substr(1), ec);
    if (ec) return std::nullopt;
    const auto rel = full.lexically_relative(root);
    if (rel.empty() || rel.native().starts_with("..")) return std::nullopt;
    if (!fs::is_regular_file(full, ec)) return std::nullopt;
    return full;
}

// Settles a request in a fixed order: fault control, method, status fault, redirect fault, then
// the file. The first that applies gives the whole answer, so a status fault hides a redirect, and
// both work for paths that name no file.
http::response<http::string_body> answer(const http::request<http::string_body>& req, const fs::path& root,
                                         Faults& faults) {
    http::response<http::string_body> res;
    res.version(11);
    res.keep_alive(false);
    const std::string target(req.target());
    const auto plain = [&](http::status s, std::string body) {
        res.result(s);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = std::move(body);
        res.prepare_payload();
        return res;
    };
    if (target.starts_with("/admin/fault")) {
        auto q = query_of(target);
        // Held to the end of the branch, so faults.get must not be called here. Clearing comes
        // before setting, which lets "?clear=1&set=status&value=503" replace the whole set in one
        // request.
        std::lock_guard l(faults.mu);
        if (q.contains("clear")) faults.set.clear();
        if (q.contains("set")) faults.set[q["set"]] = q["value"];
        return plain(http::status::ok, "ok\n");
    }
    if (req.method() != http::verb::get) return plain(http::status::method_not_allowed, "GET only\n");
    if (auto s = faults.get("status")) return plain(static_cast<http::status>(std::stoi(*s)), "fault\n");
    if (auto to = faults.get("redirect")) {
        res.result(http::status::found);
        res.set(http::field::location, *to);
        res.prepare_payload();
        return res;
    }
    const auto file = file_for(root, target);
    if (!file) return plain(http::status::not_found, "not found\n");
    std::ifstream in(*file, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Size-limit tests: JSON documents grown by white space to the given size.
    if (auto pad = faults.get("pad-to"); pad && content_type(*file) == "application/json") {
        // A 300-byte document with pad-to 1000 gains 700 spaces; one already that long is sent as
        // it is. The extension decides what counts as JSON, whatever the content-type fault says.
        const auto want = std::stoull(*pad);
        if (body.size() < want) body.append(want - body.size(), ' ');
    }
    res.result(http::status::ok);
    res.set(http::field::content_type, faults.get("content-type").value_or(content_type(*file)));
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
}

// Handles a single request, then closes. Anything thrown, by a failed handshake or a time-out for
// instance, ends this coroutine alone, since accept_loop discards it.
asio::awaitable<void> serve(tcp::socket socket, asio::ssl::context& tls, const fs::path& root, Faults& faults) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), tls);
    // Set once, so the 30 seconds cover all that is done on the stream, and a delay fault uses
    // them up too.
    stream.next_layer().expires_after(std::chrono::seconds(30));
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    beast::flat_buffer buf;
    http::request_parser<http::string_body> parser;
    parser.body_limit(65536);
    co_await http::async_read(stream, buf, parser, asio::use_awaitable);
    const auto req = parser.release();
    // The delay comes before the drop test, so the two can be combined: the connection waits, then
    // closes. It is a timer and not a sleep because one thread runs all connections.
    if (auto d = faults.get("delay")) {
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(std::stoll(*d)));
        co_await t.async_wait(asio::use_awaitable);
    }
    if (faults.get("drop")) co_return;  // closes without an answer
    auto res = answer(req, root, faults);
    co_await http::async_write(stream, res, asio::use_awaitable);
    boost::system::error_code ec;
    co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, asio::ssl::context& tls, const fs::path& root,
                                  Faults& faults) {
    for (;;) {
        auto socket = co_await acceptor.async_accept(asio::use_awaitable);
        asio::co_spawn(acceptor.get_executor(), serve(std::move(socket), tls, root, faults), [](std::exception_ptr) {});
    }
}

int usage() {
    std::cerr
        << "usage: maker-services --root DIR --cert PEM --key PEM [--listen 127.0.0.1:PORT] [--ports-file FILE]\n";
    return 2;
}

}  // namespace

// Exits with 2 for bad usage or an address that is not loopback, 1 when setting up or running
// throws, and 0 after SIGINT or SIGTERM stops the loop.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--listen")
            o.listen = v;
        else if (a == "--cert")
            o.cert = v;
        else if (a == "--key")
            o.key = v;
        else if (a == "--root")
            o.root = v;
        else if (a == "--ports-file")
            o.ports_file = v;
        else
            return usage();
    }
    if (o.root.empty() || o.cert.empty() || o.key.empty()) return usage();
    try {
        // The last colon parts address from port, so "::1:8443" means ::1 and port 8443.
        // make_address takes numeric addresses only: a host name such as localhost throws.
        const auto colon = o.listen.rfind(':');
        const auto address = asio::ip::make_address(o.listen.substr(0, colon));
        if (!address.is_loopback()) {
            std::cerr << "maker-services listens on loopback addresses only\n";
            return 2;
        }
        asio::io_context io(1);
        asio::ssl::context tls(asio::ssl::context::tls_server);
        tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        tls.use_certificate_chain_file(o.cert);
        tls.use_private_key_file(o.key, asio::ssl::context::pem);
        tcp::acceptor acceptor(io, {address, static_cast<std::uint16_t>(std::stoi(o.listen.substr(colon + 1)))});
        const fs::path root = fs::canonical(o.root);
        Faults faults;
        const auto port = acceptor.local_endpoint().port();
        if (!o.ports_file.empty()) {
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before the rename gives it its final name; a program waiting for that name never
            // reads half a line.
            std::ofstream(o.ports_file + ".tmp") << "tls=" << port << "\n";
            fs::rename(o.ports_file + ".tmp", o.ports_file);
        }
        std::cout << "maker-services listening on " << address.to_string() << ":" << port << std::endl;
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
        asio::co_spawn(io, accept_loop(acceptor, tls, root, faults), asio::detached);
        io.run();
    } catch (const std::exception& e) {
        std::cerr << "maker-services: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
