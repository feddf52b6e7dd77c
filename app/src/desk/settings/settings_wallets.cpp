/*
 * Shows the wallets of the controller's state as rows and keeps its own list of removed wallets,
 * which is replaced only when a search for them succeeds. Setting a controller starts that search.
 * Adding a wallet back reloads the controller's list, tells the outcome as a notice and searches
 * again. The coroutines hold the model by QPointer and check it before they touch it after a wait,
 * since the page may have gone meanwhile.
 */
#include "settings_wallets.hpp"

#include <QFileInfo>

#include "file_chip.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

QString shortPath(const QString& path) {
    if (path.size() <= 40) return path;
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 4) return path.left(39) + QStringLiteral("…");
    // A leading slash makes the first part empty, so a path over 40 characters such as
    // /home/user/…/main keeps the root, "home" and its last folder.
    return parts.at(0) + QLatin1Char('/') + parts.at(1) + QStringLiteral("/…/") + parts.last();
}

void SettingsWalletsModel::setController(DeskController* c) {
    if (controller_ == c) return;
    // Without this, the state changes of the former controller would still be announced here.
    disconnect(stateWatch_);
    controller_ = c;
    if (c) stateWatch_ = connect(c, &DeskController::stateChanged, this, &SettingsWalletsModel::changed);
    emit changed();
    if (c) findRemoved();
}

void SettingsWalletsModel::setTexts(AppLocalizations* t) {
    if (texts_ == t) return;
    texts_ = t;
    emit changed();
}

QString SettingsWalletsModel::errorOf(const DeskError& e) const {
    return e.text(texts_ ? *texts_ : AppLocalizations::english());
}

namespace {
QVariantMap rowOf(const WalletEntry& w) {
    return {{QStringLiteral("id"), w.id},        {QStringLiteral("name"), w.name},
            {QStringLiteral("folder"), w.path},  {QStringLiteral("shortFolder"), shortPath(w.path)},
            {QStringLiteral("open"), w.current}, {QStringLiteral("missing"), w.missing}};
}
}  // namespace

QVariantList SettingsWalletsModel::wallets() const {
    QVariantList out;
    // Past this check both the controller and its wallet list exist, so the dereferences below
    // hold.
    if (loading()) return out;
    const auto& account = controller_->state().account;
    // Each entry is copied, so that setting its flag leaves the controller's state alone.
    for (auto w : *controller_->state().wallets) {
        // Open now: the wallet of the open account, not the one last picked.
        w.current = account && (account->id ? *account->id == w.id : w.current);
        out << rowOf(w);
    }
    return out;
}

QVariantList SettingsWalletsModel::removed() const {
    QVariantList out;
    for (const auto& w : removed_) out << rowOf(w);
    return out;
}

void SettingsWalletsModel::findRemoved() {
    if (controller_) runFind();
}

QCoro::Task<void> SettingsWalletsModel::runFind() {
    QPointer<SettingsWalletsModel> self(this);
    QPointer<DeskController> controller(controller_);
    DeskWalletApi& api = controller->api();
    auto finding = api.wallets.findRemoved();
    auto r = co_await finding;
    // A failed look keeps the list as it was.
    if (!self || !r) co_return;
    removed_ = *r;
    emit changed();
}

void SettingsWalletsModel::addBack(const QString& id) {
    // One wallet at a time: addingBack_ stays set until runAddBack ends.
    if (addingBack_ || !controller_) return;
    const auto it = std::find_if(removed_.begin(), removed_.end(), [&](const WalletEntry& e) { return e.id == id; });
    if (it == removed_.end()) return;
    addingBack_ = id;
    emit changed();
    runAddBack(*it);
}

// Takes the entry by value, because a search that ends during the wait replaces removed_.
QCoro::Task<void> SettingsWalletsModel::runAddBack(WalletEntry entry) {
    QPointer<SettingsWalletsModel> self(this);
    QPointer<DeskController> controller(controller_);
    DeskWalletApi& api = controller->api();
    auto adding = api.wallets.addBack(entry.id);
    auto r = co_await adding;
    // Asks for the controller, not the model: the list is reloaded even when the page has gone.
    if (r && controller) {
        auto listing = controller->loadWallets();
        (void)co_await listing;
    }
    if (!self) co_return;
    if (texts_) {
        if (r)
            emit notice(QStringLiteral("ok"), texts_->deskSetWalletsAddedBack(entry.name), QString());
        else
            emit notice(QStringLiteral("risk"), texts_->deskSetWalletsNotAddedBack(), errorOf(r.error()));
    }
    // Cleared after a failure too, so that the user can try again.
    addingBack_.reset();
    emit changed();
    findRemoved();
}

void SettingsWalletsModel::openFolder(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        if (texts_) emit notice(QStringLiteral("warn"), texts_->deskSetLnodeFolderNotOpened(), path);
        return;
    }
    runOpen(path);
}

QCoro::Task<void> SettingsWalletsModel::runOpen(QString path) {
    QPointer<SettingsWalletsModel> self(this);
    auto opening = transfer::openFolder(path);
    const bool opened = co_await opening;
    if (!self || opened) co_return;
    if (texts_) emit notice(QStringLiteral("warn"), texts_->deskSetLnodeFolderNotOpened(), path);
}

}  // namespace korvo::app::desk
