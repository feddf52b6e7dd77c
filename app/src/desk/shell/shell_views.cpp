/*
 * Turns the desktop state, the preferences and the rail's items into the texts and rows that the
 * shell's bar shows, and carries out its actions. The free functions compute from their arguments
 * alone; the class calls them with the present state and wraps the results for QML. Changes of the
 * controller, the preferences, the rail and the texts come together in one changed() signal, after
 * which the values are computed anew. Actions that lead elsewhere close open overlays first, while
 * a change of wallet goes through the lock.
 */
#include "shell_views.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

#include "desk_controller.hpp"
#include "shell_lock.hpp"

namespace korvo::app::desk {

// The user's label replaces the name only while there is no account or the account has no id. With
// the label "Savings", an account "Main" without an id shows "Savings", and one with an id shows
// "Main".
QString chipName(const std::optional<WalletAccount>& account, const std::optional<QString>& walletLabel) {
    if ((!account || !account->id) && walletLabel && !walletLabel->isEmpty()) return *walletLabel;
    return account ? account->name : QString();
}

std::vector<ChipRow> chipRows(const DeskState& state, const std::optional<QString>& walletLabel) {
    const QString name = chipName(state.account, walletLabel);
    std::optional<QString> currentId;
    if (state.wallets)
        for (const auto& w : *state.wallets)
            if (w.current) {
                currentId = w.id;
                break;
            }
    // The wallet marked current in the list wins; the account's id stands in only when none is
    // marked.
    if (!currentId && state.account) currentId = state.account->id;
    std::vector<ChipRow> rows;
    if (!state.wallets || state.wallets->empty()) {
        // The chip has a row even before the wallets are known, with an empty id if the account
        // has none.
        rows.push_back({currentId.value_or(QString()), name, true});
        return rows;
    }
    for (const auto& w : *state.wallets) {
        const bool current = currentId && w.id == *currentId;
        // The current row takes the chip's own name, so that the list and the chip agree; the
        // others show the name from the wallet list.
        rows.push_back({w.id, current ? name : w.name, current});
    }
    return rows;
}

QString statusShortLine(const RailItem& item) { return item.name + QLatin1Char(' ') + item.status; }

QString statusLongLine(const AppLocalizations& l, const RailItem& item) {
    QString line = item.name + QStringLiteral(": ") + item.status;
    // Only an item that is off gets the hint on how to turn it on.
    if (item.tone == NodeTone::off) line += QStringLiteral(" · ") + l.deskBarTurnOnHint();
    return line;
}

QString statusClusterLabel(const AppLocalizations& l, const std::vector<RailItem>& items) {
    QStringList lines;
    for (const auto& i : items) lines << statusShortLine(i);
    return l.deskBarStatus() + QStringLiteral(": ") + lines.join(QStringLiteral(", "));
}

QString statusClusterTip(const AppLocalizations& l, const std::vector<RailItem>& items) {
    QStringList lines;
    for (const auto& i : items) lines << statusLongLine(l, i);
    return lines.join(QLatin1Char('\n'));
}

int windowControlsWidth(double scale) {
    auto px = [scale](double v) { return int(std::lround(v * scale)); };
    // Each part is rounded by itself, so the sum can differ from a scaled total. At scale 1 it is
    // 78 + 16 + 10 = 104; at 1.25 it is 3 × 33 + 2 × 10 + 13 = 132, where 104 × 1.25 would give
    // 130.
    return 3 * px(26) + 2 * px(8) + px(10);
}

// The rail and the now slot receive the raw pointer of prefs_, so prefs_ must be declared before
// them in the class: members are built in the order of declaration and destroyed in reverse.
DeskShellViews::DeskShellViews(DeskController* controller, DeskNav* nav, DeskShellLock* lock,
                               std::shared_ptr<DeskSending> sending, DeskClockPtr clock, QObject* parent)
    : QObject(parent),
      controller_(controller),
      nav_(nav),
      lock_(lock),
      prefs_(std::make_unique<SettingsPrefsController>(nav)),
      rail_(std::make_unique<DeskRail>(controller, prefs_.get(), clock)),
      now_(std::make_unique<DeskNowSlot>(controller, nav, prefs_.get(), std::move(sending), clock)),
      tour_(std::make_unique<DeskTourController>(controller, nav, clock)),
      build_(deskBuildFacts()),
      systemName_([] { return deskSystemName(); }) {
    if (controller) connect(controller, &DeskController::stateChanged, this, &DeskShellViews::changed);
    connect(prefs_.get(), &SettingsPrefsController::changed, this, &DeskShellViews::changed);
    connect(rail_.get(), &DeskRail::itemsChanged, this, &DeskShellViews::changed);
    connect(now_.get(), &DeskNowSlot::closeOverlays, this, &DeskShellViews::closeOverlays);
}

DeskShellViews::~DeskShellViews() = default;

void DeskShellViews::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    // Without this, a change in the former catalogue would still run its follow closure.
    if (texts_) disconnect(texts_, nullptr, this, nullptr);
    texts_ = texts;
    auto follow = [this] {
        rail_->setTexts(texts_);
        now_->setTexts(texts_);
        tour_->setTexts(texts_);
        emit changed();
    };
    if (texts) connect(texts, &AppLocalizations::revisionChanged, this, follow);
    // Run once by hand, since the signal only reports later revisions; with null texts it hands
    // the null on to the three parts.
    follow();
}

