/*
 * Backs the Advanced page: what it shows is worked out from the controller's current state, and a
 * switch sends back a changed copy of the whole desktop settings. The model keeps no copy of a
 * switch itself, so a row moves once the controller reports a new state, which is passed on as
 * `changed`. The minimum confirmations take their own road, through a setting object whose count
 * comes before the one in the balance. Names arriving as text are turned into enum values first,
 * and a name that matches none changes nothing.
 */
#include "settings_advanced.hpp"

#include <array>

namespace korvo::app::desk {

namespace {
// The rows of `shows`, in this order. `transactionFiles` is left out and so has no row, yet its
// name still resolves through `kAllFeatures`.
constexpr std::array kShown{
    AdvancedFeature::outputs,       AdvancedFeature::technicalDetails,  AdvancedFeature::sendOptions,
    AdvancedFeature::serverDetails, AdvancedFeature::recheckFromHeight, AdvancedFeature::builtInNode,
    AdvancedFeature::logs};
constexpr std::array kExperimental{AdvancedFeature::pairing, AdvancedFeature::invoices, AdvancedFeature::linkedDevices};
// Serves both the rows of `modes` and the names `networkModeOf` accepts, so a mode added here
// needs its label and its text too.
constexpr std::array kModes{NetworkMode::standard, NetworkMode::torOnly, NetworkMode::offline};
// The names `advancedFeatureOf` can find. A feature with a row but no entry here would be drawn,
// and its switch would do nothing.
constexpr std::array kAllFeatures{
    AdvancedFeature::outputs,       AdvancedFeature::technicalDetails,  AdvancedFeature::sendOptions,
    AdvancedFeature::serverDetails, AdvancedFeature::recheckFromHeight, AdvancedFeature::builtInNode,
    AdvancedFeature::logs,          AdvancedFeature::transactionFiles,  AdvancedFeature::pairing,
    AdvancedFeature::invoices,      AdvancedFeature::linkedDevices};

// The switch has no default, so a compiler that warns about unhandled enum values points here when
// a feature is added.
QString hintOf(const AppLocalizations& l, AdvancedFeature f) {
    switch (f) {
        case AdvancedFeature::outputs: return l.deskSetAdvOutputsHint();
        case AdvancedFeature::technicalDetails: return l.deskSetAdvTechnicalHint();
        case AdvancedFeature::sendOptions: return l.deskSetAdvSendOptionsHint();
        case AdvancedFeature::serverDetails: return l.deskSetAdvServerDetailsHint();
        case AdvancedFeature::recheckFromHeight: return l.deskSetAdvRecheckHint();
        case AdvancedFeature::builtInNode: return l.deskSetAdvBuiltInNodeHint();
        case AdvancedFeature::logs: return l.deskSetAdvLogsHint();
        case AdvancedFeature::pairing: return l.expPairingHint();
        case AdvancedFeature::invoices: return l.expInvoicesHint();
        case AdvancedFeature::linkedDevices: return l.expLinkedDevicesHint();
        // It has a label but no hint, as neither row list holds it.
        case AdvancedFeature::transactionFiles: return {};
    }
    return {};
}

// `feature` carries the stored name, the form `advancedFeatureOf` reads back, while `name` is the
// translated label. `on` is passed in because pairing is judged differently from the other
// features.
QVariantMap rowOf(const AppLocalizations& l, AdvancedFeature f, bool on) {
    return {{QStringLiteral("feature"), platform::advancedFeatureName(f)},
            {QStringLiteral("name"), advancedFeatureLabel(l, f)},
            {QStringLiteral("hint"), hintOf(l, f)},
            {QStringLiteral("on"), on}};
}
}  // namespace

QString advancedFeatureLabel(const AppLocalizations& l, AdvancedFeature f) {
    switch (f) {
        case AdvancedFeature::outputs: return l.deskShellNavOutputs();
        case AdvancedFeature::technicalDetails: return l.deskTxTechTitle();
        case AdvancedFeature::sendOptions: return l.deskSendAdvanced();
        case AdvancedFeature::serverDetails: return l.deskSetAdvServerDetails();
        case AdvancedFeature::recheckFromHeight: return l.deskSetAdvRecheck();
        case AdvancedFeature::builtInNode: return l.deskSetAdvBuiltInNode();
        case AdvancedFeature::logs: return l.deskSetLogsTitle();
        case AdvancedFeature::transactionFiles: return l.advTransactionFiles();
        case AdvancedFeature::pairing: return l.deskSetAdvPairing();
        case AdvancedFeature::invoices: return l.deskShellNavInvoices();
        case AdvancedFeature::linkedDevices: return l.expLinkedDevices();
    }
    return {};
}

QString networkModeLabel(const AppLocalizations& l, NetworkMode m) {
    switch (m) {
        case NetworkMode::standard: return l.deskSetAdvModeStandard();
        case NetworkMode::torOnly: return l.deskSetAdvModeTorOnly();
        case NetworkMode::offline: return l.deskShellOffline();
    }
    return {};
}

// A linear search through the names `platform` gives, so the spelling is kept in one place and
// both directions agree. The match is exact, including case.
std::optional<AdvancedFeature> advancedFeatureOf(const QString& name) {
    for (AdvancedFeature f : kAllFeatures)
        if (platform::advancedFeatureName(f) == name) return f;
    return std::nullopt;
}

std::optional<NetworkMode> networkModeOf(const QString& name) {
    for (NetworkMode m : kModes)
        if (platform::networkModeName(m) == name) return m;
    return std::nullopt;
}

// The setting's count wins, then the balance's, then the default of 6. With no setting value and a
// balance count of 3, the view holds 3, is not at the default and is low; at 6 it is at the
// default and not low; at 10 it is neither.
ConfirmationsView confirmationsView(std::optional<int> setting, std::optional<std::int64_t> balanceCount) {
    ConfirmationsView v;
    v.count = setting ? *setting : balanceCount ? int(*balanceCount) : SettingsAdvancedModel::kDefaultConfirmations;
    v.atDefault = v.count == SettingsAdvancedModel::kDefaultConfirmations;
    v.low = v.count <= 5;
    return v;
}

// When `installed()` gives none, `setting_` stays null and `setController` makes one later.
SettingsAdvancedModel::SettingsAdvancedModel(QObject* parent) : QObject(parent) {
    setMinConfirmations(DeskMinConfirmationsSetting::installed());
}

void SettingsAdvancedModel::setController(DeskController* controller) {
    if (controller_ == controller) return;
    // The old connection goes before the new one is made; otherwise a replaced controller that
    // lives on would keep firing `changed` here.
    disconnect(stateWatch_);
    controller_ = controller;
    if (controller)
        stateWatch_ = connect(controller, &DeskController::stateChanged, this, &SettingsAdvancedModel::changed);
    // A run without a setting of its own (a test's window) gets one for the page.
    if (!setting_ && controller) {
        // Needs the controller, so it happens here and not in the constructor. `own_` keeps the
        // object alive, as `setting_` is a `QPointer` and owns nothing.
        own_ = std::make_unique<DeskMinConfirmationsSetting>(controller);
        setMinConfirmations(own_.get());
    }
    emit changed();
}

void SettingsAdvancedModel::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    disconnect(textsWatch_);
    texts_ = texts;
    // A new revision of the texts raises `changed`, so translated rows are read again although no
    // setting moved.
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &SettingsAdvancedModel::changed);
    emit changed();
}

