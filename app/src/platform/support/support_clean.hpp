#pragma once
// Cleaning of every free text of a support report before it leaves the
// computer: recovery phrases, slates, secrets, home folders, user and
// computer names, hosts, e-mail, onion and wallet addresses, long
// identifiers. Hosts and identifiers become numbered placeholders of their
// kind, so a reader still sees that two lines speak of the same host; hosts
// that are public knowledge stay readable.
#include <QHash>
#include <QString>

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "settings/settings_read.hpp"

namespace korvo::app::platform {

struct CleanContext {
    std::optional<QString> home;
    std::optional<QString> user;
    std::optional<QString> hostName;
    /// From HOME (else USERPROFILE), USER (else USERNAME) and the host name.
    static CleanContext fromEnvironment();
};

/// The numbering of one report: "<host-1>", "<ip-1>", ... per kind.
class CleanIds {
  public:
    QString of(const QString& kind, const QString& value);

  private:
    QHash<QString, QString> placeholders_;
    QHash<QString, int> counters_;
};

using CleanResult = std::expected<QString, settings::SettingsStateError>;

CleanResult cleanForReport(const QString& text, const CleanContext& context, CleanIds* ids = nullptr);
/// One host field: kept when known, else a placeholder of kind "ip" or "host".
CleanResult cleanHost(const QString& host, CleanIds& ids);
/// Ranges (start, end) of the text that hold recovery phrases.
std::vector<std::pair<qsizetype, qsizetype>> phraseRuns(const QString& text);
/// Whether a host is public knowledge or local; fails before the settings are loaded.
std::expected<bool, settings::SettingsStateError> isKnownHost(const QString& host);

}  // namespace korvo::app::platform
