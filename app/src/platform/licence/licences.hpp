#pragma once
// The licence texts the about page shows, by package name. Each entry's
// text is read when it is first asked for, so start-up reads no file.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace korvo::app::platform {

class LicenceRegistry {
  public:
    /// Adds a package's entry; a later entry of the same package replaces it.
    static void add(const QString& package, std::function<QString()> loader);
    static QStringList packages();
    /// The package's text, read once; none for a package without an entry.
    static std::optional<QString> text(const QString& package);
    /// Forgets every entry (tests).
    static void clear();
};

/// The note where Tor's source can be had: "licenses/tor-source.txt" of
/// the assets folder, trimmed; empty when it cannot be read.
QString torSourceNote(const QString& assetsFolder);
/// Registers the entry "tor": the source note, an empty line, and Tor's
/// licence ("licenses/tor.txt") with its own line breaks.
void registerTorLicence(const QString& assetsFolder);

/// The licence texts shipped with the program, by the entry the about page
/// lists them under, and the file of the assets folder that holds each.
struct ShippedLicence {
    QString package;
    QString file;
};
const std::vector<ShippedLicence>& shippedLicences();
/// Registers Tor's entry and every other shipped licence text, each read
/// from the assets folder when it is first asked for.
void registerShippedLicences(const QString& assetsFolder);

}  // namespace korvo::app::platform
