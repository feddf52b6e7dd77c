// murabox-relay: a relay stand-in for loopback tests and demos. It speaks
// the relay side of the mailbox protocol over WebSocket (plain, and TLS
// when given a certificate), keeps messages in SQLite until they are
// acknowledged, answers onion discovery, and takes fault controls over
// HTTP (GET /admin/fault?set=NAME&value=V, GET /admin/fault?clear=1).
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include "korvo/murabox/constants.hpp"
#include "korvo/murabox/seal.hpp"
#include "korvo/transport/relay_address.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
namespace tp = korvo::transport;

namespace {

// --- settings and faults -------------------------------------------------------------

struct Options {
    std::string listen{"127.0.0.1:0"};
    std::optional<std::string> tls_listen;
    std::string cert, key;
    std::string db{"murabox-relay.sqlite3"};
    tp::RelayNetwork network{tp::RelayNetwork::Zevadev};
    std::string ports_file;
    std::string domain{"localhost"};
    std::uint16_t public_port{443};
    std::string onion;
    std::uint16_t onion_port{443};
};

/// What the relay does wrong, as set through the admin call.
struct Faults {
    std::mutex mu;
    std::map<std::string, std::string> set;
    std::optional<std::string> get(const std::string& k) {
        std::lock_guard l(mu);
        auto it = set.find(k);
        if (it == set.end()) return std::nullopt;
        return it->second;
    }
    bool has(const std::string& k) { return get(k).has_value(); }
    /// Takes a one-shot fault: true once after it was set.
    bool take(const std::string& k) {
        std::lock_guard l(mu);
        return set.erase(k) > 0;
    }
};
Faults faults;

// --- the message store ----------------------------------------------------------------

class Store {
  public:
    explicit Store(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("database could not be opened");
        exec("PRAGMA journal_mode=WAL");
        exec(
            "CREATE TABLE IF NOT EXISTS messages (id TEXT PRIMARY KEY, mailbox TEXT NOT NULL, sender TEXT NOT NULL, "
            "body TEXT NOT NULL, signature TEXT NOT NULL, seq INTEGER NOT NULL)");
    }
    ~Store() { sqlite3_close(db_); }

    struct Row {
        std::string id, sender, body, signature;
    };

    /// Keeps a message under a new id; a re-post of a kept message is kept
    /// again as a message of its own (that is how a wallet hands a message
    /// on to another installation of the same mailbox).
    bool put(const std::string& id, const std::string& mailbox, const std::string& sender, const std::string& body,
             const std::string& signature) {
        std::lock_guard l(mu_);
        auto* st = prepare(
            "INSERT INTO messages (id, mailbox, sender, body, signature, seq) "
            "VALUES (?1, ?2, ?3, ?4, ?5, (SELECT IFNULL(MAX(seq), 0) + 1 FROM messages))");
        bind(st, {id, mailbox, sender, body, signature});
        const bool ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        return ok;
    }
    std::vector<Row> waiting(const std::string& mailbox) {
        std::lock_guard l(mu_);
        auto* st = prepare("SELECT id, sender, body, signature FROM messages WHERE mailbox = ?1 ORDER BY seq");
        bind(st, {mailbox});
        std::vector<Row> out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto col = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
            out.push_back(Row{col(0), col(1), col(2), col(3)});
        }
        sqlite3_finalize(st);
        return out;
    }
    /// Removes a message of the mailbox; false when there was none.
    bool remove(const std::string& mailbox, const std::string& id) {
        std::lock_guard l(mu_);
        auto* st = prepare("DELETE FROM messages WHERE mailbox = ?1 AND id = ?2");
        bind(st, {mailbox, id});
        sqlite3_step(st);
        sqlite3_finalize(st);
        return sqlite3_changes(db_) > 0;
    }
    std::optional<Row> row(const std::string& id) {
        std::lock_guard l(mu_);
        auto* st = prepare("SELECT id, sender, body, signature FROM messages WHERE id = ?1");
        bind(st, {id});
        std::optional<Row> out;
        if (sqlite3_step(st) == SQLITE_ROW) {
            auto col = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
            out = Row{col(0), col(1), col(2), col(3)};
        }
        sqlite3_finalize(st);
        return out;
    }

