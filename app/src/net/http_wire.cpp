/*
 * Turns the raw bytes of an HTTP/1.x answer into a parsed head and then into its body. Bytes
 * arrive in a buffer that the caller keeps and fills: `takeHead` cuts the head off its front, and
 * the same buffer then goes to a `BodyReader`, which collects the body under a limit, or to a
 * `BodyStream`, which gives it out in pieces. Both choose their framing once, from the head, and
 * then move through their modes as bytes come in. A step that lacks bytes asks for more, unless
 * `ended` says that none will follow, which fails a body cut short.
 */
#include "http_wire.hpp"

#include <QList>

#include <algorithm>
#include <new>

namespace korvo::app::net {

NetError NetError::tooLarge(qint64 limit) { return {Kind::tooLarge, QStringLiteral("body over %1 bytes").arg(limit)}; }

// Names are compared exactly, so `name` must be in lower case, as `parseHead` stores them. When a
// field is repeated, the first one wins.
std::optional<QByteArray> HttpHead::field(const char* name) const {
    for (const auto& [k, v] : fields)
        if (k == name) return v;
    return std::nullopt;
}

namespace wire {
namespace {

// Both body classes ask this before they look at a length, so chunked framing wins when a head
// carries both fields.
bool chunkedFraming(const HttpHead& head) {
    const auto te = head.field("transfer-encoding");
    return te && te->toLower().contains("chunked");
}

/// The announced length: nullopt when there is none, a failure when it is not a length.
std::expected<std::optional<qint64>, NetError> contentLength(const HttpHead& head) {
    const auto cl = head.field("content-length");
    if (!cl) return std::optional<qint64>();
    bool ok = false;
    const qint64 n = cl->toLongLong(&ok);
    // "-1" parses as a number, so the sign needs its own test; text such as "12x" already fails in
    // `toLongLong`.
    if (!ok || n < 0) return std::unexpected(protocolError());
    return std::optional<qint64>(n);
}

NetError outOfMemory() { return NetError::io(QStringLiteral("OutOfMemoryError")); }

}  // namespace

NetError protocolError() { return NetError::io(QStringLiteral("HttpException")); }

// Expects the head without its closing blank line. One malformed field line rejects the whole head
// rather than being skipped.
std::optional<HttpHead> parseHead(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty()) return std::nullopt;
    // Splitting at '\n' leaves a '\r' at the end of each line, which `trimmed` removes.
    const QByteArray statusLine = lines.front().trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    if (parts.size() < 2 || !parts[0].startsWith("HTTP/1.") || parts[1].size() != 3) return std::nullopt;
    bool ok = false;
    HttpHead head;
    head.status = parts[1].toInt(&ok);
    if (!ok || head.status < 100) return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        // Only the first colon separates, so a value may hold more of them. A line with no colon
        // (-1) or an empty name (0) is malformed.
        if (colon <= 0) return std::nullopt;
        head.fields.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return head;
}

std::optional<qint64> chunkSize(const QByteArray& line) {
    QByteArray text = line;
    if (const qsizetype semi = text.indexOf(';'); semi >= 0) text.truncate(semi);
    text = text.trimmed();
    // Fifteen hex digits make at most 2^60 - 1, so the sum below cannot overflow a qint64.
    if (text.isEmpty() || text.size() > 15) return std::nullopt;
    qint64 size = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // "1a;x" loses its extension and gives 1, then 1 * 16 + 10 = 26.
        size = size * 16 + digit;
    }
    return size;
}

// Gives nothing while the head is incomplete, and otherwise a head or a failure. The size is
// tested with and without a terminator, so a head that never ends cannot grow the buffer forever.
Step<HttpHead> takeHead(QByteArray& buf, bool ended) {
    for (;;) {
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buf.size() > kMaxHead || ended) return std::unexpected(protocolError());
            return std::nullopt;
        }
        if (end > kMaxHead) return std::unexpected(protocolError());
        auto head = parseHead(buf.left(end));
        // Whatever follows the head stays in `buf` for the body. With "HTTP/1.1 200 OK", a blank
        // line and "abc", `end` is 15, 19 bytes go and "abc" remains.
        buf.remove(0, end + 4);
        if (!head) return std::unexpected(protocolError());
        // An interim answer (100 Continue) is followed by the real one.
        if (head->status >= 100 && head->status < 200 && head->status != 101) continue;
        return std::move(*head);
    }
}

