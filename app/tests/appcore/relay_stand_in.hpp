#pragma once
// The relay stand-in (tools/murabox-relay) on loopback for the application's
// tests: plain WebSocket on an ephemeral port, speaking the main chain's
// addresses, in the given folder. Started by the tests' one relay launcher
// (tests/e2e/relay_launcher.hpp); KORVO_RELAY_BIN names the program.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

#include "relay_launcher.hpp"

namespace app_test {

class RelayStandIn {
  public:
    explicit RelayStandIn(const QString& dir) : dir_(dir) {
        relay_test::RelayOptions o;
        o.network = "mainnet";
        o.folder = dir.toStdString();
        // A stand-in that did not start leaves port() 0: the tests assert on
        // it and show log().
        try {
            program_.emplace(std::move(o));
        } catch (const std::exception&) {
        }
    }
    RelayStandIn(const RelayStandIn&) = delete;
    RelayStandIn& operator=(const RelayStandIn&) = delete;
    int port() const { return program_ ? program_->plain_port() : 0; }
    /// Stops the stand-in, and starts it again on the same port and message store.
    void stop() {
        if (program_) program_->stop();
    }
    void start() {
        if (program_) program_->start();
    }
    /// What the stand-in counted for the mailbox of a relay address: "posts"
    /// to it and "all" over every mailbox since the start (empty when it
    /// does not answer).
    QJsonObject postsTo(const QString& address) const {
        if (!program_) return {};
        namespace asio = boost::asio;
        namespace http = boost::beast::http;
        try {
            asio::io_context io;
            boost::beast::tcp_stream s(io);
            s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), program_->plain_port()));
            const QByteArray to = QUrl::toPercentEncoding(address);
            http::request<http::empty_body> req{http::verb::get, "/admin/posts?to=" + to.toStdString(), 11};
            req.set(http::field::host, "127.0.0.1");
            http::write(s, req);
            boost::beast::flat_buffer b;
            http::response<http::string_body> res;
            http::read(s, b, res);
            if (res.result_int() != 200) return {};
            return QJsonDocument::fromJson(QByteArray::fromStdString(res.body())).object();
        } catch (const std::exception&) {
            return {};
        }
    }
    QString log() const {
        QFile f(dir_ + QStringLiteral("/relay.err"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

  private:
    QString dir_;
    std::optional<relay_test::RelayProgram> program_;
};

}  // namespace app_test
