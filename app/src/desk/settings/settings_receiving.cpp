/*
 * Backs the receiving page: which payment methods are on, the live line of each listener, the
 * relay panel, the send choices and the HTTP port and reach. Getters derive their answers from the
 * controller's current state, and changed() makes the page read them again and also refreshes the
 * relay panel. Plain options are saved as a changed copy of the current settings, with a notice
 * when saving fails. Listener switches go through toggleTask(), which keeps a busy timer, an
 * attempt number and a failure text per method, so one slow listener does not block another.
 * Questions to the user leave as signals and return through the answer methods.
 */
#include "settings_receiving.hpp"

#include "desk_output_prefs.hpp"
#include "desk_server_lists.hpp"
#include "log/app_log.hpp"
#include "memory_onb_services.hpp"
#include "net_views.hpp"
#include "settings/settings_globals.hpp"
#include "settings/status_site.hpp"
#include "settings_prefs.hpp"
#include "settings_privacy.hpp"
#include "transfer/payment_methods.hpp"
#include "transfer/receive_model.hpp"

namespace korvo::app::desk {

namespace {

using transfer::MethodLine;

// Names the methods that toggle() can switch as listeners; "file" gives nothing, so toggle()
// ignores it.
std::optional<TxMethod> listenerNamed(const QString& name) {
    if (name == QLatin1String("murabox")) return TxMethod::murabox;
    if (name == QLatin1String("http")) return TxMethod::http;
    if (name == QLatin1String("tor")) return TxMethod::tor;
    return std::nullopt;
}

// Compares against methodKindName() itself, so reading and writing a name cannot drift apart. A
// new kind must be added to this list to be recognised.
std::optional<MethodKind> kindNamed(const QString& name) {
    for (MethodKind k :
         {MethodKind::murabox, MethodKind::linkHttp, MethodKind::linkTor, MethodKind::directQr, MethodKind::directFile})
        if (name == methodKindName(k)) return k;
    return std::nullopt;
}

/// The method's full name ("Link · HTTP"), as the page's rows name it.
QString fullName(const AppLocalizations& l, TxMethod m) {
    switch (m) {
        case TxMethod::murabox: return l.methodMurabox();
        case TxMethod::http: return l.methodDirectHttp();
        case TxMethod::tor: return l.methodDirectTor();
        case TxMethod::file: return l.methodDirectFile();
    }
    return {};
}

QVariantMap lineMap(const QString& word, const QString& detail, int tone, bool retry) {
    return {{QStringLiteral("word"), word},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("state"), tone},
            {QStringLiteral("retry"), retry}};
}

}  // namespace

// Accepts 1 to 65535 with blanks around it: " 8080 " gives 8080, while "0", "65536", "+80" and an
// empty text give nothing.
std::optional<int> parseHttpPort(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // isDigit() is also true for digits of other scripts, hence the second test that limits them
    // to ASCII. Signs fall out here too, before toInt() could accept them.
    for (QChar c : t)
        if (!c.isDigit() || c.unicode() > 0x7f) return std::nullopt;
    bool ok = false;
    const int port = t.toInt(&ok);
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return port;
}

// The relay panel is a child of this model and reports back through two ways: its test callback
// runs testRelay(), and a picked address runs switchRelay().
SettingsReceivingModel::SettingsReceivingModel(QObject* parent)
    : QObject(parent), relayPanel_(new ServerListPanelModel(ServerKind::relay, nullptr, this)), probe_(probeRelay) {
    relayPanel_->setClock(clock_);
    // A relay added here is offered with its Switch; it is not taken by itself.
    relayPanel_->setChoosing(false);
    relayPanel_->setList(deskServerList(ServerKind::relay));
    QPointer<SettingsReceivingModel> self(this);
    // The callback holds a guarded pointer and answers with an error when the model is gone,
    // instead of using a dead object.
    relayPanel_->setTest([self](QString text) -> QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> {
        if (!self) co_return std::unexpected(DeskNodeError{});
        auto testing = self->testRelay(std::move(text));
        co_return co_await std::move(testing);
    });
    connect(relayPanel_, &ServerListPanelModel::picked, this,
            [this](const QString& address) { switchRelay(address).then([] {}); });
    // Every changed() refreshes the panel. updateRelayPanel() must therefore not emit changed()
    // itself, or the two would call each other without end.
    connect(this, &SettingsReceivingModel::changed, this, &SettingsReceivingModel::updateRelayPanel);
    if (auto* outputs = DeskOutputPrefs::installed())
        outputsWatch_ = connect(outputs, &DeskOutputPrefs::changed, this, &SettingsReceivingModel::changed);
}

