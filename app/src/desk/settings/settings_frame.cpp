/*
 * Builds the settings sub-navigation, puts link texts on the clipboard, and lets one section of a
 * page answer a settings jump. The navigation list is worked out afresh on each read from the
 * texts, the invoices flag and a page filter, so a change to one of these only has to emit the
 * changed signal. Two function-local statics are shared by the whole run: the page filter and the
 * number of the jump handled last. A section hears of a new jump through a signal and then claims
 * it with take().
 */
#include "settings_frame.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include "desk_invoices.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk {

namespace {

SettingsPageBuilt& programPages() {
    static SettingsPageBuilt pages;
    return pages;
}

}  // namespace

// No model is told of the new filter, so it has to be set before a frame reads its items.
void setSettingsProgramPages(SettingsPageBuilt built) { programPages() = std::move(built); }

// The empty test comes first because calling an empty std::function throws.
bool settingsPageOffered(DeskRoute page) { return !programPages() || programPages()(page); }

std::vector<std::optional<SettingsNavItem>> settingsNavItems(const AppLocalizations& l, bool invoices,
                                                             const SettingsPageBuilt& built) {
    using R = DeskRoute;
    std::vector<std::optional<SettingsNavItem>> items{
        SettingsNavItem{R::settingsNode, l.deskSetFrameNode(), QStringLiteral("node")},
        SettingsNavItem{R::settingsReceiving, l.deskSetFrameTransactions(), QStringLiteral("murabox")},
        SettingsNavItem{R::settingsPrivacy, l.deskSetFramePrivacy(), QStringLiteral("tor")},
    };
    if (invoices)
        items.push_back(SettingsNavItem{R::settingsInvoices, l.deskShellNavInvoices(), QStringLiteral("receipt")});
    items.insert(items.end(),
                 {
                     SettingsNavItem{R::settingsAppearance, l.deskSetFrameAppearance(), QStringLiteral("eye")},
                     std::nullopt,
                     SettingsNavItem{R::settingsAccount, l.deskSetFrameThisWallet(), QStringLiteral("token")},
                     SettingsNavItem{R::settingsWallets, l.deskSetFrameAllWallets(), QStringLiteral("list")},
                     SettingsNavItem{R::settingsPhrase, l.deskSetFramePhrase(), QStringLiteral("key")},
                     SettingsNavItem{R::settingsRescan, l.deskSetFrameRescan(), QStringLiteral("search")},
                     std::nullopt,
                     SettingsNavItem{R::settingsAdvanced, l.deskSetFrameAdvanced(), QStringLiteral("gear")},
                     std::nullopt,
                     SettingsNavItem{R::settingsAbout, l.deskSetFrameAbout(), QStringLiteral("info")},
                     SettingsNavItem{R::settingsHelp, l.deskSetFrameHelp(), QStringLiteral("help")},
                 });
    if (!built) return items;
    // A page the program does not hold is not offered; its group's separator goes with the group.
    std::vector<std::optional<SettingsNavItem>> shown;
    for (auto& item : items) {
        if (item && !built(item->route)) continue;
        // A separator is kept only after an item. With only the node and about pages held, the
        // first separator follows the node item, the next two are skipped because a separator is
        // already last, and the result is node, separator, about.
        if (!item && (shown.empty() || !shown.back())) continue;
        shown.push_back(std::move(item));
    }
    // When the last groups are dropped whole, the separator before them is still at the end and is
    // removed here.
    if (!shown.empty() && !shown.back()) shown.pop_back();
    return shown;
}

DeskRoute settingsNavSelected(DeskRoute page) {
    return page == DeskRoute::settingsDevices ? DeskRoute::settingsAccount : page;
}

