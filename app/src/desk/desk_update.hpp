#pragma once
// The update notifier: when the signed update manifests are read, which of
// them counts, how the offered version compares with the running one, which
// release page may be opened, and the rollback guard kept between runs.
// Nothing from the network changes the state unless its manifest verifies.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "desk_clock.hpp"
#include "l10n/app_localizations.h"
#include "manifest/signed_manifest.hpp"
#include "manifest/update_manifest.hpp"
#include "net_errors.hpp"
#include "settings/settings_read.hpp"
#include "update/update_apply.hpp"
#include "update_download.hpp"

namespace korvo::app::desk {

class DeskStore;
class DeskSending;

enum class DeskUpdatePhase { idle, checking, latest, available, downloading, ready, unfinished, failed };

/// One value of the update state; every change builds a new one.
struct DeskUpdateState {
    DeskUpdatePhase phase{DeskUpdatePhase::idle};
    std::optional<QString> version;
    std::optional<QString> page;
    std::optional<QString> message;
    std::optional<QDateTime> checkedAt;
    std::optional<platform::WalletDesktopFile> file;
    std::optional<double> progress;
    std::optional<QString> problem;
    std::optional<QString> download;
};

inline const QString kRunningVersion = QStringLiteral("26.10.24");
inline const QString kUpdateStateKey = QStringLiteral("app.update_state");
inline constexpr qint64 kManifestBodyLimit = 65536;

/// Whether `candidate` is a newer release than `current`; a test version
/// (one with "-") is never offered, and a release beats a test build of the
/// same numbers.
bool isNewerVersion(const QString& candidate, const QString& current);
/// Same numbers, and both or neither a test version.
bool isSameVersion(const QString& a, const QString& b);
/// An https address without user or other port whose lower-cased
/// "https://host/path" starts with one of `prefixes` (case ignored).
bool isDeskUpdatePage(const QString& address, const QStringList& prefixes);
/// The higher serial wins; revoked keys are the union of both.
std::optional<platform::ManifestState> laterUpdateState(const std::optional<platform::ManifestState>& a,
                                                        const std::optional<platform::ManifestState>& b);
/// None for none; a value that is not a manifest state is ignored with a warning.
std::optional<platform::ManifestState> storedUpdateState(const std::optional<nlohmann::json>& value);
/// The version whose update did not take effect, from the Setup and target marks.
std::optional<QString> unfinishedUpdate(const std::optional<QString>& setup, const std::optional<QString>& target,
                                        const QString& running = kRunningVersion);

/// What the update notice says in a phase, the same in the now slot and on
/// the About page.
struct DeskUpdateWords {
    bool action{false};
    QString shortText;
    std::optional<QString> detail;
    QString title;
    bool problem{false};
};
DeskUpdateWords deskUpdateWords(const AppLocalizations& l, const DeskUpdateState& s);
/// The label of the notice's button, none when the phase has no action.
std::optional<QString> deskUpdateActLabel(const AppLocalizations& l, const DeskUpdateState& s,
                                          bool installerImage = false);

/// One manifest answer: the status, or -1 for a body over the limit.
struct ManifestAnswer {
    int status{0};
    QString body;
};
using ManifestFetch = std::function<QCoro::Task<std::expected<ManifestAnswer, net::NetError>>(QUrl)>;
/// One GET through the application's client, `limit` long, at most 65,536 bytes.
ManifestFetch httpManifestFetch(std::chrono::milliseconds limit);

/// The keyring file "updates.keyring" names: at most 65,536 bytes, read
/// and parsed; none (with a warning) when no file is named, the path is not
/// absolute, or the file cannot be read or is no keyring.
std::optional<platform::Keyring> deskUpdateKeyring(const settings::AppConfig& config);

class DeskUpdateController : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        settings::AppConfig config;
        /// `online.update_check`: scheduled checks run only when true.
        bool scheduledChecks{false};
        DeskClockPtr clock;
        ManifestFetch fetch;
        std::optional<platform::Keyring> keyring;
        std::shared_ptr<DeskStore> store;
        /// The catalogue the stored texts are taken from; English without one.
        std::function<const AppLocalizations&()> strings;
        QString running{kRunningVersion};
        /// First delay and period; the configuration's when left out.
        std::optional<std::pair<Millis, Millis>> schedule;
        /// Fetches an offered file; none: the application's client into the download folder.
        std::function<QCoro::Task<std::expected<QString, DeskDownloadError>>(platform::WalletDesktopFile,
                                                                             DeskDownloadProgress)>
            downloader{};
        /// Where downloads are kept; none: the cache folder's "updates".
        QString downloadDir{};
        /// Puts a download in place of the program. Given only where the
        /// application can end itself; none: only the release page is offered.
        std::shared_ptr<const platform::AppImageApplier> applier{};
        /// Sends under way: a restart waits while one runs.
        std::shared_ptr<DeskSending> sending{};
    };

    explicit DeskUpdateController(Parts parts, QObject* parent = nullptr);
    ~DeskUpdateController() override;

    bool supported() const { return !urls_.empty(); }
    const DeskUpdateState& state() const { return state_; }
    const std::optional<platform::ManifestState>& manifestState() const { return manifestState_; }
    bool scheduled() const { return periodic_ != 0; }

    /// Sets up the automatic checks once.
    void schedule();
    /// Checks when nothing was checked yet (the About page).
    QCoro::Task<void> checkOnce();
    /// One check of every manifest.
    QCoro::Task<void> check();
    /// Downloads the offered file (phase available with a file only).
    QCoro::Task<void> download();
    /// Checks the download again and puts it in place; true when the
    /// application must now quit so that the new version starts.
    QCoro::Task<bool> restart();

    std::optional<QString> releasesPage() const;
    /// The page the notice's action opens: the offer's page, else the
    /// configured release page, in the phases that lead to a page.
    std::optional<QString> pageToOpen() const;
    QStringList pageHosts() const;

  signals:
    void stateChanged();

  private:
    struct Outcome {
        DeskUpdateState state;
        bool accepted{false};
        std::optional<platform::ManifestState> manifest;
        std::optional<platform::WalletUpdate> update;
        bool failure{false};
    };
    QCoro::Task<DeskUpdateState> fetchAndRead();
    QCoro::Task<Outcome> fetchOne(QUrl url);
    QCoro::Task<void> readStoredState();
    QCoro::Task<void> keepState(platform::ManifestState accepted);
    DeskUpdateState offer(const platform::WalletUpdate& update);
    bool installable(const platform::WalletDesktopEntry& entry) const;
    void dropDownloads() const;
    void armPeriodic();
    void set(DeskUpdateState next);
    const AppLocalizations& strings() const;

    Parts parts_;
    std::vector<QUrl> urls_;
    DeskUpdateState state_;
    int firstTimer_{0};
    int periodic_{0};
    Millis period_{0};
    std::optional<QString> unfinished_;
    std::optional<platform::ManifestState> manifestState_;
    bool stateRead_{false};
    std::optional<DeskUpdateState> lastOffer_;
};

}  // namespace korvo::app::desk
