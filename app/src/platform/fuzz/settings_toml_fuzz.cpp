// The user's settings file as the application reads it: the TOML reader,
// then the settings read over the shipped ones, and again with the last good
// settings kept for values that do not pass.
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "settings/settings_read.hpp"

using namespace korvo::app::settings;

namespace {

QString asset(const char* name) {
    QFile f(QStringLiteral(KORVO_APP_ASSETS "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const AppConfig config = *AppConfig::fromText(asset("app-config.toml"));
    static const HostSettings base = *HostSettings::fromText(asset("settings.default.toml"), config);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The TOML reader is the read's first step; the last good settings are
    // taken only for values that do not pass.
    auto read = readSettings(text, base);
    if (read && !read->issues.empty()) (void)readSettings(text, base, read->settings);
    return 0;
}