  private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
        return st;
    }
    static void bind(sqlite3_stmt* st, std::initializer_list<std::string> values) {
        int i = 1;
        for (const auto& v : values) sqlite3_bind_text(st, i++, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    std::mutex mu_;
    sqlite3* db_{nullptr};
};

std::string random_token(std::size_t n) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[pick(gen)];
    return s;
}

std::string frame(json j) { return j.dump(); }
json error_frame(const char* kind, const char* description) {
    return {{"type", "Error"}, {"kind", kind}, {"description", description}};
}
json ok_frame() { return {{"type", "Ok"}}; }
json text_frame(const char* type, const std::string& str) { return {{"type", type}, {"str", str}}; }
json slate_frame(const std::string& from, const std::string& body, const std::string& signature,
                 const std::string& challenge) {
    return {{"type", "Slate"}, {"from", from}, {"str", body}, {"signature", signature}, {"challenge", challenge}};
}

// --- one WebSocket session --------------------------------------------------------------

/// A session as the mailbox registry sees it: messages posted to a mailbox
/// it subscribed are pushed to it at once.
class Subscriber {
  public:
    virtual ~Subscriber() = default;
    virtual void push(Store::Row row) = 0;
};
/// Mailbox → the sessions subscribed to it (everything runs on one thread).
std::map<std::string, std::set<std::shared_ptr<Subscriber>>> subscribers;

template <class Ws>
class Session final : public Subscriber, public std::enable_shared_from_this<Session<Ws>> {
  public:
    template <class Stream>
    Session(Stream&& stream, Store& store, const Options& o)
        : ws_(std::forward<Stream>(stream)), store_(store), o_(o) {}
    Ws& ws() { return ws_; }

    void push(Store::Row row) override {
        asio::co_spawn(
            ws_.get_executor(),
            [self = this->shared_from_this(), row = std::move(row)]() -> asio::awaitable<void> {
                if (self->closed_) co_return;
                json f = slate_frame(row.sender, row.body, row.signature, self->challenge_);
                if (!faults.has("no-ids")) f["muraboxmsgid"] = row.id;
                f["ver"] = std::string(korvo::murabox::kProtocolVersion);
                co_await self->send(frame(f));
            },
            [](std::exception_ptr) {});
    }

    asio::awaitable<void> run() {
        struct Leave {
            Session* s;
            ~Leave() { s->leave(); }
        } leave{this};
        ws_.read_message_max(korvo::murabox::kMaxFrameLen);
        co_await noise();
        if (faults.has("silent")) {
            beast::flat_buffer b;
            for (;;) co_await ws_.async_read(b, asio::use_awaitable);
        }
        co_await new_challenge();
        if (auto c = faults.get("close")) {
            if (*c == "nocode")
                co_await ws_.async_close(websocket::close_reason{}, asio::use_awaitable);
            else
                co_await ws_.async_close(websocket::close_reason(static_cast<std::uint16_t>(std::stoi(*c))),
                                         asio::use_awaitable);
            co_return;
        }
        if (faults.has("stale-challenge")) challenge_ = random_token(24);  // rotated without telling
        for (;;) {
            beast::flat_buffer b;
            co_await ws_.async_read(b, asio::use_awaitable);
            if (!ws_.got_text()) continue;
            co_await handle(beast::buffers_to_string(b.data()));
        }
    }

