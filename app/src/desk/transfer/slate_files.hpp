#pragma once
// Slate files: their names, a free name in a folder, and the one check that
// both a slate file's bytes and pasted slate text go through before they
// reach the wallet.
#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

class AppLocalizations;

namespace korvo::app::desk::transfer {

inline constexpr qsizetype slateFileMaxBytes = 1024 * 1024;

QString shortSlateId(const QString& slateId);
QString sendFileName(const QString& slateId);
QString responseFileName(const QString& slateId);
/// The name a send's file is written under before its slate exists: "send-" and eight random hexadecimal digits,
/// ".tx". A file left under it is a whole send file.
QString stagedSendFileName();
/// The name a request's text is staged under while it is paid: "request-" and eight random hexadecimal digits, ".tx".
/// The core answers it beside, in the same name with ".response": a file left under that is a whole response.
QString stagedRequestFileName();
/// A received "payment.tx" is answered by "payment.tx.response"; a file
/// carrying this wallet's own send name gets the plain response name.
QString replyFileName(const QString& slateId, const std::optional<QString>& received = std::nullopt);
/// The bare file name without control characters and ":", or none.
std::optional<QString> plainFileName(const QString& pathOrName);
/// The name, else "base-2.ext", "base-3.ext", ... whichever is free first.
QString uniqueFileName(const QString& name, const std::function<bool(const QString&)>& taken);

/// Where the user's own files go: the Downloads folder, else Documents (as
/// the desktop's user folders name them); empty when the platform names
/// neither.
QString userFilesFolder();

/// The folder a slate file chooser opens in: the folder of the slate file
/// last chosen or written while the application runs, else the user's
/// files folder. A remembered folder that is gone is forgotten.
class SlateFolder {
  public:
    explicit SlateFolder(std::function<QString()> fallback = userFilesFolder) : fallback_(std::move(fallback)) {}
    /// Keeps the folder of this file (an absolute local path); any other
    /// path changes nothing.
    void remember(const QString& filePath);
    QString startFolder();

  private:
    std::function<QString()> fallback_;
    QString remembered_;
};
/// The one memory of the application's file steps (send, import, finalize).
SlateFolder& sharedSlateFolder();

/// The forms of slate text the wallet reads.
enum class SlateForm { none, json, armoured, sealed };
/// One rule for pasted text and for file contents: a JSON slate ("{" with
/// a "version_info" or "ver" key), the armoured form, or text sealed for a
/// paired contact. Leading blanks and a byte-order mark are ignored.
SlateForm slateForm(const QString& text);
bool isSealedText(const QString& text);

struct SlateFileError {
    enum class Kind { tooLarge, notSlate } kind{Kind::notSlate};
    QString text(const AppLocalizations& l10n) const;
    QString message() const;  ///< English
    bool operator==(const SlateFileError&) const = default;
};
/// At most 1 MiB of strict UTF-8 holding slate text; the trimmed text.
std::expected<QString, SlateFileError> decodeSlateFile(const QByteArray& bytes);
/// Pasted text: the same check over its UTF-8 bytes.
std::expected<QString, SlateFileError> decodeSlateText(const QString& text);

}  // namespace korvo::app::desk::transfer
