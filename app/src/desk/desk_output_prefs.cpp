/*
 * Holds the open wallet's output preferences for the screens and reads them again when another
 * wallet opens. followWallet() compares the wallet on state changes, load() and save() talk to the
 * wallet's settings, and show() alone writes value_ and signals a change. A save shows its value
 * before it is stored, so generation_ decides whose late answer still counts.
 */
#include "desk_output_prefs.hpp"

#include "l10n/app_localizations.h"

namespace korvo::app::desk {

namespace {
QPointer<DeskOutputPrefs>& installedPrefs() {
    static QPointer<DeskOutputPrefs> prefs;
    return prefs;
}
}  // namespace

DeskOutputPrefs* DeskOutputPrefs::installed() { return installedPrefs(); }

DeskOutputPrefs::DeskOutputPrefs(DeskController* controller, QObject* parent)
    : QObject(parent), controller_(controller) {
    installedPrefs() = this;
    if (!controller_) return;
    connect(controller_, &DeskController::stateChanged, this, &DeskOutputPrefs::followWallet);
    followWallet();
}

void DeskOutputPrefs::followWallet() {
    const auto& account = controller_->state().account;
    // Two levels of optional keep apart no open wallet (outer empty) and an open wallet without an
    // id (inner empty); only the first clears the value.
    std::optional<std::optional<QString>> wallet;
    if (account) wallet = account->id;
    if (wallet == wallet_) return;
    wallet_ = wallet;
    if (!wallet) {
        // Locked: nothing of the last wallet stays shown.
        ++generation_;
        show(std::nullopt);
        return;
    }
    load().then([] {});
}

void DeskOutputPrefs::show(std::optional<OutputPrefs> prefs) {
    if (prefs == value_) return;
    value_ = std::move(prefs);
    emit changed();
}

QCoro::Task<void> DeskOutputPrefs::load() {
    if (!controller_) co_return;
    QPointer<DeskOutputPrefs> self(this);
    const std::uint64_t generation = ++generation_;
    auto reading = controller_->api().settings.outputPrefs();
    auto read = co_await std::move(reading);
    if (!self || generation != generation_) co_return;
    if (read) show(*read);
}

DeskTask<void> DeskOutputPrefs::save(OutputPrefs prefs) {
    if (!controller_)
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWalletLocked));
    QPointer<DeskOutputPrefs> self(this);
    const std::optional<OutputPrefs> before = value_;
    const std::uint64_t generation = ++generation_;
    show(prefs);
    auto saving = controller_->api().settings.saveOutputPrefs(prefs);
    auto saved = co_await std::move(saving);
    // If the generation moved on, a newer load, save or lock has taken over the value, and the old
    // preferences must not be put back over it.
    if (!saved && self && generation == generation_) show(before);
    co_return saved;
}

}  // namespace korvo::app::desk
