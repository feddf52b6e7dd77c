/*
 * Takes a new wallet from the form to its recovery phrase as a chain of step_ values: "account",
 * "creating", then "phrase" or "failed", with backToAccount leading out of a failure. create
 * starts run, which first notes the ids of the existing wallets in before_ and then asks for the
 * new one. finish starts runFinish, which hands before_ to addedWallet and ends by resetting the
 * navigation to the setup page. Both coroutines hold a QPointer to the model and test it after
 * each co_await, because the model may be gone when they resume.
 */
#include "create_model.hpp"

#include <typeinfo>

#include "log/app_log.hpp"
#include "onb_parts.hpp"

namespace korvo::app::desk::onboarding {

CreateModel::CreateModel(QObject* parent) : OnbModel(parent) {
    // Values read through api(), such as network, can differ once wired is emitted, so bindings
    // are told to read them again.
    connect(this, &OnbModel::wired, this, &CreateModel::changed);
}

CreateModel::~CreateModel() { forgetWords(); }

void CreateModel::forgetWords() {
    for (auto& w : words_) w.fill(QChar(0));
    words_.clear();
}

void CreateModel::setName(const QString& name) {
    const QString n = name.trimmed();
    if (n == name_) return;
    name_ = n;
    emit changed();
}

QString CreateModel::defaultName() const { return nextWalletName(); }

void CreateModel::ready() { readNames(); }

QString CreateModel::network() const { return api() ? api()->wallets.network() : QStringLiteral("mainnet"); }

void CreateModel::setRevealed(bool on) {
    if (revealed_ == on) return;
    revealed_ = on;
    emit changed();
}

void CreateModel::setWritten(bool on) {
    if (written_ == on) return;
    written_ = on;
    emit changed();
}

void CreateModel::setQrShown(bool on) {
    if (qrShown_ == on) return;
    qrShown_ = on;
    emit changed();
}

bool CreateModel::accountOk(const QString& password, const QString& repeat) const {
    // The namespace is needed here: an unqualified call would find this member first and recurse
    // without end.
    return onboarding::accountOk(password, repeat);
}

QString CreateModel::passwordError(const QString& password) const {
    return accountErrors(password, {}).passwordShort ? QStringLiteral("short") : QString();
}

QString CreateModel::repeatError(const QString& password, const QString& repeat) const {
    return accountErrors(password, repeat).repeatDiffers ? QStringLiteral("differs") : QString();
}

void CreateModel::create(const QString& password) {
    // run sets "creating" before it first suspends, so a second call made while the wallet is
    // being made stops here.
    if (step_ == QLatin1String("creating") || !api()) return;
    run(password);
}

// The password is taken by value because the coroutine outlives the call, and a reference to the
// argument of create could dangle.
QCoro::Task<void> CreateModel::run(QString password) {
    QPointer<CreateModel> self(this);
    DeskApiPointer api(this->api());
    step_ = QStringLiteral("creating");
    stage_ = QStringLiteral("create");
    error_.clear();
    emit changed();
    auto listing = listWalletsOrFail();
    const auto listed = co_await std::move(listing);
    if (!self) co_return;
    if (!api) co_return;
    if (!listed) {
        // Without the wallets before it, the new one could not be told from them.
        password.fill(QChar(0));
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("wallet not created: DeskError"));
        step_ = QStringLiteral("failed");
        error_ = shown(listed.error());
        emit changed();
        co_return;
    }
    // Filled afresh on each attempt, so a retry after a failure compares with the wallets present
    // at that time.
    before_.clear();
    for (const WalletEntry& w : *listed) before_.insert(w.id);
    // A wallet left unnamed takes the default name in the window's language,
    // stored as if the user had typed it.
    const QString name = name_.isEmpty() ? defaultName() : name_;
    auto creating = api->wallets.createWallet(name, password);
    auto made = co_await std::move(creating);
    // Done before the result is looked at, so success and failure alike overwrite the coroutine's
    // own copy.
    password.fill(QChar(0));
    if (!self) co_return;
    if (!made) {
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("wallet not created: DeskError"));
        step_ = QStringLiteral("failed");
        error_ = shown(made.error());
        emit changed();
        co_return;
    }
    stage_ = QStringLiteral("save");
    words_ = *made;
    step_ = QStringLiteral("phrase");
    emit changed();
}

void CreateModel::backToAccount() {
    if (step_ != QLatin1String("failed")) return;
    step_ = QStringLiteral("account");
    error_.clear();
    emit changed();
}

void CreateModel::hide() {
    revealed_ = written_ = qrShown_ = false;
    emit changed();
}

void CreateModel::finish() {
    // canContinue is false while finishing_ is set, so a second call cannot start another
    // runFinish.
    if (!canContinue() || !controller() || !nav()) return;
    runFinish();
}

QCoro::Task<void> CreateModel::runFinish() {
    QPointer<CreateModel> self(this);
    QPointer<DeskController> controller(this->controller());
    finishing_ = true;
    emit changed();
    if (walletOpen()) {
        step_ = QStringLiteral("locking");
        emit changed();
        co_await controller->lock();
        if (!self) co_return;
    }
    DeskApiPointer walletApi(api());
    QVariantMap added = co_await addedWallet(walletApi, before_, std::nullopt);
    if (!self) co_return;
    auto onbServices = services();
    co_await markSetupPending(std::move(onbServices), added, false);
    if (!self || !nav()) co_return;
    forgetWords();
    nav()->reset(DeskRoute::setup, setupFirstRunArg(added, !before_.isEmpty(), false));
}

}  // namespace korvo::app::desk::onboarding
