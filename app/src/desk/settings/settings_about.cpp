/*
 * Builds the values the About page shows and carries out its buttons. A replaceable set of
 * functions supplies everything from outside: a model's own set wins, else the process-wide one,
 * which is filled with defaults on first use. Free functions turn links into maps and an update
 * state into one row of texts and flags. The model works its texts and rows out on read, so one
 * changed signal is enough to refresh a bound view. Install the process-wide set before a model is
 * built, because the constructor already connects to its update notifier.
 */
#include "settings_about.hpp"

#include <QDesktopServices>

#include <cmath>

#include "address_display.hpp"
#include "build_info.hpp"
#include "l10n/locale_format.h"
#include "licence/licences.hpp"
#include "net_views.hpp"
#include "process/child_descriptors.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

namespace {

// Stays empty until setAboutServices() fills it or the first read does, so the defaults are not
// built when start-up installs its own.
std::optional<AboutServices>& installedAbout() {
    static std::optional<AboutServices> s;
    return s;
}

// Trimming makes a value of blanks count as unset, which the isEmpty() checks of the callers rely
// on.
QString settingText(const QString& key) {
    const auto host = settings::hostSettings();
    if (!host) return {};
    return host->config().text(key).trimmed();
}

// An empty copy text falls back to the target. Only a row whose target is not what the user wants
// to paste, such as a mailto: link, needs its own.
QVariantMap linkMap(const AboutLink& link) {
    return {{QStringLiteral("label"), link.label},
            {QStringLiteral("shown"), link.shown},
            {QStringLiteral("target"), link.target},
            {QStringLiteral("copy"), link.copy.isEmpty() ? link.target : link.copy}};
}

/// Parts joined with one space; empty parts are left out.
QString joined(std::initializer_list<std::optional<QString>> parts) {
    QStringList kept;
    for (const auto& p : parts)
        if (p && !p->isEmpty()) kept << *p;
    return kept.join(QLatin1Char(' '));
}

}  // namespace

// Leaves the notifier and the act function unset, so with these defaults updatesShown() is false
// and act() does nothing.
AboutServices defaultAboutServices() {
    AboutServices s;
    s.openUrl = [](const QUrl& url) {
        platform::markDescriptorsCloseOnExec();  // the browser keeps none of the wallet's sockets
        return QDesktopServices::openUrl(url);
    };
    s.setting = settingText;
    s.build = deskBuildFacts;
    s.now = [] { return QDateTime::currentDateTimeUtc(); };
    s.torSourceNote = [] {
        // The entry "tor" is the source note, an empty line, then the licence.
        const auto text = platform::LicenceRegistry::text(QStringLiteral("tor"));
        if (!text) return QString();
        // Section 0 is the text before the first empty line; an entry without one comes back
        // whole.
        return text->section(QStringLiteral("\n\n"), 0, 0).trimmed();
    };
    s.licencePackages = [] { return platform::LicenceRegistry::packages(); };
    s.licenceText = [](const QString& package) { return platform::LicenceRegistry::text(package).value_or(QString()); };
    return s;
}

void setAboutServices(AboutServices services) { installedAbout() = std::move(services); }

const AboutServices& aboutServices() {
    auto& s = installedAbout();
    if (!s) s = defaultAboutServices();
    return *s;
}

