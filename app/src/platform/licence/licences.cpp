/*
 * Keeps a table for the whole process from package name to a loader and the text it gave.
 * Registration stores only the loaders, which carry their own copy of the assets folder path;
 * LicenceRegistry::text runs a loader on the first request and serves the kept result afterwards.
 * The table has no lock, so its users must not call in from several threads at once.
 */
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

// A file that cannot be opened reads as an empty text, the same as an empty file.
QString readAsset(const QString& folder, const QString& name) {
    QFile f(QDir(folder).filePath(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

void LicenceRegistry::add(const QString& package, std::function<QString()> loader) {
    // The fresh entry has no loaded text, so replacing a package also drops what its old loader
    // had read.
    entries()[package] = Entry{std::move(loader), std::nullopt};
}

QStringList LicenceRegistry::packages() {
    QStringList out;
    // The map is ordered by key, so names come out sorted by character code, capitals first: "Tor
    // (GPL-3.0)" stands before "flag-icons (MIT)".
    for (const auto& [name, entry] : entries()) out.append(name);
    return out;
}

std::optional<QString> LicenceRegistry::text(const QString& package) {
    auto it = entries().find(package);
    if (it == entries().end()) return std::nullopt;
    // An empty result counts as loaded too, so a file that failed to open is not tried again until
    // the entry is replaced.
    if (!it->second.loaded) it->second.loaded = it->second.loader();
    return it->second.loaded;
}

void LicenceRegistry::clear() { entries().clear(); }

QString torSourceNote(const QString& assetsFolder) {
    return readAsset(assetsFolder, QStringLiteral("licenses/tor-source.txt")).trimmed();
}

void registerTorLicence(const QString& assetsFolder) {
    // The folder is captured by value because the loader runs long after this call has returned.
    LicenceRegistry::add(QStringLiteral("tor"), [assetsFolder] {
        return torSourceNote(assetsFolder) + QStringLiteral("\n\n") +
               readAsset(assetsFolder, QStringLiteral("licenses/tor.txt"));
    });
}

const std::vector<ShippedLicence>& shippedLicences() {
    // Names and licence identifiers only: the dialog shows them as they stand in every language.
    static const std::vector<ShippedLicence> all{
        {QStringLiteral("Korvo (MIT)"), QStringLiteral("licenses/korvo.txt")},
        {QStringLiteral("secp256k1-zkp (MIT)"), QStringLiteral("licenses/secp256k1-zkp.txt")},
        {QStringLiteral("nlohmann/json (MIT)"), QStringLiteral("licenses/nlohmann-json.txt")},
        {QStringLiteral("toml++ (MIT)"), QStringLiteral("licenses/tomlplusplus.txt")},
        {QStringLiteral("QCoro (MIT)"), QStringLiteral("licenses/qcoro.txt")},
        {QStringLiteral("spdlog (MIT)"), QStringLiteral("licenses/spdlog.txt")},
        {QStringLiteral("BIP39 English, python-mnemonic (MIT)"), QStringLiteral("licenses/bip39-english.txt")},
        {QStringLiteral("Boost (BSL-1.0)"), QStringLiteral("licenses/boost.txt")},
        {QStringLiteral("Qt 6 (LGPL-3.0)"), QStringLiteral("licenses/lgpl-3.0.txt")},
        {QStringLiteral("Tor (GPL-3.0)"), QStringLiteral("licenses/gpl-3.0.txt")},
        {QStringLiteral("wngerman, wpolish (GPL-2.0)"), QStringLiteral("licenses/gpl-2.0.txt")},
        {QStringLiteral("Montserrat, JetBrains Mono (OFL-1.1)"), QStringLiteral("licenses/ofl-1.1.txt")},
        {QStringLiteral("flag-icons (MIT)"), QStringLiteral("licenses/flag-icons.txt")},
    };
    return all;
}

void registerShippedLicences(const QString& assetsFolder) {
    // Keys are case-sensitive, so this entry "tor" and the listed "Tor (GPL-3.0)" stand side by
    // side.
    registerTorLicence(assetsFolder);
    for (const ShippedLicence& l : shippedLicences()) {
        const QString file = l.file;
        LicenceRegistry::add(l.package, [assetsFolder, file] { return readAsset(assetsFolder, file); });
    }
}

}  // namespace korvo::app::platform
