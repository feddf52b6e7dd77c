// An HTTP answer as a server sends it to the application's client: the head
// (interim answers, header lines), then the body framed by chunks, by a
// length or by the end of the connection, read whole within a limit or
// handed on piece by piece. The bytes arrive in pieces as from a socket.
// The first byte picks the request (GET or HEAD), the caller's limit, the
// reader and the size of the pieces; the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "http_wire.hpp"

using namespace korvo::app::net;

namespace {

/// The answer's bytes handed out piece by piece, as a socket gives them.
struct Arrivals {
    const char* data;
    qsizetype left;
    qsizetype piece;
    bool more(QByteArray& buf) {
        if (left == 0) return false;
        const qsizetype n = std::min(left, piece);
        buf.append(data, n);
        data += n;
        left -= n;
        return true;
    }
    bool ended() const { return left == 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t pick = data[0];
    static constexpr qsizetype kPieces[] = {1, 7, 512, 1 << 30};
    static constexpr std::optional<qint64> kLimits[] = {std::nullopt, 64, 4096, 262144};
    const bool head = (pick & 1) != 0;
    const bool stream = (pick & 2) != 0;
    const std::optional<qint64> limit = kLimits[(pick >> 2) & 3];
    Arrivals in{reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1), kPieces[(pick >> 4) & 3]};

    QByteArray buf;
    std::optional<HttpHead> answer;
    while (!answer) {
        auto got = wire::takeHead(buf, in.ended());
        if (got) {
            if (!*got) return 0;
            answer = std::move(**got);
            break;
        }
        if (!in.more(buf)) __builtin_trap();  // waits for bytes after the end
    }
    (void)answer->field("content-type");

    if (stream) {
        using Kind = wire::BodyStream::Out::Kind;
        wire::BodyStream reader(*answer);
        qint64 total = 0;
        for (;;) {
            auto out = reader.step(buf, in.ended());
            if (out.kind == Kind::complete || out.kind == Kind::failed) break;
            if (out.kind == Kind::piece) {
                total += out.piece.size();
                // Nothing is handed on that the server did not send.
                if (total > static_cast<qint64>(size)) __builtin_trap();
                continue;
            }
            if (!in.more(buf)) __builtin_trap();
        }
        return 0;
    }
    wire::BodyReader reader(*answer, head, limit);
    for (;;) {
        auto got = reader.step(buf, in.ended());
        if (got) {
            if (*got) {
                // A body read whole is within the caller's limit and the bound.
                if (limit && (*got)->size() > *limit) __builtin_trap();
                if ((*got)->size() > wire::kMaxBody || (*got)->size() > static_cast<qsizetype>(size)) __builtin_trap();
            }
            break;
        }
        if (!in.more(buf)) __builtin_trap();
    }
    return 0;
}