// Division truncates, so a unit counts once it is complete: 59 s is "just now", 90 min is 1 h, 23
// h 59 min is still 23 h and 24 h is 1 d. A negative duration, as after the clock was set back,
// also lands in the first branch.
QString aboutAgo(const AppLocalizations& l, qint64 micros) {
    const qint64 minutes = micros / 60'000'000;
    if (minutes < 1) return l.deskOnbJustNow();
    if (minutes < 60) return l.deskSetAboutAgoMin(minutes);
    const qint64 hours = micros / 3'600'000'000LL;
    if (hours > 23) return l.deskSetAboutAgoDays(micros / 86'400'000'000LL);
    return l.deskSetAboutAgoHours(hours);
}

AboutUpdateRow aboutUpdateRow(const AppLocalizations& l, const DeskUpdateState& s, const QDateTime& now,
                              const std::optional<QString>& blocked) {
    using P = DeskUpdatePhase;
    AboutUpdateRow row;
    std::optional<QString> checked;
    // msecsTo() gives milliseconds and aboutAgo() takes microseconds, hence the factor 1000.
    if (s.checkedAt) checked = l.deskSetAboutChecked(aboutAgo(l, s.checkedAt->msecsTo(now) * 1000));
    std::optional<QString> manual;
    if (!s.file) manual = l.deskUpdManual();
    const QString version = s.version.value_or(QString());
    switch (s.phase) {
        // Idle reads as a running check, and checkBusy below agrees with it, so the page does not
        // flicker between two texts before its first check starts.
        case P::idle:
        case P::checking:
            row.title = l.updateChecking();
            row.detail = checked.value_or(QString());
            break;
        case P::latest:
            row.title = l.deskSetAboutLatest(kRunningVersion);
            row.detail = checked.value_or(QString());
            break;
        case P::failed:
            row.title = l.deskSetAboutCouldNotCheck();
            row.detail = joined({s.message, checked});
            break;
        case P::downloading: {
            // Rounding down keeps 100 for a finished download. The small addend makes up for
            // binary fractions: 0.29 * 100 comes out just under 29 and would show as 28. Unknown
            // progress counts as 0.
            const auto percent = std::int64_t(std::floor(s.progress.value_or(0) * 100 + 1e-9));
            row.title = l.deskSetAboutAvailable(version);
            row.detail = l.deskUpdDownloading(korvo::l10n::localInt(l, percent));
            break;
        }
        case P::ready:
            row.title = s.problem ? l.deskUpdInstallFailed() : l.deskUpdReady(version);
            row.detail = s.problem ? *s.problem : l.deskUpdRestartHint();
            break;
        case P::available:
            row.title = s.problem ? l.deskUpdFailed() : l.deskSetAboutAvailable(version);
            // A problem takes the place of the age of the last check; the hint for a manual update
            // stays in both cases.
            row.detail = s.problem ? joined({s.problem, manual}) : joined({manual, checked});
            break;
        case P::unfinished:
            row.title = l.deskUpdUnfinished();
            row.detail = joined({s.problem, manual});
            break;
    }
    const bool offered =
        s.phase == P::available || s.phase == P::downloading || s.phase == P::ready || s.phase == P::unfinished;
    // The block reason replaces the detail only where no update is offered. With an offer the
    // detail keeps its progress, problem or hint, and the block shows only as a disabled check
    // button.
    if (blocked && !offered) row.detail = *blocked;
    row.checkBusy = s.phase == P::idle || s.phase == P::checking;
    row.checkEnabled = !row.checkBusy && !blocked;
    row.actShown = offered;
    if (offered) {
        // No label means that nothing can be done now: the button keeps a text but is disabled.
        const auto label = deskUpdateActLabel(l, s);
        row.actLabel = label.value_or(l.deskUpdDownloadInstall());
        row.actEnabled = label.has_value();
        row.actBusy = s.phase == P::downloading;
        // The action is recognised by its wording. Both texts must come from the same l, or the
        // comparison fails.
        row.actOpensPage = row.actLabel == l.deskUpdOpenPage();
        // Of the offered phases, this leaves the check button beside an available update and
        // beside a ready one whose installation failed.
        row.checkShown =
            !(s.phase == P::downloading || s.phase == P::unfinished || (s.phase == P::ready && !s.problem));
    }
    return row;
}

// Rows keep this fixed order, and an empty setting drops its row. The web links leave copy empty,
// so linkMap() copies their target; the mail row sets it to get the bare address without
// "mailto:".
std::vector<AboutLink> aboutCommunityLinks(const AppLocalizations& l,
                                           const std::function<QString(const QString&)>& setting) {
    std::vector<AboutLink> out;
    if (!setting) return out;
    if (const QString c = setting(QStringLiteral("links.community")); !c.isEmpty())
        out.push_back({QStringLiteral("Telegram"), transfer::shownUrl(c), c, {}});
    if (const QString w = setting(QStringLiteral("links.website")); !w.isEmpty())
        out.push_back({transfer::shownUrl(w), transfer::shownUrl(w), w, {}});
    if (const QString e = setting(QStringLiteral("support.email")); !e.isEmpty())
        out.push_back({l.contactLabel(), e, QStringLiteral("mailto:") + e, e});
    return out;
}

QStringList aboutLicenceLines(const AppLocalizations& l) {
    return {l.deskSetAboutLicenceApp(), l.licencesQt(),    l.licencesKorvo(),    l.licencesTor(),
            l.licencesFonts(),          l.licencesFlags(), l.licencesWordLists()};
}

SettingsAboutModel::SettingsAboutModel(QObject* parent) : QObject(parent) {
    // Ages are shown in whole minutes at the finest, so a tick every half minute keeps them close.
    // follow() starts the timer, and only when there is a notifier.
    tick_.setInterval(30'000);
    connect(&tick_, &QTimer::timeout, this, &SettingsAboutModel::changed);
    follow();
}

// The old watch goes first, or a replaced controller would go on refreshing this page. Null is
// allowed and leaves the node's version as "-" and no network block.
void SettingsAboutModel::setController(DeskController* controller) {
    if (controller_ == controller) return;
    disconnect(stateWatch_);
    controller_ = controller;
    // The node's version and the network block follow the state.
    if (controller)
        stateWatch_ = connect(controller, &DeskController::stateChanged, this, &SettingsAboutModel::changed);
    emit changed();
}

void SettingsAboutModel::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    disconnect(textsWatch_);
    texts_ = texts;
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &SettingsAboutModel::changed);
    emit changed();
}

// own_ must be set before follow(), which picks the notifier through services().
void SettingsAboutModel::setServices(AboutServices services) {
    own_ = std::move(services);
    follow();
    emit changed();
}