SettingsReceivingModel::~SettingsReceivingModel() {
    // A zero entry means its timer has already fired, so there is nothing to cancel.
    for (const auto& [method, timer] : busy_)
        if (timer) clock_->cancel(timer);
}

// The panel gets the same clock, so a test clock set here drives both. Set it before a switch
// runs: timer numbers belong to the clock that gave them.
void SettingsReceivingModel::setClock(DeskClockPtr clock) {
    clock_ = std::move(clock);
    relayPanel_->setClock(clock_);
}

void SettingsReceivingModel::updateRelayPanel() {
    // Also guards the two dereferences below, of the relay list and the status, which are empty
    // until the controller has loaded.
    if (!loaded()) return;
    const DeskState& s = controller_->state();
    const auto host = settings::hostSettings();
    // The configured relay is marked as the default.
    QString configured;
    if (host) {
        const QString use = host->muraboxUse();
        const auto parsed = net::MuraboxRelay::parse(use);
        // A configured value that does not parse is compared as it stands.
        configured = parsed ? parsed->host : use;
    }
    std::vector<PanelEntry> rows = relayPanelRows(*s.muraboxes, configured);
    const QString current = relayLabel(s.status->relay);
    const bool listed =
        std::any_of(rows.begin(), rows.end(), [&](const PanelEntry& e) { return e.server.address == current; });
    // A relay in use that is in no list still gets a row, so the panel's current value can be
    // found among its entries.
    if (!listed && !current.isEmpty()) rows.push_back(bareEntry(ServerKind::relay, current));
    // The panel is set again only when what it shows changed (a state change comes every few seconds).
    QString shown = current;
    // Builds a fingerprint of address, health and default mark. With "a" in use, "a" as the
    // default without a health and "b" with health 0, it reads "a|a:-1d|b:0". Anything new that
    // the rows should show has to go in here, or its change will not reach the panel.
    for (const PanelEntry& e : rows)
        shown += QLatin1Char('|') + e.server.address + QLatin1Char(':') +
                 QString::number(e.server.health ? int(*e.server.health) : -1) +
                 (e.server.isDefault ? QStringLiteral("d") : QString());
    // The texts are compared apart from the fingerprint, because a new texts object needs a
    // refresh even when the rows are the same.
    if (shown == relayShown_ && relayPanel_->textsObject() == texts_) return;
    relayShown_ = shown;
    relayPanel_->setTexts(texts_);
    relayPanel_->setEntries(std::move(rows));
    relayPanel_->setValue(current);
}

// The result has three meanings: an empty optional is a relay that answered, a text is the reason
// to show, and the error is kept for a model that went away during the probe.
QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> SettingsReceivingModel::testRelay(QString text) {
    QPointer<SettingsReceivingModel> self(this);
    const auto relay = net::MuraboxRelay::parse(text);
    if (!relay) co_return std::optional<QString>(l10n().slNotAnAddress());
    auto probing = probe_(*relay);
    const auto reached = co_await std::move(probing);
    if (!self) co_return std::unexpected(DeskNodeError{});
    // Two levels are told apart: no result at all means the probe has to wait for Tor, while a
    // result of false means the relay did not answer.
    if (!reached) co_return std::optional<QString>(self->l10n().deskSlTorWait());
    if (!*reached) co_return std::optional<QString>(self->l10n().slRelayNoAnswer());
    co_return std::optional<QString>{};
}

QCoro::Task<void> SettingsReceivingModel::switchRelay(QString address) {
    // One relay change at a time; a second pick during the wait is dropped, not queued.
    if (!controller_ || switchingRelay_) co_return;
    QPointer<SettingsReceivingModel> self(this);
    QPointer<DeskController> c(controller_);
    switchingRelay_ = true;
    emit changed();
    auto switching = c->useMurabox(address);
    const DeskResult<void> done = co_await std::move(switching);
    if (!self) co_return;
    if (!done)
        emit self->notify(self->l10n().deskSetRecvServerNotChanged(), done.error().text(self->l10n()),
                          QStringLiteral("risk"));
    // Cleared after success and failure alike, otherwise no further relay could be picked.
    self->switchingRelay_ = false;
    emit self->changed();
}

