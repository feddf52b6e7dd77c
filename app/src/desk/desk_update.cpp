/*
 * Looks for a newer desktop version, downloads it, puts it in place and words each step for the
 * interface. check() asks every manifest address at once, verifies the answers against the keyring
 * and the last accepted state, and turns the accepted one with the highest serial into an offer.
 * download() brings an offer that has a file to ready, and restart() re-checks and applies that
 * file. The steps share one DeskUpdateState, whose phase decides which of them may run. Coroutines
 * watch the controller through a QPointer, because it can be destroyed while they wait.
 */
#include "desk_update.hpp"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include <qcoro/qcorofuture.h>
#include <QtConcurrent/QtConcurrentRun>

#include "desk_state.hpp"
#include "desk_store.hpp"
#include "http_client.hpp"
#include "l10n/locale_format.h"
#include "log/app_log.hpp"

namespace korvo::app::desk {

namespace {

const QString kTag = QStringLiteral("update");

/// The version text before its first "+" or blank.
QString versionCore(const QString& text) {
    // Trimming comes first, since a leading blank would otherwise cut the text to nothing. With
    // it, " 1.4.0+77 " gives "1.4.0"; text without "+" or blank is kept whole, including a "-beta"
    // part.
    const QString t = text.trimmed();
    qsizetype cut = t.size();
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == u'+' || t[i].isSpace()) {
            cut = i;
            break;
        }
    }
    return t.left(cut);
}

// Takes the dotted numbers before the first hyphen: "1.10.0-beta.2" gives 1, 10, 0, so the digits
// of the pre-release part never count. A piece that is not a number, or is too large for 64 bits,
// becomes 0 and keeps its place, so "1.x.3" gives 1, 0, 3.
std::vector<std::int64_t> versionNumbers(const QString& core) {
    const QString numbers = core.section(u'-', 0, 0);
    std::vector<std::int64_t> out;
    for (const QString& piece : numbers.split(u'.')) {
        bool ok = false;
        const qlonglong n = piece.toLongLong(&ok);
        out.push_back(ok && n >= 0 ? n : 0);
    }
    return out;
}

/// -1, 0 or 1 for the numbers of a against b, a missing number counting as 0.
int compareNumbers(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    // Going to the longer length makes "1.4" equal to "1.4.0" and lower than "1.4.1". Comparing
    // numbers rather than text puts 1.10 above 1.9.
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t x = i < a.size() ? a[i] : 0;
        const std::int64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

}  // namespace

// Tells whether the candidate should replace the current version. Build text after "+" plays no
// part, so 1.4.0+2 is not newer than 1.4.0+1.
bool isNewerVersion(const QString& candidate, const QString& current) {
    const QString c = versionCore(candidate);
    const QString r = versionCore(current);
    // A pre-release is never offered as an update, however high its numbers are.
    if (c.contains(u'-')) return false;
    const int order = compareNumbers(versionNumbers(c), versionNumbers(r));
    if (order != 0) return order > 0;
    // With equal numbers the candidate is a final release, so it is newer only when the current
    // version is a pre-release: 2.0.0 replaces 2.0.0-beta but not 2.0.0.
    return r.contains(u'-');
}

// Equal numbers are not enough: a final release and its pre-release differ. The text after the
// hyphen itself is not compared, only whether there is a hyphen.
bool isSameVersion(const QString& a, const QString& b) {
    const QString x = versionCore(a);
    const QString y = versionCore(b);
    return compareNumbers(versionNumbers(x), versionNumbers(y)) == 0 && x.contains(u'-') == y.contains(u'-');
}

