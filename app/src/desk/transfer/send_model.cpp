#include "send_model.hpp"

#include <algorithm>

#include "amount.hpp"
#include "contact_picker.hpp"
#include "http_reach.hpp"
#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "payment_methods.hpp"
#include "recipient.hpp"
#include "slate_files.hpp"
#include "smart_outputs.hpp"

namespace korvo::app::desk::transfer {

OutputPrefs chosenPrefs(const OutputPrefs& stored, const SendChoice& choice) {
    OutputPrefs p = stored;
    if (choice.strategy) p.strategy = *choice.strategy;
    if (choice.smart) p.smartOutputs = *choice.smart;
    return p;
}

QString advancedSubtitle(const AppLocalizations& l10n, SelectionStrategy shown, bool split) {
    if (shown == SelectionStrategy::all) return split ? l10n.deskSendAdvAll() : l10n.deskSendAdvAllNoSplit();
    return split ? l10n.deskSendAdvSmallest() : l10n.deskSendAdvSmallestNoSplit();
}

DeskTask<SendPlan> WalletEstimator::estimate(std::int64_t amount, TxMethod, SendChoice choice) {
    if (!controller_) co_return std::unexpected(DeskError::of(QStringLiteral("The wallet is locked")));
    QPointer<DeskController> c = controller_;
    auto reading = c->api().outputPrefs();
    const DeskResult<OutputPrefs> prefs = co_await std::move(reading);
    if (!c) co_return std::unexpected(DeskError::of(QStringLiteral("The wallet is locked")));
    const OutputPrefs p = chosenPrefs(prefs ? *prefs : OutputPrefs{}, choice);
    // The outputs decide a split; without them the change is not split.
    std::optional<int> unspent;
    if (p.smartOutputs && p.strategy == SelectionStrategy::smallest) {
        auto listing = c->api().outputs();
        const DeskResult<std::vector<Output>> outputs = co_await std::move(listing);
        if (!c) co_return std::unexpected(DeskError::of(QStringLiteral("The wallet is locked")));
        if (outputs)
            unspent = static_cast<int>(std::count_if(outputs->begin(), outputs->end(),
                                                     [](const Output& o) { return o.status == OutputStatus::unspent; }));
    }
    DeskWalletApi* api = &c->api();
    EstimateFor ask = [api, amount](SendOptions o) { return api->estimateSend(amount, o); };
    auto planning = planSend(ask, p.smartOutputs && unspent.has_value(), unspent.value_or(0), p.strategy);
    const DeskResult<SmartSendPlan> plan = co_await std::move(planning);
    if (!plan) co_return std::unexpected(plan.error());
    co_return SendPlan{plan->chosen.amount, plan->chosen.fee, plan->options, plan->chosen, plan->splitFee()};
}

SendModel::SendModel(QObject* parent) : QObject(parent) {
    tagTimer_.setSingleShot(true);
    tagTimer_.setInterval(kTagFor);
    connect(&tagTimer_, &QTimer::timeout, this, [this] {
        tagVisible_ = false;
        emit changed();
    });
}

SendModel::~SendModel() { *alive_ = false; }

QObject* SendModel::l10nObject() const { return l10n_; }
void SendModel::setL10nObject(QObject* catalogue) { setL10n(qobject_cast<AppLocalizations*>(catalogue)); }

const AppLocalizations& SendModel::l10n() const { return l10n_ ? *l10n_ : AppLocalizations::english(); }

void SendModel::setL10n(AppLocalizations* l10n) {
    if (l10n_ == l10n) return;
    if (l10n_) disconnect(l10n_, nullptr, this, nullptr);
    l10n_ = l10n;
    if (l10n_) connect(l10n_, &AppLocalizations::revisionChanged, this, &SendModel::changed);
    emit changed();
}

void SendModel::setController(DeskController* c) {
    if (controller_ == c) return;
    if (controller_) disconnect(controller_, nullptr, this, nullptr);
    controller_ = c;
    if (controller_) {
        connect(controller_, &DeskController::stateChanged, this, [this] {
            // Another balance may pay the typed amount differently: plan again.
            if (controller_ && controller_->state().balance != planBalance_) {
                planBalance_ = controller_->state().balance;
                if (!sendAll_ && (plan_ || planning_)) replan();
            }
            emit changed();
        });
        method_ = startTxMethod(controller_->state().settings.payments);
        planBalance_ = controller_->state().balance;
        loadPrefsTask().then([] {});
    }
    emit changed();
}

QCoro::Task<void> SendModel::loadPrefsTask() {
    if (!controller_) co_return;
    auto alive = alive_;
    auto reading = controller_->api().outputPrefs();
    const DeskResult<OutputPrefs> prefs = co_await std::move(reading);
    if (!*alive) co_return;
    // Unreadable preferences leave the defaults shown (smallest, split on).
    if (prefs && prefs_ != *prefs) {
        prefs_ = *prefs;
        if (plan_ || planning_) replan();
        emit changed();
    }
}

bool SendModel::advancedShown() const {
    return controller_ && controller_->state().settings.advanced.has(platform::AdvancedFeature::sendOptions);
}

bool SendModel::outputsShown() const {
    return controller_ && controller_->state().settings.advanced.has(platform::AdvancedFeature::outputs);
}

SelectionStrategy SendModel::strategyInEffect() const {
    if (sendAll_) return SelectionStrategy::all;
    if (choice_.strategy) return *choice_.strategy;
    return prefs_ ? prefs_->strategy : SelectionStrategy::smallest;
}

QString SendModel::defaultStrategy() const {
    return selectionStrategyName(prefs_ ? prefs_->strategy : SelectionStrategy::smallest);
}

bool SendModel::split() const {
    if (choice_.smart) return *choice_.smart;
    return prefs_ ? prefs_->smartOutputs : true;
}

QString SendModel::advancedSubtitleText() const { return advancedSubtitle(l10n(), strategyInEffect(), split()); }

void SendModel::chooseStrategy(const QString& name) {
    // Sending everything always spends every output: the rows are off then.
    if (sendAll_) return;
    std::optional<SelectionStrategy> chosen;
    for (auto s : {SelectionStrategy::smallest, SelectionStrategy::all})
        if (name == selectionStrategyName(s)) chosen = s;
    if (!chosen || choice_.strategy == chosen) return;
    choice_.strategy = chosen;
    replan();
    emit changed();
}

void SendModel::chooseSplit(bool on) {
    if (choice_.smart == on) return;
    choice_.smart = on;
    if (!sendAll_) replan();
    emit changed();
}

void SendModel::setMethod(const QString& name) {
    const auto m = txMethodOf(name);
    if (!m || *m == method_) return;
    method_ = *m;
    replan();
    emit changed();
}

void SendModel::edited() {
    failure_.reset();
    failureKey_ = nullptr;
    if (outcome_ == QLatin1String("sent")) {
        outcome_.clear();
        outcomeText_.clear();
    }
}

void SendModel::showTag(TxMethod m) {
    switchedTo_ = m;
    tagVisible_ = true;
    tagTimer_.start();
}

void SendModel::setRecipient(const QString& text, bool pasted) {
    if (text == recipient_ && !pasted) return;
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
        if (switched) replan();
    }
    previousLength_ = text.size();
    if (leaveCode()) replan();
    emit changed();
}

