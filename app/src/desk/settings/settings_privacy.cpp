/*
 * Turns the controller's settings and service status into the Tor switch, state line and buttons
 * of the privacy page, and runs one Tor switch-over at a time. The getters keep no copy of that
 * state: they read it again when asked, and the controller's state signal is passed on as
 * changed(). A switch-over goes from setTor() to the coroutine switchTor(), which races the
 * controller's answer against a timer. Whichever comes first ends the busy state through
 * endSwitching(), and putBack() restores the two Tor settings when the switch-over failed or timed
 * out.
 */
#include "settings_privacy.hpp"

#include "log/app_log.hpp"
#include "settings/status_site.hpp"

namespace korvo::app::desk {

namespace {
// The design system's state tones (E.State).
constexpr int kOk = 0, kActive = 1, kWarn = 2, kRisk = 3, kOff = 4;

/// The problem without one trailing full stop.
QString withoutStop(QString text) {
    // Takes off one stop, Latin or ideographic, because the text is put inside a longer sentence.
    // "No network." becomes "No network", while "Wait..." keeps two of its dots.
    if (text.endsWith(QLatin1Char('.')) || text.endsWith(QChar(0x3002))) text.chop(1);
    return text;
}
}  // namespace

// Picks text, detail and tone in order of precedence: a Tor that was not found wins over any
// state, then the state decides. Within starting, a restart reason comes before the slow-network
// warning, and that before the plain percentage.
TorLine torStateLine(const AppLocalizations& l, TorState state, const std::optional<ServiceStatus>& status,
                     bool torAvailable) {
    // An empty error text counts as no error, so the cases below use their general wording instead
    // of a sentence with a hole in it.
    const std::optional<QString> problem = status && status->torError && !status->torError->isEmpty()
                                               ? std::optional<QString>(status->torError->in(l))
                                               : std::nullopt;
    if (!torAvailable) return {l.deskSetPrivTorMissing(), {}, kOff};
    switch (state) {
        case TorState::off: return {l.deskSetPrivTorOff(), {}, kOff};
        case TorState::starting:
            // A run that ended is being started again: say why it ended at once.
            if (status && status->torRestartReason && !status->torRestartReason->isEmpty())
                return {l.deskSetPrivTorStarting(),
                        l.deskSetPrivRestartingDetail(withoutStop(status->torRestartReason->in(l))), kActive};
            // A start that has not reached the Tor network for a minute (no
            // network here, or one that blocks Tor) says so while it goes on.
            if (status && status->torSlow) return {l.deskSetPrivTorStarting(), l.deskErrTorNetwork(), kWarn};
            // Without a reported progress the line shows 0 percent.
            return {l.deskSetPrivTorStarting(),
                    l.deskSetPrivStartingDetail(status && status->torProgress ? *status->torProgress : 0), kActive};
        case TorState::on:
            // Slow health still reads as on with the ok tone; the detail alone tells that
            // something is wrong, or that nothing is published yet when no error is given.
            if (status && status->torHealth == ServiceHealth::slow)
                return {l.deskSetFrameHealthOn(),
                        problem ? l.deskSetPrivDegraded(withoutStop(*problem)) : l.deskSetPrivNotPublished(), kOk};
            return {l.deskSetFrameHealthOn(), l.deskSetPrivConnected(), kOk};
        case TorState::failed:
            return {l.deskSetPrivTorFailed(),
                    problem ? l.deskSetPrivProblemDetail(withoutStop(*problem)) : l.deskSetPrivStoppedDetail(), kRisk};
    }
    return {};
}

SettingsPrivacyModel::SettingsPrivacyModel(QObject* parent) : QObject(parent) {}

// A pending limit timer is cancelled here, so that the clock does not keep a callback for a page
// that is gone.
SettingsPrivacyModel::~SettingsPrivacyModel() {
    if (busyTimer_) clock_->cancel(busyTimer_);
}

void SettingsPrivacyModel::setController(DeskController* controller) {
    if (controller_ == controller) return;
    // The old controller's signal is dropped before the pointer changes; otherwise it would go on
    // refreshing a page that shows another one.
    disconnect(stateWatch_);
    controller_ = controller;
    if (controller)
        stateWatch_ = connect(controller, &DeskController::stateChanged, this, &SettingsPrivacyModel::changed);
    emit changed();
    // A fixed picture switches Tor on once, right after the page is set up.
    if (demo_ && controller_ && !demoStarted_) {
        demoStarted_ = true;
        setTor(true);
    }
}

void SettingsPrivacyModel::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    disconnect(textsWatch_);
    texts_ = texts;
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &SettingsPrivacyModel::changed);
    emit changed();
}

