#include "send_model.hpp"

#include <QSet>

#include <algorithm>

#include "amount.hpp"
#include "contact_picker.hpp"
#include "desk_output_prefs.hpp"
#include "files/data_folder.hpp"
#include "http_reach.hpp"
#include "l10n/app_localizations.h"
#include "local_node.hpp"
#include "log/app_log.hpp"
#include "net_views.hpp"
#include "node/public_servers.hpp"
#include "node_config.hpp"
#include "payment_methods.hpp"
#include "recipient.hpp"
#include "settings_prefs.hpp"
#include "slate_files.hpp"
#include "smart_outputs.hpp"

namespace korvo::app::desk::transfer {

SendModel::SendModel(QObject* parent) : QObject(parent) {
    tagTimer_.setSingleShot(true);
    tagTimer_.setInterval(kTagFor);
    connect(&tagTimer_, &QTimer::timeout, this, [this] {
        tagVisible_ = false;
        emit changed();
    });
}

QObject* SendModel::l10nObject() const { return l10n_; }
void SendModel::setL10nObject(QObject* catalogue) { setL10n(qobject_cast<AppLocalizations*>(catalogue)); }

const AppLocalizations& SendModel::l10n() const { return l10n_ ? *l10n_ : AppLocalizations::english(); }

void SendModel::setL10n(AppLocalizations* l10n) {
    if (l10n_ == l10n) return;
    if (l10n_) disconnect(l10n_, nullptr, this, nullptr);
    l10n_ = l10n;
    if (l10n_) connect(l10n_, &AppLocalizations::revisionChanged, this, &SendModel::changed);
    outcome_.setL10n(l10n);
    review_.setL10n(l10n);
    emit changed();
}

void SendModel::setController(DeskController* c) {
    if (controller_ == c) return;
    if (controller_) disconnect(controller_, nullptr, this, nullptr);
    controller_ = c;
    if (controller_) {
        connect(controller_, &DeskController::stateChanged, this, [this] {
            followPrefs();
            // Another balance may pay the typed amount differently: plan again.
            if (controller_ && controller_->state().balance != planBalance_) {
                planBalance_ = controller_->state().balance;
                planner_.loadHeldTask().then([] {});
                if (!sendAll_ && (plan_ || planning_ || !planError_.isEmpty())) planner_.replan();
            }
            emit changed();
        });
        method_ = startTxMethod(controller_->state().settings.payments);
        seenPrefs_ = controller_->state().settings.payments;
        planBalance_ = controller_->state().balance;
        // Preferences saved elsewhere (settings, a restored backup) plan again.
        if (auto* shared = DeskOutputPrefs::installed())
            connect(shared, &DeskOutputPrefs::changed, &planner_, &SendPlanner::reloadPrefs, Qt::UniqueConnection);
        if (pairingState_) disconnect(pairingState_, nullptr, this, nullptr);
        pairingState_ = sendPairingOf(controller_);
        network_.follow(controller_);
        connect(pairingState_, &DeskPairing::recordsChanged, this, &SendModel::changed);
        connect(pairingState_, &DeskPairing::apiChanged, this, &SendModel::changed);
        planner_.loadPrefsTask().then([] {});
        planner_.loadHeldTask().then([] {});
    }
    emit changed();
}

void SendModel::setMethod(const QString& name) {
    auto m = txMethodOf(name);
    if (!m) return;
    // The Link segment stands for both of its ways: an onion recipient is
    // reached over Tor, any other over HTTP.
    if (*m == TxMethod::http || *m == TxMethod::tor)
        m = parseRecipient(recipient_.trimmed()).kind == RecipientKind::tor ? TxMethod::tor : TxMethod::http;
    // A failure of the earlier way says nothing about the chosen one.
    outcome_.clearFailure();
    if (*m == method_) return;
    method_ = *m;
    planner_.replan();
    emit changed();
}

void SendModel::edited() { outcome_.edited(); }

void SendModel::showTag(TxMethod m) {
    switchedTo_ = m;
    tagVisible_ = true;
    tagTimer_.start();
}

void SendModel::setRecipient(const QString& text, bool pasted) {
    if (text == recipient_ && !pasted) return;
    // A text that arrived in one piece (8 or more characters more at once)
    // may be a code, a slate or a pairing link rather than an address.
    if (!pasted && text.size() >= recipient_.size() + 8) {
        const QString kind = codes_.takeText(text, false);
        if (kind != QLatin1String("address") && kind != QLatin1String("unknown")) {
            // The field shows what the page made of it (its earlier text when nothing).
            emit changed();
            return;
        }
    }
    recipient_ = text;
    recipientMessage_ = nullptr;
    recipientEdited_ = true;
    suggestionsHidden_ = false;
    edited();
    if (text.trimmed().isEmpty()) {
        if (controller_) method_ = nextTxMethod(controller_->state().settings.payments);
        tagVisible_ = false;
        tagTimer_.stop();
        pairing_.reset();
    } else {
        const SwitchStep step = autoSwitch(method_, text, previousLength_, pasted);
        const bool switched = step.method != method_;
        method_ = step.method;
        if (step.showTag) showTag(step.method);
        if (switched) planner_.replan();
    }
    previousLength_ = text.size();
    if (codes_.leaveCode()) planner_.replan();
    emit changed();
}

void SendModel::setAmount(const QString& text) {
    if (text == amount_) return;
    amount_ = text;
    amountEdited_ = true;
    sendAll_ = false;
    amountOverride_ = nullptr;
    planner_.replan();
    edited();
    emit changed();
}

void SendModel::setMessage(const QString& text) {
    // The field cuts what is typed or pasted; a longer text set here shows
    // the too-long error and holds the review back.
    if (text == message_) return;
    message_ = text;
    emit changed();
}

int SendModel::messageBytes() const { return static_cast<int>(utf8Length(message_)); }

namespace {
FieldValue fieldValueOf(const QVariantMap& m) {
    return {m.value(QStringLiteral("text")).toString(), m.value(QStringLiteral("selectionStart")).toLongLong(),
            m.value(QStringLiteral("selectionEnd")).toLongLong()};
}
QVariantMap mapOf(const FieldValue& v) {
    return {{QStringLiteral("text"), v.text},
            {QStringLiteral("selectionStart"), v.selectionStart},
            {QStringLiteral("selectionEnd"), v.selectionEnd}};
}
}  // namespace

QVariantMap SendModel::messageEdit(const QVariantMap& before, const QVariantMap& after) const {
    return mapOf(limitUtf8Edit(fieldValueOf(before), fieldValueOf(after)));
}

QVariantMap SendModel::amountEdit(const QVariantMap& after) const {
    return mapOf(keepAmountCharacters(fieldValueOf(after)));
}

std::optional<std::int64_t> SendModel::parsedAmount() const {
    const auto r = parseMuraIn(amount_, groupSeparatorOf(l10n()));
    if (!r || !*r || **r < 1) return std::nullopt;
    return **r;
}

QString SendModel::recipientError() const {
    if (recipientMessage_) return (l10n().*recipientMessage_)();
    if (!tried_ || recipientEdited_) return {};
    RecipientCheck c;
    c.method = method_;
    c.text = recipient_;
    if (controller_) c.ownMurabox = controller_->state().muraboxAddress;
    if (pairing_) {
        const auto r = pairingRecord();
        c.pairingUsable = r && pairingUsable(*r);
    }
    if (controller_) {
        const DeskWalletApi* api = &controller_->api();
        c.relayValid = [api](const QString& a) { return api->receiving.isMuraboxAddress(a); };
        c.relayOtherChain = [api](const QString& a) { return api->receiving.muraboxAddressOtherChain(a); };
    }
    const auto e = transfer::recipientError(c);
    return e ? recipientErrorText(*e, l10n(), recipient_) : QString();
}

QString SendModel::amountError() const {
    if (amountOverride_) return (l10n().*amountOverride_)();
    // An amount over the balance says so at once: Review stays disabled until it fits.
    const bool over = planner_.overSpendable() || planShort_;
    if (!over && (!tried_ || amountEdited_)) return {};
    AmountCheck c;
    c.text = amount_;
    c.groupSeparator = groupSeparatorOf(l10n());
    if (controller_ && controller_->state().balance) c.spendable = controller_->state().balance->spendable;
    c.fee = fee_.value_or(0);
    c.held = held_;
    if (auto e = transfer::amountError(c, l10n())) return *e;
    return planShort_ ? l10n().deskSendErrAmountMore() : QString();
}

bool SendModel::amountFormError() const {
    AmountCheck c;
    c.text = amount_;
    c.groupSeparator = groupSeparatorOf(l10n());
    return transfer::amountError(c, l10n()).has_value();
}

QString SendModel::fieldMessage(const QString& text, QString (AppLocalizations::*message)() const) {
    // The text stays in the field with what it is said under it at once,
    // whether or not a review was tried; the method stays.
    recipient_ = text.trimmed();
    previousLength_ = recipient_.size();
    recipientMessage_ = message;
    recipientEdited_ = false;
    suggestionsHidden_ = true;
    code_.reset();
    codeBannerShown_ = false;
    pairing_.reset();
    edited();
    emit changed();
    return QStringLiteral("message");
}

void SendModel::useContact(const QString& contactId) {
    if (!controller_ || !controller_->state().contacts) return;
    const auto& contacts = *controller_->state().contacts;
    const auto c = std::find_if(contacts.begin(), contacts.end(), [&](const Contact& x) { return x.id == contactId; });
    if (c == contacts.end()) return;
    if (const auto paired = pairingOf(*c)) {
        // Reached only through its pairing: the card stands for the recipient.
        pairing_ = *paired;
        pairingName_ = c->name;
        const auto r = pairingRecord();
        pairingVerified_ = !r || r->state == core::PairingState::verified || !r->checkSkipped;
        if (method_ != TxMethod::file) method_ = TxMethod::murabox;
        recipient_.clear();
        previousLength_ = 0;
        code_.reset();
        codeBannerShown_ = false;
        recipientMessage_ = nullptr;
        suggestionsHidden_ = true;
        edited();
        planner_.replan();
        emit changed();
        return;
    }
    const QString address = contactAddress(*c, controller_->state().settings.payments);
    const TxMethod method = contactMethod(*c, address);
    pairing_.reset();
    setRecipient(address, true);
    if (method != method_) {
        if (!sameFamily(method, method_)) showTag(method);
        method_ = method;
        planner_.replan();
    }
    suggestionsHidden_ = true;
    emit changed();
}

void SendModel::setPairing(const QString& pairingId, const QString& name, bool verified) {
    pairing_ = pairingId;
    pairingName_ = name;
    pairingVerified_ = verified;
    method_ = TxMethod::murabox;
    edited();
    emit changed();
}

SendDraft SendModel::draftOf(const SendPlan& e) const {
    SendDraft d;
    d.method = method_;
    const bool paired = pairing_ && method_ == TxMethod::murabox;
    if (paired) {
        d.pairing = pairing_;
        d.verified = pairingVerified_;
        d.name = pairingName();
        d.queues = queues();
    } else if (method_ != TxMethod::file) {
        d.address = recipient_.trimmed();
        d.plainHttp = method_ == TxMethod::http && plainHttpNeedsConsent(*d.address);
        if (const Contact* k = matchedContact()) d.name = k->name;
        if (method_ == TxMethod::murabox) d.unknownRelay = unknownRelayOf(*d.address);
    }
    d.amount = e.amount;
    d.fee = e.fee;
    d.options = e.options;
    d.estimate = e.estimate;
    d.splitFee = e.splitFee;
    d.message = message_.trimmed();
    return d;
}

void SendModel::openReview() {
    reviewTask().then([] {});
}

QCoro::Task<void> SendModel::reviewTask() {
    if (review_.checking() || review_.active() || !controller_ || !reviewable()) co_return;
    tried_ = true;
    recipientEdited_ = amountEdited_ = false;
    const auto amount = parsedAmount();
    const bool recipientOk = recipientError().isEmpty();
    // The form first; whether the balance pays it is the wallet's own
    // estimate's answer below. The balance on the page can lag behind the
    // wallet (right after a scan it may not count matured rewards yet), and
    // a refusal by it would vanish with the next balance, leaving the user
    // with a review that never opened and no reason shown.
    if (!amount || !recipientOk || amountFormError() || messageTooLong()) {
        emit changed();
        co_return;
    }
    review_.setChecking(true);
    emit changed();
    QPointer<SendModel> self(this);
    ++planSerial_;  // the review's own plan replaces any on its way
    planning_ = false;
    auto estimating = planner_.reviewPlan(*amount, method_);
    const DeskResult<SendPlan> est = co_await std::move(estimating);
    if (!self) co_return;
    review_.setChecking(false);
    if (!est) {
        // Nothing was sent: the review's plan failed, and the page tells its
        // reason as the live plan's (the amount field or the hint), not as a send's failure.
        plan_.reset();
        fee_.reset();
        planError_ = est.error().text(l10n());
        planShort_ = est.error().kind == DeskErrorKind::insufficientFunds;
        emit changed();
        co_return;
    }
    fee_ = est->fee;
    plan_ = *est;
    // The wallet planned the amount with its fee from its outputs: it can
    // pay it (an amount it cannot pay fails the estimate, with its reason).
    review_.open(draftOf(*est));
    emit changed();
}

void SendModel::cancelReview() {
    if (review_.busy()) return;
    review_.close();
    emit changed();
}

void SendModel::acceptPlainHttp() {
    if (!review_.needsPlainHttpConsent()) return;
    review_.acceptPlainHttp();
    emit changed();
}

void SendModel::declinePlainHttp() {
    if (!review_.needsPlainHttpConsent()) return;
    review_.close();
    emit changed();
}

void SendModel::acceptUnverified() {
    review_.acceptUnverified();
    emit changed();
}

void SendModel::clearPasswordError() { review_.clearPasswordError(); }

void SendModel::confirm(const QString& password) {
    confirmTask(password).then([] {});
}

QCoro::Task<void> SendModel::confirmTask(QString password) {
    if (!review_.active() || review_.busy() || password.isEmpty() || !controller_ || review_.needsUnverifiedConsent() ||
        review_.needsPlainHttpConsent())
        co_return;
    review_.setBusy(true);
    emit changed();
    // The whole confirm counts as a running send, the re-plan and the password
    // check included, so that closing the app is held back meanwhile.
    QCoro::Task<void> running =
        sending_ ? sending_->during(confirmSteps(std::move(password))) : confirmSteps(std::move(password));
    co_await std::move(running);
}

QCoro::Task<void> SendModel::confirmSteps(QString password) {
    QPointer<SendModel> self(this);
    QPointer<DeskController> controller = controller_;
    const SendDraft shown = *review_.draft();

    // Plan once more: the wallet's outputs may have changed since the review.
    auto estimating = planner_.reviewPlan(shown.amount, shown.method);
    const DeskResult<SendPlan> est = co_await std::move(estimating);
    if (!self) co_return;
    if (!est) {
        review_.end();
        outcome_.failed(est.error(), &AppLocalizations::deskSendReplanFailed);
        emit changed();
        co_return;
    }
    if (est->fee != shown.fee || est->options != shown.options || est->amount != shown.amount) {
        fee_ = est->fee;
        plan_ = *est;
        review_.replanned(draftOf(*est), shown.fee);
        emit changed();
        co_return;
    }

    DeskWalletApi& walletApi = controller->api();
    const auto ok = co_await walletApi.wallets.checkPassword(password);
    if (!self || !controller) co_return;
    if (!ok) platform::logWarn(QStringLiteral("desk"), QStringLiteral("send password check ended with DeskError"));
    if (!ok || !*ok) {
        review_.rejectPassword(l10n().deskSendWrongPassword());
        emit changed();
        emit passwordRejected();
        co_return;
    }

    // The network may have changed while the review was open: a send that
    // is held back now (an HTTP link in Tor-only mode above all) never goes.
    if (!network_.canSend()) {
        review_.end();
        const auto block = sendBlock(network_.blockInput());
        const bool torOnly = block == SendBlock::httpTorOnly;
        outcome_.failed(DeskError::keyed(DeskErrorKind::other, torOnly ? &AppLocalizations::sendHttpTorOnlyText
                                                                       : &AppLocalizations::sendBlockedNotice));
        emit changed();
        co_return;
    }

    SendRequest req;
    req.method = shown.method;
    req.amount = shown.amount;
    req.pairingId = shown.pairing;
    req.address = shown.address;
    req.message = shown.message.isEmpty() ? std::nullopt : std::optional<QString>(shown.message);
    req.options = shown.options;
    req.plainHttpConsent = shown.plainHttp && review_.plainHttpAccepted();
    // One task, awaited whole: no temporaries inside the awaited expression.
    QCoro::Task<DeskResult<SendResult>> sendTask = controller->send(req);
    const DeskResult<SendResult> result = co_await std::move(sendTask);
    if (!self) co_return;
    review_.end();
    if (!result && isSendFailure(result.error().kind)) {
        outcome_.failed(result.error());
    } else if (!result) {
        // Any other failure leaves the send unknown: the payment may have gone out.
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("send ended with DeskError"));
        outcome_.failed(DeskError::keyed(DeskErrorKind::sendNotDelivered, &AppLocalizations::deskSendNotConfirmed));
    } else if (const auto* done = std::get_if<SendDone>(&*result)) {
        outcome_.sent(localDecimal(exactMura(done->tx.amount), l10n()), done->tx.fallbackId, shown.method,
                      shown.queues ? shown.name : QString());
        choice_ = {};
        recipient_.clear();
        recipientMessage_ = nullptr;
        amount_.clear();
        message_.clear();
        fee_.reset();
        plan_.reset();
        tried_ = false;
        code_.reset();
        codeBannerShown_ = false;
        pairing_.reset();
    } else if (const auto* file = std::get_if<SendFileReady>(&*result)) {
        outcome_.fileWritten(file->text, file->tx.fallbackId);
        sharedSlateFolder().remember(file->text);
    }
    emit changed();
}

