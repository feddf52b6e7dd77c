#pragma once
// How the HTTP client reads an answer from the bytes that have arrived: its
// head, and its body framed by chunks, by a length or by the end of the
// connection. No sockets here: the client's coroutines feed the buffer and
// wait for more whenever a reader asks for it, which keeps every check on
// what a server sends in one place that runs without a network.
#include <QByteArray>

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "net_errors.hpp"

namespace korvo::app::net {

/// The head of an answer.
struct HttpHead {
    int status{0};
    std::vector<std::pair<QByteArray, QByteArray>> fields;  ///< names in lower case
    std::optional<QByteArray> field(const char* name) const;
};

namespace wire {

/// The longest head read, and the longest chunk-size line.
inline constexpr qsizetype kMaxHead = 65536;
inline constexpr qsizetype kMaxChunkLine = 1024;
/// A body held whole is never larger than this, whatever the caller's limit.
inline constexpr qint64 kMaxBody = qint64(128) << 20;

/// "HttpException": the answer is not HTTP as the client reads it.
NetError protocolError();

/// A head's text (up to the blank line) read; nullopt when it is not one.
std::optional<HttpHead> parseHead(const QByteArray& text);

/// The size of a chunk-size line (extensions after ';' ignored): hexadecimal
/// digits only, at most 15 of them, so that sums of sizes never overflow.
std::optional<qint64> chunkSize(const QByteArray& line);

/// What a reader asks of the bytes so far: nothing (wait for more), or its end.
template <typename T>
using Step = std::optional<std::expected<T, NetError>>;

/// Takes the final head off the front of `buf` (interim 1xx answers skipped).
/// `ended`: no more bytes will come.
Step<HttpHead> takeHead(QByteArray& buf, bool ended);

/// Reads a body to be held whole; bytes are taken off `buf` as they are read.
class BodyReader {
  public:
    /// `noBody`: the request was HEAD. `maxBytes`: the caller's limit, never
    /// above `kMaxBody`.
    BodyReader(const HttpHead& head, bool noBody, std::optional<qint64> maxBytes);
    /// The body once it is whole, a failure, or nullopt to wait for more.
    Step<QByteArray> step(QByteArray& buf, bool ended);

  private:
    enum class Mode { empty, chunkSize, chunkData, sized, untilClose };
    Step<QByteArray> advance(QByteArray& buf, bool ended);
    Mode mode_{Mode::untilClose};
    qint64 limit_;
    qint64 left_{0};
    QByteArray body_;
    std::optional<NetError> refused_;
};

/// Reads a body handed on piece by piece, never held whole.
class BodyStream {
  public:
    explicit BodyStream(const HttpHead& head);
    struct Out {
        enum class Kind { wait, piece, complete, failed } kind{Kind::wait};
        QByteArray piece;
        NetError error;
    };
    /// The next piece, the end, a failure, or a wait for more bytes.
    Out step(QByteArray& buf, bool ended);

  private:
    enum class Mode { empty, chunkSize, chunkData, chunkEnd, sized, untilClose };
    Mode mode_{Mode::untilClose};
    qint64 left_{0};
    std::optional<NetError> refused_;
};

}  // namespace wire
}  // namespace korvo::app::net
