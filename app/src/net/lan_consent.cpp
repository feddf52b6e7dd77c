#include "lan_consent.hpp"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "files/data_folder.hpp"
#include "files/owner_files.hpp"
#include "local_address.hpp"

namespace korvo::app::net {
namespace {

struct Consents {
    std::set<QString> keys;
    bool fileWasMissing{false};
};

std::optional<Consents>& held() {
    static std::optional<Consents> consents;
    return consents;
}

Consents& load() {
    if (held()) return *held();
    Consents c;
    if (platform::lanNodesFile) {
        const QString path = platform::lanNodesFile();
        QFile f(path);
        if (!f.exists()) {
            c.fileWasMissing = true;
        } else if (f.open(QIODevice::ReadOnly)) {
            const auto j = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
            f.close();
            if (j.is_discarded()) {
                // Kept for the user to look at; the next save starts a new file.
                QString aside = path + QStringLiteral(".damaged");
                for (int n = 1; QFile::exists(aside); ++n) aside = path + QStringLiteral(".damaged-%1").arg(n);
                QFile::rename(path, aside);
            } else if (j.is_object() && j.contains("plainHttp") && j["plainHttp"].is_array()) {
                for (const auto& e : j["plainHttp"])
                    if (e.is_string()) c.keys.insert(QString::fromStdString(e.get<std::string>()));
            }
        }
    }
    held() = std::move(c);
    return *held();
}

void save(const Consents& c) {
    if (!platform::lanNodesFile) return;
    const QString path = platform::lanNodesFile();
    if (!platform::makeOwnerFolder(QFileInfo(path).absolutePath())) return;
    nlohmann::ordered_json j;
    j["plainHttp"] = nlohmann::ordered_json::array();
    for (const QString& k : c.keys) j["plainHttp"].push_back(k.toStdString());
    (void)platform::writeFileAtomically(path, QByteArray::fromStdString(j.dump()));
}

}  // namespace

QString plainHttpNodeKey(const QString& url) {
    const QUrl u(url.trimmed());
    return u.host().toLower() + QLatin1Char(':') + QString::number(u.port(80));
}

void allowPlainHttpNode(const QString& url) {
    if (!needsPlainHttpConsent(url)) return;
    Consents& c = load();
    if (c.keys.insert(plainHttpNodeKey(url)).second) save(c);
}

bool plainHttpAgreedOrEarlier(const QString& url) {
    Consents& c = load();
    const QString key = plainHttpNodeKey(url);
    if (c.keys.contains(key)) return true;
    if (!c.fileWasMissing) return false;
    c.keys.insert(key);
    save(c);
    return true;
}

bool plainHttpAgreed(const QString& url) { return load().keys.contains(plainHttpNodeKey(url)); }

QStringList plainHttpConsents() {
    QStringList out;
    for (const QString& k : load().keys) out << k;
    return out;
}

void resetPlainHttpConsents() { held().reset(); }

}  // namespace korvo::app::net