// Accepts a page address only when it is https, carries no user name or password, uses the default
// port and begins with one of the configured prefixes. offer() falls back to the releases page
// when this refuses.
bool isDeskUpdatePage(const QString& address, const QStringList& prefixes) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0) return false;
    if (!url.userInfo().isEmpty()) return false;
    // QUrl reports -1 when the address names no port, which for https means the same as 443.
    if (url.port() != -1 && url.port() != 443) return false;
    // The compared text is rebuilt from host and path, so a written 443, the query and the
    // fragment have no effect on the match.
    const QString form = QStringLiteral("https://") + url.host().toLower() + url.path(QUrl::FullyEncoded);
    // Every text starts with an empty one, so an empty prefix has to be skipped or it would admit
    // every page.
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const QString& p) { return !p.isEmpty() && form.startsWith(p, Qt::CaseInsensitive); });
}

// Merges two accepted states so that neither the serial nor the set of revoked entries can shrink.
// Serial 5 with revoked A and serial 7 with revoked B give the second state, serial 7, with both A
// and B revoked. On equal serials the other fields come from a.
std::optional<platform::ManifestState> laterUpdateState(const std::optional<platform::ManifestState>& a,
                                                        const std::optional<platform::ManifestState>& b) {
    if (!a) return b;
    if (!b) return a;
    platform::ManifestState out = b->serial > a->serial ? *b : *a;
    out.serial = std::max(a->serial, b->serial);
    out.revoked = a->revoked;
    out.revoked.unite(b->revoked);
    return out;
}

// A value that does not parse counts as no state, with a warning, so a damaged document does not
// stop the check.
std::optional<platform::ManifestState> storedUpdateState(const std::optional<nlohmann::json>& value) {
    if (!value) return std::nullopt;
    auto state = platform::ManifestState::fromJson(*value);
    if (!state) platform::logWarn(kTag, QStringLiteral("stored update.json state is not valid; ignored"));
    return state;
}

// Names the version whose installation was begun but not completed, or none. The setup mark is the
// stronger sign and is judged first; target alone counts only when it is newer than the running
// version.
std::optional<QString> unfinishedUpdate(const std::optional<QString>& setup, const std::optional<QString>& target,
                                        const QString& running) {
    if (setup) {
        // An empty setup mark says that an installation began but not which one, so the target
        // stands in for it, and the running version when there is no target either.
        const QString wanted = !setup->isEmpty() ? *setup : target ? *target : running;
        // Only a running version beyond the wanted one settles the matter. With "1.5.0" wanted,
        // running 1.4.0 or 1.5.0 still gives "1.5.0", while running 1.6.0 gives none.
        if (!isNewerVersion(running, wanted)) return wanted;
        return std::nullopt;
    }
    if (target && isNewerVersion(*target, running)) return *target;
    return std::nullopt;
}

// Builds the short text, title and detail for a state. The offers to retry or to open the page
// must agree with deskUpdateActLabel() and pageToOpen(), which judge the same phase, file and
// problem.
DeskUpdateWords deskUpdateWords(const AppLocalizations& l, const DeskUpdateState& s) {
    const QString version = s.version.value_or(QString());
    DeskUpdateWords w;
    switch (s.phase) {
        case DeskUpdatePhase::downloading: {
            // The small addition makes up for binary rounding: 0.29 * 100 comes out just under 29
            // and would be shown as 28. The clamp covers a server that sends more bytes than the
            // stated size.
            const int percent = std::clamp(int(std::floor(s.progress.value_or(0) * 100 + 1e-9)), 0, 100);
            w.shortText = version;
            w.title = l.deskUpdDownloading(korvo::l10n::localInt(l, percent));
            return w;
        }
        case DeskUpdatePhase::ready:
            w.action = true;
            // Ready with a problem means that the file is there but could not be put in place, so
            // the user is sent to the page instead of being asked to restart again.
            if (s.problem) {
                w.shortText = l.deskUpdOpenPage();
                w.detail = s.problem;
                w.title = l.deskUpdInstallFailed();
                w.problem = true;
            } else {
                w.shortText = l.deskUpdRestartNow();
                w.detail = l.deskUpdRestartHint();
                w.title = l.deskUpdReady(version);
            }
            return w;
        case DeskUpdatePhase::unfinished:
            w.action = true;
            w.shortText = version;
            w.detail = s.problem ? *s.problem : l.deskUpdRestartHint();
            w.title = l.deskUpdUnfinished();
            w.problem = true;
            return w;
        default: break;
    }
    w.action = true;
    const QString manual = QLatin1Char('\n') + l.deskUpdManual();
    if (!s.problem) {
        w.shortText = version;
        // Without a file the app cannot install the update itself, so the text says that a page
        // opens and adds the hint about doing it by hand.
        w.detail = s.file ? l.deskUpdDownload(version) : l.deskUpdOpensPage() + manual;
        w.title = l.deskUpdAvailable();
    } else {
        w.shortText = s.file ? l.deskUpdRetry() : l.deskUpdOpenPage();
        w.detail = s.file ? *s.problem : *s.problem + manual;
        w.title = l.deskUpdFailed();
        w.problem = true;
    }
    return w;
}

