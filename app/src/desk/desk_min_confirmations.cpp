/*
 * Shows the open wallet's minimum confirmations and keeps the number in step with the controller.
 * follow() runs on state changes and reads again when the wallet or the balance's count differs
 * from the last pair seen; load() and set() end in show(), which signals real changes only. They
 * share generation_, so an answer that a later call has overtaken is dropped.
 */
#include "desk_min_confirmations.hpp"

#include "l10n/app_localizations.h"

namespace korvo::app::desk {

namespace {
QPointer<DeskMinConfirmationsSetting>& installedSetting() {
    static QPointer<DeskMinConfirmationsSetting> setting;
    return setting;
}
}  // namespace

DeskMinConfirmationsSetting* DeskMinConfirmationsSetting::installed() { return installedSetting(); }

DeskMinConfirmationsSetting::DeskMinConfirmationsSetting(DeskController* controller, QObject* parent)
    : QObject(parent), controller_(controller) {
    installedSetting() = this;
    if (!controller_) return;
    connect(controller_, &DeskController::stateChanged, this, &DeskMinConfirmationsSetting::follow);
    follow();
}

void DeskMinConfirmationsSetting::follow() {
    const DeskState& s = controller_->state();
    if (!s.account) {
        // Forgetting the source makes the same wallet read afresh when it opens again; the raised
        // generation keeps a read still under way from showing its answer after the close.
        source_.reset();
        ++generation_;
        show(std::nullopt);
        return;
    }
    std::optional<std::int64_t> counted;
    if (s.balance) counted = s.balance->minConfirmations;
    auto source = std::make_pair(s.account->id, counted);
    if (source_ == source) return;
    source_ = source;
    load().then([] {});
}

void DeskMinConfirmationsSetting::show(std::optional<int> count) {
    if (count == value_) return;
    value_ = count;
    emit changed();
}

QCoro::Task<void> DeskMinConfirmationsSetting::load() {
    if (!controller_) co_return;
    QPointer<DeskMinConfirmationsSetting> self(this);
    const std::uint64_t generation = ++generation_;
    auto reading = controller_->api().settings.minimumConfirmations();
    auto read = co_await std::move(reading);
    // self is tested first, because generation_ belongs to an object that may be gone by now.
    if (!self || generation != generation_) co_return;
    if (read) show(*read);
}

DeskTask<void> DeskMinConfirmationsSetting::set(int count) {
    if (!controller_)
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWalletLocked));
    QPointer<DeskMinConfirmationsSetting> self(this);
    const std::optional<int> before = value_;
    const std::uint64_t generation = ++generation_;
    show(count);
    auto setting = controller_->setMinConfirmations(count);
    auto done = co_await std::move(setting);
    // Only the latest call may put the old count back: with 3 shown, set(5) and then set(10), a
    // failure of the 5 leaves 10 shown.
    if (!done && self && generation == generation_) show(before);
    co_return done;
}

}  // namespace korvo::app::desk