QVariantList SettingsFrameModel::items() const {
    QVariantList out;
    // A filter set on this model wins over the run's; when both are empty the list comes back
    // unfiltered.
    const SettingsPageBuilt& built = built_ ? built_ : programPages();
    for (const auto& item : settingsNavItems(texts_ ? *texts_ : AppLocalizations::english(), invoices_, built)) {
        if (!item) {
            out.append(QVariantMap{});
            continue;
        }
        out.append(QVariantMap{{QStringLiteral("route"), deskRouteName(item->route)},
                               {QStringLiteral("label"), item->label},
                               {QStringLiteral("icon"), item->icon}});
    }
    return out;
}

void SettingsFrameModel::setBuilt(SettingsPageBuilt built) {
    built_ = std::move(built);
    emit changed();
}

void SettingsFrameModel::setInvoices(bool on) {
    if (invoices_ == on) return;
    invoices_ = on;
    emit changed();
}

void SettingsFrameModel::setController(DeskController* controller) {
    if (controller_ == controller) return;
    disconnect(stateWatch_);
    controller_ = controller;
    if (controller) stateWatch_ = connect(controller, &DeskController::stateChanged, this, &SettingsFrameModel::follow);
    // The signal tells only of later changes, so the present state is read once here.
    follow();
}

void SettingsFrameModel::follow() {
    // Without a controller the flag keeps its last value, which setInvoices may have set directly.
    if (controller_) setInvoices(deskInvoicesShown(controller_->state(), controller_->api()));
}

void SettingsFrameModel::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    disconnect(textsWatch_);
    texts_ = texts;
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &SettingsFrameModel::changed);
    emit changed();
}

QString SettingsFrameModel::selected(const QString& page) const {
    const auto route = deskRouteOf(page);
    return route ? deskRouteName(settingsNavSelected(*route)) : page;
}

SettingsLinkCopier::SettingsLinkCopier(QObject* parent)
    : QObject(parent), put_([](const QString& text) {
          // Setting the text returns nothing, so the text is read back and compared; a differing
          // text counts as a refusal.
          QClipboard* c = QGuiApplication::clipboard();
          if (!c) return false;
          c->setText(text);
          return c->text() == text;
      }) {}

bool SettingsLinkCopier::copy(const QString& text, int attempt) {
    if (put_ && put_(text)) return true;
    // The clipboard gives no code of its own: a refusal is that the text did not stay.
    platform::logWarn(QStringLiteral("desk"),
                      QStringLiteral("copy refused (attempt %1): the clipboard did not take the text").arg(attempt));
    return false;
}

namespace {
int& lastHandledJump() {
    static int last = 0;
    return last;
}
}  // namespace

SettingsJumpWatch::SettingsJumpWatch(QObject* parent) : QObject(parent) {
    setPrefs(SettingsPrefsController::installed());
}

void SettingsJumpWatch::setSection(const QString& name) {
    const auto next = settingsJumpOf(name);
    if (next == section_) return;
    section_ = next;
    emit sectionChanged();
}

void SettingsJumpWatch::setPrefs(SettingsPrefsController* prefs) {
    disconnect(watch_);
    prefs_ = prefs;
    // The present number counts as seen. If it is 3, no signal comes for jump 3, which a newly
    // opened section must claim by calling take() itself; jump 4 then emits once.
    seen_ = prefs ? prefs->prefs().jumpCount : 0;
    if (!prefs) return;
    // Only a new jump number counts, not the other fields' changes.
    watch_ = connect(prefs, &SettingsPrefsController::changed, this, [this] {
        if (!prefs_ || prefs_->prefs().jumpCount == seen_) return;
        seen_ = prefs_->prefs().jumpCount;
        emit jumped();
    });
}

bool SettingsJumpWatch::take() {
    if (!prefs_ || !section_) return false;
    const SettingsPrefs& p = prefs_->prefs();
    // With 4 handled last, jump 5 is taken by the first matching section, which stores 5; a second
    // call finds 5 not above 5 and returns false.
    if (!p.jump || *p.jump != *section_ || p.jumpCount <= lastHandledJump()) return false;
    lastHandledJump() = p.jumpCount;
    return true;
}

int SettingsJumpWatch::lastHandled() { return lastHandledJump(); }

}  // namespace korvo::app::desk