// The caller's limit can lower `kMaxBody` but never raise it. A constructor has no result to fail
// with, so a bad or too large length is kept in `refused_` and reported by the first `step`.
BodyReader::BodyReader(const HttpHead& head, bool noBody, std::optional<qint64> maxBytes)
    : limit_(std::min(maxBytes.value_or(kMaxBody), kMaxBody)) {
    if (noBody || head.status == 204 || head.status == 304) {
        mode_ = Mode::empty;
    } else if (chunkedFraming(head)) {
        mode_ = Mode::chunkSize;
    } else if (auto length = contentLength(head); !length) {
        refused_ = length.error();
    } else if (*length) {
        mode_ = Mode::sized;
        left_ = **length;
        if (left_ > limit_) refused_ = NetError::tooLarge(limit_);
    }
}

Step<QByteArray> BodyReader::step(QByteArray& buf, bool ended) {
    if (refused_) return std::unexpected(*refused_);
    // The bounds keep the body small, yet an allocation may still fail: the
    // request then ends with that failure, never with an exception.
    try {
        auto out = advance(buf, ended);
        // A failure is remembered, so each later call gives the same one instead of reading on
        // from a half-consumed buffer.
        if (out && !*out) refused_ = out->error();
        return out;
    } catch (const std::bad_alloc&) {
        refused_ = outOfMemory();
        return std::unexpected(*refused_);
    }
}

Step<QByteArray> BodyReader::advance(QByteArray& buf, bool ended) {
    for (;;) {
        switch (mode_) {
            case Mode::empty: return QByteArray();
            case Mode::chunkSize: {
                const qsizetype eol = buf.indexOf("\r\n");
                if (eol < 0) {
                    if (buf.size() > kMaxChunkLine || ended) return std::unexpected(protocolError());
                    return std::nullopt;
                }
                if (eol > kMaxChunkLine) return std::unexpected(protocolError());
                const auto size = chunkSize(buf.left(eol));
                if (!size) return std::unexpected(protocolError());
                buf.remove(0, eol + 2);
                if (*size == 0) return std::move(body_);  // trailers are not read
                // Nothing past the limit is waited for: the rest is never read.
                if (*size > limit_ - body_.size()) return std::unexpected(NetError::tooLarge(limit_));
                left_ = *size;
                mode_ = Mode::chunkData;
                break;
            }
            case Mode::chunkData:
                // Waits for the whole chunk and its CRLF. The sum cannot overflow, since `left_`
                // was checked against the limit before this mode was entered.
                if (buf.size() < left_ + 2) {
                    if (ended) return std::unexpected(protocolError());
                    return std::nullopt;
                }
                // A chunk ends with its CRLF, as the streaming reader holds too.
                if (buf[left_] != '\r' || buf[left_ + 1] != '\n') return std::unexpected(protocolError());
                body_.append(buf.constData(), left_);
                buf.remove(0, left_ + 2);
                mode_ = Mode::chunkSize;
                break;
            case Mode::sized: {
                // Bytes beyond the announced length are dropped: with 5 left and 8 in the buffer,
                // 5 are kept and 3 discarded.
                const qsizetype take = std::min<qint64>(left_, buf.size());
                body_.append(buf.constData(), take);
                left_ -= take;
                buf.clear();
                if (left_ == 0) return std::move(body_);
                if (ended) return std::unexpected(protocolError());
                return std::nullopt;
            }
            case Mode::untilClose:
                // Comparing with the room that remains lets a body of exactly the limit pass: with
                // a limit of 10 and 6 held, 4 more fit and 5 fail.
                if (buf.size() > limit_ - body_.size()) return std::unexpected(NetError::tooLarge(limit_));
                body_.append(buf);
                buf.clear();
                if (ended) return std::move(body_);
                return std::nullopt;
        }
    }
}