  private:
    void leave() {
        closed_ = true;
        for (const auto& m : mailboxes_) {
            auto it = subscribers.find(m);
            if (it == subscribers.end()) continue;
            it->second.erase(this->shared_from_this());
            if (it->second.empty()) subscribers.erase(it);
        }
        mailboxes_.clear();
    }
    /// One write at a time: pushes and answers share the stream.
    asio::awaitable<void> send(std::string text, bool as_text = true) {
        while (writing_) {
            auto t = std::make_shared<asio::steady_timer>(ws_.get_executor(), asio::steady_timer::time_point::max());
            write_waiters_.push_back(t);
            boost::system::error_code ec;
            co_await t->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        writing_ = true;
        struct Done {
            Session* s;
            ~Done() {
                s->writing_ = false;
                for (auto& t : s->write_waiters_) t->cancel();
                s->write_waiters_.clear();
            }
        } done{this};
        ws_.text(as_text);
        co_await ws_.async_write(asio::buffer(text), asio::use_awaitable);
    }
    asio::awaitable<void> answer(json j) {
        if (auto d = faults.get("delay")) {
            asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(std::stoi(*d)));
            co_await t.async_wait(asio::use_awaitable);
        }
        co_await send(frame(std::move(j)));
    }
    asio::awaitable<void> new_challenge() {
        previous_ = challenge_;
        challenge_ = random_token(24);
        co_await send(frame(text_frame("Challenge", challenge_)));
    }
    /// Frames a client must skip, sent before the first challenge.
    asio::awaitable<void> noise() {
        if (faults.has("noise")) {
            co_await send(std::string("\x01\x02"), false);
            co_await send(std::string(R"({"type":"Shiny"})"));
            co_await send(std::string("{}"));
            co_await send(std::string("ping"));
            co_await send(std::string(R"({"type":"Ok"})"));
            co_await send(frame(error_frame("UnknownError", "not yet")));
        }
        if (auto big = faults.get("big")) {
            const std::size_t n = std::stoul(*big);
            std::string t(R"({"type":"Shiny","pad":")");
            const std::string tail("\"}");
            t.append(n - t.size() - tail.size(), 'x');
            t += tail;
            co_await send(t);
        }
    }

    std::optional<korvo::crypto::PublicKey> key_of(const std::string& text) {
        auto k = tp::address::decode_key_text(text, o_.network);
        if (!k) return std::nullopt;
        return *k;
    }