void DeskShellViews::setBuild(BuildFacts facts, std::function<QString()> systemName) {
    build_ = std::move(facts);
    systemName_ = std::move(systemName);
    // Drops the kept system name, so the next buildInfo() asks the new function.
    system_.reset();
}

QString DeskShellViews::chipNameValue() const {
    if (!controller_) return {};
    return chipName(controller_->state().account, prefs_->prefs().walletLabel);
}

QVariantList DeskShellViews::chipRowsValue() const {
    QVariantList out;
    if (!controller_) return out;
    for (const auto& r : chipRows(controller_->state(), prefs_->prefs().walletLabel))
        out << QVariantMap{
            {QStringLiteral("id"), r.id}, {QStringLiteral("label"), r.label}, {QStringLiteral("current"), r.current}};
    return out;
}

int DeskShellViews::walletCount() const {
    // An unread wallet list counts as 0 here, although chipRows() still gives one row for it.
    if (!controller_ || !controller_->state().wallets) return 0;
    return int(controller_->state().wallets->size());
}

QString DeskShellViews::statusLabel() const { return statusClusterLabel(l10n(), rail_->railItems()); }
QString DeskShellViews::statusTip() const { return statusClusterTip(l10n(), rail_->railItems()); }

QVariantList DeskShellViews::statusItems() const {
    QVariantList out;
    for (const auto& i : rail_->railItems())
        out << QVariantMap{
            {QStringLiteral("icon"), i.icon},
            {QStringLiteral("state"), int(i.tone)},
            {QStringLiteral("longLine"), statusLongLine(l10n(), i)},
            {QStringLiteral("name"), i.name},
            {QStringLiteral("status"), i.status},
            {QStringLiteral("line"), i.line},
            {QStringLiteral("mono"), i.icon == QLatin1String("node") || i.icon == QLatin1String("murabox")},
            {QStringLiteral("showLine"), i.line != i.status && i.line != QStringLiteral("–")},
            {QStringLiteral("jump"), settingsJumpName(i.jump)}};
    return out;
}

QString DeskShellViews::buildTip() const {
    return l10n().deskBarBuildTipRebuild(build_.version, build_.rebuild, build_.commit);
}

QString DeskShellViews::buildInfo() const {
    // The system name is asked for once, at the first use, and kept until setBuild() replaces its
    // source.
    if (!system_) system_ = systemName_ ? systemName_() : QString();
    return deskBuildInfo(build_, *system_);
}

void DeskShellViews::chooseWallet(const QString& id) {
    // A choice made while a lock is already running is ignored, so a second lock is not started on
    // top of it.
    if (!controller_ || !lock_ || lock_->locking()) return;
    for (const auto& r : chipRows(controller_->state(), prefs_->prefs().walletLabel))
        if (r.id == id && r.current) return;
    // The wallet is not switched here: the lock is given the chosen id and the wish to unlock it
    // as the step that follows.
    lock_->lock(QVariantMap{{QStringLiteral("kind"), QStringLiteral("unlockPick")},
                            {QStringLiteral("walletId"), id},
                            {QStringLiteral("autoUnlock"), true}});
}

void DeskShellViews::openStatus(const QString& jump) {
    emit closeOverlays();
    rail_->open(jump);
}

void DeskShellViews::go(const QString& route) {
    // An unknown route name does nothing at all; not even the overlays close.
    if (const auto r = deskRouteOf(route)) go(*r);
}

void DeskShellViews::go(DeskRoute route) {
    emit closeOverlays();
    if (nav_) nav_->go(route);
}

void DeskShellViews::copyBuildInfo() {
    // Built once, so that the clipboard and the signal carry the same text.
    const QString info = buildInfo();
    if (auto* clip = QGuiApplication::clipboard()) clip->setText(info);
    emit buildCopied(l10n().deskBarBuildCopied(), info);
}

}  // namespace korvo::app::desk