QVariant SettingsPrivacyModel::demo() const {
    if (!demo_) return {};
    return *demo_ == PrivacyDemo::torOn ? QStringLiteral("torOn") : QStringLiteral("torFailed");
}

// An unknown name or a value that is not a string clears the demo. Controller and demo may be set
// in either order: the setter that comes second starts the switch-over, and demoStarted_ keeps it
// to one run even if the demo changes later.
void SettingsPrivacyModel::setDemo(const QVariant& demo) {
    const QString name = demo.typeId() == QMetaType::QString ? demo.toString() : QString();
    std::optional<PrivacyDemo> next;
    if (name == QLatin1String("torOn")) next = PrivacyDemo::torOn;
    if (name == QLatin1String("torFailed")) next = PrivacyDemo::torFailed;
    if (next == demo_) return;
    demo_ = next;
    emit changed();
    if (demo_ && controller_ && !demoStarted_) {
        demoStarted_ = true;
        setTor(true);
    }
}

std::optional<ServiceStatus> SettingsPrivacyModel::status() const {
    if (!controller_) return std::nullopt;
    std::optional<ServiceStatus> s = controller_->state().status;
    // Only this local copy is altered, so the controller's real status stays as it is. The failure
    // appears once a status exists.
    if (s && demo_ == PrivacyDemo::torFailed) {
        s->torHealth = ServiceHealth::down;
        s->torProgress.reset();
        s->torError = DeskText([](const AppLocalizations& c) { return c.deskErrTorNetwork(); });
        s->torConnected = false;
    }
    return s;
}

// Before the first status Tor counts as available, so the page does not claim it is missing while
// nothing is known.
bool SettingsPrivacyModel::torAvailable() const {
    const auto s = status();
    return !s || s->torFound;
}

NetworkMode SettingsPrivacyModel::mode() const {
    return controller_ ? controller_->state().settings.advanced.networkMode() : NetworkMode::standard;
}

TorLine SettingsPrivacyModel::line() const {
    if (!controller_) return {};
    const auto s = status();
    return torStateLine(l10n(), netTorState(controller_->state().settings, s), s, torAvailable());
}

// The Tor-only mode counts as on even when the plain setting is off. A failed or missing Tor and
// the offline mode each turn the shown switch off, whatever the settings say.
bool SettingsPrivacyModel::torShownOn() const {
    if (!controller_) return false;
    const bool on = mode() == NetworkMode::torOnly || controller_->state().settings.tor;
    // A Tor that failed is not shown as on: the state line says why.
    if (netTorState(controller_->state().settings, status()) == TorState::failed) return false;
    return on && torAvailable() && mode() != NetworkMode::offline;
}

// The switch can be used in the standard mode alone; in the other two modes modeLine() gives the
// reason.
bool SettingsPrivacyModel::torUsable() const {
    return !switching_ && torAvailable() && mode() == NetworkMode::standard;
}

QString SettingsPrivacyModel::modeLine() const {
    switch (mode()) {
        case NetworkMode::torOnly: return l10n().deskNetTorOnlyLine();
        case NetworkMode::offline: return l10n().deskNetOfflineReason();
        case NetworkMode::standard: return {};
    }
    return {};
}

bool SettingsPrivacyModel::showRetry() const {
    if (!controller_ || mode() == NetworkMode::offline) return false;
    return netTorState(controller_->state().settings, status()) == TorState::failed;
}

