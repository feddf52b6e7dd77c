#include "send_model.hpp"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSet>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

#include "amount.hpp"
#include "contact_picker.hpp"
#include "desk_output_prefs.hpp"
#include "fake_pairing.hpp"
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
    auto reading = c->api().settings.outputPrefs();
    const DeskResult<OutputPrefs> prefs = co_await std::move(reading);
    if (!c) co_return std::unexpected(DeskError::of(QStringLiteral("The wallet is locked")));
    const OutputPrefs p = chosenPrefs(prefs ? *prefs : OutputPrefs{}, choice);
    // The outputs decide a split; without them the change is not split.
    std::optional<int> unspent;
    if (p.smartOutputs && p.strategy == SelectionStrategy::smallest) {
        auto listing = c->api().payments.outputs();
        const DeskResult<std::vector<Output>> outputs = co_await std::move(listing);
        if (!c) co_return std::unexpected(DeskError::of(QStringLiteral("The wallet is locked")));
        if (outputs)
            unspent = static_cast<int>(std::count_if(
                outputs->begin(), outputs->end(), [](const Output& o) { return o.status == OutputStatus::unspent; }));
    }
    DeskWalletApi* api = &c->api();
    EstimateFor ask = [api, amount](SendOptions o) { return api->payments.estimateSend(amount, o); };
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
            followPrefs();
            // Another balance may pay the typed amount differently: plan again.
            if (controller_ && controller_->state().balance != planBalance_) {
                planBalance_ = controller_->state().balance;
                if (!sendAll_ && (plan_ || planning_)) replan();
            }
            emit changed();
        });
        method_ = startTxMethod(controller_->state().settings.payments);
        seenPrefs_ = controller_->state().settings.payments;
        planBalance_ = controller_->state().balance;
        // Preferences saved elsewhere (settings, a restored backup) plan again.
        if (auto* shared = DeskOutputPrefs::installed())
            connect(shared, &DeskOutputPrefs::changed, this, &SendModel::reloadPrefs, Qt::UniqueConnection);
        if (pairingState_) disconnect(pairingState_, nullptr, this, nullptr);
        pairingState_ = sendPairingOf(controller_);
        if (!netViewsGiven_) useNetViews(sendNetViewsOf(controller_));
        connect(pairingState_, &DeskPairing::recordsChanged, this, &SendModel::changed);
        connect(pairingState_, &DeskPairing::apiChanged, this, &SendModel::changed);
        loadPrefsTask().then([] {});
    }
    emit changed();
}

void SendModel::reloadPrefs() {
    loadPrefsTask().then([] {});
}

