#include "licence/licences.hpp"

#include <QDir>
#include <QFile>

#include <map>

namespace korvo::app::platform {
namespace {

struct Entry {
    std::function<QString()> loader;
    std::optional<QString> loaded;
};

std::map<QString, Entry>& entries() {
    static std::map<QString, Entry> e;
    return e;
}

QString readAsset(const QString& folder, const char* name) {
    QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

void LicenceRegistry::add(const QString& package, std::function<QString()> loader) {
    entries()[package] = Entry{std::move(loader), std::nullopt};
}

QStringList LicenceRegistry::packages() {
    QStringList out;
    for (const auto& [name, entry] : entries()) out.append(name);
    return out;
}

std::optional<QString> LicenceRegistry::text(const QString& package) {
    auto it = entries().find(package);
    if (it == entries().end()) return std::nullopt;
    if (!it->second.loaded) it->second.loaded = it->second.loader();
    return it->second.loaded;
}

void LicenceRegistry::clear() { entries().clear(); }

QString torSourceNote(const QString& assetsFolder) {
    return readAsset(assetsFolder, "licenses/tor-source.txt").trimmed();
}

void registerTorLicence(const QString& assetsFolder) {
    LicenceRegistry::add(QStringLiteral("tor"), [assetsFolder] {
        return torSourceNote(assetsFolder) + QStringLiteral("\n\n") + readAsset(assetsFolder, "licenses/tor.txt");
    });
}

}  // namespace korvo::app::platform