bool SendModel::codeValuesGo() {
    if (!code_) return false;
    bool emptied = false;
    if (code_->amount && parsedAmount() == code_->amount) {
        amount_.clear();
        emptied = true;
    }
    if (codeMessageFilled_ && code_->message && message_ == *code_->message) message_.clear();
    code_.reset();
    codeMessageFilled_ = false;
    codeBannerShown_ = false;
    return emptied;
}

bool SendModel::leaveCode() {
    // Values still as the code left them go with it; those the user changed stay.
    if (!code_ || recipient_.trimmed() == code_->recipient.text) return false;
    return codeValuesGo();
}

void SendModel::fillFromCode(const PaymentRequest& request) {
    const PaymentPrefs prefs = controller_ ? controller_->state().settings.payments : PaymentPrefs{};
    const Recipient to = request.recipientFor([&](MethodKind k) { return isOn(prefs, k); });
    // A message longer than the field takes is shown as the payee's note, never cut.
    const bool messageFits = request.message && utf8Length(*request.message) <= 256;
    codeValuesGo();
    pairing_.reset();
    recipient_ = to.text;
    previousLength_ = recipient_.size();
    if (request.amount) {
        amount_ = localDecimal(formatMura(*request.amount), l10n());
    } else if (std::find_if(request.problems.begin(), request.problems.end(), [](RequestProblem p) {
                   return p == RequestProblem::amountInvalid || p == RequestProblem::amountTooLarge;
               }) != request.problems.end()) {
        amount_.clear();
    }
    if (messageFits) message_ = *request.message;
    const SwitchStep step = autoSwitch(method_, recipient_, 0, true);
    method_ = step.method;
    if (step.showTag) showTag(step.method);
    code_ = request;
    code_->recipient = to;
    codeMessageFilled_ = messageFits;
    codeBannerShown_ = request.amount || request.message || request.label || !request.problems.empty();
    recipientMessage_ = nullptr;
    suggestionsHidden_ = true;
    sendAll_ = false;
    amountOverride_ = nullptr;
    tried_ = recipientEdited_ = amountEdited_ = false;
    edited();
    replan();
    emit changed();
}

std::optional<PaymentRequest> SendModel::codeNow() const {
    if (!code_ || method_ == TxMethod::file || recipient_.trimmed() != code_->recipient.text) return std::nullopt;
    return code_;
}

QString SendModel::amountHelp() const {
    const auto c = codeNow();
    if (!c || !c->amount) return {};
    if (parsedAmount() == c->amount) return l10n().sendAmountFromCode();
    return l10n().sendAmountCodeAsked(localDecimal(displayMura(*c->amount), l10n()) + QStringLiteral(" MURA"));
}

