/*
 * Downloads an update into a folder, continuing a partial file where it can, and gives it its
 * final name only once its content has been checked. deskDownloadUpdate tidies the folder, reuses
 * what is already there and leaves the transfer to fetchInto, which hashes while it writes. The
 * network is reached through a passed-in stream function, which deskUpdateHttp can supply. Reading
 * and checking files from disk runs on worker threads.
 */
#include "update_download.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include <qcoro/qcorofuture.h>

#include "files/data_folder.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "update/update_apply.hpp"

namespace korvo::app::desk {
namespace {

const QString kTag = QStringLiteral("update");

// Transfer errors carry a kind, file errors only a text; DeskDownloadError::text tells them apart
// by whether the kind is set.
DeskDownloadError failed(DeskDownloadFail kind, std::optional<int> status = std::nullopt) {
    return {kind, status, QString()};
}
DeskDownloadError fileFailed(QString what) { return {std::nullopt, std::nullopt, std::move(what)}; }

/// A name of the file's address that stays inside the download folder.
bool safeName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

/// Clears the folder of everything but the two names (links go as links).
void clearFolderBut(const QString& folder, const QStringList& keep) {
    QDir dir(folder);
    for (const QFileInfo& e :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (keep.contains(e.fileName())) continue;
        // isDir is also true for a link to a folder. Without the link test, removeRecursively
        // would empty the folder the link points to.
        if (e.isDir() && !e.isSymLink())
            QDir(e.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(e.absoluteFilePath());
    }
}

/// The digest state after the partial file's bytes, read off the UI thread.
struct PartialHash {
    // The hash is usable only when read is true; after a read error it covers just some of the
    // bytes.
    std::shared_ptr<QCryptographicHash> hash;
    bool read{false};
};
PartialHash hashPartial(const QString& path) {
    PartialHash out{std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256), false};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    while (!f.atEnd()) {
        // Blocks of 1 MiB keep a large partial file out of memory.
        const QByteArray block = f.read(1 << 20);
        if (block.isEmpty() && f.error() != QFile::NoError) return out;
        out.hash->addData(block);
    }
    out.read = true;
    return out;
}

/// One fetch into the partial file from `offset`.
QCoro::Task<std::expected<void, DeskDownloadError>> fetchInto(DeskHttpStream http, platform::WalletDesktopFile file,
                                                              QString partial, qint64 offset,
                                                              DeskDownloadProgress progress) {
    const qint64 size = file.size;
    net::HttpHeaders headers;
    // An offset of 1000 asks for "bytes=1000-", everything from byte 1000 to the end.
    if (offset > 0) headers.emplace_back(QStringLiteral("range"), QStringLiteral("bytes=%1-").arg(offset));

    std::shared_ptr<QCryptographicHash> hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
    // The final check covers the whole file, so the hash has to take in the bytes already on disk
    // before new ones are added.
    if (offset > 0) {
        auto reading = QtConcurrent::run(hashPartial, partial);
        PartialHash before = co_await reading;
        if (!before.read) co_return std::unexpected(fileFailed(QStringLiteral("the partial file cannot be read")));
        hash = before.hash;
    }

    // What the sink saw; kept outside so that the answer's end can be judged.
    struct Run {
        int status{0};
        bool continues{false};
        bool refused{false};
        qint64 count{0};
        bool over{false};
        bool writeFailed{false};
        QFile out;
    };
    // Shared because the sink's callbacks hold it as well as this coroutine, which reads it after
    // the transfer.
    auto run = std::make_shared<Run>();
    run->out.setFileName(partial);
    const QRegularExpression range(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));