    asio::awaitable<void> handle(const std::string& text) {
        json j = json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("type") || !j["type"].is_string()) {
            co_await answer(error_frame("InvalidRequest", "not a frame"));
            co_return;
        }
        const auto type = j["type"].get<std::string>();
        auto s = [&](const char* k) {
            return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string();
        };
        if (type == "ClientDetails") {
            if (faults.has("details-error"))
                co_await answer(error_frame("InvalidRequest", "wallet refused"));
            else
                co_await answer(ok_frame());
        } else if (type == "GetVersion") {
            if (faults.has("version-silent")) co_return;
            if (faults.has("version-error"))
                co_await answer(error_frame("InvalidRequest", "no version here"));
            else
                co_await answer(text_frame("GetVersion", faults.get("version").value_or(std::string("3.0.0"))));
        } else if (type == "Subscribe") {
            co_await subscribe(s("address"), s("signature"));
        } else if (type == "PostSlate") {
            co_await post(s("from"), s("to"), s("str"), s("signature"));
        } else if (type == "Made") {
            co_await made(s("address"), s("signature"), s("muraboxmsgid"));
        } else if (type == "Unsubscribe") {
            if (auto it = subscribers.find(s("address")); it != subscribers.end())
                it->second.erase(this->shared_from_this());
            mailboxes_.erase(s("address"));
            co_await answer(ok_frame());
        } else {
            co_await answer(error_frame("InvalidRequest", "unknown frame type"));
        }
    }

    asio::awaitable<void> subscribe(const std::string& mailbox, const std::string& signature) {
        auto key = key_of(mailbox);
        if (!key) {
            co_await answer(error_frame("InvalidRequest", "not a mailbox address"));
            co_return;
        }
        if (!korvo::murabox::seal::verify_text(*key, challenge_, signature)) {
            const bool stale = !previous_.empty() && korvo::murabox::seal::verify_text(*key, previous_, signature);
            const bool rotated = faults.has("stale-challenge");
            co_await answer(
                error_frame(stale || rotated ? "InvalidChallenge" : "InvalidSignature", "subscription refused"));
            co_return;
        }
        // From now on, what is posted to the mailbox is pushed here too (a
        // message posted while the waiting ones go out may come twice, under
        // one id).
        if (mailboxes_.insert(mailbox).second) subscribers[mailbox].insert(this->shared_from_this());
        const bool drop = faults.take("drop-delivery");
        int sent = 0;
        for (const auto& row : store_.waiting(mailbox)) {
            json f = slate_frame(row.sender, row.body, row.signature, challenge_);
            if (!faults.has("no-ids")) f["muraboxmsgid"] = row.id;
            f["ver"] = std::string(korvo::murabox::kProtocolVersion);
            co_await send(frame(f));
            if (faults.has("dup-ids")) co_await send(frame(f));
            if (drop && ++sent == 1) {
                beast::get_lowest_layer(ws_).close();
                co_return;
            }
        }
        co_await answer(ok_frame());
    }

    asio::awaitable<void> post(const std::string& from, const std::string& to, const std::string& body,
                               const std::string& signature) {
        auto sender = tp::address::parse_address(from, o_.network);
        auto dest = tp::address::parse_address(to, o_.network);
        if (!sender || !dest) {
            co_await answer(error_frame("InvalidRequest", "not a relay address"));
            co_return;
        }
        if (!korvo::murabox::seal::verify_text(sender->key, body, signature)) {
            co_await answer(error_frame("InvalidSignature", "post refused"));
            co_return;
        }
        const auto id = random_token(20);
        const auto mailbox = tp::address::address_key_text(*dest);
        if (!store_.put(id, mailbox, from, body, signature)) {
            co_await answer(error_frame("UnknownError", "message not kept"));
            co_return;
        }
        co_await answer(ok_frame());
        if (auto it = subscribers.find(mailbox); it != subscribers.end()) {
            auto targets = it->second;
            for (const auto& t : targets) t->push(Store::Row{id, from, body, signature});
        }
    }

    asio::awaitable<void> made(const std::string& mailbox, const std::string& signature, const std::string& id) {
        auto key = key_of(mailbox);
        if (!key || !korvo::murabox::seal::verify_text(*key, id, signature)) {
            co_await answer(error_frame("InvalidSignature", "acknowledgement refused"));
            co_return;
        }
        if (!store_.remove(mailbox, id)) {
            co_await answer(error_frame("InvalidRequest", "no such message"));
            co_return;
        }
        co_await answer(ok_frame());
        co_await new_challenge();
    }

    Ws ws_;
    Store& store_;
    const Options& o_;
    std::string challenge_, previous_;
    std::set<std::string> mailboxes_;
    bool writing_{false};
    bool closed_{false};
    std::vector<std::shared_ptr<asio::steady_timer>> write_waiters_;
};

// --- HTTP: discovery and fault controls ----------------------------------------------------

http::response<http::string_body> http_answer(const http::request<http::string_body>& req, const Options& o) {
    http::response<http::string_body> res{http::status::not_found, req.version()};
    res.set(http::field::content_type, "application/json");
    const std::string target(req.target());
    if (target == korvo::murabox::kDiscoveryPath && !faults.has("discovery-404")) {
        res.result(http::status::ok);
        res.body() = json{
            {"domain", o.domain},
            {"port", o.public_port},
            {"onion", o.onion},
            {"onion_port", o.onion_port},
            {"tls_name",
             o.domain}}.dump();
    } else if (target.starts_with("/admin/fault?")) {
        std::map<std::string, std::string> q;
        std::string rest = target.substr(13);
        for (std::size_t p = 0; p <= rest.size();) {
            auto amp = rest.find('&', p);
            auto part = rest.substr(p, amp == std::string::npos ? std::string::npos : amp - p);
            auto eq = part.find('=');
            q[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 1);
            if (amp == std::string::npos) break;
            p = amp + 1;
        }
        std::lock_guard l(faults.mu);
        if (q.contains("clear")) faults.set.clear();
        if (q.contains("set")) faults.set[q["set"]] = q["value"];
        res.result(http::status::ok);
        res.body() = "{}";
    }
    res.prepare_payload();
    return res;
}

