// The status site's per-chain document as the directory reads it: the ranked
// relays, the public nodes (and a node's lookup by its address) and the
// network, each from the same text, with the shipped settings naming a
// status site so that server icons on its host are read too.
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "settings/settings_globals.hpp"
#include "status_directory.hpp"

using namespace korvo::app;

namespace {

QString asset(const char* name) {
    QFile f(QStringLiteral(KORVO_APP_ASSETS "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    return QString::fromUtf8(f.readAll());
}

void loadSettings() {
    using namespace korvo::app::settings;
    QString text = asset("app-config.toml");
    const QString none = QStringLiteral("[status]\ndirectory = \"\"");
    if (!text.contains(none)) std::abort();
    text.replace(none, QStringLiteral("[status]\ndirectory = \"https://status.maker.example/v1/status.json\""));
    const auto config = AppConfig::fromText(text);
    if (!config) std::abort();
    const auto host = HostSettings::fromText(asset("settings.default.toml"), *config);
    if (!host) std::abort();
    setHostSettings(*host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool loaded = (loadSettings(), true);
    (void)loaded;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)node::parseRelayStatus(text);
    if (const auto nodes = node::parseNodeStatus(text); nodes && !nodes->empty()) {
        (void)node::nodeStatusFor(*nodes, nodes->front().url);
        (void)node::nodeStatusFor(*nodes, QStringLiteral("https://a.example"));
        for (const auto& n : *nodes)
            if (n.icon) (void)n.icon->forPixels(40);
    }
    (void)node::parseNetworkStatus(text);
    return 0;
}