    net::HttpStreamSink sink;
    sink.head = [run, offset, size, range, partial, hash, progress](const net::HttpHead& head) {
        run->status = head.status;
        if (offset > 0 && head.status == 206) {
            const auto m = range.match(QString::fromLatin1(head.field("content-range").value_or(QByteArray())));
            // The answer must start exactly at the offset and name the expected total: for offset
            // 1000 of 5000, "bytes 1000-4999/5000" passes. Anything else would join bytes that do
            // not belong together.
            run->continues = m.hasMatch() && m.captured(1).toLongLong() == offset && m.captured(3).toLongLong() == size;
        }
        // A 200 is accepted even when a range was asked for: the server then sends the whole file,
        // and the branch below starts over. A 206 that does not fit is refused.
        if (head.status != 200 && !run->continues) {
            run->refused = true;
            return false;
        }
        if (run->continues) {
            platform::logInfo(kTag,
                              QStringLiteral("desktop: download continues at %1 of %2 bytes").arg(offset).arg(size));
            if (!run->out.open(QIODevice::WriteOnly | QIODevice::Append)) {
                run->writeFailed = true;
                return false;
            }
            // Counting from the offset keeps progress and the size checks in terms of the whole
            // file.
            run->count = offset;
            if (progress) progress(offset);
        } else {
            platform::logInfo(kTag, QStringLiteral("desktop: download starts: %1 bytes").arg(size));
            // Drops the partial file's bytes from the hash, since the file is truncated and
            // written from its start.
            hash->reset();
            if (!run->out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                run->writeFailed = true;
                return false;
            }
            run->count = 0;
        }
        return true;
    };
    sink.chunk = [run, size, hash, progress](const QByteArray& piece) {
        run->count += piece.size();
        // Tested before hashing and writing, so the partial file never grows past the expected
        // size.
        if (run->count > size) {
            run->over = true;
            return false;
        }
        hash->addData(piece);
        if (run->out.write(piece) != piece.size()) {
            run->writeFailed = true;
            return false;
        }
        if (progress) progress(run->count);
        return true;
    };

    auto fetching = http(file.url, headers, sink);
    auto ended = co_await std::move(fetching);
    // Flushing brings out write errors still held back by buffering, such as a full disk. The file
    // is not open if the head was refused or never came.
    const bool written = !run->out.isOpen() || run->out.flush();
    run->out.close();
    // Judged before the transfer's own result, so that a disk problem is not reported as a network
    // one.
    if (run->writeFailed || !written)
        co_return std::unexpected(fileFailed(QStringLiteral("the partial file cannot be written")));

    if (run->refused) {
        // These answers mean the partial file cannot be continued as it is, and keeping it would
        // lead to the same request next time. Other statuses, such as 503, leave it for a later
        // try.
        if (run->status == 416 || run->status == 206) QFile::remove(partial);
        co_return std::unexpected(failed(DeskDownloadFail::status, run->status));
    }
    if (!ended) {
        // Broken transfers keep the partial file for the next try.
        const net::NetError& e = ended.error();
        const bool socket = e.kind == net::NetError::Kind::io && e.message == QLatin1String("SocketException");
        // A socket error counts as unreachable only if this try added nothing; once new bytes have
        // arrived it is an interruption.
        const bool newBytes = run->count > offset;
        platform::logWarn(kTag, QStringLiteral("desktop: download stopped at %1 of %2 bytes, kept for the next try: %3")
                                    .arg(run->count)
                                    .arg(size)
                                    .arg(e.text()));
        if (e.kind == net::NetError::Kind::blocked) co_return std::unexpected(failed(DeskDownloadFail::unreachable));
        co_return std::unexpected(
            failed(socket && !newBytes ? DeskDownloadFail::unreachable : DeskDownloadFail::interrupted));
    }
    if (run->over) {
        QFile::remove(partial);
        co_return std::unexpected(failed(DeskDownloadFail::damaged));
    }
    // A transfer can end without an error and still be short. The bytes so far are kept and the
    // next try continues after them.
    if (run->count < size) {
        platform::logWarn(kTag,
                          QStringLiteral("desktop: download stopped at %1 of %2 bytes, kept for the next try: the file "
                                         "ended at %1 of %2 bytes")
                              .arg(run->count)
                              .arg(size));
        co_return std::unexpected(failed(DeskDownloadFail::interrupted));
    }
    // toHex gives lowercase digits and the comparison is exact, so the expected sum has to be
    // lowercase too.
    if (QString::fromLatin1(hash->result().toHex()) != file.sha256) {
        QFile::remove(partial);
        co_return std::unexpected(failed(DeskDownloadFail::damaged));
    }
    platform::logInfo(kTag, QStringLiteral("desktop: download complete and verified: sha256 ") + file.sha256.left(12));
    co_return std::expected<void, DeskDownloadError>();
}

bool matchesOffThread(const QString& path, const platform::WalletDesktopFile& file) {
    return platform::deskFileMatches(path, file);
}

}  // namespace

QString deskDownloadFailName(DeskDownloadFail kind) {
    switch (kind) {
        case DeskDownloadFail::status: return QStringLiteral("status");
        case DeskDownloadFail::unreachable: return QStringLiteral("unreachable");
        case DeskDownloadFail::interrupted: return QStringLiteral("interrupted");
        case DeskDownloadFail::damaged: return QStringLiteral("damaged");
    }
    return {};
}