BodyStream::BodyStream(const HttpHead& head) {
    if (head.status == 204 || head.status == 304) {
        mode_ = Mode::empty;
    } else if (chunkedFraming(head)) {
        mode_ = Mode::chunkSize;
    } else if (auto length = contentLength(head); !length) {
        refused_ = length.error();
    } else if (*length) {
        mode_ = Mode::sized;
        left_ = **length;
    }
}

// Returns at most one piece per call, so the caller repeats it until it gets something other than
// a piece. For "3\r\nabc\r\n0\r\n" the first call gives "abc", and the second passes the chunk's
// end and the zero size and reports completion.
BodyStream::Out BodyStream::step(QByteArray& buf, bool ended) {
    using Kind = Out::Kind;
    auto fail = [](NetError e) { return Out{Kind::failed, {}, std::move(e)}; };
    const Out wait{Kind::wait, {}, {}};
    if (refused_) return fail(*refused_);
    for (;;) {
        switch (mode_) {
            case Mode::empty: return Out{Kind::complete, {}, {}};
            case Mode::chunkSize: {
                const qsizetype eol = buf.indexOf("\r\n");
                if (eol < 0) {
                    if (buf.size() > kMaxChunkLine || ended) return fail(protocolError());
                    return wait;
                }
                if (eol > kMaxChunkLine) return fail(protocolError());
                const auto size = chunkSize(buf.left(eol));
                if (!size) return fail(protocolError());
                buf.remove(0, eol + 2);
                if (*size == 0) {
                    // The shared `empty` mode reports completion on the next turn of the loop and
                    // on every later call.
                    mode_ = Mode::empty;
                    break;
                }
                left_ = *size;
                mode_ = Mode::chunkData;
                break;
            }
            case Mode::chunkData: {
                // A chunk may be large: its bytes are handed on as they come.
                if (buf.isEmpty()) {
                    if (ended) return fail(protocolError());
                    return wait;
                }
                const qsizetype take = std::min<qint64>(left_, buf.size());
                Out out{Kind::piece, buf.left(take), {}};
                buf.remove(0, take);
                left_ -= take;
                // The CRLF has a mode of its own because it may arrive after the data has already
                // been handed on.
                if (left_ == 0) mode_ = Mode::chunkEnd;
                return out;
            }
            case Mode::chunkEnd:
                if (buf.size() < 2) {
                    if (ended) return fail(protocolError());
                    return wait;
                }
                if (!buf.startsWith("\r\n")) return fail(protocolError());
                buf.remove(0, 2);
                mode_ = Mode::chunkSize;
                break;
            case Mode::sized: {
                if (!buf.isEmpty()) {
                    Out out{Kind::piece, {}, {}};
                    if (buf.size() > left_) {
                        out.piece = buf.left(left_);
                        buf.clear();
                    } else {
                        // The swap hands over the whole buffer without copying and leaves `buf`
                        // empty for the next read.
                        out.piece.swap(buf);
                    }
                    left_ -= out.piece.size();
                    if (left_ == 0) mode_ = Mode::empty;
                    return out;
                }
                if (left_ == 0) return Out{Kind::complete, {}, {}};
                if (ended) return fail(protocolError());
                return wait;
            }
            case Mode::untilClose:
                if (!buf.isEmpty()) {
                    Out out{Kind::piece, {}, {}};
                    out.piece.swap(buf);
                    return out;
                }
                // Without a framing field the close of the connection marks the end, so here
                // `ended` means success, not a broken body.
                if (ended) return Out{Kind::complete, {}, {}};
                return wait;
        }
    }
}

}  // namespace wire
}  // namespace korvo::app::net
