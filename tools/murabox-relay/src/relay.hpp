// The relay stand-in's shared parts: its settings, the fault controls, the
// message store, the frames and the two ways a connection is served (plain
// TCP and TLS, each compiled on its own).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>

#include "korvo/transport/relay_address.hpp"

namespace murabox_relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
namespace tp = korvo::transport;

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
extern Faults faults;
/// Sessions greeted (client details accepted) since the start, served at GET /admin/stats.
extern std::atomic<std::uint64_t> greetings;
/// Messages taken for each mailbox since the start (acknowledged ones too), served at
/// GET /admin/posts?to=ADDRESS: tests tell by it which mailbox a wallet wrote to.
struct PostCounts {
    std::mutex mu;
    std::map<std::string, std::uint64_t> byMailbox;
    void add(const std::string& mailbox) {
        std::lock_guard l(mu);
        ++byMailbox[mailbox];
    }
    std::uint64_t of(const std::string& mailbox) {
        std::lock_guard l(mu);
        auto it = byMailbox.find(mailbox);
        return it == byMailbox.end() ? 0 : it->second;
    }
    std::uint64_t total() {
        std::lock_guard l(mu);
        std::uint64_t n = 0;
        for (const auto& [mailbox, count] : byMailbox) n += count;
        return n;
    }
};
extern PostCounts posts;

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

std::string random_token(std::size_t n);

std::string frame(json j);
json error_frame(const char* kind, const char* description);
json ok_frame();
json text_frame(const char* type, const std::string& str);
json slate_frame(const std::string& from, const std::string& body, const std::string& signature,
                 const std::string& challenge);

// --- sessions ---------------------------------------------------------------------------

/// A session as the mailbox registry sees it: messages posted to a mailbox
/// it subscribed are pushed to it at once.
class Subscriber {
  public:
    virtual ~Subscriber() = default;
    virtual void push(Store::Row row) = 0;
};
/// Mailbox → the sessions subscribed to it (everything runs on one thread).
extern std::map<std::string, std::set<std::shared_ptr<Subscriber>>> subscribers;

/// Discovery and the fault controls.
http::response<http::string_body> http_answer(const http::request<http::string_body>& req, const Options& o);

/// One accepted connection: a WebSocket session, or an HTTP request
/// answered by http_answer.
asio::awaitable<void> serve_plain(beast::tcp_stream stream, Store& store, const Options& o);
asio::awaitable<void> serve_tls(beast::ssl_stream<beast::tcp_stream> stream, Store& store, const Options& o);

}  // namespace murabox_relay