// Gives the label of the action button, or none for phases in which there is nothing to press. The
// installerImage flag changes only the label of a ready update without a problem.
std::optional<QString> deskUpdateActLabel(const AppLocalizations& l, const DeskUpdateState& s, bool installerImage) {
    switch (s.phase) {
        case DeskUpdatePhase::unfinished: return l.deskUpdRetry();
        case DeskUpdatePhase::available:
            if (!s.file) return l.deskUpdOpenPage();
            return s.problem ? l.deskUpdRetry() : l.deskUpdDownloadInstall();
        case DeskUpdatePhase::ready:
            if (s.problem) return l.deskUpdOpenPage();
            return installerImage ? l.deskUpdOpenDmg() : l.deskUpdRestart();
        default: return std::nullopt;
    }
}

ManifestFetch httpManifestFetch(std::chrono::milliseconds limit) {
    // The captured limit lives in the function object, not in the coroutine's frame, so it is used
    // only before the first suspension. Code after the co_await must not read it, as the function
    // object may be gone by then.
    return [limit](QUrl url) -> QCoro::Task<std::expected<ManifestAnswer, net::NetError>> {
        auto getting = net::httpGet(url, {}, limit, kManifestBodyLimit);
        auto r = co_await std::move(getting);
        if (!r) {
            // A body over the limit becomes an answer with status -1 instead of an error.
            // fetchOne() then treats it as a manifest it cannot use, not as a failed connection.
            if (r.error().kind == net::NetError::Kind::tooLarge) co_return ManifestAnswer{-1, QString()};
            co_return std::unexpected(r.error());
        }
        co_return ManifestAnswer{r->status, r->body};
    };
}