// Drops the old connection and timer before looking at the notifier, so repeated calls never stack
// up connections and a set without updates leaves the timer stopped.
void SettingsAboutModel::follow() {
    disconnect(updateWatch_);
    tick_.stop();
    if (DeskUpdateController* u = services().updates) {
        updateWatch_ = connect(u, &DeskUpdateController::stateChanged, this, &SettingsAboutModel::changed);
        tick_.start();
    }
}

QString SettingsAboutModel::setting(const QString& key) const {
    return services().setting ? services().setting(key) : QString();
}

QString SettingsAboutModel::version() const {
    // "Version  26.10.24 · core 0.1.0 (e6dde8c)", the core named in the window's language.
    const BuildFacts b = services().build ? services().build() : BuildFacts{};
    // Seven characters of the revision are shown; a shorter one is shown whole.
    return l().deskSetAboutVersion(b.version, b.coreVersion, b.commit.left(7));
}

QString SettingsAboutModel::node() const {
    std::optional<QString> v;
    if (controller_ && controller_->state().status) v = controller_->state().status->node.version;
    // A missing controller, a missing status and an empty version all end as "-".
    return l().deskSetAboutNode(v && !v->isEmpty() ? *v : QStringLiteral("-"));
}

QVariantList SettingsAboutModel::community() const {
    QVariantList out;
    for (const AboutLink& link : aboutCommunityLinks(l(), services().setting)) out << linkMap(link);
    return out;
}

bool SettingsAboutModel::updatesShown() const {
    const DeskUpdateController* u = services().updates;
    return u && u->supported();
}

// Each row property calls this anew, so a single refresh runs it several times: keep it cheap and
// free of side effects. Without a notifier the default row has both buttons disabled, which also
// stops check() and act().
AboutUpdateRow SettingsAboutModel::row() const {
    const DeskUpdateController* u = services().updates;
    if (!u) return {};
    std::optional<QString> blocked;
    if (controller_) {
        const NetBlock block = deskNetBlock(controller_->state());
        if (block != NetBlock::none) blocked = netBlockReason(l(), block);
    }
    const QDateTime now = services().now ? services().now() : QDateTime::currentDateTimeUtc();
    return aboutUpdateRow(l(), u->state(), now, blocked);
}

QVariantMap SettingsAboutModel::releases() const {
    const QString page = setting(QStringLiteral("updates.releases_page"));
    // Unlike the source and privacy rows, this one also needs a supported update check.
    if (!updatesShown() || page.isEmpty()) return {};
    return linkMap({l().deskSetAboutDownloadPage(), transfer::shownUrl(page), page, {}});
}

QString SettingsAboutModel::torNote() const {
    // Said in the window's language; the licence entry's English note only
    // tells that Tor's source note applies.
    const bool torListed = services().torSourceNote && !services().torSourceNote().isEmpty();
    return torListed ? l().deskSetAboutTorSource() : QString();
}

QVariantMap SettingsAboutModel::source() const {
    const QString s = setting(QStringLiteral("links.source"));
    if (s.isEmpty()) return {};
    return linkMap({l().deskSetAboutSource(), transfer::shownUrl(s), s, {}});
}

QVariantMap SettingsAboutModel::privacy() const {
    const QString p = setting(QStringLiteral("links.privacy"));
    if (p.isEmpty()) return {};
    return linkMap({l().settingsPrivacyPolicy(), transfer::shownUrl(p), p, {}});
}

QVariantList SettingsAboutModel::licences() const {
    QVariantList out;
    const AboutServices& s = services();
    if (!s.licencePackages) return out;
    // A package without a text function is still listed, with an empty text.
    for (const QString& name : s.licencePackages())
        out << QVariantMap{{QStringLiteral("name"), name},
                           {QStringLiteral("text"), s.licenceText ? s.licenceText(name) : QString()}};
    return out;
}

void SettingsAboutModel::opened() {
    QPointer<DeskUpdateController> u = services().updates;
    if (!u || !u->supported()) return;
    // The page does not wait for the task; the empty continuation drops its result. New states
    // reach the page through the notifier's stateChanged, connected in follow().
    u->checkOnce().then([] {});
}

void SettingsAboutModel::check() {
    // Tested again here, since a call can arrive after the button's state has changed: a check
    // that is running or blocked is not started twice.
    if (!checkEnabled()) return;
    QPointer<DeskUpdateController> u = services().updates;
    if (u) u->check().then([] {});
}

void SettingsAboutModel::act() {
    // The function is tested too, because the row can offer an action while the services carry
    // none.
    if (!actShown() || !actEnabled() || !services().act) return;
    services().act();
}

void SettingsAboutModel::open(const QString& target) {
    const QUrl url(target);
    // An empty or malformed target, a missing opener and a refusal by the system all count as not
    // opened. The signal carries the target as given, so the page can still show it.
    const bool opened = url.isValid() && services().openUrl && services().openUrl(url);
    if (!opened) emit notOpened(l().deskSetAboutBrowserNotOpened(), target);
}

}  // namespace korvo::app::desk
