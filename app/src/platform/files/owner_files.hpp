#pragma once
// Files and folders the application writes are owner-only from the moment
// they exist: the mode is given at creation, never set afterwards.
#include <QByteArray>
#include <QString>

#include <expected>

namespace korvo::app::platform {

/// Creates the folder and any missing parents, each new one with mode 0700.
std::expected<void, QString> makeOwnerFolder(const QString& folder);

enum class Exclusive { no, yes };

/// Writes `bytes` to `path` (created 0600; with `Exclusive::yes` only when the
/// name is new) and flushes it to disk before returning.
std::expected<void, QString> writeOwnerFile(const QString& path, const QByteArray& bytes, Exclusive exclusive);

/// Writes `bytes` beside `path` under a temporary name (`path` + ".tmp"
/// unless `tmp` names another), flushes it and renames it into place, so
/// readers see the old file or the new one, never a part.
std::expected<void, QString> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                                 const QString& tmp = QString());

/// Flushes a folder's entries (after a rename into it); failures are ignored.
void syncFolder(const QString& folder);

}  // namespace korvo::app::platform