void SettingsReceivingModel::setController(DeskController* controller) {
    if (controller_ == controller) return;
    disconnect(stateWatch_);
    controller_ = controller;
    if (controller)
        stateWatch_ = connect(controller, &DeskController::stateChanged, this, &SettingsReceivingModel::changed);
    emit changed();
    // Called here as well as in setDemo(), since the page may set the two properties in either
    // order; startDemo() waits until both are there.
    startDemo();
}

void SettingsReceivingModel::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    disconnect(textsWatch_);
    texts_ = texts;
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &SettingsReceivingModel::changed);
    emit changed();
}

namespace {
const char* const kDemos[] = {"torOn",    "torStopped",  "httpOn",      "httpFailed", "httpPublic",
                              "directOn", "sendOptions", "muraboxDown", "comboOpen",  "picked"};
}  // namespace

// Only names from the list above are kept; any other value clears the demo.
void SettingsReceivingModel::setDemo(const QVariant& demo) {
    const QString name = demo.typeId() == QMetaType::QString ? demo.toString() : QString();
    QString next;
    for (const char* d : kDemos)
        if (name == QLatin1String(d)) next = name;
    if (next == demo_) return;
    demo_ = next;
    emit changed();
    startDemo();
}

void SettingsReceivingModel::startDemo() {
    if (demo_.isEmpty() || !controller_ || demoStarted_) return;
    // Set before the task starts and not reset, so a later controller or demo does not run a
    // second one.
    demoStarted_ = true;
    runDemo(demo_).then([] {});
}

// Brings the real settings to the point the picture needs. Names without a branch, such as
// "muraboxDown", change nothing here; status() alters what is shown for some of them.
QCoro::Task<void> SettingsReceivingModel::runDemo(QString demo) {
    QPointer<SettingsReceivingModel> self(this);
    QPointer<DeskController> c(controller_);
    if (demo == QLatin1String("torOn") || demo == QLatin1String("torStopped")) {
        // The Tor link method is saved first and Tor is started after it, so the method is already
        // on when the listener comes up.
        if (!c->state().settings.payments.linkTor) {
            DeskSettings s = c->state().settings;
            s.payments.linkTor = true;
            auto saving = c->saveSettings(s);
            (void)co_await std::move(saving);
            if (!self || !c) co_return;
        }
        auto turning = c->setTor(true);
        (void)co_await std::move(turning);
        co_return;
    }
    const bool http = demo == QLatin1String("httpOn") || demo == QLatin1String("httpFailed") ||
                      demo == QLatin1String("httpPublic") || demo == QLatin1String("directOn") ||
                      demo == QLatin1String("sendOptions");
    if (http) {
        auto turning = c->setHttp(true);
        (void)co_await std::move(turning);
        if (!self || !c) co_return;
    }
    if (demo == QLatin1String("httpPublic") && !c->state().settings.publicMode) {
        DeskSettings s = c->state().settings;
        s.publicMode = true;
        auto saving = c->saveSettings(s);
        (void)co_await std::move(saving);
    }
    if (demo == QLatin1String("sendOptions")) {
        // The settings are copied afresh after the wait above, so what setHttp() changed is not
        // overwritten by an older copy.
        DeskSettings s = c->state().settings;
        s.advanced = s.advanced.withFeature(platform::AdvancedFeature::sendOptions, true);
        auto saving = c->saveSettings(s);
        (void)co_await std::move(saving);
    }
}

// Returns a copy with the demo's failures written in. The methods below take listener health from
// here rather than from the controller, so a fixed picture looks the same in all of them.
std::optional<ServiceStatus> SettingsReceivingModel::status() const {
    if (!controller_) return std::nullopt;
    std::optional<ServiceStatus> s = controller_->state().status;
    if (!s) return s;
    // The help pictures' fixed failures.
    if (demo_ == QLatin1String("muraboxDown")) s->relayHealth = ServiceHealth::down;
    if (demo_ == QLatin1String("httpFailed")) {
        s->httpHealth = ServiceHealth::down;
        s->httpProblem = HttpProblem::portInUse;
        const auto port = controller_->state().settings.httpPort();
        s->httpProblemPort = port ? std::optional<int>(*port) : std::nullopt;
    }
    if (demo_ == QLatin1String("torStopped")) {
        s->torHealth = ServiceHealth::down;
        s->torProgress.reset();
        s->torError = DeskText([](const AppLocalizations& c) { return c.deskErrTorNetwork(); });
        s->torConnected = false;
    }
    return s;
}