// Takes no ownership, and null is allowed: the count then comes from the balance or the default.
// Unlike the other setters it does not stop at an equal pointer, so `changed` is emitted on each
// call.
void SettingsAdvancedModel::setMinConfirmations(DeskMinConfirmationsSetting* setting) {
    disconnect(settingWatch_);
    setting_ = setting;
    if (setting)
        settingWatch_ = connect(setting, &DeskMinConfirmationsSetting::changed, this, &SettingsAdvancedModel::changed);
    emit changed();
}

// Returns a copy, so callers can derive a new value from it without touching the controller's
// state. Without a controller the defaults stand in.
AdvancedPrefs SettingsAdvancedModel::prefs() const {
    return controller_ ? controller_->state().settings.advanced : AdvancedPrefs{};
}

ConfirmationsView SettingsAdvancedModel::confirmationsNow() const {
    std::optional<std::int64_t> counted;
    if (controller_ && controller_->state().balance) counted = controller_->state().balance->minConfirmations;
    return confirmationsView(setting_ ? setting_->value() : std::nullopt, counted);
}

int SettingsAdvancedModel::shownCount() const { return int(prefs().shownFeatures().size()); }

QVariantList SettingsAdvancedModel::shows() const {
    const AdvancedPrefs p = prefs();
    QVariantList out;
    for (AdvancedFeature f : kShown) out.append(rowOf(l10n(), f, p.has(f)));
    return out;
}

