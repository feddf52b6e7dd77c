#include "send_model.hpp"

#include "amount.hpp"
#include "http_reach.hpp"
#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "payment_methods.hpp"
#include "recipient.hpp"
#include "utf8_limit.hpp"

namespace korvo::app::desk::transfer {

DeskTask<SendEstimate> FlatFeeEstimator::estimate(std::int64_t amount, TxMethod) {
    co_return SendEstimate{amount, kFee, SendOptions{}};
}

SendModel::SendModel(QObject* parent) : QObject(parent), estimator_(std::make_shared<FlatFeeEstimator>()) {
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
        connect(controller_, &DeskController::stateChanged, this, &SendModel::changed);
        method_ = startTxMethod(controller_->state().settings.payments);
    }
    emit changed();
}

void SendModel::setMethod(const QString& name) {
    const auto m = txMethodOf(name);
    if (!m || *m == method_) return;
    method_ = *m;
    fee_.reset();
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
    recipientEdited_ = true;
    edited();
    if (text.trimmed().isEmpty()) {
        if (controller_) method_ = nextTxMethod(controller_->state().settings.payments);
        tagVisible_ = false;
        tagTimer_.stop();
        pairing_.reset();
    } else {
        const SwitchStep step = autoSwitch(method_, text, previousLength_, pasted);
        if (step.method != method_) fee_.reset();
        method_ = step.method;
        if (step.showTag) showTag(step.method);
    }
    previousLength_ = text.size();
    if (code_ && code_->recipient.text != text.trimmed()) {
        code_.reset();
        codeBannerShown_ = false;
    }
    emit changed();
}

void SendModel::setAmount(const QString& text) {
    if (text == amount_) return;
    amount_ = text;
    amountEdited_ = true;
    fee_.reset();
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
    if (!tried_ || recipientEdited_) return {};
    RecipientCheck c;
    c.method = method_;
    c.text = recipient_;
    if (controller_) c.ownMurabox = controller_->state().muraboxAddress;
    if (pairing_) c.pairingUsable = true;
    const auto e = transfer::recipientError(c);
    return e ? recipientErrorText(*e, l10n(), recipient_) : QString();
}

QString SendModel::amountError() const {
    if (!tried_ || amountEdited_) return {};
    AmountCheck c;
    c.text = amount_;
    c.groupSeparator = groupSeparatorOf(l10n());
    if (controller_ && controller_->state().balance) c.spendable = controller_->state().balance->spendable;
    c.fee = fee_.value_or(0);
    return transfer::amountError(c, l10n()).value_or(QString());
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

QString SendModel::pasteCode(const QString& text) {
    const AddressCheck check = [](const Recipient& r) {
        switch (r.kind) {
            case RecipientKind::http: return httpAddressComplete(r.text) ? AddressVerdict::valid : AddressVerdict::invalid;
            case RecipientKind::tor: return AddressVerdict::valid;
            case RecipientKind::murabox: return recipientShaped(r) ? AddressVerdict::valid : AddressVerdict::invalid;
        }
        return AddressVerdict::invalid;
    };
    const ScannedCode code = classifyScan(text, check);
    if (const auto* req = std::get_if<PaymentRequest>(&code)) {
        const PaymentPrefs prefs = controller_ ? controller_->state().settings.payments : PaymentPrefs{};
        const Recipient to = req->recipientFor([&](MethodKind k) { return isOn(prefs, k); });
        setRecipient(to.text, true);
        if (req->amount) {
            amount_ = localDecimal(formatMura(*req->amount), l10n());
            amountEdited_ = true;
            fee_.reset();
        }
        if (req->message && message_.trimmed().isEmpty()) message_ = fitMessage(*req->message);
        code_ = *req;
        code_->recipient = to;
        codeBannerShown_ = req->amount || req->message || req->label || !req->problems.empty();
        emit changed();
        return QStringLiteral("request");
    }
    if (const auto* a = std::get_if<ScannedAddress>(&code)) {
        setRecipient(a->recipient.text, true);
        return QStringLiteral("address");
    }
    if (std::holds_alternative<SlateText>(code)) return QStringLiteral("slate");
    if (std::holds_alternative<PairingLink>(code)) return QStringLiteral("pairing");
    if (std::holds_alternative<WrongNetwork>(code)) return QStringLiteral("wrongNetwork");
    return QStringLiteral("unknown");
}

void SendModel::setPairing(const QString& pairingId, const QString& name, bool verified) {
    pairing_ = pairingId;
    pairingName_ = name;
    pairingVerified_ = verified;
    method_ = TxMethod::murabox;
    edited();
    emit changed();
}

SendModel::Draft SendModel::draftOf(const SendEstimate& e) const {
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
    if (!amount || !recipientOk || !amountError().isEmpty()) {
        emit changed();
        co_return;
    }
    checking_ = true;
    emit changed();
    auto alive = alive_;
    auto estimator = estimator_;
    const auto est = co_await estimator->estimate(*amount, method_);
    if (!*alive) co_return;
    checking_ = false;
    if (!est) {
        failure_ = SendFailed{est.error().message, false};
        emit changed();
        co_return;
    }
    fee_ = est->fee;
    // The fee may have made the amount too large for the balance.
    if (!amountError().isEmpty()) {
        emit changed();
        co_return;
    }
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
    auto estimator = estimator_;
    QPointer<DeskController> controller = controller_;
    const Draft shown = *draft_;

    // Plan once more: the wallet's outputs may have changed since the review.
    const auto est = co_await estimator->estimate(shown.amount, shown.method);
    if (!*alive) co_return;
    if (!est) {
        busy_ = false;
        draft_.reset();
        failure_ = SendFailed{est.error().message, false};
        failureKey_ = &AppLocalizations::deskSendReplanFailed;
        emit changed();
        co_return;
    }
    if (est->fee != shown.fee || est->options != shown.options) {
        earlierFee_ = shown.fee;
        fee_ = est->fee;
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
        recipient_.clear();
        amount_.clear();
        message_.clear();
        fee_.reset();
        tried_ = false;
        code_.reset();
        codeBannerShown_ = false;
        pairing_.reset();
    } else if (const auto* file = std::get_if<SendFileReady>(&*result)) {
        failure_.reset();
        failureKey_ = nullptr;
        outcome_ = QStringLiteral("file");
        outcomeText_ = file->text;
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

QString SendModel::feeChangedText() const {
    if (!draft_ || !earlierFee_) return {};
    return l10n().deskSendFeeChangedText(localDecimal(displayMura(draft_->fee), l10n()),
                                         localDecimal(displayMura(*earlierFee_), l10n()));
}

}  // namespace korvo::app::desk::transfer