bool SettingsReceivingModel::loaded() const {
    return controller_ && controller_->state().status && controller_->state().muraboxes;
}

// Differs from httpDetails(): after a failed start this is false, while the details stay visible
// so that the port can be changed.
bool SettingsReceivingModel::httpOn() const {
    if (!prefs().linkHttp) return false;
    // A listener that could not start (a port taken) is not shown as on: its line says why.
    const auto s = status();
    return !(s && s->httpHealth == ServiceHealth::down);
}

bool SettingsReceivingModel::muraboxListening() const {
    // The order matters: loaded() makes sure that status() holds a value before it is
    // dereferenced.
    return loaded() && status()->relayHealth != ServiceHealth::off;
}

bool SettingsReceivingModel::httpDetails() const {
    if (prefs().linkHttp) return true;
    const auto s = status();
    return s && s->httpHealth != ServiceHealth::off;
}

bool SettingsReceivingModel::httpRunning() const {
    const auto s = status();
    return s && s->httpHealth == ServiceHealth::ok;
}

// Without a controller this is false, so the page does not look offline while it is being set up.
bool SettingsReceivingModel::offline() const {
    return controller_ && controller_->state().settings.advanced.networkMode() == platform::NetworkMode::offline;
}

QString SettingsReceivingModel::siteHost() const { return settings::statusSiteHost().value_or(QString()); }

QString SettingsReceivingModel::listenPort() const {
    if (!controller_) return {};
    const auto port = controller_->state().settings.httpPort();
    return port ? QString::number(*port) : QString();
}

// Gives an empty map until the state has loaded. Tor takes its line from the privacy page's
// function, so both pages word it alike; the other methods use the shared method line.
QVariantMap SettingsReceivingModel::lineOf(TxMethod method) const {
    if (!loaded()) return {};
    const DeskState& s = controller_->state();
    const auto st = status();
    if (method == TxMethod::tor) {
        const bool found = st->torFound;
        const TorState state = netTorState(s.settings, st);
        const TorLine line = torStateLine(l10n(), state, st, found);
        // Retry is offered for a failed Tor only if Tor was found, since trying again cannot help
        // when it is missing.
        return lineMap(line.text, line.detail, line.tone, found && state == TorState::failed);
    }
    const auto line = transfer::methodStateLine(l10n(), method, st, s.settings);
    if (!line) return {};
    // Off: only the word, except for the relay, whose detail says why.
    const bool wordOnly = line->tone == MethodLine::Tone::off && method != TxMethod::murabox;
    return lineMap(line->word, wordOnly ? QString() : line->detail, int(line->tone), line->retry);
}

QString SettingsReceivingModel::failureOf(TxMethod method) const {
    const auto it = failure_.find(method);
    return it == failure_.end() ? QString() : it->second;
}

bool SettingsReceivingModel::sendOptions() const {
    return controller_ && controller_->state().settings.advanced.has(platform::AdvancedFeature::sendOptions);
}

// Lists only the methods that are on. Both link kinds share one entry, which carries the value of
// linkHttp even when the Tor link alone is on.
QVariantList SettingsReceivingModel::sendChoices() const {
    QVariantList out;
    const PaymentPrefs p = prefs();
    const AppLocalizations& l = l10n();
    auto add = [&](MethodKind kind, QString label, QString icon) {
        out << QVariantMap{{QStringLiteral("value"), methodKindName(kind)},
                           {QStringLiteral("label"), std::move(label)},
                           {QStringLiteral("icon"), std::move(icon)}};
    };
    if (p.murabox) add(MethodKind::murabox, l.methodMurabox(), QStringLiteral("murabox"));
    if (transfer::offersFamily(p, transfer::MethodFamily::link))
        add(MethodKind::linkHttp, l.deskSetRecvFamilyLink(), QStringLiteral("link"));
    if (p.directFile) add(MethodKind::directFile, l.methodDirectFile(), QStringLiteral("file"));
    return out;
}

