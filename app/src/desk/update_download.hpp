#pragma once
// The download of an offered update's file. A partial file stays in the
// download folder between attempts and is continued with a range request;
// its bytes are hashed again, so the SHA-256 of the whole file is checked at
// the end. The body is streamed into the file as it arrives, never held
// whole, and a transfer that stops sending for the stall limit breaks off.
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "http_client.hpp"
#include "manifest/update_manifest.hpp"

namespace korvo::app::desk {

enum class DeskDownloadFail {
    status,       ///< an answer that cannot be used
    unreachable,  ///< no new byte came: the connection failed
    interrupted,  ///< the transfer broke off, stalled or ended short
    damaged,      ///< the bytes are not the announced file
};
QString deskDownloadFailName(DeskDownloadFail kind);

/// A failed download: its kind, the status with kind `status`, and for the
/// file system's failures (kind none) what went wrong.
struct DeskDownloadError {
    std::optional<DeskDownloadFail> kind;
    std::optional<int> status;
    QString fileProblem;
    /// "DeskDownloadError(status 503)"; a file-system failure gives its words.
    QString text() const;
    bool operator==(const DeskDownloadError&) const = default;
};

/// One streamed GET (the application's client, or a stand-in in tests).
using DeskHttpStream = std::function<QCoro::Task<std::expected<net::HttpStreamEnd, net::NetError>>(
    QUrl url, net::HttpHeaders headers, net::HttpStreamSink sink)>;
/// The bytes now in the partial file.
using DeskDownloadProgress = std::function<void(qint64)>;

/// The partial file's name: the file name, ".", the digest's first 12 characters and ".part".
QString deskPartialFileName(const platform::WalletDesktopFile& file);

/// Downloads `file` into `folder` (made when missing; everything else in it
/// is removed) and gives the verified file's path.
QCoro::Task<std::expected<QString, DeskDownloadError>> deskDownloadUpdate(DeskHttpStream http,
                                                                          platform::WalletDesktopFile file,
                                                                          QString folder,
                                                                          DeskDownloadProgress progress);

/// The application's client for a download: 90 s to the answer over Tor,
/// 20 s otherwise, and `stall` for each wait inside the body.
DeskHttpStream deskUpdateHttp(std::chrono::milliseconds stall);

/// The download folder: "updates" in the application's cache folder.
QString deskUpdateDir();

}  // namespace korvo::app::desk