// A refused answer with status 404 reads "DeskDownloadError(status 404)"; a file problem is given
// as its bare text.
QString DeskDownloadError::text() const {
    if (!kind) return fileProblem;
    QString out = QStringLiteral("DeskDownloadError(") + deskDownloadFailName(*kind);
    if (status) out += QLatin1Char(' ') + QString::number(*status);
    return out + QLatin1Char(')');
}

// The first 12 digits of the checksum tie the partial file to one release. A partial file of
// another release has another name, so it is cleared away and not continued.
QString deskPartialFileName(const platform::WalletDesktopFile& file) {
    return platform::deskUpdateFileName(file) + QLatin1Char('.') + file.sha256.left(12) + QStringLiteral(".part");
}

// The folder must belong to updates alone, because everything in it except this release's two
// names is deleted. On success the result is the path of the finished file.
QCoro::Task<std::expected<QString, DeskDownloadError>> deskDownloadUpdate(DeskHttpStream http,
                                                                          platform::WalletDesktopFile file,
                                                                          QString folder,
                                                                          DeskDownloadProgress progress) {
    const QString name = platform::deskUpdateFileName(file);
    // The name comes from the manifest's address: it must stay a name inside the folder.
    if (!safeName(name)) co_return std::unexpected(fileFailed(QStringLiteral("the update's address names no file")));
    if (!QDir().mkpath(folder))
        co_return std::unexpected(fileFailed(QStringLiteral("the download folder cannot be made")));
    const QString partialName = deskPartialFileName(file);
    clearFolderBut(folder, {name, partialName});
    const QString target = QDir(folder).filePath(name);
    const QString partial = QDir(folder).filePath(partialName);

    auto checking = QtConcurrent::run(matchesOffThread, target, file);
    if (co_await checking) {
        platform::logInfo(kTag, QStringLiteral("desktop: the download kept from before is the release, verified"));
        co_return target;
    }
    // QFile::rename does not replace an existing file, so a target that failed the check must go
    // before the new one can take its name.
    QFile::remove(target);

    // The partial file's size is the only record of how far an earlier try came.
    qint64 offset = QFileInfo(partial).isFile() ? QFileInfo(partial).size() : 0;
    if (offset > file.size) {
        QFile::remove(partial);
        offset = 0;
    } else if (offset == file.size) {
        // A full-size partial file can remain when an earlier run stopped between the last byte
        // and the rename. Nothing is left to ask for, so it is checked and put in place without a
        // request.
        auto whole = QtConcurrent::run(matchesOffThread, partial, file);
        if (co_await whole) {
            if (!QFile::rename(partial, target))
                co_return std::unexpected(fileFailed(QStringLiteral("the download cannot be put in place")));
            co_return target;
        }
        QFile::remove(partial);
        offset = 0;
    }

    auto fetching = fetchInto(http, file, partial, offset, progress);
    auto fetched = co_await std::move(fetching);
    // After a continued download the fault may lie in the older bytes, so one fresh start is worth
    // making. With offset 0 all bytes came from this try, and the error is returned. File errors
    // have no kind and do not match here.
    if (!fetched && fetched.error().kind == DeskDownloadFail::damaged && offset > 0) {
        platform::logInfo(kTag,
                          QStringLiteral("desktop: the continued download does not match; downloading from the start"));
        QFile::remove(partial);
        auto again = fetchInto(http, file, partial, 0, progress);
        fetched = co_await std::move(again);
    }
    if (!fetched) co_return std::unexpected(fetched.error());
    // Reached only after fetchInto has matched the checksum, so the final name is never given to
    // an incomplete file.
    if (!QFile::rename(partial, target))
        co_return std::unexpected(fileFailed(QStringLiteral("the download cannot be put in place")));
    co_return target;
}

DeskHttpStream deskUpdateHttp(std::chrono::milliseconds stall) {
    return [stall](QUrl url, net::HttpHeaders headers,
                   net::HttpStreamSink sink) -> QCoro::Task<std::expected<net::HttpStreamEnd, net::NetError>> {
        // Connections through Tor take longer to set up, hence 90 seconds against 20. The mode is
        // read at each request, so a change applies from the next one.
        const std::chrono::milliseconds connect =
            net::TorNet::mode() == net::TorNetMode::tor ? std::chrono::seconds(90) : std::chrono::seconds(20);
        auto streaming = net::httpGetStream(std::move(url), std::move(headers), connect, stall, std::move(sink));
        co_return co_await std::move(streaming);
    };
}

// Lies in the cache directory, so its content has to be something that can be downloaded again.
QString deskUpdateDir() { return QDir(platform::appCacheDirectory()).filePath(QStringLiteral("updates")); }

}  // namespace korvo::app::desk