template <class Stream>
asio::awaitable<void> serve_stream(Stream stream, Store& store, const Options& o) {
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    co_await http::async_read(stream, buf, req, asio::use_awaitable);
    if (websocket::is_upgrade(req)) {
        auto s = std::make_shared<Session<websocket::stream<Stream>>>(std::move(stream), store, o);
        co_await s->ws().async_accept(req, asio::use_awaitable);
        co_await s->run();
        co_return;
    }
    auto res = http_answer(req, o);
    co_await http::async_write(stream, res, asio::use_awaitable);
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
        boost::system::error_code ec;
        co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, Store& store, const Options& o, asio::ssl::context* tls) {
    for (;;) {
        auto socket = co_await acceptor.async_accept(asio::use_awaitable);
        boost::system::error_code nodelay;
        socket.set_option(tcp::no_delay(true), nodelay);
        auto ex = acceptor.get_executor();
        if (tls) {
            asio::co_spawn(
                ex,
                [s = std::move(socket), &store, &o, tls]() mutable -> asio::awaitable<void> {
                    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(s)), *tls);
                    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
                    co_await serve_stream(std::move(stream), store, o);
                },
                [](std::exception_ptr) {});
        } else {
            asio::co_spawn(ex, serve_stream(beast::tcp_stream(std::move(socket)), store, o), [](std::exception_ptr) {});
        }
    }
}

tcp::endpoint parse_listen(const std::string& text) {
    auto c = text.rfind(':');
    return {asio::ip::make_address(text.substr(0, c)), static_cast<std::uint16_t>(std::stoi(text.substr(c + 1)))};
}

int usage() {
    std::cerr
        << "usage: murabox-relay [--listen HOST:PORT] [--tls-listen HOST:PORT --cert PEM --key PEM] [--db FILE]\n"
           "                     [--network zevadev|mainnet] [--ports-file FILE] [--domain NAME] [--public-port N]\n"
           "                     [--onion HOST --onion-port N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a);
            return argv[++i];
        };
        try {
            if (a == "--listen")
                o.listen = next();
            else if (a == "--tls-listen")
                o.tls_listen = next();
            else if (a == "--cert")
                o.cert = next();
            else if (a == "--key")
                o.key = next();
            else if (a == "--db")
                o.db = next();
            else if (a == "--network")
                o.network = next() == "mainnet" ? tp::RelayNetwork::Mainnet : tp::RelayNetwork::Zevadev;
            else if (a == "--ports-file")
                o.ports_file = next();
            else if (a == "--domain")
                o.domain = next();
            else if (a == "--public-port")
                o.public_port = static_cast<std::uint16_t>(std::stoi(next()));
            else if (a == "--onion")
                o.onion = next();
            else if (a == "--onion-port")
                o.onion_port = static_cast<std::uint16_t>(std::stoi(next()));
            else
                return usage();
        } catch (const std::exception&) {
            return usage();
        }
    }
    try {
        Store store(o.db);
        asio::io_context io(1);
        tcp::acceptor plain(io, parse_listen(o.listen));
        std::optional<tcp::acceptor> secure;
        std::optional<asio::ssl::context> tls;
        if (o.tls_listen) {
            tls.emplace(asio::ssl::context::tls_server);
            tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                             asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                             asio::ssl::context::no_tlsv1_1);
            tls->use_certificate_chain_file(o.cert);
            tls->use_private_key_file(o.key, asio::ssl::context::pem);
            secure.emplace(io, parse_listen(*o.tls_listen));
        }
        asio::co_spawn(io, accept_loop(plain, store, o, nullptr), asio::detached);
        if (secure) asio::co_spawn(io, accept_loop(*secure, store, o, &*tls), asio::detached);
        if (!o.ports_file.empty()) {
            const auto tmp = o.ports_file + ".tmp";
            {
                std::ofstream f(tmp);
                f << "plain=" << plain.local_endpoint().port() << "\n";
                if (secure) f << "tls=" << secure->local_endpoint().port() << "\n";
            }
            std::filesystem::rename(tmp, o.ports_file);
        }
        std::cout << "murabox-relay listening on " << plain.local_endpoint() << std::endl;
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](auto, int) { io.stop(); });
        io.run();
    } catch (const std::exception& e) {
        std::cerr << "murabox-relay: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
