/*
 * Leads the import of older wallets through the steps "find", "found" or "none", "choose",
 * "check", "import" and "done". wallets_ holds the list in the order found, while ticks, check
 * results, skips and imports are kept apart, keyed by wallet id. The current wallet is not stored:
 * chosen, toImport and current work it out anew from that state on each call. Public methods test
 * their guards and start run coroutines, which take their arguments by value and stop after a wait
 * if the model is gone. The step moves in next and back, but also when the search, a folder pick
 * or the checks end.
 */
#include "import_wallets_model.hpp"

#include <algorithm>

#include "l10n/app_localizations.h"
#include "l10n/locale_format.h"
#include "onb_parts.hpp"

namespace korvo::app::desk::onboarding {

namespace {

// The cases have no default, so a compiler that checks switches can warn when an enumerator is
// added; picked shares the final return with any value outside the enumeration.
QString groupName(OldWalletGroup g) {
    switch (g) {
        case OldWalletGroup::gui: return QStringLiteral("gui");
        case OldWalletGroup::cli: return QStringLiteral("cli");
        case OldWalletGroup::picked: break;
    }
    return QStringLiteral("picked");
}

// none gives an empty string, the same text that wallets() uses for an id without an entry in
// useOf_.
QString useName(ImportWalletsModel::Use u) {
    using U = ImportWalletsModel::Use;
    switch (u) {
        case U::none: break;
        case U::checking: return QStringLiteral("checking");
        case U::free: return QStringLiteral("free");
        case U::inUse: return QStringLiteral("inUse");
        case U::skipped: return QStringLiteral("skipped");
        case U::unknown: return QStringLiteral("unknown");
    }
    return {};
}

}  // namespace

ImportWalletsModel::ImportWalletsModel(QObject* parent) : OnbModel(parent) {}

void ImportWalletsModel::ready() {
    // A QCoro task starts when it is called and runs on after its Task object is destroyed, so the
    // result can be dropped here.
    auto finding = runFind();
    (void)finding;
}

// "find", "found" and "none" share index 0, as does any step not named here.
int ImportWalletsModel::railIndex() const {
    if (step_ == QLatin1String("choose")) return 1;
    if (step_ == QLatin1String("check")) return 2;
    if (step_ == QLatin1String("import")) return 3;
    if (step_ == QLatin1String("done")) return 4;
    return 0;
}

// Returns copies in list order. An id without an entry in ticked_ counts as not ticked.
std::vector<OldWallet> ImportWalletsModel::chosen() const {
    std::vector<OldWallet> out;
    for (const auto& w : wallets_)
        if (auto it = ticked_.find(w.id); it != ticked_.end() && it->second) out.push_back(w);
    return out;
}

// unknown is let through along with free, so a check that gave no answer does not keep a wallet
// from being imported. Wallets in use, skipped or not yet checked stay out.
std::vector<OldWallet> ImportWalletsModel::toImport() const {
    std::vector<OldWallet> out;
    for (const auto& w : chosen()) {
        auto it = useOf_.find(w.id);
        if (it != useOf_.end() && (it->second == Use::free || it->second == Use::unknown)) out.push_back(w);
    }
    return out;
}

// Finds the first wallet to import that is neither imported nor skipped: with A, B and C to
// import, A imported and B skipped, it is C. A null result means that none is left.
const OldWallet* ImportWalletsModel::current() const {
    const auto list = toImport();
    for (const auto& w : list) {
        const bool done =
            std::any_of(imported_.begin(), imported_.end(), [&](const auto& p) { return p.first == w.id; });
        if (!done && !skipped_.contains(w.id)) {
            // list holds copies that end with this call, so the wallet is looked up again in
            // wallets_. The pointer is good only until wallets_ changes, as add may move its
            // elements.
            auto it = std::find_if(wallets_.begin(), wallets_.end(), [&](const OldWallet& x) { return x.id == w.id; });
            return it == wallets_.end() ? nullptr : &*it;
        }
    }
    return nullptr;
}

QString ImportWalletsModel::currentId() const {
    const auto* c = current();
    return c ? c->id : QString();
}

QString ImportWalletsModel::currentName() const {
    const auto* c = current();
    return c ? c->name : QString();
}

// A chosen wallet without an entry counts as still being checked. unknown counts as finished, so a
// failed check does not hold the page up.
bool ImportWalletsModel::checking() const {
    for (const auto& w : chosen()) {
        auto it = useOf_.find(w.id);
        if (it == useOf_.end() || it->second == Use::none || it->second == Use::checking) return true;
    }
    return false;
}

bool ImportWalletsModel::inUse() const {
    for (const auto& w : chosen())
        if (auto it = useOf_.find(w.id); it != useOf_.end() && it->second == Use::inUse) return true;
    return false;
}

bool ImportWalletsModel::canContinue() const {
    if (step_ == QLatin1String("found") || step_ == QLatin1String("done")) return true;
    if (step_ == QLatin1String("choose")) return chosenCount() > 0;
    if (step_ == QLatin1String("check")) return !checking() && !inUse() && toImportCount() > 0;
    // While a wallet is current this only says that no import is running, and next does nothing
    // then. Once none is left, at least one must have been imported: if all were skipped, the
    // result is false, but canBack still allows a return to the choice.
    if (step_ == QLatin1String("import")) return current() ? !busy_ : !imported_.empty();
    return false;
}

// From "import" the way back closes with the first imported wallet; after that, leaving early goes
// through cancel.
bool ImportWalletsModel::canBack() const {
    if (step_ == QLatin1String("choose") || step_ == QLatin1String("check")) return true;
    return step_ == QLatin1String("import") && imported_.empty() && !busy_;
}

bool ImportWalletsModel::pickable() const {
    return api() && api()->olderWallets && api()->olderWallets->picksFolders();
}

bool ImportWalletsModel::canPick() const { return pickable() && !picking_; }

QVariantList ImportWalletsModel::wallets() const {
    QVariantList out;
    // Both are worked out once before the loop, since each call walks the lists again.
    const auto importList = toImport();
    const QString cur = currentId();
    for (const auto& w : wallets_) {
        QVariantMap m;
        m[QStringLiteral("id")] = w.id;
        m[QStringLiteral("name")] = w.name;
        m[QStringLiteral("folder")] = w.folder;
        m[QStringLiteral("group")] = groupName(w.group);
        m[QStringLiteral("lastUsed")] = w.changedAt;
        m[QStringLiteral("size")] = qint64(w.size);
        m[QStringLiteral("sameAs")] = w.sameWallet ? w.sameWallet->in(texts()) : QString();
        m[QStringLiteral("inApp")] = w.alreadyInApp;
        m[QStringLiteral("note")] = w.refusal ? w.refusal->in(texts()) : QString();
        auto t = ticked_.find(w.id);
        m[QStringLiteral("ticked")] = t != ticked_.end() && t->second;
        auto u = useOf_.find(w.id);
        m[QStringLiteral("use")] = u == useOf_.end() ? QString() : useName(u->second);
        QString state;
        const bool listed =
            std::any_of(importList.begin(), importList.end(), [&](const OldWallet& x) { return x.id == w.id; });
        auto done = std::find_if(imported_.begin(), imported_.end(), [&](const auto& p) { return p.first == w.id; });
        // Imported is tested first because such a wallet remains in toImport and would otherwise
        // be shown as waiting. A wallet outside toImport that was not imported keeps an empty
        // state.
        if (done != imported_.end()) {
            state = QStringLiteral("imported");
            const ImportedWallet& r = done->second;
            QVariantList proofs;
            for (const auto& p : r.proofs)
                proofs.append(QVariantMap{{QStringLiteral("text"), p.text.in(texts())}, {QStringLiteral("ok"), p.ok}});
            m[QStringLiteral("proofs")] = proofs;
            m[QStringLiteral("walletId")] = r.id;
            m[QStringLiteral("importedName")] = r.name;
            m[QStringLiteral("newPassword")] = r.passwordChanged;
            m[QStringLiteral("oldRelay")] = r.oldRelay.value_or(QString());
            m[QStringLiteral("appRelay")] = r.currentRelay.value_or(QString());
            // Keyed by the id of the imported wallet, not by that of the old one. No entry means
            // that the old relay is kept, the same default as in runChooseRelay.
            auto k = keepRelay_.find(r.id);
            m[QStringLiteral("keepRelay")] = k == keepRelay_.end() || k->second;
        } else if (listed && skipped_.contains(w.id)) {
            state = QStringLiteral("skipped");
        } else if (listed) {
            state = w.id == cur ? QStringLiteral("current") : QStringLiteral("waiting");
        }
        m[QStringLiteral("state")] = state;
        m[QStringLiteral("chosen")] = m[QStringLiteral("ticked")];
        out.append(m);
    }
    return out;
}

bool ImportWalletsModel::shortOld(const QString& oldPassword) const {
    // With needNew_ unset, 7 characters give true and 8 give false. An empty password is not
    // short, since importCurrent answers it with an error of its own.
    return needNew_ || (oldPassword.size() >= 1 && oldPassword.size() < kPasswordMin);
}

void ImportWalletsModel::add(const std::vector<OldWallet>& found) {
    for (const auto& w : found) {
        // A wallet already listed is passed over, so picking the same folder twice keeps the first
        // entry and the user's tick.
        if (std::any_of(wallets_.begin(), wallets_.end(), [&](const OldWallet& x) { return x.id == w.id; })) continue;
        wallets_.push_back(w);
        // Ticked at the start unless it is refused or has sameWallet set; alreadyInApp does not
        // matter here.
        ticked_[w.id] = !w.refusal && !w.sameWallet;
    }
}

void ImportWalletsModel::setTicked(const QString& id, bool ticked) {
    auto it = std::find_if(wallets_.begin(), wallets_.end(), [&](const OldWallet& x) { return x.id == id; });
    // A refused wallet starts unticked in add and cannot be ticked here, so it never reaches
    // chosen.
    if (it == wallets_.end() || it->refusal) return;
    ticked_[id] = ticked;
    emit changed();
}

QCoro::Task<void> ImportWalletsModel::runFind() {
    QPointer<ImportWalletsModel> self(this);
    std::vector<OldWallet> found;
    if (auto* a = api(); a && a->olderWallets) {
        auto finding = a->olderWallets->findOldWallets();
        auto r = co_await finding;
        if (!self) co_return;
        // A failed search leaves found empty and so ends in "none", just like a search without
        // results.
        if (r) found = std::move(*r);
    }
    wallets_.clear();
    ticked_.clear();
    add(found);
    step_ = wallets_.empty() ? QStringLiteral("none") : QStringLiteral("found");
    emit changed();
}

void ImportWalletsModel::pickFolder() {
    if (!canPick()) return;
    auto picking = runPick();
    (void)picking;
}

QCoro::Task<void> ImportWalletsModel::runPick() {
    QPointer<ImportWalletsModel> self(this);
    // Set before the first wait, so canPick turns false and a second pick is refused until this
    // one ends.
    picking_ = true;
    pickMessage_.clear();
    emit changed();
    auto asking = api()->olderWallets->pickFolder();
    auto r = co_await asking;
    if (!self) co_return;
    picking_ = false;
    if (!r) {
        pickMessage_ = shown(r.error());
    } else if (*r) {
        pickMessage_ = (*r)->message ? (*r)->message->in(texts()) : QString();
        if (!(*r)->found.empty()) {
            add((*r)->found);
            // Only "none" has to move on. In the other steps the new wallets just join the list.
            if (step_ == QLatin1String("none")) step_ = QStringLiteral("found");
        }
    }
    emit changed();
}

void ImportWalletsModel::next(const QString& notice) {
    if (!canContinue()) return;
    if (step_ == QLatin1String("found")) {
        step_ = QStringLiteral("choose");
        emit changed();
    } else if (step_ == QLatin1String("choose")) {
        // No signal is needed here, as runCheck sets the step and emits changed itself.
        auto checking = runCheck();
        (void)checking;
    } else if (step_ == QLatin1String("check")) {
        // Reached when runCheck stayed on "check" because of a wallet in use that has since been
        // skipped or checked again with another result.
        step_ = QStringLiteral("import");
        emit changed();
    } else if (step_ == QLatin1String("import")) {
        if (current()) {
            return;  // the page passes the passwords through importCurrent
        }
        step_ = QStringLiteral("done");
        emit changed();
    } else if (step_ == QLatin1String("done")) {
        auto opening = runOpen(notice);
        (void)opening;
    }
}

void ImportWalletsModel::back() {
    if (!canBack()) return;
    if (step_ == QLatin1String("choose")) {
        step_ = QStringLiteral("found");
    } else {
        // A demand for a new password or an error belongs to the wallet that was current and must
        // not meet the next one. From "import" the way leads to "choose", past "check".
        if (step_ == QLatin1String("import")) clearPasswords();
        step_ = QStringLiteral("choose");
    }
    emit changed();
}

QCoro::Task<void> ImportWalletsModel::runCheck() {
    QPointer<ImportWalletsModel> self(this);
    const auto list = chosen();
    step_ = QStringLiteral("check");
    // The whole list is marked before the signal, so results of an earlier round are not shown as
    // current. Skips made in an earlier import step are dropped too.
    for (const auto& w : list) useOf_[w.id] = Use::checking;
    skipped_.clear();
    emit changed();
    std::vector<QCoro::Task<void>> checks;
    // Each task starts as it is created, so all the checks are under way before the first one is
    // awaited below.
    for (const auto& w : list) checks.push_back(runCheckOne(w.id));
    for (auto& c : checks) {
        co_await c;
        if (!self) co_return;
    }
    // The step is tested again because the user may have gone back during the checks and must not
    // be pulled forward. A wallet in use keeps the page on "check" until the user deals with it.
    if (step_ == QLatin1String("check") && !inUse()) {
        step_ = QStringLiteral("import");
        emit changed();
    }
}

void ImportWalletsModel::checkOne(const QString& id) {
    auto checking = runCheckOne(id);
    (void)checking;
}

QCoro::Task<void> ImportWalletsModel::runCheckOne(QString id) {
    QPointer<ImportWalletsModel> self(this);
    useOf_[id] = Use::checking;
    emit changed();
    // Stays unknown when there is no backend, when the call fails or when the answer is neither
    // free nor inUse.
    Use use = Use::unknown;
    if (auto* a = api(); a && a->olderWallets) {
        auto asking = a->olderWallets->checkOldWallet(id);
        auto r = co_await asking;
        if (!self) co_return;
        if (r && *r == OldWalletUse::free) use = Use::free;
        if (r && *r == OldWalletUse::inUse) use = Use::inUse;
    }
    useOf_[id] = use;
    emit changed();
}

void ImportWalletsModel::skipInUse(const QString& id) {
    // Only a wallet found in use can be skipped here. It stays ticked, but skipped takes it out of
    // both inUse and toImport until the next runCheck.
    if (auto it = useOf_.find(id); it != useOf_.end() && it->second == Use::inUse) {
        it->second = Use::skipped;
        emit changed();
    }
}

// Forgets what the last attempt left behind: the demand for a new password and both kinds of
// error. The model stores no password text, so there is none to wipe here.
void ImportWalletsModel::clearPasswords() {
    needNew_ = false;
    errorKey_.clear();
    failure_.reset();
}

// Unlike clearPasswords this leaves needNew_ alone, so a new password is still asked for after the
// error has gone.
void ImportWalletsModel::clearError() {
    if (!hasError()) return;
    errorKey_.clear();
    failure_.reset();
    emit changed();
}

// Covers only failure_; the page's own refusals are read from errorKey. Without a catalogue the
// text comes from texts().
QString ImportWalletsModel::errorIn(AppLocalizations* catalogue) const {
    if (!failure_) return {};
    return failure_->text(catalogue ? *catalogue : texts());
}

QString ImportWalletsModel::sizeIn(AppLocalizations* catalogue, qint64 bytes) const {
    return korvo::l10n::localBytes(catalogue ? *catalogue : texts(), bytes);
}

void ImportWalletsModel::importCurrent(const QString& oldPassword, const QString& newPassword, const QString& repeat) {
    const auto* c = current();
    if (!c || busy_) return;
    // Decides whether the new password counts at all: an old one of 5 characters needs a new one
    // of at least 8 and an equal repeat. If it is false, both other fields are ignored and no new
    // password is passed on.
    const bool withNew = shortOld(oldPassword);
    if (oldPassword.isEmpty()) {
        // Each refusal drops the failure of an earlier import, so the page's own error and the
        // import's are not set together.
        failure_.reset();
        errorKey_ = QStringLiteral("deskErrEnterOldPassword");
        emit changed();
        return;
    }
    if (withNew && newPassword.size() < kPasswordMin) {
        failure_.reset();
        errorKey_ = QStringLiteral("deskOnbImportNewShort");
        emit changed();
        return;
    }
    if (withNew && repeat != newPassword) {
        failure_.reset();
        errorKey_ = QStringLiteral("deskOnbImportNewDiffer");
        emit changed();
        return;
    }
    auto importing = runImport(c->id, withNew ? std::optional<QString>(newPassword) : std::nullopt, oldPassword);
    (void)importing;
}

QCoro::Task<void> ImportWalletsModel::runImport(QString id, std::optional<QString> newPassword, QString oldPassword) {
    QPointer<ImportWalletsModel> self(this);
    busy_ = true;
    errorKey_.clear();
    failure_.reset();
    emit changed();
    auto importing = api()->olderWallets->importOldWallet(id, newPassword, oldPassword);
    auto r = co_await importing;
    if (!self) co_return;
    if (r) {
        // With its id in this list the wallet is no longer current, so the next one takes its
        // place without a change of step.
        imported_.emplace_back(id, std::move(*r));
        clearPasswords();
    } else {
        // Stays set through further attempts, so shortOld demands a new password whatever the
        // length of the old one, until the wallet is imported or skipped or the user goes back.
        if (r.error().kind == DeskErrorKind::newPasswordNeeded) needNew_ = true;
        failure_ = r.error();
    }
    busy_ = false;
    emit changed();
}

void ImportWalletsModel::skipCurrent() {
    const auto* c = current();
    if (!c || busy_) return;
    // This set is separate from Use::skipped: it holds wallets passed over during the import
    // itself, which remain in toImport and are shown as skipped.
    skipped_.insert(c->id);
    clearPasswords();
    emit changed();
}

void ImportWalletsModel::chooseRelay(const QString& walletId, bool keep) {
    auto choosing = runChooseRelay(walletId, keep);
    (void)choosing;
}

QCoro::Task<void> ImportWalletsModel::runChooseRelay(QString walletId, bool keep) {
    QPointer<ImportWalletsModel> self(this);
    auto it = keepRelay_.find(walletId);
    const bool present = it == keepRelay_.end() || it->second;
    // Choosing what already holds ends here, without a call or a signal.
    if (present == keep || !api() || !api()->olderWallets) co_return;
    // Shown at once, before the answer arrives, and put back below if the call fails.
    keepRelay_[walletId] = keep;
    emit changed();
    auto keeping = api()->olderWallets->keepOldRelay(walletId, keep);
    auto r = co_await keeping;
    if (!self) co_return;
    if (!r) {
        // The opposite of keep is the value from before, because an unchanged choice has already
        // returned above.
        keepRelay_[walletId] = !keep;
        emit changed();
        emit toast(QStringLiteral("risk"), QString(), shown(r.error()));
    }
}

QCoro::Task<void> ImportWalletsModel::runOpen(QString notice) {
    QPointer<ImportWalletsModel> self(this);
    if (imported_.empty() || !api()) co_return;
    // Copied before the wait, so the id does not depend on imported_ afterwards.
    const QString walletId = imported_.back().second.id;
    auto selecting = api()->wallets.selectWallet(walletId);
    (void)co_await selecting;
    if (!self || !nav()) co_return;
    nav()->reset(DeskRoute::unlock,
                 unlockAddedArg(walletId, notice.isEmpty() ? std::nullopt : std::optional<QString>(notice)));
}

void ImportWalletsModel::cancel() {
    if (busy_) return;
    // With nothing imported there is nothing to take back, so the page is left without a call to
    // cancelImport. Otherwise the page asks first and answers through stopImport.
    if (imported_.empty()) {
        leave();
        return;
    }
    emit askStop();
}

void ImportWalletsModel::stopImport() {
    if (busy_) return;
    auto stopping = runStop();
    (void)stopping;
}

QCoro::Task<void> ImportWalletsModel::runStop() {
    QPointer<ImportWalletsModel> self(this);
    // Keeps importing, skipping, going back and a second stop from starting while the imports are
    // being taken back.
    busy_ = true;
    emit changed();
    if (auto* a = api(); a && a->olderWallets) {
        auto cancelling = a->olderWallets->cancelImport();
        (void)co_await cancelling;
    }
    if (!self) co_return;
    busy_ = false;
    leave();
}

void ImportWalletsModel::leave() {
    if (!nav()) return;
    // When there is no earlier page to return to, the welcome page is opened instead.
    if (nav()->canBack())
        nav()->back();
    else
        nav()->reset(DeskRoute::welcome);
}

}  // namespace korvo::app::desk::onboarding