// One single choice is no choice, so the group needs two entries, or the advanced send options.
bool SettingsReceivingModel::sendGroupShown() const { return sendChoices().size() >= 2 || sendOptions(); }

QString SettingsReceivingModel::sendChoice() const {
    const QVariantList choices = sendChoices();
    MethodKind start = transfer::startMethod(prefs());
    // The list has no entry of its own for linkTor, so a start method of linkTor is shown as the
    // shared link entry.
    if (start == MethodKind::linkTor) start = MethodKind::linkHttp;
    const QString name = methodKindName(start);
    for (const QVariant& c : choices)
        if (c.toMap().value(QStringLiteral("value")).toString() == name) return name;
    // If the start method is not listed, the first entry is selected. With no entries the murabox
    // name is returned, so the result is never empty.
    return choices.isEmpty() ? methodKindName(MethodKind::murabox)
                             : choices.first().toMap().value(QStringLiteral("value")).toString();
}

QString SettingsReceivingModel::strategy() const {
    const auto* outputs = DeskOutputPrefs::installed();
    const OutputPrefs p = outputs && outputs->value() ? *outputs->value() : OutputPrefs{};
    return p.strategy == SelectionStrategy::all ? QStringLiteral("all") : QStringLiteral("smallest");
}

bool SettingsReceivingModel::split() const {
    const auto* outputs = DeskOutputPrefs::installed();
    // Splitting counts as on while no output preferences are installed or loaded.
    return outputs && outputs->value() ? outputs->value()->smartOutputs : true;
}

QString SettingsReceivingModel::portText() const { return listenPort(); }

// --- actions ----------------------------------------------------------------

void SettingsReceivingModel::save(const DeskSettings& settings, QString title) {
    if (!controller_) return;
    QPointer<SettingsReceivingModel> self(this);
    controller_->saveSettings(settings).then([self, title](const DeskResult<void>& done) {
        // A success needs no notice: the page follows the controller's state signal. The title
        // comes from the caller, the text from the error.
        if (!self || done) return;
        emit self->notify(title, done.error().text(self->l10n()), QStringLiteral("risk"));
    });
}

void SettingsReceivingModel::savePayments(const PaymentPrefs& payments) {
    if (!controller_) return;
    DeskSettings s = controller_->state().settings;
    s.payments = payments;
    save(s, l10n().deskSetRecvNotSaved());
}

// Sends each kind down its own path: murabox may ask first, linkHttp starts or stops a listener
// with a busy state, and the rest are just saved.
void SettingsReceivingModel::setMethod(const QString& name, bool on) {
    const auto kind = kindNamed(name);
    if (!kind || !controller_) return;
    const PaymentPrefs p = prefs();
    // The last remaining method cannot be turned off. The refusal still emits changed(), because
    // the control has already moved and must read its value again.
    if (!on && !transfer::canTurnOff(p, *kind)) {
        emit notify(l10n().deskSetTxLastMethod(), QString(), QStringLiteral("warn"));
        emit changed();  // the switch shows on again
        return;
    }
    switch (*kind) {
        case MethodKind::murabox: setMurabox(on); return;
        case MethodKind::linkHttp: toggle(QStringLiteral("http"), on); return;
        default: savePayments(transfer::withMethod(p, *kind, on)); return;
    }
}

void SettingsReceivingModel::setMurabox(bool on) {
    // Counts outgoing relay payments that still wait for their recipient, since turning the relay
    // off concerns them. With at least one, nothing is saved and the page asks. When the list has
    // not loaded, the change is saved without a question. The caller has checked controller_.
    if (!on && controller_->state().txs) {
        int waiting = 0;
        for (const Tx& t : *controller_->state().txs)
            if (t.method == TxMethod::murabox && t.state == TxState::waitingRecipient &&
                t.direction != TxDirection::received)
                ++waiting;
        if (waiting > 0) {
            emit askMuraboxOff(waiting);
            emit changed();  // on until the answer
            return;
        }
    }
    savePayments(transfer::withMethod(prefs(), MethodKind::murabox, on));
}