bool SettingsPrivacyModel::torStartStalled() const {
    if (!controller_ || mode() == NetworkMode::offline) return false;
    const auto st = status();
    return st && st->torSlow && netTorState(controller_->state().settings, st) == TorState::starting;
}

bool SettingsPrivacyModel::statusSiteShown() const { return settings::statusSiteConfigured().value_or(false); }
QString SettingsPrivacyModel::statusSiteHost() const { return settings::statusSiteHost().value_or(QString()); }
bool SettingsPrivacyModel::useStatusSite() const { return controller_ && controller_->state().settings.useStatusSite; }

void SettingsPrivacyModel::setUseStatusSite(bool on) {
    if (!controller_ || controller_->state().settings.useStatusSite == on) return;
    DeskSettings s = controller_->state().settings;
    s.useStatusSite = on;
    controller_->saveSettings(std::move(s)).then([](const DeskResult<void>&) {});
}

void SettingsPrivacyModel::setTor(bool on) {
    if (switching_ || !controller_) return;
    switchTor(on).then([] {});
}

// Starts from the current settings and changes two fields, so other settings saved during the wait
// survive. Nothing is saved when both already match.
void SettingsPrivacyModel::putBack(bool tor, bool autostart) {
    if (!controller_) return;
    DeskSettings s = controller_->state().settings;
    if (s.tor == tor && s.torAutostart == autostart) return;
    s.tor = tor;
    s.torAutostart = autostart;
    controller_->saveSettings(std::move(s)).then([](const DeskResult<void>&) {});
}

void SettingsPrivacyModel::endSwitching() {
    if (busyTimer_) clock_->cancel(busyTimer_);
    busyTimer_ = 0;
    switching_ = false;
    emit changed();
}

// The caller must have checked controller_ and switching_, as setTor() does: the controller is
// used here at once. The old values are read before the call because they are what a failure
// returns to.
QCoro::Task<void> SettingsPrivacyModel::switchTor(bool on) {
    QPointer<SettingsPrivacyModel> self(this);
    QPointer<DeskController> controller(controller_);
    const bool wasTor = controller->state().settings.tor;
    const bool wasAutostart = controller->state().settings.torAutostart;
    const int attempt = ++attempt_;
    switching_ = true;
    failure_.clear();
    busyTimer_ = clock_->callAfter(kBusyLimit, [self, attempt, wasTor, wasAutostart] {
        if (!self || self->attempt_ != attempt) return;
        // This timer has just fired; zero keeps endSwitching() from cancelling it again.
        self->busyTimer_ = 0;
        // No answer: the switch shows what was before, with the reason.
        self->failure_ = self->l10n().deskSetPrivNoAnswer();
        self->putBack(wasTor, wasAutostart);
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("tor switch: no answer in time"));
        self->endSwitching();
    });
    emit changed();
    auto setting = controller->setTor(on);
    auto done = co_await std::move(setting);
    // Model and controller can both be destroyed during the wait, so neither is touched before
    // this check.
    if (!self || !controller) co_return;
    const bool late = self->attempt_ != attempt || !self->switching_;
    if (late) {
        // An answer after the limit: a switch-over that happened after all is shown as it is.
        if (done && attempt == self->attempt_) {
            self->failure_.clear();
            // The limit had already put the old values back, so they are overwritten again.
            // Example: turning on times out after 45 seconds and is saved as off; a success five
            // seconds later saves tor and torAutostart as true. A late failure changes nothing,
            // since the page already shows the old state and a reason.
            self->putBack(on, on);
            emit self->changed();
        }
        co_return;
    }
    if (!done) {
        const QString text = done.error().text(self->l10n());
        // A failed switch-over leaves the switch as it was, never shown as done.
        self->putBack(wasTor, wasAutostart);
        self->failure_ = text;
        // Sent while switching_ is still true, so a handler that calls setTor() directly is
        // ignored.
        emit self->failed(on ? self->l10n().deskSetPrivNotOn() : self->l10n().deskSetPrivNotOff(), text);
    }
    self->endSwitching();
}

}  // namespace korvo::app::desk