// Reads the keys that manifests are verified with. Without a keyring the app still runs, but
// fetchOne() uses no manifest. No configured path is a normal case and passes silently; the other
// refusals are logged with their reason.
std::optional<platform::Keyring> deskUpdateKeyring(const settings::AppConfig& config) {
    const QString path = config.text(QStringLiteral("updates.keyring")).trimmed();
    if (path.isEmpty()) return std::nullopt;
    const auto refuse = [](const QString& why) {
        platform::logWarn(kTag, QStringLiteral("desktop: update keyring not used: ") + why);
        return std::nullopt;
    };
    // A relative path would depend on the folder the app happened to be started from.
    if (!QDir::isAbsolutePath(path)) return refuse(QStringLiteral("the path is not absolute"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return refuse(QStringLiteral("the file cannot be read"));
    // One byte more than allowed tells a file that is too large.
    const QByteArray bytes = file.read(kManifestBodyLimit + 1);
    if (bytes.size() > kManifestBodyLimit) return refuse(QStringLiteral("the file is too large"));
    auto keyring = platform::Keyring::parse(QString::fromUtf8(bytes));
    if (!keyring) return refuse(keyring.error());
    if (keyring->keys().empty()) return refuse(QStringLiteral("the keyring holds no key"));
    return *keyring;
}

// Fills in the parts the caller left out: the system clock, and the HTTP fetch when updates are
// supported. Manifest addresses that do not parse strictly are left out of urls_.
DeskUpdateController::DeskUpdateController(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {
    for (const QString& text : parts_.config.texts(QStringLiteral("updates.manifests"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid()) urls_.push_back(url);
    }
    if (!parts_.clock) parts_.clock = std::make_shared<SystemDeskClock>();
    if (!parts_.fetch && supported())
        parts_.fetch = httpManifestFetch(parts_.config.seconds(QStringLiteral("updates.timeout_s")));
}

DeskUpdateController::~DeskUpdateController() {
    // An id of 0 means that no timer is waiting; the first timer's callback resets its id to 0
    // once it has run.
    if (firstTimer_) parts_.clock->cancel(firstTimer_);
    if (periodic_) parts_.clock->cancel(periodic_);
}

const AppLocalizations& DeskUpdateController::strings() const {
    return parts_.strings ? parts_.strings() : AppLocalizations::english();
}

std::optional<QString> DeskUpdateController::releasesPage() const {
    return parts_.config.optionalText(QStringLiteral("updates.releases_page"));
}

// Gives the page the action button should open, or none when the action is not a page. The two
// cases are an offer without a file and a download that could not be installed.
std::optional<QString> DeskUpdateController::pageToOpen() const {
    const bool toPage = (state_.phase == DeskUpdatePhase::available && !state_.file) ||
                        (state_.phase == DeskUpdatePhase::ready && state_.problem);
    if (!toPage) return std::nullopt;
    return state_.page ? state_.page : releasesPage();
}

QStringList DeskUpdateController::pageHosts() const { return parts_.config.texts(QStringLiteral("updates.pages")); }

void DeskUpdateController::set(DeskUpdateState next) {
    // The new state is in place before the signal goes out, so a slot that reads the state sees
    // the new one.
    state_ = std::move(next);
    emit stateChanged();
}

// Starts the first check and the repeating ones; further calls do nothing once periodic_ is set.
// Both delays count from this call: with a first delay of 30 s and a period of 1 h, checks fall at
// 30 s, 1 h and 2 h.
void DeskUpdateController::schedule() {
    if (periodic_) return;
    if (!supported()) return;
    // No marks object is kept in this system, so nothing unfinished is detected.
    if (!parts_.scheduledChecks) return;
    Millis first;
    if (parts_.schedule) {
        first = parts_.schedule->first;
        period_ = parts_.schedule->second;
    } else {
        first = parts_.config.seconds(QStringLiteral("updates.first_check_s"));
        period_ = parts_.config.updatesEvery();
    }
    QPointer<DeskUpdateController> self = this;
    firstTimer_ = parts_.clock->callAfter(first, [self] {
        if (!self) return;
        self->firstTimer_ = 0;
        self->check();
    });
    armPeriodic();
}

void DeskUpdateController::armPeriodic() {
    QPointer<DeskUpdateController> self = this;
    periodic_ = parts_.clock->callAfter(period_, [self] {
        if (!self) return;
        // Each timer fires once, so the next is set before the check starts. The cycle therefore
        // goes on even when check() returns at once or is still waiting for an answer.
        self->armPeriodic();
        self->check();
    });
}

// Checks only when nothing has been checked yet, so a repeated call does not replace a result
// already shown.
QCoro::Task<void> DeskUpdateController::checkOnce() {
    if (!supported()) co_return;
    if (state_.phase == DeskUpdatePhase::idle) {
        auto checking = check();
        co_await std::move(checking);
    }
}

// Runs one check from start to result. It stays out of phases that a new state would disturb: a
// check or download under way, and an unfinished installation.
QCoro::Task<void> DeskUpdateController::check() {
    if (!supported()) co_return;
    const auto p = state_.phase;
    if (p == DeskUpdatePhase::checking || p == DeskUpdatePhase::downloading || p == DeskUpdatePhase::unfinished)
        co_return;
    // A new state would lose the path of the finished download. After a failed installation a
    // check may run again and can replace that state with a fresh offer.
    if (p == DeskUpdatePhase::ready && !state_.problem) co_return;
    DeskUpdateState checking;
    checking.phase = DeskUpdatePhase::checking;
    // The time of the last check stays visible while the new one runs.
    checking.checkedAt = state_.checkedAt;
    set(std::move(checking));
    QPointer<DeskUpdateController> self = this;
    auto reading = fetchAndRead();
    DeskUpdateState result = co_await std::move(reading);
    // The controller may have been destroyed during the wait; from here on its members are used
    // again.
    if (!self) co_return;
    DeskUpdateState next;
    next.phase = result.phase;
    next.version = result.version;
    next.page = result.page;
    next.message = result.message;
    next.file = result.file;
    next.checkedAt = parts_.clock->now();
    const bool latest = next.phase == DeskUpdatePhase::latest;
    set(std::move(next));
    if (latest) dropDownloads();
}

// Removes the download folder once the running version is the latest. The whole folder goes, so
// nothing else may be kept in it; a failure is only logged.
void DeskUpdateController::dropDownloads() const {
    if (!parts_.applier) return;
    const QString folder = parts_.downloadDir.isEmpty() ? deskUpdateDir() : parts_.downloadDir;
    QDir dir(folder);
    if (dir.exists() && !dir.removeRecursively())
        platform::logWarn(kTag, QStringLiteral("desktop: old downloads not removed: FileSystemException"));
}

// Takes an offered file to ready, or back to available with a problem text. The file stays in the
// state on failure, so the same offer can be tried again.
QCoro::Task<void> DeskUpdateController::download() {
    if (state_.phase != DeskUpdatePhase::available || !state_.file) co_return;
    // This copy is needed because set() replaces state_ below, and the result is built from the
    // offer as it was.
    const DeskUpdateState offered = state_;
    const platform::WalletDesktopFile file = *offered.file;
    DeskUpdateState going;
    going.phase = DeskUpdatePhase::downloading;
    going.version = offered.version;
    going.page = offered.page;
    going.checkedAt = offered.checkedAt;
    going.file = file;
    going.progress = 0.0;
    set(going);
    platform::logInfo(kTag, QStringLiteral("desktop: downloading ") + offered.version.value_or(QString()));

    QPointer<DeskUpdateController> self = this;
    DeskDownloadProgress progress = [self, size = file.size](qint64 bytes) {
        // A report that comes late, after the phase has moved on, must not bring the download
        // state back. A size of 0 or less would spoil the division.
        if (!self || self->state_.phase != DeskUpdatePhase::downloading || size <= 0) return;
        // Rounding down to whole percents keeps the signals few: for 1000 bytes, 294 and 299 both
        // give 0.29, and the second report changes nothing.
        const double p = std::floor(double(bytes) * 100.0 / double(size)) / 100.0;
        if (self->state_.progress == p) return;
        DeskUpdateState next = self->state_;
        next.progress = p;
        self->set(std::move(next));
    };
    std::expected<QString, DeskDownloadError> fetched;
    if (parts_.downloader) {
        auto fetching = parts_.downloader(file, progress);
        fetched = co_await std::move(fetching);
    } else {
        const auto stall = parts_.config.seconds(QStringLiteral("updates.download_stall_s"));
        const QString folder = parts_.downloadDir.isEmpty() ? deskUpdateDir() : parts_.downloadDir;
        auto fetching = deskDownloadUpdate(deskUpdateHttp(stall), file, folder, progress);
        fetched = co_await std::move(fetching);
    }
    if (!self) co_return;
    DeskUpdateState next;
    next.version = offered.version;
    next.page = offered.page;
    next.checkedAt = offered.checkedAt;
    next.file = file;
    if (fetched) {
        next.phase = DeskUpdatePhase::ready;
        next.download = *fetched;
        set(std::move(next));
        co_return;
    }
    const DeskDownloadError& e = fetched.error();
    platform::logWarn(kTag, QStringLiteral("desktop: download failed: ") + e.text());
    next.phase = DeskUpdatePhase::available;
    const AppLocalizations& l = strings();
    if (e.kind == DeskDownloadFail::damaged)
        next.problem = l.deskUpdErrDamaged();
    else if (e.kind == DeskDownloadFail::status)
        next.problem = l.deskDataUpdStatus(QString::number(e.status.value_or(0)));
    else if (e.kind == DeskDownloadFail::unreachable)
        next.problem = l.deskDataUpdUnreachable();
    else
        next.problem = l.deskUpdErrStopped();
    set(std::move(next));
}

namespace {
// These helpers work only on their arguments and touch no controller members, so they can run on a
// worker thread while the controller changes or goes away.
bool matchesOffThread(const QString& path, const platform::WalletDesktopFile& file) {
    return platform::deskFileMatches(path, file);
}
std::expected<void, platform::UpdateFileError> applyOffThread(std::shared_ptr<const platform::AppImageApplier> applier,
                                                              const QString& download) {
    return applier->apply(download);
}
}  // namespace

// Installs the ready download and returns true when the caller should quit the app. On false the
// app keeps running, with a problem in the state if the file had changed or could not be applied.
QCoro::Task<bool> DeskUpdateController::restart() {
    if (state_.phase != DeskUpdatePhase::ready || !state_.file || !state_.download || !parts_.applier) co_return false;
    const DeskUpdateState before = state_;
    QPointer<DeskUpdateController> self = this;
    // The file may have lain on disk for a long time since the download, so it is compared with
    // the manifest's entry again just before use.
    auto checking = QtConcurrent::run(matchesOffThread, *before.download, *before.file);
    const bool same = co_await checking;
    if (!self) co_return false;
    if (!same) {
        platform::logWarn(kTag, QStringLiteral("desktop: the download changed since it was checked; offered again"));
        DeskUpdateState next = before;
        // The damaged file is given up, but the offer with its version and file stays, so
        // download() can fetch it anew.
        next.phase = DeskUpdatePhase::available;
        next.download.reset();
        next.progress.reset();
        next.problem = strings().deskUpdErrDamaged();
        set(std::move(next));
        co_return false;
    }
    // Asked after the file check, so a payment begun during that wait still holds the update back.
    // The state stays ready and the user can restart later.
    if (parts_.sending && parts_.sending->value() > 0) {
        platform::logInfo(kTag, QStringLiteral("desktop: a payment is being sent; the update waits"));
        co_return false;
    }
    auto applying = QtConcurrent::run(applyOffThread, parts_.applier, *before.download);
    const std::expected<void, platform::UpdateFileError> applied = co_await applying;
    if (!applied) {
        platform::logWarn(kTag,
                          QStringLiteral("desktop: the update could not be put in place: ") + applied.error().text());
        // Applying goes on even if the controller is destroyed meanwhile; the outcome is then
        // logged but there is no state left to update.
        if (self) {
            DeskUpdateState next = before;
            next.problem = strings().deskUpdErrInstall();
            set(std::move(next));
        }
        co_return false;
    }
    platform::logInfo(kTag, QStringLiteral("desktop: ") + before.version.value_or(QString()) +
                                QStringLiteral(" is being installed; the app quits"));
    co_return true;
}

// Loads the last accepted manifest state once. After a store failure stateRead_ stays false, so
// the next check tries again and keepState() writes nothing until a read succeeds.
QCoro::Task<void> DeskUpdateController::readStoredState() {
    if (stateRead_) co_return;
    auto store = parts_.store;
    if (!store) {
        stateRead_ = true;
        co_return;
    }
    QPointer<DeskUpdateController> self = this;
    auto reading = store->readJson(kUpdateStateKey);
    auto read = co_await std::move(reading);
    if (!self) co_return;
    if (!read) {
        platform::logWarn(kTag, QStringLiteral("desktop: stored update.json state not read: SecretStoreError"));
        co_return;
    }
    std::optional<nlohmann::json> value;
    if (*read) value = (*read)->value;
    // An earlier check may have accepted a manifest while the store could not be read, so both
    // states are merged: stored serial 5 and remembered serial 7 give 7.
    manifestState_ = laterUpdateState(storedUpdateState(value), manifestState_);
    stateRead_ = true;
}

// Remembers an accepted state for later checks and stores it. If writing fails, the state still
// holds for this run.
QCoro::Task<void> DeskUpdateController::keepState(platform::ManifestState accepted) {
    if (!manifestState_ || !(*manifestState_ == accepted)) manifestState_ = accepted;
    auto store = parts_.store;
    // A stored state that could not be read is never overwritten.
    if (!stateRead_ || !store) co_return;
    auto writing = store->writeJson(kUpdateStateKey, accepted.toJson());
    auto written = co_await std::move(writing);
    if (!written) platform::logWarn(kTag, QStringLiteral("desktop: update.json state not stored: SecretStoreError"));
}

// Asks one address and sorts the answer into three kinds: accepted, failure, or neither. Neither
// covers a 404, a body that is too large, a missing keyring and a refused manifest; these do not
// make the whole check fail.
QCoro::Task<DeskUpdateController::Outcome> DeskUpdateController::fetchOne(QUrl url) {
    Outcome out;
    QPointer<DeskUpdateController> self = this;
    auto fetching = parts_.fetch(url);
    auto answer = co_await std::move(fetching);
    // A notifier that went away while waiting reads nothing more of itself.
    if (!self) co_return out;
    const QString where = url.toString();
    if (!answer) {
        out.failure = true;
        out.state.phase = DeskUpdatePhase::failed;
        if (answer.error().kind == net::NetError::Kind::timeout) {
            out.state.message = strings().deskDataUpdTimeout();
        } else {
            platform::logInfo(kTag, QStringLiteral("desktop check failed at %1: NetError").arg(where));
            out.state.message = strings().deskDataUpdUnreachable();
        }
        co_return out;
    }
    if (answer->status == 404) co_return out;
    if (answer->status == -1) {
        platform::logInfo(kTag, QStringLiteral("desktop: update.json not used: too_large (%1)").arg(where));
        co_return out;
    }
    if (answer->status != 200) {
        out.failure = true;
        out.state.phase = DeskUpdatePhase::failed;
        out.state.message = strings().deskDataUpdStatus(QString::number(answer->status));
        co_return out;
    }
    if (!parts_.keyring) {
        platform::logInfo(kTag, QStringLiteral("desktop: update.json not used: unknown_key (%1)").arg(where));
        co_return out;
    }
    // The state known so far goes into the verification, which is why fetchAndRead() reads the
    // stored one before it asks any address.
    auto verified = platform::verifyWalletUpdate(answer->body, *parts_.keyring, parts_.clock->now().toUTC(),
                                                 manifestState_, parts_.config);
    if (auto* reason = std::get_if<platform::RejectReason>(&verified)) {
        platform::logInfo(
            kTag,
            QStringLiteral("desktop: update.json not used: %1 (%2)").arg(platform::rejectReasonName(*reason), where));
        co_return out;
    }
    auto& accepted = std::get<platform::Accepted<platform::WalletUpdate>>(verified);
    out.accepted = true;
    out.manifest = accepted.state;
    out.update = std::move(accepted.payload);
    co_return out;
}

// Combines the answers of all addresses into one result: the best accepted manifest, else a
// failure if every address failed, else the last offer, else latest.
QCoro::Task<DeskUpdateState> DeskUpdateController::fetchAndRead() {
    QPointer<DeskUpdateController> self = this;
    auto reading = readStoredState();
    co_await std::move(reading);
    if (!self) co_return DeskUpdateState();
    // Every manifest is asked at once; the answers are taken in order.
    std::vector<QCoro::Task<Outcome>> asking;
    asking.reserve(urls_.size());
    for (const QUrl& url : urls_) asking.push_back(fetchOne(url));
    std::vector<Outcome> outcomes;
    for (auto& task : asking) {
        // Every task is awaited, even if the controller has gone meanwhile; the loop uses only
        // local values, so a single check after it is enough.
        Outcome o = co_await std::move(task);
        outcomes.push_back(std::move(o));
    }
    if (!self) co_return DeskUpdateState();
    const Outcome* best = nullptr;
    for (const Outcome& o : outcomes) {
        // The strict comparison keeps the earlier address on a tie: of the serials 4, 7 and 7 the
        // second answer wins.
        if (o.accepted && (!best || o.manifest->serial > best->manifest->serial)) best = &o;
    }
    if (best) {
        auto keeping = keepState(*best->manifest);
        co_await std::move(keeping);
        if (!self) co_return DeskUpdateState();
        co_return offer(*best->update);
    }
    // all_of is true for an empty list, so the empty case is ruled out first; otherwise front()
    // below would read from an empty vector.
    const bool allFailed =
        !outcomes.empty() && std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.failure; });
    // When all addresses failed, the message of the first configured one is shown.
    if (allFailed) co_return DeskUpdateState(outcomes.front().state);
    // One address that answers without a usable manifest while the others fail does not withdraw
    // an offer made earlier in this run.
    if (lastOffer_) co_return DeskUpdateState(*lastOffer_);
    DeskUpdateState latest;
    latest.phase = DeskUpdatePhase::latest;
    co_return latest;
}

DeskUpdateState DeskUpdateController::offer(const platform::WalletUpdate& update) {
    // A newly accepted manifest replaces the earlier offer even when it offers nothing, so a
    // withdrawn version does not come back through fetchAndRead().
    lastOffer_.reset();
    DeskUpdateState out;
    const std::optional<platform::WalletDesktopEntry> entry =
        update.desktop ? update.desktop->forSystem() : std::nullopt;
    if (!entry) {
        out.phase = DeskUpdatePhase::failed;
        out.message = strings().deskDataUpdNone();
        return out;
    }
    // With an unfinished installation the running version itself may be offered again: running
    // 1.4.0, an entry for 1.4.0 is then available instead of latest.
    const bool again = unfinished_ && isSameVersion(entry->version, parts_.running);
    if (!isNewerVersion(entry->version, parts_.running) && !again) {
        out.phase = DeskUpdatePhase::latest;
        return out;
    }
    out.phase = DeskUpdatePhase::available;
    out.version = entry->version;
    // A page that is missing or not under the configured prefixes is replaced by the releases
    // page, which may itself be absent.
    out.page = entry->page && isDeskUpdatePage(*entry->page, pageHosts()) ? entry->page : releasesPage();
    // An offer without a file is still an offer; the file alone decides whether the app downloads
    // it or opens the page.
    if (installable(*entry)) out.file = entry->file;
    lastOffer_ = out;
    return out;
}

bool DeskUpdateController::installable(const platform::WalletDesktopEntry& entry) const {
    // A copy that is not an AppImage, or cannot write beside it, is offered the release page only.
    if (!entry.file || !parts_.applier) return false;
    if (!platform::deskUpdateFileName(*entry.file).endsWith(QLatin1String(".AppImage"))) return false;
    return parts_.applier->canApply();
}

}  // namespace korvo::app::desk
