// The signed documents the application fetches from the manifest hosts: the
// envelope (its type, payload and signatures), and the payloads of the
// public manifest (which also feeds the onion directory) and of the update
// manifest. The first byte picks the reader; the rest is the input.
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "manifest/onion_directory.hpp"
#include "manifest/public_manifest.hpp"
#include "manifest/update_manifest.hpp"

using namespace korvo::app;

namespace {

QString asset(const char* name) {
    QFile f(QStringLiteral(KORVO_APP_ASSETS "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const settings::AppConfig config = *settings::AppConfig::fromText(asset("app-config.toml"));
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
        case 0: {
            const QString text = QString::fromUtf8(bytes);
            (void)platform::parseEnvelope(text);
            (void)platform::openEnvelope(text, platform::kTesselPublicType);
            (void)platform::openEnvelope(text, platform::kWalletUpdateType);
            break;
        }
        case 1: {
            auto parsed = platform::parseTesselPublic(bytes, config);
            if (parsed) {
                platform::OnionDirectory directory(config);
                directory.adopt(parsed->value);
                (void)directory.entries();
                (void)platform::onionRoutesOf(directory);
            }
            break;
        }
        default: (void)platform::parseWalletUpdate(bytes, config); break;
    }
    return 0;
}