QCoro::Task<void> SendModel::loadPrefsTask() {
    if (!controller_) co_return;
    QPointer<SendModel> self(this);
    auto reading = controller_->api().settings.outputPrefs();
    const DeskResult<OutputPrefs> prefs = co_await std::move(reading);
    if (!self) co_return;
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
    // A text that arrived in one piece (8 or more characters more at once)
    // may be a code, a slate or a pairing link rather than an address.
    if (!pasted && text.size() >= recipient_.size() + 8) {
        const QString kind = takeText(text, false);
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
    in.nodeLocal = deskLocalNode(s);
    if (netViews_ && netViews_->offlinePeers()) in.offlinePeers = static_cast<int>(*netViews_->offlinePeers());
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

QString SendModel::pasteCode(const QString& text) { return takeText(text, true); }

QString SendModel::takeText(const QString& text, bool pasted) {
    const DeskWalletApi* api = controller_ ? &controller_->api() : nullptr;
    const ScannedCode code = deskClassify(api, text);
    if (const auto* req = std::get_if<PaymentRequest>(&code)) {
        fillFromCode(*req);
        return QStringLiteral("request");
    }
    if (const auto* a = std::get_if<ScannedAddress>(&code)) {
        if (pasted) setRecipient(a->recipient.text, true);
        return QStringLiteral("address");
    }
    if (std::holds_alternative<SlateText>(code)) {
        emit slateOffered(text.trimmed());
        return QStringLiteral("slate");
    }
    // The desktop reads the parts of an animated QR code on the pages of the
    // payment by file, not here.
    if (std::holds_alternative<SlateFrames>(code)) return fieldMessage(text, &AppLocalizations::deskSendToQrParts);
    if (const auto* link = std::get_if<PairingLink>(&code)) {
        const bool pairingOn = controller_ && controller_->state().settings.advanced.pairingOn();
        if (!pairingOn) {
            emit pairingOffShown();
            return QStringLiteral("pairingOff");
        }
        if (!pairingState_ || !pairingState_->pairs())
            return fieldMessage(text, &AppLocalizations::scanPairingUnavailable);
        // The field keeps what it held; pairing goes on beside the form.
        openPairingLink(link->link);
        return QStringLiteral("pairing");
    }
    if (std::holds_alternative<WrongNetwork>(code)) return fieldMessage(text, &AppLocalizations::scanWrongNetworkBody);
    const auto& unknown = std::get<UnknownCode>(code);
    if (unknown.reason == UnknownReason::badAddress) return fieldMessage(text, &AppLocalizations::scanBadAddress);
    if (looksLikeCode(text)) return fieldMessage(text, &AppLocalizations::scanNotMuraBody);
    // Ordinary text: the field keeps it as typed.
    if (pasted) setRecipient(text, true);
    return QStringLiteral("unknown");
}

QCoro::Task<void> SendModel::openPairingLinkTask(QString link) {
    QPointer<DeskPairing> pairing = pairingState_;
    const auto kind = pairingLinkKind(link);
    // In-person cards are scanned against a card of this wallet, which only
    // the pairing screens show.
    if (!controller_ || !pairing || !pairing->pairs() || !kind || *kind == PairingLinkKind::card) {
        emit pairingCode(link);
        co_return;
    }
    QPointer<SendModel> self(this);
    const QString found = pairingLinkIn(link).value_or(link.trimmed());
    if (*kind == PairingLinkKind::invite) {
        auto api = pairing->api();
        auto opening = api->openInvite(found);
        const AppResult<PairingInvitePreview> preview = co_await std::move(opening);
        if (!self) co_return;
        if (!preview) {
            emit toast(pairingErrorText(l10n(), preview.error()), QStringLiteral("risk"));
            co_return;
        }
        pairingOffer_ = *preview;
        pairingOfferError_.clear();
        emit changed();
        co_return;
    }
    // What was paired before the link was opened: a link of a finished
    // pairing says so and goes no further.
    auto listing = pairing->reload();
    co_await std::move(listing);
    if (!self || !pairing) co_return;
    QSet<QString> pairedBefore;
    for (const auto& r : pairing->paired()) pairedBefore.insert(r.id);
    const bool reply = *kind == PairingLinkKind::reply;
    auto opening = pairing->call<PairingRecord>(
        [found, reply](PairingApi& a) { return reply ? a.openReply(found) : a.openConfirm(found); });
    const AppResult<PairingRecord> record = co_await std::move(opening);
    if (!self || !pairing) co_return;
    if (!record) {
        // The core ignores a reply that answers none of this wallet's invites.
        const bool notHere = reply && core::pairingFailureOf(record.error()) == core::PairingFailure::notFound;
        emit toast(notHere ? l10n().pairReplyNotHere() : pairingErrorText(l10n(), record.error()),
                   QStringLiteral("risk"));
        co_return;
    }
    const QString name = pairing->name(record->id);
    if (pairedBefore.contains(record->id)) {
        emit toast(l10n().pairAlreadyPaired(name), QStringLiteral("info"));
        co_return;
    }
    emit toast(l10n().noticePairingConfirmed(name), QStringLiteral("ok"));
}

QString SendModel::pairingSeenAs() const {
    return controller_ ? controller_->state().settings.pairingSeenAs : QString();
}

QCoro::Task<void> SendModel::acceptPairingTask(QString seenAs) {
    if (!pairingOffer_ || pairingBusy_ || !controller_ || !pairingState_) co_return;
    const QString name = seenAs.trimmed();
    if (name.isEmpty() || utf8Length(name) > kSeenAsBytes) {
        pairingOfferError_ = name.isEmpty() ? l10n().pairSeenAsMissing() : l10n().pairSeenAsTooLong();
        emit changed();
        co_return;
    }
    QPointer<SendModel> self(this);
    const PairingInvitePreview offer = *pairingOffer_;
    pairingBusy_ = true;
    pairingOfferError_.clear();
    emit changed();
    // The name is remembered for the next pairing whatever becomes of this one.
    if (name != pairingSeenAs()) {
        DeskSettings s = controller_->state().settings;
        s.pairingSeenAs = name;
        auto saving = controller_->saveSettings(s);
        co_await std::move(saving);
        if (!self) co_return;
    }
    QPointer<DeskPairing> pairing = pairingState_;
    if (!pairing) co_return;
    const bool offline = pairing->pairNet() != DeskPairNet::online;
    auto accepting = pairing->call<PairingRecord>([offer, offline, name](PairingApi& a) {
        return a.acceptInvite(false, offline, std::nullopt, name, offer.link);
    });
    const AppResult<PairingRecord> record = co_await std::move(accepting);
    if (!self) co_return;
    pairingBusy_ = false;
    if (!record) {
        pairingOfferError_ = pairingErrorText(l10n(), record.error());
        emit changed();
        co_return;
    }
    pairingOffer_.reset();
    emit changed();
    emit toast(l10n().pairWaitingFinish(offer.name), QStringLiteral("info"));
}

void SendModel::declinePairing() {
    if (pairingBusy_) return;
    pairingOffer_.reset();
    pairingOfferError_.clear();
    emit changed();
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

void SendModel::openSlate(const QString& text) {
    openSlateTask(text).then([] {});
}

QCoro::Task<void> SendModel::openSlateTask(QString text) {
    if (!controller_) co_return;
    QPointer<SendModel> self(this);
    auto asking = controller_->api().slates.isResponseText(text);
    const DeskResult<bool> response = co_await std::move(asking);
    if (!self) co_return;
    emit slateRoute(response && *response ? QStringLiteral("finalize") : QStringLiteral("importTx"), text);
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
        replan();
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
    QPointer<SendModel> self(this);
    auto estimator = this->estimator();
    auto estimating = estimator->estimate(*amount, method_, choice_);
    const DeskResult<SendPlan> r = co_await std::move(estimating);
    // A later amount, method or balance asked again meanwhile: this answer is stale.
    if (!self || serial != planSerial_) co_return;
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
    return localDecimal(displayMura(std::max<std::int64_t>(0, controller_->state().balance->spendable - locked)),
                        l10n());
}

SendModel::Draft SendModel::draftOf(const SendPlan& e) const {
    Draft d;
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

void SendModel::review() {
    reviewTask().then([] {});
}

QCoro::Task<void> SendModel::reviewTask() {
    if (checking_ || draft_ || !controller_ || !canSend()) co_return;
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
    QPointer<SendModel> self(this);
    ++planSerial_;  // the review's own plan replaces any on its way
    planning_ = false;
    auto estimating = reviewPlan(*amount, method_);
    const DeskResult<SendPlan> est = co_await std::move(estimating);
    if (!self) co_return;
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

void SendModel::acceptPlainHttp() {
    if (!needsPlainHttpConsent()) return;
    plainHttpAccepted_ = true;
    emit changed();
}

void SendModel::declinePlainHttp() {
    if (!needsPlainHttpConsent()) return;
    draft_.reset();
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

void SendModel::confirm(const QString& password) {
    confirmTask(password).then([] {});
}

QCoro::Task<void> SendModel::confirmTask(QString password) {
    if (!draft_ || busy_ || password.isEmpty() || !controller_ || needsUnverifiedConsent() || needsPlainHttpConsent())
        co_return;
    busy_ = true;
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
    const Draft shown = *draft_;

    // Plan once more: the wallet's outputs may have changed since the review.
    auto estimating = reviewPlan(shown.amount, shown.method);
    const DeskResult<SendPlan> est = co_await std::move(estimating);
    if (!self) co_return;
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

    DeskWalletApi& walletApi = controller->api();
    const auto ok = co_await walletApi.wallets.checkPassword(password);
    if (!self || !controller) co_return;
    if (!ok) platform::logWarn(QStringLiteral("desk"), QStringLiteral("send password check ended with DeskError"));
    if (!ok || !*ok) {
        busy_ = false;
        passwordError_ = l10n().deskSendWrongPassword();
        emit changed();
        emit passwordRejected();
        co_return;
    }

    // The network may have changed while the review was open: a send that
    // is held back now (an HTTP link in Tor-only mode above all) never goes.
    if (!canSend()) {
        busy_ = false;
        draft_.reset();
        earlierFee_.reset();
        const auto block = sendBlock(blockInput());
        failure_ = SendFailed{block == SendBlock::httpTorOnly ? AppLocalizations::english().sendHttpTorOnlyText()
                                                              : AppLocalizations::english().sendBlockedNotice(),
                              false};
        failureKey_ = block == SendBlock::httpTorOnly ? &AppLocalizations::sendHttpTorOnlyText
                                                      : &AppLocalizations::sendBlockedNotice;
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
    req.plainHttpConsent = shown.plainHttp && plainHttpAccepted_;
    // One task, awaited whole: no temporaries inside the awaited expression.
    QCoro::Task<DeskResult<SendResult>> sendTask = controller->send(req);
    const DeskResult<SendResult> result = co_await std::move(sendTask);
    if (!self) co_return;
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
        outcomeTxId_ = done->tx.fallbackId;
        outcomeMethod_ = shown.method;
        queuedName_ = shown.queues ? shown.name : QString();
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
        outcomeTxId_ = file->tx.fallbackId;
        queuedName_.clear();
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
    outcomeTxId_.reset();
    queuedName_.clear();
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
    return t.deskSendFactStrategyValue(shown == SelectionStrategy::all ? t.deskSendStrategyAll()
                                                                       : t.deskSendStrategySmallest());
}

QString SendModel::feeChangedText() const {
    if (!draft_ || !earlierFee_) return {};
    return l10n().deskSendFeeChangedText(localDecimal(displayMura(draft_->fee), l10n()),
                                         localDecimal(displayMura(*earlierFee_), l10n()));
}

QCoro::Task<DeskResult<SendPlan>> SendModel::reviewPlan(std::int64_t amount, TxMethod method) {
    if (sendAll_ && controller_) {
        auto estimating = controller_->api().payments.estimateMax();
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

void SendModel::sendAllNow() {
    sendAllTask().then([] {});
}

QCoro::Task<void> SendModel::sendAllTask() {
    if (maxRunning_ || !controller_ || !controller_->state().balance) co_return;
    const std::int64_t spendable = controller_->state().balance->spendable;
    maxRunning_ = true;
    amountOverride_ = nullptr;
    emit changed();
    QPointer<SendModel> self(this);
    std::optional<DeskResult<SendEstimate>> estimate;
    if (spendable >= 1) {
        auto estimating = controller_->api().payments.estimateMax();
        estimate = co_await std::move(estimating);
        if (!self) co_return;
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
    if (controller_ && controller_->state().balance)
        return static_cast<int>(controller_->state().balance->minConfirmations);
    return 6;
}

std::optional<SendSummary> SendModel::summary() const {
    const auto amount = parsedAmount();
    if (!plan_ || !amount || *amount < 1 || plan_->estimate.amount != *amount) return std::nullopt;
    if (!controller_ || !controller_->state().balance) return std::nullopt;
    const Balance& b = *controller_->state().balance;
    return SendSummary::of(plan_->estimate, b.spendable);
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
    if (outcome_ == QLatin1String("sent")) return queuedName_.isEmpty() ? t.deskSendHintSent() : t.deskSendHintQueued();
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
    return SendSummary::of(e, b.spendable);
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
    QPointer<SendModel> self(this);
    this->*busy = true;
    actionFailure_.reset();
    emit changed();
    auto running = action();
    const DeskResult<void> done = co_await std::move(running);
    // A page closed meanwhile changes nothing.
    if (!self) co_return;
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
        const auto paired = contactPairingOnly(pairingState_, c);
        out << QVariantMap{{QStringLiteral("id"), c.id},
                           {QStringLiteral("name"), c.name},
                           {QStringLiteral("address"), paired ? l10n().sendRecipientPairing(c.name) : address},
                           {QStringLiteral("kind"), addressKindTag(address)},
                           {QStringLiteral("pairing"), paired.has_value()},
                           {QStringLiteral("trust"), paired ? trustBadge(l10n(), *paired, true) : QVariantMap()}};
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
    if (!amount_.isEmpty()) replan();
    emit changed();
}

void SendModel::leave() {
    if (!controller_ || !outcome_.isEmpty()) return;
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

// ---------------------------------------------------------------- check characters

std::optional<CheckCharacters> checkCharacters(const QString& address) {
    // The key ends before the first "@" (a relay address) or before ".onion".
    qsizetype headEnd = address.size();
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at >= 1) {
        headEnd = at;
    } else if (at < 0 && address.endsWith(QLatin1String(".onion"), Qt::CaseInsensitive)) {
        headEnd = address.size() - 6;
    }
    const QString head = address.left(headEnd);
    if (head.size() <= 14 || head.startsWith(QLatin1String("http"))) return std::nullopt;
    return CheckCharacters{head.left(6), head.mid(6, head.size() - 12), head.right(6), address.mid(headEnd)};
}

// ---------------------------------------------------------------- whether a send can go

bool SendModel::canSend() const {
    if (outcome_ == QLatin1String("sent")) return false;
    const SendBlockInput in = blockInput();
    if (sendNetBlock(in) != net::NetBlock::none) return false;
    if (sendNodeBlocked(in)) return false;
    // The relay is not connected yet (a paired send waits in its mailbox instead).
    if (method_ == TxMethod::murabox && !pairing_ && in.status &&
        (in.status->relayHealth == ServiceHealth::off || in.status->relayHealth == ServiceHealth::checking))
        return false;
    // Tor holds the send: starting, failed, or needed for an onion address.
    if (const auto way = sendTorWay(in); way && *way != platform::TorWay::clearnet && *way != platform::TorWay::overTor)
        return false;
    // Tor only: an HTTP link has no way through Tor and never leaves directly.
    return sendBlock(in) != SendBlock::httpTorOnly;
}

// ---------------------------------------------------------------- the blocking notice

QString SendModel::blockTitle() const {
    const SendBlockInput in = blockInput();
    const auto block = sendBlock(in);
    if (!block) return {};
    const auto& t = l10n();
    switch (*block) {
        case SendBlock::muraboxOff: return t.netBlockMuraboxOff();
        case SendBlock::methodOff: return methodOffReason(t, kindOf(method_));
        case SendBlock::netBlocked: return netBlockReason(t, sendNetBlock(in)).value_or(QString());
        case SendBlock::httpTorOnly: return t.deskNetTorOnlyLine();
        case SendBlock::noNode: return t.deskSlNoNodeTitle();
        case SendBlock::nodeDown: return t.deskErrNodeNotAnswering();
        case SendBlock::nodeNotSynced: return t.deskSendNodeNotSynced();
        case SendBlock::fileOfflineNode: return t.deskShellOffline();
        case SendBlock::torBlocked: return t.deskErrTorNotConnected();
        case SendBlock::torWait: return t.deskSendTorStarting();
        case SendBlock::noMurabox: return t.deskSlNoMuraboxTitle();
        case SendBlock::muraboxDown: return {};  // the relay-down notice speaks for itself
        case SendBlock::muraboxNotOn: return t.deskSendMuraboxOff();
        case SendBlock::offlineNoPeers: return t.deskNetOfflineNoPeers();
    }
    return {};
}

QString SendModel::blockText() const {
    const SendBlockInput in = blockInput();
    const auto block = sendBlock(in);
    if (!block) return {};
    const auto& t = l10n();
    // A recipient that is a contact with one kind of address: say so.
    const Contact* k = matchedContact();
    const bool onlyKind = k && k->kinds().size() == 1;
    switch (*block) {
        case SendBlock::muraboxOff: return onlyKind ? t.sendContactOnlyMurabox(k->name) : QString();
        case SendBlock::methodOff:
            return onlyKind ? t.sendContactOnlyMethod(k->name, methodFullName(t, kindOf(method_))) : QString();
        case SendBlock::netBlocked:
            return sendNetBlock(in) == net::NetBlock::waitingForTor ? t.deskNetSendFileHint() : QString();
        case SendBlock::httpTorOnly: return t.sendHttpTorOnlyText();
        case SendBlock::noNode: return t.deskSlNoNodeText();
        case SendBlock::nodeDown: return t.deskOvCantReachNodeText();
        case SendBlock::nodeNotSynced: return t.deskSendNodeSyncing();
        case SendBlock::fileOfflineNode: return t.netOfflineNodeHint();
        case SendBlock::torBlocked: return t.deskSendTorBlockedText();
        case SendBlock::torWait: return t.deskSendTorStartingText();
        case SendBlock::noMurabox: return t.deskSlNoMuraboxText();
        case SendBlock::muraboxDown: return {};
        case SendBlock::muraboxNotOn: return t.deskSendMuraboxOffText();
        case SendBlock::offlineNoPeers: return {};
    }
    return {};
}

QString SendModel::blockTone() const {
    const auto block = sendBlock(blockInput());
    if (!block) return {};
    switch (*block) {
        case SendBlock::torBlocked: return QStringLiteral("risk");
        case SendBlock::fileOfflineNode:
        case SendBlock::torWait: return QStringLiteral("info");
        case SendBlock::offlineNoPeers: return QStringLiteral("neutral");
        default: return QStringLiteral("warn");
    }
}

QStringList SendModel::blockActions() const {
    const auto block = sendBlock(blockInput());
    if (!block) return {};
    QStringList out;
    if (!turnOnLabel().isEmpty()) out << QStringLiteral("turnOn");
    switch (*block) {
        case SendBlock::muraboxOff:
        case SendBlock::methodOff:
        case SendBlock::noMurabox: out << QStringLiteral("settings"); break;
        case SendBlock::netBlocked:
        case SendBlock::httpTorOnly: out << QStringLiteral("advanced"); break;
        case SendBlock::noNode: out << QStringLiteral("nodeSettings"); break;
        case SendBlock::torBlocked: out << QStringLiteral("torRetry") << QStringLiteral("torOff"); break;
        default: break;
    }
    return out;
}

QCoro::Task<void> SendModel::switchTorTask(bool on) {
    if (torSwitching_ || !controller_) co_return;
    QPointer<DeskController> c = controller_;
    auto running =
        runTurnOn(&SendModel::torSwitching_,
                  {on ? &AppLocalizations::deskSendTorOnFailed : &AppLocalizations::deskSendTorOffFailed, {}, {}},
                  [c, on] { return c->setTor(on); });
    co_await std::move(running);
}

QCoro::Task<std::optional<std::int64_t>> offlineNodePeers(QString url) {
    // The node folder's files are read off the UI thread.
    auto reading = QtConcurrent::run([url]() -> std::optional<QString> {
        const auto ports = node::NodePorts::of();
        if (!ports) return std::nullopt;
        const auto location =
            node::BuiltInNodeLocation::of(platform::appDataDirectory(), QCoreApplication::applicationDirPath());
        const node::NodeFolder folder(location.root, net::Chain::mainnet);
        if (!builtInNodeAddress(url, folder.readPorts(*ports).apiPort)) return std::nullopt;
        return folder.readSecret();
    });
    const std::optional<QString> secret = co_await reading;
    node::NodeApiClient::Secret give;
    if (secret) give = [secret]() -> QCoro::Task<std::optional<QString>> { co_return secret; };
    auto asking = node::nodePeerCount(url, std::move(give));
    co_return co_await std::move(asking);
}

bool builtInNodeAddress(const QString& url, int apiPort) {
    const QUrl u(url.trimmed());
    if (apiPort <= 0 || u.port() != apiPort) return false;
    const QString host = u.host().toLower();
    // A literal loopback address or the name of this computer, never a name that only begins with one.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

DeskNetViews* sendNetViewsOf(DeskController* controller,
                             std::function<QCoro::Task<std::optional<std::int64_t>>(QString)> peerCount) {
    if (!controller) return nullptr;
    static const QString kName = QStringLiteral("send-net-views");
    if (auto* kept = controller->findChild<DeskNetViews*>(kName, Qt::FindDirectChildrenOnly)) return kept;
    auto* views = new DeskNetViews(std::move(peerCount), controller);
    views->setObjectName(kName);
    views->watch(controller);
    return views;
}

void SendModel::setNetViews(DeskNetViews* views) {
    netViewsGiven_ = true;
    useNetViews(views);
}

void SendModel::useNetViews(DeskNetViews* views) {
    if (netViews_) disconnect(netViews_, nullptr, this, nullptr);
    netViews_ = views;
    if (netViews_) connect(netViews_, &DeskNetViews::offlinePeersChanged, this, &SendModel::changed);
    emit changed();
}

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
    return std::nullopt;
}

QString SendModel::pairingName() const {
    if (!pairing_) return {};
    const QString known = pairingState_ ? pairingState_->name(*pairing_) : QString();
    return known.isEmpty() ? pairingName_ : known;
}

QVariantMap SendModel::pairingTrust() const {
    const auto r = pairingRecord();
    return r ? trustBadge(l10n(), *r, true) : QVariantMap();
}

QString SendModel::pairingReadoutName() const {
    const auto r = pairingRecord();
    if (!r) return {};
    switch (pairingReadout(*r, pairingState_->pairNet())) {
        case PairingReadout::mailbox: return QStringLiteral("mailbox");
        case PairingReadout::paused: return QStringLiteral("paused");
        case PairingReadout::keysChanged: return QStringLiteral("keysChanged");
        case PairingReadout::noSealed: return QStringLiteral("noSealed");
    }
    return {};
}

QString SendModel::pairingLine1() const {
    const auto r = pairingRecord();
    if (!r) return {};
    const auto& t = l10n();
    switch (pairingReadout(*r, pairingState_->pairNet())) {
        case PairingReadout::mailbox:
        case PairingReadout::paused: return t.sendViaMailbox(pairingName());
        case PairingReadout::keysChanged: return t.contactSendKeysChanged();
        case PairingReadout::noSealed: return t.contactSendNoSealed(pairingName());
    }
    return {};
}

QString SendModel::pairingLine2() const {
    const auto r = pairingRecord();
    if (!r) return {};
    switch (pairingReadout(*r, pairingState_->pairNet())) {
        case PairingReadout::mailbox: return l10n().sendViaMailboxHint(r->homeRelay.value_or(QString()));
        case PairingReadout::paused: return l10n().contactPausedMuraboxOff();
        default: return {};
    }
}

QString SendModel::linkReason() const {
    if (!controller_) return {};
    if (pairing_) return l10n().deskSendContactNoLink(pairingName());
    NetAction a;
    a.nodeOnly = true;
    return netBlockReason(l10n(), deskNetBlock(controller_->state(), a)).value_or(QString());
}

QString SendModel::muraboxReason() const {
    if (!controller_) return {};
    const DeskState& s = controller_->state();
    if (const auto r = netBlockReason(l10n(), deskNetBlock(s))) return *r;
    if (!s.settings.payments.murabox && !pairing_) return l10n().netBlockMuraboxOff();
    return {};
}

bool SendModel::queues() const {
    return pairing_ && method_ == TxMethod::murabox && pairingState_ &&
           pairingState_->pairNet() == DeskPairNet::muraboxOff;
}

QString SendModel::reviewLabel() const {
    const auto& t = l10n();
    if (queues()) return t.sendQueue();
    const auto way = sendTorWay(blockInput());
    if (way == platform::TorWay::wait) return t.deskSendReviewWaitTor();
    if (way == platform::TorWay::blocked) return t.deskSendReviewTorOff();
    return t.deskSendReview();
}

QString SendModel::reviewPairingLine() const {
    return draft_ && draft_->pairing ? l10n().sendRecipientPairing(draft_->name) : QString();
}

QVariantMap SendModel::reviewCheck() const {
    if (!draft_ || !draft_->address) return {};
    const auto c = checkCharacters(*draft_->address);
    if (!c) return {{QStringLiteral("marked"), false}, {QStringLiteral("first"), *draft_->address}};
    return {{QStringLiteral("marked"), true},
            {QStringLiteral("first"), c->first},
            {QStringLiteral("middle"), c->middle},
            {QStringLiteral("last"), c->last},
            {QStringLiteral("tail"), c->tail}};
}

QString SendModel::reviewBusyText() const {
    if (!draft_) return {};
    const auto& t = l10n();
    if (draft_->method == TxMethod::file) return t.deskSendBusyFile();
    if (draft_->method == TxMethod::tor) return t.deskSendBusyTor();
    return t.deskSendBusy();
}

QString SendModel::confirmLabel() const {
    if (!draft_) return {};
    const auto& t = l10n();
    if (busy_) return t.deskSendSending();
    if (draft_->queues) return t.sendQueue();
    return t.deskSendConfirm(localDecimal(displayMura(draft_->amount), t));
}

QString SendModel::outcomeTitle() const {
    if (outcome_ != QLatin1String("sent")) return {};
    return queuedName_.isEmpty() ? l10n().deskSendSent() : l10n().sendQueuedHeadline();
}

QString SendModel::outcomeBody() const {
    if (outcome_ != QLatin1String("sent")) return {};
    const auto& t = l10n();
    if (!queuedName_.isEmpty()) return t.sendQueuedBody(queuedName_);
    if (outcomeMethod_ == TxMethod::http || outcomeMethod_ == TxMethod::tor) return t.deskSendDoneViaDirect();
    return t.deskSendDoneViaMurabox();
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
    if (!outcome_.isEmpty() || !recipient_.isEmpty() || pairing_) return;
    const bool off = (method_ == TxMethod::murabox && !now.murabox) || (method_ == TxMethod::file && !now.directFile);
    if (!off) return;
    method_ = nextTxMethod(now);
    replan();
}

bool SendModel::fileOffered() const {
    if (method_ == TxMethod::file || !controller_) return true;
    const DeskState& s = controller_->state();
    if (s.settings.payments.directFile) return true;
    return s.settings.payments.murabox && s.status &&
           (s.status->relayHealth == ServiceHealth::off || s.status->relayHealth == ServiceHealth::down);
}

QString SendModel::fileNote() const {
    return controller_ && deskOfflineUsesNode(controller_->state()) ? l10n().netOfflineNodeHint() : QString();
}

QString SendModel::reviewHost() const {
    if (!draft_ || !draft_->address || (draft_->method != TxMethod::http && draft_->method != TxMethod::tor)) return {};
    if (!codeNow()) return {};
    return directHostBesideOf(*draft_->address).value_or(QString());
}

int SendModel::torChipWay() const {
    if (method_ == TxMethod::file || outcome_ == QLatin1String("file")) return -1;
    const SendBlockInput in = blockInput();
    if (sendNetBlock(in) == net::NetBlock::offline) return -1;
    switch (sendTorWay(in).value_or(platform::TorWay::clearnet)) {
        case platform::TorWay::overTor: return 1;
        case platform::TorWay::wait: return 2;
        case platform::TorWay::blocked: return 3;
        case platform::TorWay::needsTor: return 4;
        default: return -1;
    }
}

QString SendModel::torChipLabel() const {
    const auto& t = l10n();
    switch (torChipWay()) {
        case 1: return t.deskRailOverTor();
        case 2: return t.deskRailWaitingTor();
        case 3: return t.deskSendReviewTorOff();
        case 4: return t.deskSendNeedsTor();
        default: return {};
    }
}

}  // namespace korvo::app::desk::transfer