QString SendModel::messageHelp() const {
    const auto c = codeNow();
    if (c && codeMessageFilled_ && c->message && message_ == *c->message) return l10n().sendNoteFromCodeHelper();
    return l10n().deskSendMessageHelp();
}

QString SendModel::claimName() const {
    const auto c = codeNow();
    if (!c || !c->label) return {};
    // The picked contact's card already shows the name it has here.
    if (const Contact* k = matchedContact()) return labelBeside(*c->label, k->name).value_or(QString());
    return *c->label;
}

QString SendModel::claimNote() const {
    const auto c = codeNow();
    return c && c->message ? *c->message : QString();
}

void SendModel::setAmount(const QString& text) {
    if (text == amount_) return;
    amount_ = text;
    amountEdited_ = true;
    sendAll_ = false;
    amountOverride_ = nullptr;
    replan();
    edited();
    emit changed();
}

void SendModel::setMessage(const QString& text) {
    const QString fitted = fitMessage(text);
    if (fitted == message_) {
        if (fitted != text) emit changed();  // the field shows the cut text again
        return;
    }
    message_ = fitted;
    emit changed();
}

int SendModel::messageBytes() const { return static_cast<int>(utf8Length(message_)); }
QString SendModel::fitMessage(const QString& text) const { return fitUtf8(text, messageByteLimit); }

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
    if (pairing_) c.pairingUsable = true;
    if (controller_) {
        const DeskWalletApi* api = &controller_->api();
        c.relayValid = [api](const QString& a) { return api->isMuraboxAddress(a); };
        c.relayOtherChain = [api](const QString& a) { return api->muraboxAddressOtherChain(a); };
    }
    const auto e = transfer::recipientError(c);
    return e ? recipientErrorText(*e, l10n(), recipient_) : QString();
}

QString SendModel::amountError() const {
    if (amountOverride_) return (l10n().*amountOverride_)();
    if (!tried_ || amountEdited_) return {};
    AmountCheck c;
    c.text = amount_;
    c.groupSeparator = groupSeparatorOf(l10n());
    if (controller_ && controller_->state().balance) c.spendable = controller_->state().balance->spendable;
    c.fee = fee_.value_or(0);
    return transfer::amountError(c, l10n()).value_or(QString());
}

bool SendModel::amountFormError() const {
    AmountCheck c;
    c.text = amount_;
    c.groupSeparator = groupSeparatorOf(l10n());
    return transfer::amountError(c, l10n()).has_value();
}

SendBlockInput SendModel::blockInput() const {
    SendBlockInput in;
    in.method = method_;
    in.pairing = pairing_.has_value();
    in.recipient = recipient_;
    if (!controller_) return in;
    const DeskState& s = controller_->state();
    in.prefs = s.settings.payments;
    in.mode = s.settings.advanced.networkMode();
    in.status = s.status;
    if (!s.settings.tor && !net::NetGate::torOnly()) {
        in.tor = net::TorState::off;
    } else if (s.status && s.status->torConnected) {
        in.tor = net::TorState::on;
    } else if (s.status && (s.status->torError || s.status->torHealth == ServiceHealth::down)) {
        in.tor = net::TorState::failed;
    } else {
        in.tor = net::TorState::starting;
    }
    in.nodeListEmpty = s.nodes && s.nodes->empty();
    in.muraboxListEmpty = s.muraboxes && s.muraboxes->empty();
    return in;
}

QString SendModel::blockKey() const {
    const auto b = sendBlock(blockInput());
    return b ? sendBlockKey(*b) : QString();
}

QString SendModel::feeText() const { return fee_ ? localDecimal(displayMura(*fee_), l10n()) : QString(); }

QStringList SendModel::codeLines() const {
    if (!code_) return {};
    return requestProblemLines(l10n(), code_->problems);
}

std::optional<QString> labelBeside(const QString& label, const std::optional<QString>& contactName) {
    if (contactName && label.trimmed().compare(contactName->trimmed(), Qt::CaseInsensitive) == 0) return std::nullopt;
    return label;
}

