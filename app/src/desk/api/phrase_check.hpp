#pragma once
// Recovery phrases without the wallet core: the BIP39 checksum test against
// the English word list, and a fingerprint by which the same wallet is
// recognised again without keeping its phrase. The fingerprint is keyed with
// a random salt of this installation, so a stored fingerprint cannot be used
// to test guessed phrases without the installation's keyring.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "random_bytes.hpp"
#include "secrets/secret_store.hpp"

namespace korvo::app::desk {

/// 12, 15, 18, 21 or 24 list words (trimmed, any case) whose checksum holds.
bool bip39PhraseValid(const QStringList& words);

/// Trimmed, lower case, words joined by single blanks.
QString normalisePhrase(const QString& phrase);

/// 64 lowercase hex digits: HMAC-SHA256 under the installation's salt over a
/// fixed label and the normalised phrase. Any text has a fingerprint.
QString phraseFingerprint(const QString& phrase, const QByteArray& installationSalt);

/// The secret-store key of the installation's fingerprint salt.
inline constexpr const char* kPhraseSaltKey = "desk.phraseSalt";

/// The installation's fingerprint salt.
struct PhraseSalt {
    QByteArray bytes;
};

/// The installation's salt, made (32 random bytes) and stored on first use.
QCoro::Task<core::SecretResult<PhraseSalt>> installationPhraseSalt(core::SecretStore& store,
                                                                   RandomBytes random = secureRandomBytes);

}  // namespace korvo::app::desk
