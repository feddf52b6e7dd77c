/*
 * Names slate files, picks the folder a chooser starts in, and decides whether bytes or pasted
 * text hold a slate. Pasted text is turned into UTF-8 bytes and follows the path of a file: size,
 * decoding, form, then trimming. A received file name is reduced by plainFileName before it
 * becomes part of a reply name. uniqueFileName leaves the question of what is taken to its caller
 * and does not look at the disk.
 */
#include "slate_files.hpp"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#include "l10n/app_localizations.h"

namespace korvo::app::desk::transfer {

QString userFilesFolder() {
    for (auto where : {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation})
        if (QString folder = QStandardPaths::writableLocation(where); !folder.isEmpty()) return folder;
    return {};
}

void SlateFolder::remember(const QString& filePath) {
    // The folder of a relative path would depend on the working directory of the process, so such
    // a path is not kept.
    if (filePath.isEmpty() || !QFileInfo(filePath).isAbsolute()) return;
    remembered_ = QFileInfo(filePath).absolutePath();
}

QString SlateFolder::startFolder() {
    // Asked at each call, because the folder can vanish between two choosers. Once cleared it is
    // not used again, even if it comes back.
    if (!remembered_.isEmpty() && !QFileInfo(remembered_).isDir()) remembered_.clear();
    if (!remembered_.isEmpty()) return remembered_;
    QString folder = fallback_ ? fallback_() : QString();
    // The chooser cannot open a folder that is not there yet (a fresh
    // Downloads folder is made when the first file is written).
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

SlateFolder& sharedSlateFolder() {
    static SlateFolder folder;
    return folder;
}

// "0a1b2c3d-4e5f" gives "0a1b2c3d", so its send file is "0a1b2c3d.tx".
QString shortSlateId(const QString& slateId) { return slateId.size() <= 8 ? slateId : slateId.left(8); }
QString sendFileName(const QString& slateId) { return shortSlateId(slateId) + QStringLiteral(".tx"); }
QString responseFileName(const QString& slateId) { return shortSlateId(slateId) + QStringLiteral(".response"); }

namespace {
QString stagedFileName(const QString& prefix) {
    const quint32 r = QRandomGenerator::global()->generate();
    // Padded with zeros to a fixed width: 0x2F becomes "0000002f".
    return prefix + QStringLiteral("%1").arg(r, 8, 16, QLatin1Char('0')) + QStringLiteral(".tx");
}
}  // namespace

QString stagedSendFileName() { return stagedFileName(QStringLiteral("send-")); }
QString stagedRequestFileName() { return stagedFileName(QStringLiteral("request-")); }

std::optional<QString> plainFileName(const QString& pathOrName) {
    // Both separators count on any platform: "C:\in\pay.tx" gives "pay.tx". With neither, cut is
    // -1 and the whole text is kept.
    const qsizetype cut = std::max(pathOrName.lastIndexOf(QLatin1Char('/')), pathOrName.lastIndexOf(QLatin1Char('\\')));
    QString name = pathOrName.mid(cut + 1);
    QString clean;
    clean.reserve(name.size());
    for (QChar c : name)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && c != QLatin1Char(':')) clean.append(c);
    clean = clean.trimmed();
    // Checked after the cleaning, which can itself leave only dots: "..:" becomes "..".
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String("..")) return std::nullopt;
    return clean;
}

QString replyFileName(const QString& slateId, const std::optional<QString>& received) {
    // Also matches the number that uniqueFileName adds, so "0a1b2c3d-2.tx" is answered by
    // "0a1b2c3d.response". The id is escaped to be matched literally.
    const QRegularExpression own(QStringLiteral("^") + QRegularExpression::escape(shortSlateId(slateId)) +
                                 QStringLiteral("(-[0-9]+)?\\.tx$"));
    if (received) {
        const auto bare = plainFileName(*received);
        if (bare && !own.match(*bare).hasMatch()) return *bare + QStringLiteral(".response");
    }
    return responseFileName(slateId);
}

QString uniqueFileName(const QString& name, const std::function<bool(const QString&)>& taken) {
    if (!taken(name)) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts no extension: "a.tx" gives "a-2.tx", but ".tx" gives ".tx-2".
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    // Ends only when taken returns false, so the callback must refuse names that exist and nothing
    // more.
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + QLatin1Char('-') + QString::number(n) + ext;
        if (!taken(candidate)) return candidate;
    }
}

namespace {

QString trimSlate(const QString& text) {
    qsizetype b = 0;
    qsizetype e = text.size();
    // The byte-order mark is named separately because isSpace does not cover it.
    auto blank = [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); };
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return text.mid(b, e - b);
}

bool armourStarts(const QString& text, QLatin1String word) {
    QString head;
    // Blanks are dropped and case is ignored, so "Begin Armored Slate" matches even when broken
    // over lines within these 64 characters.
    for (QChar c : text.left(64))
        if (!c.isSpace()) head.append(c);
    return head.toUpper().startsWith(word);
}

}  // namespace

SlateForm slateForm(const QString& text) {
    const QString t = trimSlate(text);
    // The JSON is not parsed here; an opening brace and one of the quoted keys anywhere in the
    // text are enough.
    if (t.startsWith(QLatin1Char('{')) &&
        (t.contains(QLatin1String("\"version_info\"")) || t.contains(QLatin1String("\"ver\""))))
        return SlateForm::json;
    if (armourStarts(t, QLatin1String("BEGINARMOREDSLATE"))) return SlateForm::armoured;
    if (armourStarts(t, QLatin1String("BEGINMURASEALED"))) return SlateForm::sealed;
    return SlateForm::none;
}

bool isSealedText(const QString& text) { return slateForm(text) == SlateForm::sealed; }

QString SlateFileError::text(const AppLocalizations& l10n) const {
    return kind == Kind::tooLarge ? l10n.slateFileTooLarge() : l10n.slateNotTransactionFile();
}
QString SlateFileError::message() const { return text(AppLocalizations::english()); }

std::expected<QString, SlateFileError> decodeSlateFile(const QByteArray& bytes) {
    if (bytes.size() > slateFileMaxBytes) return std::unexpected(SlateFileError{SlateFileError::Kind::tooLarge});
    // Stateless makes a multi-byte sequence cut off at the end an error instead of keeping it for
    // a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::unexpected(SlateFileError{SlateFileError::Kind::notSlate});
    if (slateForm(text) == SlateForm::none) return std::unexpected(SlateFileError{SlateFileError::Kind::notSlate});
    return trimSlate(text);
}

// The limit counts bytes, so text with non-ASCII characters reaches it with fewer characters.
std::expected<QString, SlateFileError> decodeSlateText(const QString& text) { return decodeSlateFile(text.toUtf8()); }

}  // namespace korvo::app::desk::transfer
