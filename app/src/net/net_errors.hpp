#pragma once
// The failures of the application's own network requests and of its SOCKS
// client. Their texts never carry an address, a host name or a peer's words.
#include <QString>

#include <optional>

namespace korvo::app::net {

/// An input/output failure of one of the application's own requests.
struct NetError {
    enum class Kind {
        blocked,   ///< refused by the network gate before anything was sent
        io,        ///< the exchange failed; the message names the failure's kind only
        tooLarge,  ///< the body passed the caller's limit
        timeout,   ///< the caller's overall time limit passed
    };
    Kind kind{Kind::io};
    QString message;

    static NetError blocked(QString m) { return {Kind::blocked, std::move(m)}; }
    static NetError io(QString m) { return {Kind::io, std::move(m)}; }
    /// "body over 4096 bytes"
    static NetError tooLarge(qint64 limit);
    static NetError timedOut() { return {Kind::timeout, QStringLiteral("TimeoutException")}; }

    /// "NetError: " and the message.
    QString text() const { return QStringLiteral("NetError: ") + message; }
    bool operator==(const NetError&) const = default;
};

/// A refusal of the SOCKS client, or the proxy's.
struct SocksError {
    QString message;
    /// The proxy's reply code when the proxy refused the request.
    std::optional<int> code;
    /// The handshake ran past its time limit.
    bool timedOut{false};

    /// "SocksError: " and the message.
    QString text() const { return QStringLiteral("SocksError: ") + message; }
    bool operator==(const SocksError&) const = default;
};

}  // namespace korvo::app::net