QVariantList SettingsAdvancedModel::experimental() const {
    const AdvancedPrefs p = prefs();
    QVariantList out;
    for (AdvancedFeature f : kExperimental)
        out.append(rowOf(l10n(), f, f == AdvancedFeature::pairing ? p.pairingOn() : p.has(f)));
    return out;
}

QVariantList SettingsAdvancedModel::modes() const {
    const AdvancedPrefs p = prefs();
    // Without a status yet Tor counts as available.
    const bool torAvailable = !controller_ || !controller_->state().status || controller_->state().status->torFound;
    const AppLocalizations& l = l10n();
    QVariantList out;
    for (NetworkMode m : kModes) {
        // Blocks nothing but Tor only, and only once a status says Tor was not found. The row can
        // then be selected and disabled at once, if that mode was already in force. `setMode`
        // relies on the same flag.
        const bool blocked = m == NetworkMode::torOnly && !torAvailable;
        const QString text = m == NetworkMode::standard  ? l.deskSetAdvModeStandardText()
                             : m == NetworkMode::torOnly ? l.deskSetAdvModeTorOnlyText()
                                                         : l.deskSetAdvModeOfflineText();
        out.append(QVariantMap{{QStringLiteral("mode"), platform::networkModeName(m)},
                               {QStringLiteral("name"), networkModeLabel(l, m)},
                               {QStringLiteral("text"), text},
                               {QStringLiteral("selected"), p.networkMode() == m},
                               {QStringLiteral("enabled"), !blocked},
                               {QStringLiteral("note"), blocked ? l.deskSetAdvNotInBuild() : QString()}});
    }
    return out;
}

// Gives the stored name, not the label, so the result does not change with the language. It is
// empty for the standard mode.
QString SettingsAdvancedModel::modeNote() const {
    const NetworkMode m = prefs().networkMode();
    return m == NetworkMode::standard ? QString() : platform::networkModeName(m);
}

void SettingsAdvancedModel::save(AdvancedPrefs next) {
    // An unchanged value is not written, so setting a switch to the state it already has costs no
    // save.
    if (!controller_ || next == prefs()) return;
    // The save takes the settings as a whole, so it starts from the current ones and replaces
    // `advanced` alone; a fresh `DeskSettings` would reset theme, language and the rest.
    DeskSettings s = controller_->state().settings;
    s.advanced = std::move(next);
    // Not awaited: the page shows the new state when the desktop state changes.
    controller_->saveSettings(std::move(s)).then([](const DeskResult<void>&) {});
}

void SettingsAdvancedModel::setShown(const QString& feature, bool on) {
    if (const auto f = advancedFeatureOf(feature)) save(prefs().withFeature(*f, on));
}

void SettingsAdvancedModel::hideEverything() { save(prefs().withoutShown()); }

void SettingsAdvancedModel::setMode(const QString& mode) {
    const auto m = networkModeOf(mode);
    if (!m) return;
    // Tor only cannot be chosen without a Tor program; a mode already in force stays.
    for (const QVariant& row : modes()) {
        const QVariantMap r = row.toMap();
        if (r.value(QStringLiteral("mode")).toString() == mode && !r.value(QStringLiteral("enabled")).toBool()) return;
    }
    save(prefs().withMode(*m));
}

void SettingsAdvancedModel::setFailover(bool on) { save(prefs().withNodeFailover(on)); }

void SettingsAdvancedModel::setExperimental(const QString& feature, bool on) {
    if (const auto f = advancedFeatureOf(feature)) save(prefs().withExperimental(*f, on));
}

void SettingsAdvancedModel::setConfirmations(int count) {
    // Compares with the count shown, which may come from the balance or the default. With nothing
    // set and 6 shown, asking for 6 stores nothing.
    if (count == confirmations()) return;
    applyConfirmations(count).then([] {});
}

// The wait can outlast the page, so `this` is not used after it; `self` turns null when the model
// is destroyed. A missing setting ends the call without a notice.
QCoro::Task<void> SettingsAdvancedModel::applyConfirmations(int count) {
    QPointer<SettingsAdvancedModel> self(this);
    QPointer<DeskMinConfirmationsSetting> setting = setting_;
    if (!setting) co_return;
    auto setting_count = setting->set(count);
    auto done = co_await std::move(setting_count);
    // `self` is tested first, since the lines below use its texts and its signal. Success ends
    // here silently: the setting's own `changed` is what refreshes the page.
    if (!self || done) co_return;
    emit self->failed(self->l10n().deskSetAdvConfirmationsNotSaved(), done.error().text(self->l10n()));
}

}  // namespace korvo::app::desk