void SettingsReceivingModel::answerMuraboxOff(bool turnOff) {
    // A refusal needs no work: the setting was not touched while the question was open.
    if (turnOff && controller_) savePayments(transfer::withMethod(prefs(), MethodKind::murabox, false));
}

void SettingsReceivingModel::setAutostart(bool on) {
    if (!controller_ || controller_->state().settings.muraboxAutostart == on) return;
    DeskSettings s = controller_->state().settings;
    s.muraboxAutostart = on;
    save(s, l10n().deskSetRecvNotSaved());
}

void SettingsReceivingModel::setSendChoice(const QString& name) {
    const auto kind = kindNamed(name);
    if (!kind || !controller_) return;
    PaymentPrefs p = prefs();
    // Choosing the present default again saves nothing.
    if (p.defaultMethod == *kind) return;
    p.defaultMethod = *kind;
    savePayments(p);
}

void SettingsReceivingModel::setStrategy(const QString& name) {
    auto* outputs = DeskOutputPrefs::installed();
    if (!outputs) return;
    // Both preferences are saved as one value, so the split setting is read back and passed along.
    // Any name other than "all" means smallest.
    OutputPrefs p{name == QLatin1String("all") ? SelectionStrategy::all : SelectionStrategy::smallest, split()};
    outputs->save(p).then([](const DeskResult<void>&) {});
}

void SettingsReceivingModel::setSplit(bool on) {
    auto* outputs = DeskOutputPrefs::installed();
    if (!outputs) return;
    OutputPrefs p{strategy() == QLatin1String("all") ? SelectionStrategy::all : SelectionStrategy::smallest, on};
    outputs->save(p).then([](const DeskResult<void>&) {});
}

void SettingsReceivingModel::openPrivacy() {
    if (auto* prefs = SettingsPrefsController::installed()) prefs->jumpTo(SettingsJump::tor);
}

void SettingsReceivingModel::toggle(const QString& name, bool on) {
    const auto method = listenerNamed(name);
    if (!method) return;
    toggleTask(*method, on).then([] {});
}

// Restores only the fields that belong to the method, on top of the current settings, so a change
// saved elsewhere during the wait is kept. Murabox has no branch, so for it nothing differs and
// nothing is saved.
void SettingsReceivingModel::putBack(TxMethod method, const DeskSettings& before) {
    if (!controller_) return;
    DeskSettings s = controller_->state().settings;
    if (method == TxMethod::http) {
        s.payments.linkHttp = before.payments.linkHttp;
        s.directHttp = before.directHttp;
        s.httpAutostart = before.httpAutostart;
    } else if (method == TxMethod::tor) {
        s.tor = before.tor;
        s.torAutostart = before.torAutostart;
    }
    if (s == controller_->state().settings) return;
    controller_->saveSettings(std::move(s)).then([](const DeskResult<void>&) {});
}

// Removing the entry is what ends the busy state, since toggleTask() tests for its presence and
// not for the timer number.
void SettingsReceivingModel::endBusy(TxMethod method) {
    if (auto it = busy_.find(method); it != busy_.end()) {
        if (it->second) clock_->cancel(it->second);
        busy_.erase(it);
    }
    emit changed();
}