QString SendModel::pasteCode(const QString& text) {
    const DeskWalletApi* api = controller_ ? &controller_->api() : nullptr;
    const AddressCheck check = [api](const Recipient& r) {
        switch (r.kind) {
            case RecipientKind::http: return httpAddressComplete(r.text) ? AddressVerdict::valid : AddressVerdict::invalid;
            case RecipientKind::tor:
                return !api || api->isOnionAddress(r.text) ? AddressVerdict::valid : AddressVerdict::invalid;
            case RecipientKind::murabox:
                if (!recipientShaped(r)) return AddressVerdict::invalid;
                if (!api || api->isMuraboxAddress(r.text)) return AddressVerdict::valid;
                return api->muraboxAddressOtherChain(r.text) ? AddressVerdict::otherChain : AddressVerdict::invalid;
        }
        return AddressVerdict::invalid;
    };
    const ScannedCode code = classifyScan(text, check);
    if (const auto* req = std::get_if<PaymentRequest>(&code)) {
        fillFromCode(*req);
        return QStringLiteral("request");
    }
    if (const auto* a = std::get_if<ScannedAddress>(&code)) {
        setRecipient(a->recipient.text, true);
        return QStringLiteral("address");
    }
    if (std::holds_alternative<SlateText>(code)) return QStringLiteral("slate");
    // The desktop reads the parts of an animated QR code on the pages of the
    // payment by file, not here.
    if (std::holds_alternative<SlateFrames>(code)) return fieldMessage(text, &AppLocalizations::deskSendToQrParts);
    if (std::holds_alternative<PairingLink>(code)) {
        const bool pairingOn = controller_ && controller_->state().settings.advanced.pairingOn();
        if (!pairingOn) return QStringLiteral("pairingOff");
        // This version starts no pairing from a pasted link: the page shows
        // the link in the code dialog, to copy it elsewhere; the field keeps
        // what it held.
        return QStringLiteral("pairingLink");
    }
    if (std::holds_alternative<WrongNetwork>(code)) return fieldMessage(text, &AppLocalizations::scanWrongNetworkBody);
    const auto& unknown = std::get<UnknownCode>(code);
    if (unknown.reason == UnknownReason::badAddress) return fieldMessage(text, &AppLocalizations::scanBadAddress);
    if (looksLikeCode(text)) return fieldMessage(text, &AppLocalizations::scanNotMuraBody);
    // Ordinary text: the field keeps it as typed.
    setRecipient(text, true);
    return QStringLiteral("unknown");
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

void SendModel::openSlate(const QString& text) { openSlateTask(text).then([] {}); }

QCoro::Task<void> SendModel::openSlateTask(QString text) {
    if (!controller_) co_return;
    auto alive = alive_;
    auto asking = controller_->api().isResponseText(text);
    const DeskResult<bool> response = co_await std::move(asking);
    if (!*alive) co_return;
    emit slateRoute(response && *response ? QStringLiteral("finalize") : QStringLiteral("importTx"), text);
}

void SendModel::useContact(const QString& contactId) {
    if (!controller_ || !controller_->state().contacts) return;
    const auto& contacts = *controller_->state().contacts;
    const auto c = std::find_if(contacts.begin(), contacts.end(), [&](const Contact& x) { return x.id == contactId; });
    if (c == contacts.end()) return;
    const QString address = contactAddress(*c, controller_->state().settings.payments);
    const TxMethod method = contactMethod(*c, address);
    pairing_.reset();
    setRecipient(address, true);
    if (method != method_) {
        if (!sameFamily(method, method_)) showTag(method);
        method_ = method;
        replan();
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

std::shared_ptr<SendEstimator> SendModel::estimator() const {
    if (estimator_) return estimator_;
    return std::make_shared<WalletEstimator>(controller_);
}

void SendModel::replan() {
    ++planSerial_;
    plan_.reset();
    fee_.reset();
    planError_.clear();
    planning_ = false;
    if (parsedAmount() && controller_) planTask().then([] {});
}

QCoro::Task<void> SendModel::planTask() {
    const auto amount = parsedAmount();
    if (!amount || !controller_) co_return;
    const quint64 serial = ++planSerial_;
    planning_ = true;
    emit changed();
    auto alive = alive_;
    auto estimator = this->estimator();
    auto estimating = estimator->estimate(*amount, method_, choice_);
    const DeskResult<SendPlan> r = co_await std::move(estimating);
    // A later amount, method or balance asked again meanwhile: this answer is stale.
    if (!*alive || serial != planSerial_) co_return;
    planning_ = false;
    if (r) {
        plan_ = *r;
        fee_ = r->fee;
        planError_.clear();
    } else {
        plan_.reset();
        fee_.reset();
        planError_ = r.error().message;
    }
    emit changed();
}

QString SendModel::totalText() const {
    if (!plan_) return {};
    return localDecimal(displayMura(plan_->amount + plan_->fee), l10n());
}

QString SendModel::spendableAfterText() const {
    if (!plan_ || !controller_ || !controller_->state().balance) return {};
    const std::int64_t locked = plan_->estimate.locked >= 1 ? plan_->estimate.locked : plan_->amount + plan_->fee;
    return localDecimal(displayMura(std::max<std::int64_t>(0, controller_->state().balance->spendable - locked)), l10n());
}

SendModel::Draft SendModel::draftOf(const SendPlan& e) const {
    Draft d;
    d.method = method_;
    const bool paired = pairing_ && method_ == TxMethod::murabox;
    if (paired) {
        d.pairing = pairing_;
        d.verified = pairingVerified_;
        d.name = pairingName_;
    } else if (method_ != TxMethod::file) {
        d.address = recipient_.trimmed();
        d.plainHttp = method_ == TxMethod::http && plainHttpNeedsConsent(*d.address);
    }
    d.amount = e.amount;
    d.fee = e.fee;
    d.options = e.options;
    d.estimate = e.estimate;
    d.splitFee = e.splitFee;
    d.message = message_.trimmed();
    return d;
}

void SendModel::review() { reviewTask().then([] {}); }

QCoro::Task<void> SendModel::reviewTask() {
    if (checking_ || draft_ || !controller_) co_return;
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
    checking_ = true;
    emit changed();
    auto alive = alive_;
    ++planSerial_;  // the review's own plan replaces any on its way
    planning_ = false;
    auto estimating = reviewPlan(*amount, method_);
    const DeskResult<SendPlan> est = co_await std::move(estimating);
    if (!*alive) co_return;
    checking_ = false;
    if (!est) {
        failure_ = SendFailed{est.error().message, false};
        emit changed();
        co_return;
    }
    fee_ = est->fee;
    plan_ = *est;
    // The wallet planned the amount with its fee from its outputs: it can
    // pay it (an amount it cannot pay fails the estimate, with its reason).
    draft_ = draftOf(*est);
    earlierFee_.reset();
    passwordError_.clear();
    unverifiedAccepted_ = false;
    plainHttpAccepted_ = false;
    emit changed();
}

void SendModel::cancelReview() {
    if (busy_) return;
    draft_.reset();
    passwordError_.clear();
    earlierFee_.reset();
    emit changed();
}

void SendModel::acceptUnverified() {
    unverifiedAccepted_ = true;
    emit changed();
}

void SendModel::clearPasswordError() {
    if (passwordError_.isEmpty()) return;
    passwordError_.clear();
    emit changed();
}

void SendModel::confirm(const QString& password) { confirmTask(password).then([] {}); }

QCoro::Task<void> SendModel::confirmTask(QString password) {
    if (!draft_ || busy_ || password.isEmpty() || !controller_ || needsUnverifiedConsent() || needsPlainHttpConsent())
        co_return;
    busy_ = true;
    emit changed();
    auto alive = alive_;
    QPointer<DeskController> controller = controller_;
    const Draft shown = *draft_;

    // Plan once more: the wallet's outputs may have changed since the review.
    auto estimating = reviewPlan(shown.amount, shown.method);
    const DeskResult<SendPlan> est = co_await std::move(estimating);
    if (!*alive) co_return;
    if (!est) {
        busy_ = false;
        draft_.reset();
        failure_ = SendFailed{est.error().message, false};
        failureKey_ = &AppLocalizations::deskSendReplanFailed;
        emit changed();
        co_return;
    }
    if (est->fee != shown.fee || est->options != shown.options || est->amount != shown.amount) {
        earlierFee_ = shown.fee;
        fee_ = est->fee;
        plan_ = *est;
        draft_ = draftOf(*est);
        busy_ = false;
        emit changed();
        co_return;
    }

    const auto ok = co_await controller->api().checkPassword(password);
    if (!*alive || !controller) co_return;
    if (!ok) platform::logWarn(QStringLiteral("desk"), QStringLiteral("send password check ended with DeskError"));
    if (!ok || !*ok) {
        busy_ = false;
        passwordError_ = l10n().deskSendWrongPassword();
        emit changed();
        emit passwordRejected();
        co_return;
    }

    SendRequest req;
    req.method = shown.method;
    req.amount = shown.amount;
    req.pairingId = shown.pairing;
    req.address = shown.address;
    req.message = shown.message.isEmpty() ? std::nullopt : std::optional<QString>(shown.message);
    req.options = shown.options;
    req.plainHttpConsent = shown.plainHttp && plainHttpAccepted_;
    // One task, awaited whole: no temporaries inside the awaited expression.
    QCoro::Task<DeskResult<SendResult>> sendTask =
        sending_ ? sending_->during(controller->send(req)) : controller->send(req);
    const DeskResult<SendResult> result = co_await std::move(sendTask);
    if (!*alive) co_return;
    busy_ = false;
    draft_.reset();
    earlierFee_.reset();
    if (!result) {
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("send ended with DeskError"));
        failure_ = SendFailed{AppLocalizations::english().deskSendNotConfirmed(), true};
        failureKey_ = &AppLocalizations::deskSendNotConfirmed;
    } else if (const auto* done = std::get_if<SendDone>(&*result)) {
        failure_.reset();
        failureKey_ = nullptr;
        outcome_ = QStringLiteral("sent");
        outcomeText_ = localDecimal(exactMura(done->tx.amount), l10n());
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
        failure_.reset();
        failureKey_ = nullptr;
        outcome_ = QStringLiteral("file");
        outcomeText_ = file->text;
        sharedSlateFolder().remember(file->text);
    } else {
        failure_ = std::get<SendFailed>(*result);
        failureKey_ = nullptr;
    }
    emit changed();
}

QString SendModel::failureText() const {
    if (!failure_) return {};
    if (failureKey_) return (l10n().*failureKey_)();
    return failure_->text;
}

void SendModel::newSend() {
    outcome_.clear();
    outcomeText_.clear();
    failure_.reset();
    failureKey_ = nullptr;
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

QString SendModel::reviewAmount() const { return draft_ ? localDecimal(exactMura(draft_->amount), l10n()) : QString(); }
QString SendModel::reviewFee() const { return draft_ ? localDecimal(exactMura(draft_->fee), l10n()) : QString(); }
QString SendModel::reviewTotal() const {
    return draft_ ? localDecimal(exactMura(draft_->amount + draft_->fee), l10n()) : QString();
}
QString SendModel::reviewTo() const {
    if (!draft_) return {};
    if (draft_->pairing) return draft_->name;
    return draft_->address.value_or(QString());
}

QString SendModel::reviewVia() const {
    if (!draft_) return {};
    const auto& t = l10n();
    switch (draft_->method) {
        case TxMethod::murabox: return t.deskSendViaMurabox();
        case TxMethod::http: return t.deskSendViaDirect();
        case TxMethod::tor: return t.deskSendViaTor();
        case TxMethod::file: return t.slateFileTitle();
    }
    return {};
}

QString SendModel::reviewStrategy() const {
    if (!draft_) return {};
    const SelectionStrategy shown = draft_->options.sendAll ? SelectionStrategy::all : SelectionStrategy::smallest;
    const SelectionStrategy stored = prefs_ ? prefs_->strategy : SelectionStrategy::smallest;
    if (shown == stored) return {};
    const auto& t = l10n();
    return t.deskSendFactStrategyValue(shown == SelectionStrategy::all ? t.deskSendStrategyAll() : t.deskSendStrategySmallest());
}

QString SendModel::feeChangedText() const {
    if (!draft_ || !earlierFee_) return {};
    return l10n().deskSendFeeChangedText(localDecimal(displayMura(draft_->fee), l10n()),
                                         localDecimal(displayMura(*earlierFee_), l10n()));
}


QCoro::Task<DeskResult<SendPlan>> SendModel::reviewPlan(std::int64_t amount, TxMethod method) {
    if (sendAll_ && controller_) {
        auto estimating = controller_->api().estimateMax();
        const DeskResult<SendEstimate> e = co_await std::move(estimating);
        if (!e) co_return std::unexpected(e.error());
        co_return SendPlan{e->amount, e->fee, SendOptions{true, 1}, *e, 0};
    }
    auto estimator = this->estimator();
    auto estimating = estimator->estimate(amount, method, choice_);
    co_return co_await std::move(estimating);
}

QString SendModel::availableText() const {
    if (!controller_ || !controller_->state().balance) return l10n().deskSendAvailableNone();
    if (controller_->state().settings.hideAmounts) return l10n().deskSendAvailable(QStringLiteral("••••••"));
    return l10n().deskSendAvailable(localDecimal(displayMura(controller_->state().balance->spendable), l10n()));
}

void SendModel::sendAllNow() { sendAllTask().then([] {}); }

QCoro::Task<void> SendModel::sendAllTask() {
    if (maxRunning_ || !controller_ || !controller_->state().balance) co_return;
    const std::int64_t spendable = controller_->state().balance->spendable;
    maxRunning_ = true;
    amountOverride_ = nullptr;
    emit changed();
    auto alive = alive_;
    std::optional<DeskResult<SendEstimate>> estimate;
    if (spendable >= 1) {
        auto estimating = controller_->api().estimateMax();
        estimate = co_await std::move(estimating);
        if (!*alive) co_return;
    }
    maxRunning_ = false;
    if (estimate && !*estimate) {
        amountOverride_ = &AppLocalizations::deskSendAllFailed;
    } else if (!estimate || (*estimate)->amount < 1) {
        amountOverride_ = &AppLocalizations::deskSendNothingSpendable;
    } else {
        const SendEstimate& e = **estimate;
        ++planSerial_;  // a plan on its way is for another amount
        planning_ = false;
        planError_.clear();
        sendAll_ = true;
        amountEdited_ = true;
        fee_ = e.fee;
        plan_ = SendPlan{e.amount, e.fee, SendOptions{true, 1}, e, 0};
        amount_ = localDecimal(formatMura(e.amount), l10n());
        failure_.reset();
        failureKey_ = nullptr;
    }
    emit changed();
}

// ---------------------------------------------------------------- the summary

SelectionStrategy SendModel::storedStrategy() const { return prefs_ ? prefs_->strategy : SelectionStrategy::smallest; }

int SendModel::minConfirmations() const {
    if (controller_ && controller_->state().balance) return static_cast<int>(controller_->state().balance->minConfirmations);
    return 6;
}

std::optional<SendSummary> SendModel::summary() const {
    const auto amount = parsedAmount();
    if (!plan_ || !amount || *amount < 1 || plan_->estimate.amount != *amount) return std::nullopt;
    if (!controller_ || !controller_->state().balance) return std::nullopt;
    const Balance& b = *controller_->state().balance;
    return SendSummary::of(b.total(), plan_->estimate, b.spendable);
}

bool SendModel::overSpendable() const {
    const auto amount = parsedAmount();
    if (!amount || *amount < 1 || !controller_ || !controller_->state().balance) return false;
    return controller_->state().balance->spendable < *amount + fee_.value_or(0);
}

QString SendModel::amountText() const {
    const auto amount = parsedAmount();
    return amount && *amount >= 1 ? localDecimal(displayMura(*amount), l10n()) : QString();
}

QString SendModel::balanceAfterText() const {
    const auto s = summary();
    return s && !overSpendable() ? localDecimal(displayMura(s->balanceAfter), l10n()) : QString();
}

QString SendModel::lockCaptionText() const {
    const auto s = summary();
    return s && !overSpendable() ? transfer::lockCaption(l10n(), *s, minConfirmations()).first : QString();
}

bool SendModel::lockedAll() const {
    const auto s = summary();
    return s && !overSpendable() && transfer::lockCaption(l10n(), *s, minConfirmations()).second;
}

QString SendModel::splitLineText() const {
    const auto s = summary();
    if (!s || overSpendable()) return {};
    return transfer::splitLine(l10n(), *s, plan_->splitFee).value_or(QString());
}

QString SendModel::splitWhyText() const {
    const auto s = summary();
    return s && s->changeOutputs >= 2 ? transfer::splitWhy(l10n(), *s) : QString();
}

QString SendModel::strategyLineText() const {
    const auto s = summary();
    if (!s || overSpendable()) return {};
    return transfer::strategyLine(l10n(), *s, strategyInEffect(), storedStrategy()).value_or(QString());
}

bool SendModel::updating() const {
    return controller_ && controller_->state().status && controller_->state().status->restoreScan.has_value();
}

QString SendModel::hint() const {
    const auto& t = l10n();
    if (outcome_ == QLatin1String("sent")) return t.deskSendHintSent();
    const SendBlockInput in = blockInput();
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
            case SendBlock::methodOff: return t.netBlockMethodOff(t.sendMethodLink());
            case SendBlock::noMurabox:
            case SendBlock::muraboxDown:
            case SendBlock::muraboxNotOn: return t.deskSendHintMurabox();
            case SendBlock::torWait: return t.deskSendHintTorWait();
            case SendBlock::torBlocked: return t.deskSendHintTorBlocked();
            default: break;
        }
    }
    if (torNote() == QLatin1String("needs")) return t.deskSendHintNeedsTor();
    if (!recipientError().isEmpty() || !amountError().isEmpty() || messageTooLong()) return t.deskSendHintFix();
    if (!planError_.isEmpty()) return planError_;
    if (planning_ || checking_) return t.deskSendHintChecking();
    return t.deskSendHintDefault();
}

std::optional<SendSummary> SendModel::reviewSummary() const {
    if (!draft_ || !controller_ || !controller_->state().balance) return std::nullopt;
    const Balance& b = *controller_->state().balance;
    SendEstimate e = draft_->estimate;
    // A plan without the wallet's figures still locks its amount and fee.
    e.amount = draft_->amount;
    e.fee = draft_->fee;
    return SendSummary::of(b.total(), e, b.spendable);
}

QString SendModel::reviewLocksText() const {
    const auto s = reviewSummary();
    if (!s) return {};
    const SelectionStrategy shown = draft_->options.sendAll ? SelectionStrategy::all : SelectionStrategy::smallest;
    return transfer::reviewLocks(l10n(), *s, shown, minConfirmations());
}

QString SendModel::reviewNote() const {
    const auto s = reviewSummary();
    if (!s) return {};
    const SelectionStrategy shown = draft_->options.sendAll ? SelectionStrategy::all : SelectionStrategy::smallest;
    return reviewOutputLines(l10n(), *s, minConfirmations(), storedStrategy(), draft_->splitFee, shown)
        .second.value_or(QString());
}

// ---------------------------------------------------------------- the notice's action

QString SendModel::turnOnLabel() const {
    const auto block = sendBlock(blockInput());
    if (!block) return {};
    const auto& t = l10n();
    if (*block == SendBlock::muraboxNotOn) {
        // While the listener is still starting there is nothing to turn on.
        const bool off = controller_ && controller_->state().status &&
                         controller_->state().status->relayHealth == ServiceHealth::off;
        return off ? t.deskSendMuraboxTurnOn() : QString();
    }
    if (*block == SendBlock::methodOff && method_ != TxMethod::murabox)
        return t.sendTurnOnMethod(method_ == TxMethod::tor ? t.methodDirectTor() : t.methodDirectHttp());
    return {};
}

QString SendModel::actionFailedTitle() const {
    if (!actionFailure_) return {};
    if (actionFailure_->title) return (l10n().*actionFailure_->title)();
    return l10n().deskRecvTurnOnFailed(actionFailure_->method);
}

QCoro::Task<void> SendModel::turnOnTask() {
    if (turningOn_ || !controller_ || turnOnLabel().isEmpty()) co_return;
    QPointer<DeskController> c = controller_;
    if (sendBlock(blockInput()) == SendBlock::muraboxNotOn) {
        auto running = runTurnOn(&SendModel::turningOn_, {&AppLocalizations::deskSendMuraboxOnFailed, {}, {}},
                                 [c] { return c->setMuraboxListening(true); });
        co_await std::move(running);
    } else if (method_ == TxMethod::http) {
        auto running = runTurnOn(&SendModel::turningOn_, {nullptr, l10n().methodDirectHttp(), {}},
                                 [c] { return c->setHttp(true); });
        co_await std::move(running);
    } else {
        DeskSettings s = c->state().settings;
        s.payments = withMethod(s.payments, MethodKind::linkTor, true);
        auto running = runTurnOn(&SendModel::turningOn_, {nullptr, l10n().methodDirectTor(), {}},
                                 [c, s] { return c->saveSettings(s); });
        co_await std::move(running);
    }
}

QCoro::Task<void> SendModel::turnOnTorTask() {
    if (torSwitching_ || !controller_ || torNote() != QLatin1String("needs") || !torAvailable()) co_return;
    QPointer<DeskController> c = controller_;
    auto running = runTurnOn(&SendModel::torSwitching_, {&AppLocalizations::deskSendTorOnFailed, {}, {}},
                             [c] { return c->setTor(true); });
    co_await std::move(running);
}

QCoro::Task<void> SendModel::runTurnOn(bool SendModel::*busy, ActionFailure failure,
                                       std::function<DeskTask<void>()> action) {
    auto alive = alive_;
    this->*busy = true;
    actionFailure_.reset();
    emit changed();
    auto running = action();
    const DeskResult<void> done = co_await std::move(running);
    // A page closed meanwhile changes nothing.
    if (!*alive) co_return;
    this->*busy = false;
    if (!done) {
        failure.text = done.error().message;
        actionFailure_ = failure;
    }
    emit changed();
}

QString SendModel::torNote() const {
    const SendBlockInput in = blockInput();
    if (method_ == TxMethod::tor && in.tor == net::TorState::off) {
        const net::NetBlock b = sendNetBlock(in);
        return b == net::NetBlock::offline || b == net::NetBlock::methodOff ? QString() : QStringLiteral("needs");
    }
    if (method_ == TxMethod::http && in.tor != net::TorState::off) return QStringLiteral("clearnet");
    return {};
}

bool SendModel::torAvailable() const {
    return !controller_ || !controller_->state().status || controller_->state().status->torFound;
}

// ---------------------------------------------------------------- suggestions and the picked contact

const Contact* SendModel::matchedContact() const {
    const QString to = recipient_.trimmed();
    if (to.isEmpty() || !controller_ || !controller_->state().contacts) return nullptr;
    for (const Contact& k : *controller_->state().contacts)
        if (k.murabox == to || k.http == to || k.tor == to) return &k;
    return nullptr;
}

std::vector<Contact> SendModel::matches() const {
    const QString q = recipient_.trimmed().toLower();
    if (suggestionsHidden_ || method_ == TxMethod::file || pairing_ || q.size() <= 1 || !controller_ ||
        !controller_->state().contacts || matchedContact())
        return {};
    std::vector<Contact> out;
    for (const Contact& c : *controller_->state().contacts) {
        if (out.size() == 4) break;
        if (c.name.toLower().contains(q) || firstAddress(c).toLower().contains(q)) out.push_back(c);
    }
    return out;
}

QVariantList SendModel::suggestions() const {
    QVariantList out;
    const PaymentPrefs prefs = controller_ ? controller_->state().settings.payments : PaymentPrefs{};
    for (const Contact& c : matches()) {
        const QString address = contactAddress(c, prefs);
        out << QVariantMap{{QStringLiteral("id"), c.id},
                           {QStringLiteral("name"), c.name},
                           {QStringLiteral("address"), address},
                           {QStringLiteral("kind"), addressKindTag(address)}};
    }
    return out;
}

QString SendModel::matchCountText() const {
    const auto n = matches().size();
    return n == 0 ? QString() : l10n().deskSendMatchCount(static_cast<int>(n));
}

void SendModel::useSuggestion(int index) {
    const auto m = matches();
    if (index < 0 || index >= static_cast<int>(m.size())) return;
    useContact(m[static_cast<std::size_t>(index)].id);
}

QVariantMap SendModel::picked() const {
    if (method_ == TxMethod::file || pairing_) return {};
    const Contact* c = matchedContact();
    if (!c) return {};
    const QString to = recipient_.trimmed();
    return QVariantMap{{QStringLiteral("id"), c->id},
                       {QStringLiteral("name"), c->name},
                       {QStringLiteral("address"), to},
                       {QStringLiteral("kind"), addressKindTag(to)}};
}

void SendModel::clearRecipient() {
    tried_ = false;
    switchedTo_ = TxMethod::murabox;
    pairing_.reset();
    // An empty recipient takes the next method, hides the switch tag and drops the pairing.
    setRecipient(QString(), true);
}

QString SendModel::confirmingText() const {
    if (!controller_ || !controller_->state().balance || controller_->state().balance->awaitingConfirmation <= 0)
        return {};
    if (controller_->state().settings.hideAmounts) return l10n().deskSendConfirmingHidden();
    return l10n().deskSendConfirming(
        localDecimal(displayMura(controller_->state().balance->awaitingConfirmation), l10n()));
}

QString SendModel::messageError() const {
    return messageTooLong() ? l10n().deskSendMessageTooLong(messageByteLimit) : QString();
}

QString SendModel::messageCounter() const { return l10n().deskSendMessageBytes(messageBytes(), messageByteLimit); }

}  // namespace korvo::app::desk::transfer
