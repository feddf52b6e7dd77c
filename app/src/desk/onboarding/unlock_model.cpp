/*
 * Loads the wallet list, settles on one wallet and takes a password or remembered unlock through
 * to the next page. Loading and selecting both ask toSetup first, which may leave for the setup
 * page instead. A non-empty stage_ marks an attempt in progress: unlock, unlockRemembered and
 * select then do nothing until toForm or a finished unlock clears it. The coroutines keep a
 * QPointer to the model and test it after waiting, since the model may be destroyed while they are
 * suspended.
 */
#include "unlock_model.hpp"

#include "onb_parts.hpp"

namespace korvo::app::desk::onboarding {

UnlockModel::UnlockModel(QObject* parent) : OnbModel(parent) {}

void UnlockModel::setArg(const QVariant& arg) {
    arg_ = arg;
    // A plain non-empty string is taken as an error text to show on the form at once. Other
    // arguments are only stored here and read later through argKind.
    if (arg.typeId() == QMetaType::QString && !arg.toString().isEmpty()) {
        errorKind_ = QStringLiteral("text");
        errorText_ = arg.toString();
    }
    emit changed();
}

void UnlockModel::ready() { load(); }

void UnlockModel::load() { runLoad(); }

// The pointer leads into wallets_, so it holds only until the list is replaced. It is null before
// the first load and for an unknown id.
const WalletEntry* UnlockModel::entry(const QString& id) const {
    if (!wallets_) return nullptr;
    for (const auto& w : *wallets_)
        if (w.id == id) return &w;
    return nullptr;
}

QString UnlockModel::wantedId() const {
    const QString kind = argKind(arg_);
    if (kind == QLatin1String("unlockAdded") || kind == QLatin1String("unlockPick"))
        return arg_.toMap().value(QStringLiteral("walletId")).toString();
    return {};
}

QVariantList UnlockModel::wallets() const {
    QVariantList rows;
    if (!wallets_) return rows;
    const QDateTime now = clock()->now();
    for (const auto& w : *wallets_) {
        QVariantMap r{{QStringLiteral("id"), w.id},
                      {QStringLiteral("name"), w.name},
                      {QStringLiteral("folder"), w.path},
                      {QStringLiteral("shortFolder"), shortFolder(w.path, home_)},
                      {QStringLiteral("missing"), w.missing}};
        QString unit;
        qint64 count = 0;
        // Only a wallet in the wallets folder with a known last opening gets an age; the others
        // keep an empty unit and a count of 0.
        if (inWalletsFolder(w.path) && w.lastOpened) {
            const auto age = openedAge(*w.lastOpened, now);
            count = age.count;
            switch (age.unit) {
                case OpenedAge::Unit::justNow: unit = QStringLiteral("justNow"); break;
                case OpenedAge::Unit::minutes: unit = QStringLiteral("minutes"); break;
                case OpenedAge::Unit::hours: unit = QStringLiteral("hours"); break;
                case OpenedAge::Unit::days: unit = QStringLiteral("days"); break;
            }
        }
        r.insert(QStringLiteral("ageUnit"), unit);
        r.insert(QStringLiteral("ageCount"), count);
        rows.append(r);
    }
    return rows;
}

QString UnlockModel::selectedName() const {
    const auto* e = entry(selected_);
    return e ? e->name : QString();
}

QString UnlockModel::selectedFolder() const {
    const auto* e = entry(selected_);
    return e ? e->path : QString();
}

QString UnlockModel::notice() const {
    if (!hasNotice()) return {};
    return arg_.toMap().value(QStringLiteral("notice")).toString();
}

void UnlockModel::setRemember(bool on) {
    remember_ = on;
    // The user's own choice is kept apart from remember_, which loading and selecting overwrite
    // with the stored state. runUnlock falls back to it after a wrong password.
    rememberChosen_ = on;
    emit changed();
}

QCoro::Task<void> UnlockModel::runLoad() {
    QPointer<UnlockModel> self(this);
    DeskApiPointer api(this->api());
    auto& session = OnbSession::shared();
    const QString kind = argKind(arg_);
    // The remembered unlock may start by itself on the session's first load without an argument,
    // or when an unlockPick argument asks for it. The session flag must be read here before the
    // next statement sets it, or the first case could never hold.
    const bool autoAllowed =
        (!session.autoUnlockOffered && !arg_.isValid()) ||
        (kind == QLatin1String("unlockPick") && arg_.toMap().value(QStringLiteral("autoUnlock")).toBool());
    session.autoUnlockOffered = true;
    if (!api) co_return;
    auto list = co_await api->wallets.wallets();
    if (!self) co_return;
    if (!list) {
        errorKind_ = QStringLiteral("text");
        errorText_ = shown(list.error());
        emit changed();
        co_return;
    }
    if (list->empty()) {
        if (nav()) nav()->reset(DeskRoute::welcome);
        co_return;
    }
    const QString wanted = wantedId();
    // Order of choice: the wanted wallet, then the first one marked current, then the first in the
    // list. With A, B (current) and C, wanting C gives C, wanting nothing gives B, and with no
    // current wallet it gives A.
    const WalletEntry* chosen = nullptr;
    for (const auto& w : *list)
        if (!wanted.isEmpty() && w.id == wanted) chosen = &w;
    if (!chosen)
        for (const auto& w : *list)
            if (!chosen && w.current) chosen = &w;
    if (!chosen) chosen = &list->front();
    const WalletEntry picked = *chosen;
    const bool others = list->size() > 1;
    // Only a wallet named by the argument is selected in the core here. A failure is shown, yet
    // the load goes on so that the form still appears.
    if (picked.id == wanted) {
        auto sel = co_await api->wallets.selectWallet(picked.id);
        if (!self) co_return;
        if (!sel) {
            errorKind_ = QStringLiteral("text");
            errorText_ = shown(sel.error());
            emit changed();
        }
    }
    // Asked before the list is published: on a redirect loaded_ stays as it was and no unlock is
    // started.
    const bool redirected = co_await toSetup(picked, others);
    if (!self || redirected) co_return;
    auto remembered = co_await api->wallets.isRemembered(picked.id);
    if (!self) co_return;
    const bool isRemembered = remembered && *remembered;
    wallets_ = *list;
    loaded_ = true;
    selected_ = picked.id;
    remember_ = isRemembered;
    missing_ = picked.missing;
    emit changed();
    // Started last because runUnlock reads selected_, and not awaited, so the load ends on its
    // own. A missing wallet is never tried automatically.
    if (autoAllowed && isRemembered && !picked.missing) runUnlock({}, true);
}

// Returns true only once it has navigated away. A failed setupPending query counts as nothing
// pending, and false is also returned when the model is gone, so callers must still test their own
// pointer. The entry comes by value to outlive the suspensions.
QCoro::Task<bool> UnlockModel::toSetup(WalletEntry e, bool otherWallets) {
    QPointer<UnlockModel> self(this);
    if (e.missing || OnbSession::shared().setupSkipped.contains(e.id)) co_return false;
    auto services = this->services();
    auto pending = co_await services->setupPending(e.id);
    if (!self || !pending || !*pending) co_return false;
    auto restored = co_await services->setupRestored(e.id);
    if (!self || !nav()) co_return false;
    const bool wasRestored = restored && *restored;
    const QVariantMap added =
        unlockAddedArg(e.id, wasRestored ? std::optional<QString>(QStringLiteral("deskOnbRestoreDone")) : std::nullopt);
    nav()->reset(DeskRoute::setup, setupFirstRunArg(added, otherWallets, true));
    co_return true;
}

void UnlockModel::select(const QString& id) {
    if (id.isEmpty() || id == selected_ || !stage_.isEmpty()) return;
    runSelect(id);
}

QCoro::Task<void> UnlockModel::runSelect(QString id) {
    QPointer<UnlockModel> self(this);
    DeskApiPointer api(this->api());
    // The new selection and its missing state are shown before the core answers, with the old
    // wallet's error removed.
    selected_ = id;
    const WalletEntry* e = entry(id);
    missing_ = e && e->missing;
    errorKind_.clear();
    errorText_.clear();
    emit changed();
    if (!api) co_return;
    auto sel = co_await api->wallets.selectWallet(id);
    if (!self) co_return;
    if (!sel) {
        errorKind_ = QStringLiteral("text");
        errorText_ = shown(sel.error());
        emit changed();
    }
    if (e) {
        const WalletEntry copy = *e;
        const bool severalWallets = wallets_ && wallets_->size() > 1;
        const bool redirected = co_await toSetup(copy, severalWallets);
        if (!self || redirected) co_return;
    }
    auto remembered = co_await api->wallets.isRemembered(id);
    // A late answer for a wallet no longer selected is dropped: pick A, then B, and A's reply must
    // not set the box for B.
    if (!self || selected_ != id) co_return;
    remember_ = remembered && *remembered;
    rememberChosen_ = false;
    emit changed();
}

void UnlockModel::unlock(const QString& password) {
    if (!stage_.isEmpty()) return;
    if (password.isEmpty()) {
        toForm(QStringLiteral("enterPassword"));
        return;
    }
    runUnlock(password, false);
}

void UnlockModel::unlockRemembered() {
    if (!stage_.isEmpty()) return;
    runUnlock({}, true);
}

// A count the shared throttle already knows wins; otherwise the stored one is read from the
// services and seeds the throttle, so later attempts skip that read.
QCoro::Task<std::uint32_t> UnlockModel::failuresOf(QString id) {
    auto& throttle = UnlockThrottle::shared();
    if (const auto known = throttle.known(id)) co_return *known;
    auto services = this->services();
    auto reading = services->unlockFailures(id);
    const std::uint32_t kept = co_await reading;
    throttle.seed(id, kept);
    co_return throttle.failures(id);
}

QCoro::Task<void> UnlockModel::keepFailures(QString id, bool wrong) {
    auto& throttle = UnlockThrottle::shared();
    const std::uint32_t before = throttle.failures(id);
    if (wrong)
        throttle.failed(id);
    else
        throttle.succeeded(id);
    const std::uint32_t now = throttle.failures(id);
    // Only a changed count is written to the services.
    if (now == before) co_return;
    auto services = this->services();
    auto keeping = services->setUnlockFailures(id, now);
    co_await keeping;
}

void UnlockModel::holdFor(std::chrono::seconds hold) {
    // The end is kept as a clock time, so late ticks cannot stretch the countdown. A 3 second hold
    // begun at 10000 ms ends at 13000 ms.
    holdEndMs_ = clock()->elapsedMs() + qint64(hold.count()) * 1000;
    waitSeconds_ = int(hold.count());
    emit changed();
    tick();
}

// Emits nothing itself; the steps after it announce the new state.
void UnlockModel::endHold() {
    if (tickTimer_) clock()->cancel(tickTimer_);
    tickTimer_ = 0;
    waitSeconds_ = 0;
}

void UnlockModel::tick() {
    // At most one timer is pending, so a new hold replaces the old countdown.
    if (tickTimer_) clock()->cancel(tickTimer_);
    QPointer<UnlockModel> self(this);
    tickTimer_ = clock()->callAfter(Millis{1000}, [self] {
        if (!self) return;
        // This timer has fired, so its id is dropped before tick could cancel it.
        self->tickTimer_ = 0;
        if (self->waitSeconds_ <= 0) return;
        const qint64 leftMs = self->holdEndMs_ - self->clock()->elapsedMs();
        // Rounded up, so 0 appears only when the hold is over: 2001 ms left shows 3, 2000 ms shows
        // 2 and 1 ms shows 1.
        self->waitSeconds_ = leftMs <= 0 ? 0 : int((leftMs + 999) / 1000);
        if (self->waitSeconds_ > 0) self->tick();
        emit self->changed();
    });
}

QCoro::Task<void> UnlockModel::runUnlock(QString password, bool remembered) {
    QPointer<UnlockModel> self(this);
    DeskApiPointer api(this->api());
    QPointer<DeskController> controller(this->controller());
    auto services = this->services();
    auto clock = this->clock();
    errorKind_.clear();
    errorText_.clear();
    failure_.clear();
    stage_ = QStringLiteral("check");
    emit changed();
    // The first two stages do no work; each is only shown for kPace, so the real attempt begins
    // about 700 ms after the call.
    co_await clock->sleep(kPace);
    if (!self) co_return;
    stage_ = QStringLiteral("wallet");
    emit changed();
    co_await clock->sleep(kPace);
    if (!self) co_return;
    stage_ = QStringLiteral("unlock");
    emit changed();
    if (!api || !controller) co_return;
    const QString id = selected_;
    if (!id.isEmpty()) {
        auto sel = co_await api->wallets.selectWallet(id);
        if (!self) co_return;
        if (!sel) {
            // Unlike a form error, a failure leaves stage_ set, so the page stays on the failed
            // stage until backToForm clears it.
            failure_ = shown(sel.error());
            failedStage_ = QStringLiteral("unlock");
            emit changed();
            co_return;
        }
    }
    // The core holds an attempt after wrong passwords back before it checks
    // it; the page counts that hold down instead of a bare spinner.
    auto counting = failuresOf(id);
    const std::uint32_t failures = co_await counting;
    if (!self) co_return;
    // Begun before the unlock call, so the countdown runs while the core holds the answer back;
    // endHold stops it when the answer comes.
    if (const auto hold = unlockBackoff(failures); hold.count() > 0) holdFor(hold);
    bool opened = false;
    if (remembered) {
        auto r = co_await services->unlockRemembered();
        if (!self) co_return;
        endHold();
        if (!r) {
            failure_ = shown(r.error());
            failedStage_ = QStringLiteral("unlock");
            emit changed();
            co_return;
        }
        // No password was judged here, so the failure count stays untouched.
        if (*r == RememberedUnlock::unavailable) {
            toForm(QStringLiteral("rememberedUnavailable"));
            co_return;
        }
        opened = *r == RememberedUnlock::opened;
    } else {
        const bool box = remember_;
        auto r = co_await api->wallets.unlock(password, box);
        password.fill(QChar(0));
        if (!self) co_return;
        endHold();
        if (!r) {
            // A wrong password may arrive as this error kind or as a plain false result; both go
            // on to the counting below.
            if (r.error().kind == DeskErrorKind::wrongPassword) {
                opened = false;
            } else {
                failure_ = shown(r.error());
                failedStage_ = QStringLiteral("unlock");
                emit changed();
                co_return;
            }
        } else {
            opened = *r;
        }
    }
    if (opened) {
        auto clearing = keepFailures(id, false);
        co_await clearing;
        if (!self) co_return;
        // Asked only after a password unlock with the box ticked, when keeping the password was
        // wanted.
        const bool notRemembered = !remembered && remember_ && services->notRemembered();
        co_await controller->refresh();
        if (!self || !controller) co_return;
        co_await controller->startLive();
        if (!self || !nav()) co_return;
        ++clearRevision_;
        emit clearRevisionChanged();
        QString route;
        if (argKind(arg_) == QLatin1String("unlockPick"))
            route = arg_.toMap().value(QStringLiteral("route")).toString();
        stage_.clear();
        emit changed();
        // The notice goes out before the page is left: the shell shows it over the next page.
        if (notRemembered) emit toast(QStringLiteral("risk"), QStringLiteral("deskOnbUnlockNotRemembered"), {});
        // Emitting runs directly connected slots at once, and one of them may delete the model or
        // change the navigation.
        if (!self || !nav()) co_return;
        nav()->reset(route.isEmpty() ? DeskRoute::overview : deskRouteNamed(route));
        co_return;
    }
    // A refused remembered unlock clears the box and is not counted as a wrong password.
    if (remembered) {
        remember_ = false;
        toForm(QStringLiteral("rememberedForgotten"));
        co_return;
    }
    // The core counted the wrong password: so does the page, across runs.
    auto keeping = keepFailures(id, true);
    co_await keeping;
    if (!self) co_return;
    toForm(QStringLiteral("wrong"));
    if (remember_ && !id.isEmpty()) {
        auto still = co_await api->wallets.isRemembered(id);
        if (!self) co_return;
        // If the wallet is no longer remembered, the box returns to the user's own choice: it goes
        // off when only the stored state had ticked it, and stays on when the user did.
        if (still && !*still && selected_ == id) {
            remember_ = rememberChosen_;
            emit changed();
        }
    }
}

void UnlockModel::toForm(QString kind, QString text) {
    stage_.clear();
    failure_.clear();
    errorKind_ = std::move(kind);
    errorText_ = std::move(text);
    emit changed();
    // An empty kind, as from backToForm, focuses the field without selecting its text.
    emit focusPassword(!errorKind_.isEmpty());
}

void UnlockModel::backToForm() { toForm({}); }

void UnlockModel::typed() {
    if (errorKind_.isEmpty()) return;
    errorKind_.clear();
    errorText_.clear();
    emit changed();
}

void UnlockModel::tryAgainMissing() {
    // Only the page's flag is cleared; the row in wallets_ keeps its own, and the next load or
    // selection sets this one afresh.
    missing_ = false;
    emit changed();
}

}  // namespace korvo::app::desk::onboarding