void SendModel::newSend() {
    outcome_.clear();
    code_.reset();
    codeBannerShown_ = false;
    pairing_.reset();
    recipient_.clear();
    recipientMessage_ = nullptr;
    amount_.clear();
    message_.clear();
    choice_ = {};
    tried_ = false;
    ++planSerial_;
    plan_.reset();
    fee_.reset();
    planning_ = false;
    planError_.clear();
    emit changed();
}

QString SendModel::hint() const {
    const auto& t = l10n();
    if (outcome_.isSent()) return outcome_.queuedName().isEmpty() ? t.deskSendHintSent() : t.deskSendHintQueued();
    const SendBlockInput in = network_.blockInput();
    switch (sendNetBlock(in)) {
        case net::NetBlock::offline: return t.deskNetOfflineReason();
        case net::NetBlock::waitingForTor: return t.deskNetWaitingTorReason();
        default: break;
    }
    if (const auto block = sendBlock(in)) {
        switch (*block) {
            case SendBlock::noNode: return t.deskSlNoNodeTitle();
            case SendBlock::nodeDown: return t.deskNodeNotAnsweringLine();
            case SendBlock::nodeNotSynced: return t.deskSendHintNode();
            case SendBlock::muraboxOff: return t.netBlockMuraboxOff();
            case SendBlock::methodOff: return methodOffReason(t, kindOf(method_));
            case SendBlock::noMurabox:
            case SendBlock::muraboxDown:
            case SendBlock::muraboxNotOn: return t.deskSendHintMurabox();
            case SendBlock::torWait: return t.deskSendHintTorWait();
            case SendBlock::torBlocked: return t.deskSendHintTorBlocked();
            default: break;
        }
    }
    if (network_.torNote() == QLatin1String("needs")) return t.deskSendHintNeedsTor();
    if (!recipientError().isEmpty() || !amountError().isEmpty() || messageTooLong()) return t.deskSendHintFix();
    if (!planError_.isEmpty()) return planError_;
    if (planning_ || review_.checking()) return t.deskSendHintChecking();
    return t.deskSendHintDefault();
}

