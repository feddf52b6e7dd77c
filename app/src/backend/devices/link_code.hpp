#pragma once
// Device-link codes: the text one installation shows and the other scans or
// pastes to link the two. A code carries the invitation of a private pairing
// and a fingerprint by which the scanning side checks that the code comes
// from the same wallet. Reading takes any text and never fails with an error.
#include <QByteArray>
#include <QString>

#include <optional>

namespace korvo::app::devices {

struct DeviceLink {
    /// 16 lowercase hex digits; none when the code carried none.
    std::optional<QString> fingerprint;
    QString invitation;
    bool operator==(const DeviceLink&) const = default;
};

/// "ravideri://device-link/1/", the invitation in URL-safe Base64 without padding, "/" and the fingerprint.
QString deviceLinkText(const QString& invitation, const QString& fingerprint);
/// The code found anywhere in `text` (white space ignored), or none.
std::optional<DeviceLink> deviceLinkIn(const QString& text);
/// Whether `text` holds something shaped like a code (its invitation is not decoded).
bool isDeviceLinkText(const QString& text);
/// What the wallet signs to fingerprint an invitation: a fixed label, then the invitation.
QByteArray deviceLinkFingerprintMessage(const QString& invitation);
/// The first 16 hex digits of the SHA-256 of `text`.
QString deviceLinkFingerprint(const QString& text);

}  // namespace korvo::app::devices