QCoro::Task<void> SettingsReceivingModel::toggleTask(TxMethod method, bool on) {
    // Busy is kept per method: HTTP and Tor can switch at the same time, while a second toggle of
    // the same one is dropped.
    if (!controller_ || busy_.contains(method)) co_return;
    QPointer<SettingsReceivingModel> self(this);
    QPointer<DeskController> controller(controller_);
    // A full copy taken before the call, because the controller's state may already have changed
    // when the answer or the limit arrives.
    const DeskSettings before = controller->state().settings;
    // Tells this run from a later one of the same method, so an old timer or answer cannot end the
    // newer run.
    const int attempt = ++attempt_[method];
    failure_.erase(method);
    busy_[method] = clock_->callAfter(kBusyLimit, [self, method, attempt, before] {
        if (!self || self->attempt_[method] != attempt) return;
        // Zero marks the timer as fired, so endBusy() removes the entry without cancelling it. The
        // entry itself must stay until then.
        self->busy_[method] = 0;
        // No answer: the switch shows what was before, with the reason.
        self->failure_[method] = self->l10n().deskSetRecvNoAnswer(fullName(self->l10n(), method));
        self->putBack(method, before);
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("receiving switch: no answer in time"));
        self->endBusy(method);
    });
    emit changed();
    QCoro::Task<DeskResult<void>> call = method == TxMethod::murabox ? controller->setMuraboxListening(on)
                                         : method == TxMethod::http  ? controller->setHttp(on)
                                                                     : controller->setTor(on);
    const DeskResult<void> done = co_await std::move(call);
    if (!self || !controller) co_return;
    // Reached too late when the limit has removed the busy entry or a newer toggle has raised the
    // number; the answer is then dropped and the settings already put back stay.
    if (self->attempt_[method] != attempt || !self->busy_.contains(method)) co_return;  // past the limit
    if (!done) {
        const QString text = done.error().text(self->l10n());
        // The label and text are made before putBack() and the signal, in the language in use when
        // the answer came.
        const QString label = fullName(self->l10n(), method);
        // A refused switch leaves the settings as they were: never shown as done.
        self->putBack(method, before);
        self->failure_[method] = text;
        emit self->notify(
            on ? self->l10n().deskSetRecvTurnOnFailed(label) : self->l10n().deskSetRecvTurnOffFailed(label), text,
            QStringLiteral("risk"));
    }
    self->endBusy(method);
}

// --- HTTP options -----------------------------------------------------------

void SettingsReceivingModel::applyPort(const QString& text) {
    if (!controller_) return;
    // A bad port leaves the saved one in place and only sets the error shown at the field.
    const auto port = parseHttpPort(text);
    if (!port) {
        portError_ = l10n().deskSetHttpPortInvalid();
        emit changed();
        return;
    }
    // The error goes before the comparison below, so typing the present port again after a mistake
    // also clears the message.
    portError_.clear();
    emit changed();
    const auto current = controller_->state().settings.httpPort();
    if (current && *current == *port) return;
    DeskSettings s = controller_->state().settings;
    s.storedHttpPort = *port;
    save(s, l10n().deskSetHttpNotChanged());
}

void SettingsReceivingModel::setPublic(bool on) {
    // The early return also makes answerGuide("local") harmless when the page is already local:
    // nothing is saved.
    if (!controller_ || controller_->state().settings.publicMode == on) return;
    DeskSettings s = controller_->state().settings;
    s.publicMode = on;
    save(s, l10n().deskSetHttpNotChanged());
}

void SettingsReceivingModel::pickPublic() {
    if (!controller_) return;
    // The guide comes up the first time; after that the choice is applied directly.
    if (controller_->state().settings.internetGuideSeen)
        setPublic(true);
    else
        openGuide();
}

void SettingsReceivingModel::openGuide() {
    if (!controller_) return;
    const DeskSettings& now = controller_->state().settings;
    // Marked as seen when it opens, not when it is answered, so closing it without an answer
    // counts too. The next pickPublic() then switches straight to public.
    if (!now.internetGuideSeen) {
        DeskSettings s = now;
        s.internetGuideSeen = true;
        save(s, l10n().deskSetHttpNotChanged());
    }
    const auto port = controller_->state().settings.httpPort();
    // Port 0 tells the guide that no port is available, as parseHttpPort() never accepts 0.
    emit guideRequested(port ? *port : 0, controller_->state().settings.publicMode);
    emit changed();  // the segment stays on local until the guide answers
}

// An answer other than these three changes nothing, so closing the guide keeps the present reach.
void SettingsReceivingModel::answerGuide(const QString& choice) {
    if (!controller_) return;
    if (choice == QLatin1String("public")) setPublic(true);
    if (choice == QLatin1String("local")) setPublic(false);
    if (choice == QLatin1String("tor")) {
        openPrivacy();
        QPointer<SettingsReceivingModel> self(this);
        // Goes straight to the controller and not through toggle(), so this page shows no busy
        // state for it; the jump above has already asked for the Tor settings, and a failure comes
        // back as a notice.
        controller_->setTor(true).then([self](const DeskResult<void>& done) {
            if (!self || done) return;
            emit self->notify(self->l10n().deskSetHttpNotChanged(), done.error().text(self->l10n()),
                              QStringLiteral("risk"));
        });
    }
}

}  // namespace korvo::app::desk