const Contact* SendModel::matchedContact() const {
    const QString to = recipient_.trimmed();
    if (to.isEmpty() || !controller_ || !controller_->state().contacts) return nullptr;
    for (const Contact& k : *controller_->state().contacts)
        if (k.murabox == to || k.http == to || k.tor == to) return &k;
    return nullptr;
}

void SendModel::clearRecipient() {
    tried_ = false;
    switchedTo_ = TxMethod::murabox;
    pairing_.reset();
    // An empty recipient takes the next method, hides the switch tag and drops the pairing.
    setRecipient(QString(), true);
}

}  // namespace korvo::app::desk::transfer

namespace korvo::app::desk::transfer {

// ---------------------------------------------------------------- the kept form

namespace {
std::optional<QString> walletOf(const DeskState& s) {
    return s.account ? std::optional<QString>(s.account->folder) : std::nullopt;
}
}  // namespace

SendKeeper::SendKeeper(DeskController* controller) : QObject(controller), wallet_(walletOf(controller->state())) {
    setObjectName(QStringLiteral("send-keeper"));
    connect(controller, &DeskController::stateChanged, this, [this, controller] {
        const auto w = walletOf(controller->state());
        if (w == wallet_) return;
        // Another wallet, or the wallet locked: the form belongs to none now.
        wallet_ = w;
        slot_.reset();
    });
}

SendKeeper* SendKeeper::of(DeskController* controller) {
    if (!controller) return nullptr;
    if (auto* kept = controller->findChild<SendKeeper*>(QStringLiteral("send-keeper"), Qt::FindDirectChildrenOnly))
        return kept;
    return new SendKeeper(controller);
}

void SendModel::start(const QVariant& arg) {
    if (!controller_) return;
    SendKeeper* keeper = SendKeeper::of(controller_);
    const std::optional<KeptSend> kept = keeper->take();
    const QString contactId = arg.typeId() == QMetaType::QString ? arg.toString() : QString();
    if (!contactId.isEmpty()) {
        // Opened for a contact: the kept form gives way.
        useContact(contactId);
        return;
    }
    const auto wallet = walletOf(controller_->state());
    if (!kept || !wallet || kept->wallet != *wallet) return;
    recipient_ = kept->recipient;
    previousLength_ = recipient_.size();
    amount_ = kept->amount;
    message_ = kept->message;
    method_ = kept->method;
    pairing_ = kept->pairing;
    pairingName_ = kept->pairingName;
    pairingVerified_ = kept->pairingVerified;
    code_ = kept->code;
    codeMessageFilled_ = kept->codeMessageFilled;
    codeBannerShown_ = kept->codeBanner;
    suggestionsHidden_ = true;
    if (!amount_.isEmpty()) planner_.replan();
    emit changed();
}

void SendModel::leave() {
    if (!controller_ || !outcome_.kind().isEmpty()) return;
    if (recipient_.isEmpty() && amount_.isEmpty() && message_.isEmpty() && !pairing_) return;
    const auto wallet = walletOf(controller_->state());
    if (!wallet) return;
    KeptSend k;
    k.wallet = *wallet;
    k.recipient = recipient_;
    // Max is not kept: its amount was the balance of that moment.
    k.amount = sendAll_ ? QString() : amount_;
    k.message = message_;
    k.method = method_;
    k.pairing = pairing_;
    k.pairingName = pairingName_;
    k.pairingVerified = pairingVerified_;
    k.code = code_;
    k.codeMessageFilled = codeMessageFilled_;
    k.codeBanner = codeBannerShown_;
    SendKeeper::of(controller_)->keep(std::move(k));
}

void SendModel::setNetViews(DeskNetViews* views) { network_.setNetViews(views); }

void SendModel::openExperimental() {
    if (auto* prefs = SettingsPrefsController::installed()) {
        prefs->jumpTo(SettingsJump::experimental);
    } else if (controller_) {
        emit slateRoute(QStringLiteral("settingsAdvanced"), QString());
    }
}

// ---------------------------------------------------------------- paired contacts

std::optional<PairingRecord> SendModel::pairingRecord() const {
    if (!pairing_ || !pairingState_) return std::nullopt;
    return pairingState_->byId(*pairing_);
}

std::optional<QString> SendModel::pairingOf(const Contact& contact) const {
    if (const auto r = contactPairingOnly(pairingState_, contact)) return r->id;
    if (!controller_) return std::nullopt;
    if (const auto r = contactSealedPairing(pairingState_, contact, controller_->state().settings.payments))
        return r->id;
    return std::nullopt;
}

QString SendModel::pairingName() const {
    if (!pairing_) return {};
    const QString known = pairingState_ ? pairingState_->name(*pairing_) : QString();
    return known.isEmpty() ? pairingName_ : known;
}

bool SendModel::queues() const {
    return pairing_ && method_ == TxMethod::murabox && pairingState_ &&
           pairingState_->pairNet() == DeskPairNet::muraboxOff;
}

QString SendModel::reviewLabel() const {
    const auto& t = l10n();
    if (queues()) return t.sendQueue();
    const auto way = sendTorWay(network_.blockInput());
    if (way == platform::TorWay::wait) return t.deskSendReviewWaitTor();
    if (way == platform::TorWay::blocked) return t.deskSendReviewTorOff();
    return t.deskSendReview();
}

std::optional<QString> SendModel::unknownRelayOf(const QString& address) const {
    const auto relay = node::recipientRelay(address);
    if (!relay) return std::nullopt;
    // The relays of the app state and the one in use count as known too.
    std::vector<net::MuraboxRelay> extra;
    if (controller_) {
        const DeskState& s = controller_->state();
        if (s.muraboxes)
            for (const auto& m : *s.muraboxes) extra.push_back(net::MuraboxRelay{m.host.toLower(), int(m.port)});
        if (s.status && !s.status->relay.host.isEmpty())
            extra.push_back(net::MuraboxRelay{s.status->relay.host.toLower(), int(s.status->relay.port)});
    }
    const auto known = node::isKnownRelay(*relay, extra);
    // Without the settings to compare with, no warning is made up.
    if (!known || *known) return std::nullopt;
    return relay->label();
}

}  // namespace korvo::app::desk::transfer

namespace korvo::app::desk::transfer {

void SendModel::followPrefs() {
    if (!controller_) return;
    const PaymentPrefs now = controller_->state().settings.payments;
    if (seenPrefs_ == now) return;
    seenPrefs_ = now;
    // A method switched off under an empty form gives way to the next one;
    // a chosen pairing is a recipient (its card stands for the field).
    if (!outcome_.kind().isEmpty() || !recipient_.isEmpty() || pairing_) return;
    const bool off = (method_ == TxMethod::murabox && !now.murabox) || (method_ == TxMethod::file && !now.directFile);
    if (!off) return;
    method_ = nextTxMethod(now);
    planner_.replan();
}

QString SendModel::reviewHost() const {
    const auto& draft = review_.draft();
    if (!draft || !draft->address || (draft->method != TxMethod::http && draft->method != TxMethod::tor)) return {};
    if (!codes_.codeNow()) return {};
    return directHostBesideOf(*draft->address).value_or(QString());
}

}  // namespace korvo::app::desk::transfer
