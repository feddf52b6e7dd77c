/*
 * Builds link codes from an invitation and a fingerprint, and finds them again in arbitrary text.
 * Reading and the mere shape check strip white space and search with the same pattern, so whatever
 * deviceLinkIn accepts isDeviceLinkText accepts too, but not the reverse, since decoding can still
 * fail. The fingerprint helpers stand apart: one prepares labelled bytes, the other shortens a
 * hash.
 */
#include "devices/link_code.hpp"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <string_view>

namespace korvo::app::devices {

namespace {

constexpr std::string_view kFingerprintLabel = "korvo/device-link-print/v2|";
static_assert(kFingerprintLabel.size() == 27 && kFingerprintLabel.back() == '|');

const QRegularExpression& codePattern() {
    // Not anchored, so a code is found inside other text. The fingerprint group needs 16 hex
    // digits: after a shorter run the code still matches, without a fingerprint.
    static const QRegularExpression re(
        QStringLiteral("ravideri://device-link/1/([A-Za-z0-9_\\-]+)(?:/([0-9a-fA-F]{16}))?"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString withoutSpace(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace()) out.append(c);
    return out;
}

}  // namespace

QString deviceLinkText(const QString& invitation, const QString& fingerprint) {
    const QByteArray b64 = invitation.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("ravideri://device-link/1/") + QString::fromLatin1(b64) + QLatin1Char('/') + fingerprint;
}

std::optional<DeviceLink> deviceLinkIn(const QString& text) {
    const auto m = codePattern().match(withoutSpace(text));
    if (!m.hasMatch()) return std::nullopt;
    // deviceLinkText leaves the padding off, so it is put back before decoding: the invitation "a"
    // travels as "YQ" and becomes "YQ==".
    QByteArray b64 = m.captured(1).toLatin1();
    // A length of 4k+1 is no Base64 at all.
    if (b64.size() % 4 == 1) return std::nullopt;
    while (b64.size() % 4 != 0) b64.append('=');
    const auto decoded =
        QByteArray::fromBase64Encoding(b64, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Stateless makes a character cut off at the end an error instead of a wait for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString invitation = utf8(decoded.decoded);
    if (utf8.hasError() || invitation.isEmpty()) return std::nullopt;
    DeviceLink link;
    link.invitation = invitation;
    if (m.hasCaptured(2)) link.fingerprint = m.captured(2).toLower();
    return link;
}

bool isDeviceLinkText(const QString& text) { return codePattern().match(withoutSpace(text)).hasMatch(); }

QByteArray deviceLinkFingerprintMessage(const QString& invitation) {
    return QByteArray(kFingerprintLabel.data(), static_cast<qsizetype>(kFingerprintLabel.size())) + invitation.toUtf8();
}

QString deviceLinkFingerprint(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

}  // namespace korvo::app::devices
