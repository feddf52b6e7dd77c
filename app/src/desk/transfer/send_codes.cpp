/*
 * Applies a text that reached the send page and answers what the page shows about the code in
 * force. takeText sorts the text, then fills the form through fillFromCode, puts the text in the
 * field, or signals the page to open something else. The state, the code included, belongs to
 * SendModel and is read and written through face_. codeValuesGo takes back what a code filled in
 * where the user has not altered it, and codeNow decides whether the help and claim texts still
 * apply.
 */
#include "send_codes.hpp"

#include <algorithm>

#include "amount.hpp"
#include "contact_picker.hpp"
#include "desk_output_prefs.hpp"
#include "devices/link_code.hpp"
#include "files/data_folder.hpp"
#include "http_reach.hpp"
#include "l10n/app_localizations.h"
#include "local_node.hpp"
#include "log/app_log.hpp"
#include "net_views.hpp"
#include "node/public_servers.hpp"
#include "node_config.hpp"
#include "pairing_words.hpp"
#include "payment_methods.hpp"
#include "recipient.hpp"
#include "send_model.hpp"
#include "settings_prefs.hpp"
#include "slate_files.hpp"
#include "smart_outputs.hpp"
#include "utf8_limit.hpp"

namespace korvo::app::desk::transfer {

// controller_ and pairingState_ refer to the page's own pointers, so a later change or loss there
// is seen here at once. The page is the QObject parent and must outlive this object.
SendCodes::SendCodes(SendModel& face)
    : QObject(&face), face_(face), controller_(face.controller_), pairingState_(face.pairingState_) {
    // The code is the page's (its recipient, amount and message decide what
    // is shown): the page's changes are the code's.
    connect(&face_, &SendModel::changed, this, &SendCodes::changed);
}

bool SendCodes::codeBanner() const { return face_.code_.has_value() && face_.codeBannerShown_; }

void SendCodes::dismissCode() {
    face_.codeBannerShown_ = false;
    emit changed();
}

// Only values that still equal the code's are emptied, the amount by its parsed value rather than
// its text. The comparisons need the code, so it is dropped after them. The answer covers the
// amount alone, not the message.
bool SendCodes::codeValuesGo() {
    if (!face_.code_) return false;
    bool emptied = false;
    if (face_.code_->amount && face_.parsedAmount() == face_.code_->amount) {
        face_.amount_.clear();
        emptied = true;
    }
    if (face_.codeMessageFilled_ && face_.code_->message && face_.message_ == *face_.code_->message)
        face_.message_.clear();
    face_.code_.reset();
    face_.codeMessageFilled_ = false;
    face_.codeBannerShown_ = false;
    return emptied;
}

bool SendCodes::leaveCode() {
    // Values still as the code left them go with it; those the user changed stay.
    if (!face_.code_ || face_.recipient_.trimmed() == face_.code_->recipient.text) return false;
    return codeValuesGo();
}

void SendCodes::fillFromCode(const PaymentRequest& request) {
    const PaymentPrefs prefs = controller_ ? controller_->state().settings.payments : PaymentPrefs{};
    const Recipient to = request.recipientFor([&](MethodKind k) { return isOn(prefs, k); });
    // A message longer than the field takes is shown as the payee's note, never cut.
    const bool messageFits = request.message && utf8Length(*request.message) <= 256;
    // The earlier code's values go before new ones are written; done later, this could clear a new
    // value equal to the old. It also empties face_.code_, so request must not refer to that
    // object.
    codeValuesGo();
    face_.pairing_.reset();
    face_.recipient_ = to.text;
    face_.previousLength_ = face_.recipient_.size();
    // A code without an amount leaves the user's own in place. One whose amount could not be used
    // empties the field, so an older figure is not taken for the requested one.
    if (request.amount) {
        face_.amount_ = localDecimal(formatMura(*request.amount), face_.l10n());
    } else if (std::find_if(request.problems.begin(), request.problems.end(), [](RequestProblem p) {
                   return p == RequestProblem::amountInvalid || p == RequestProblem::amountTooLarge;
               }) != request.problems.end()) {
        face_.amount_.clear();
    }
    if (messageFits) face_.message_ = *request.message;
    const SwitchStep step = autoSwitch(face_.method_, face_.recipient_, 0, true);
    face_.method_ = step.method;
    if (step.showTag) face_.showTag(step.method);
    face_.code_ = request;
    // The stored recipient becomes the one picked, which may be the code's direct address.
    // leaveCode and codeNow compare the field with it and would otherwise treat the code as left.
    face_.code_->recipient = to;
    face_.codeMessageFilled_ = messageFits;
    face_.codeBannerShown_ = request.amount || request.message || request.label || !request.problems.empty();
    face_.recipientMessage_ = nullptr;
    face_.suggestionsHidden_ = true;
    face_.sendAll_ = false;
    face_.amountOverride_ = nullptr;
    face_.tried_ = face_.recipientEdited_ = face_.amountEdited_ = false;
    face_.edited();
    face_.planner_.replan();
    emit face_.changed();
}

// While the payment goes by file the code is kept but not reported, so it can count again once the
// method changes back.
std::optional<PaymentRequest> SendCodes::codeNow() const {
    if (!face_.code_ || face_.method_ == TxMethod::file || face_.recipient_.trimmed() != face_.code_->recipient.text)
        return std::nullopt;
    return face_.code_;
}

QString SendCodes::amountHelp() const {
    const auto c = codeNow();
    if (!c || !c->amount) return {};
    if (face_.parsedAmount() == c->amount) return face_.l10n().sendAmountFromCode();
    return face_.l10n().sendAmountCodeAsked(localDecimal(displayMura(*c->amount), face_.l10n()) +
                                            QStringLiteral(" MURA"));
}

QString SendCodes::messageHelp() const {
    const auto c = codeNow();
    if (c && face_.codeMessageFilled_ && c->message && face_.message_ == *c->message)
        return face_.l10n().sendNoteFromCodeHelper();
    return face_.l10n().deskSendMessageHelp();
}

QString SendCodes::claimName() const {
    const auto c = codeNow();
    if (!c || !c->label) return {};
    // The picked contact's card already shows the name it has here.
    if (const Contact* k = face_.matchedContact()) return labelBeside(*c->label, k->name).value_or(QString());
    return *c->label;
}

QString SendCodes::claimNote() const {
    const auto c = codeNow();
    return c && c->message ? *c->message : QString();
}

// Reads the stored code rather than codeNow, so the problem lines stay when the method turns to
// file.
QStringList SendCodes::codeLines() const {
    if (!face_.code_) return {};
    return requestProblemLines(face_.l10n(), face_.code_->problems);
}

std::optional<QString> labelBeside(const QString& label, const std::optional<QString>& contactName) {
    if (contactName && label.trimmed().compare(contactName->trimmed(), Qt::CaseInsensitive) == 0) return std::nullopt;
    return label;
}

QString SendCodes::pasteCode(const QString& text) { return takeText(text, true); }

// Device-link codes and spoken words are tested first, because ScannedCode has no alternative for
// them. Without a controller both tests are skipped, and deskClassify runs without a wallet to
// ask.
QString SendCodes::takeText(const QString& text, bool pasted) {
    const DeskSettings* settings = controller_ ? &controller_->state().settings : nullptr;
    const bool pairingOn = settings && settings->advanced.pairingOn();
    const bool pairs = pairingOn && pairingState_ && pairingState_->pairs();
    // Pairing texts go to the shared opener, the one that the pair screen uses;
    // the field keeps what it held. A device-link code links another
    // installation of this wallet: the opener hands it to the devices' dialog.
    if (settings && settings->advanced.linkedDevicesOn() && devices::isDeviceLinkText(text)) {
        emit face_.pairingText(text.trimmed());
        return QStringLiteral("pairing");
    }
    // The five words of a spoken invite.
    if (pairs && pairingWordsReady(text)) {
        emit face_.pairingText(text.trimmed());
        return QStringLiteral("pairing");
    }
    const DeskWalletApi* api = controller_ ? &controller_->api() : nullptr;
    const ScannedCode code = deskClassify(api, text);
    if (const auto* req = std::get_if<PaymentRequest>(&code)) {
        fillFromCode(*req);
        return QStringLiteral("request");
    }
    if (const auto* a = std::get_if<ScannedAddress>(&code)) {
        if (pasted) face_.setRecipient(a->recipient.text, true);
        return QStringLiteral("address");
    }
    if (std::holds_alternative<SlateText>(code)) {
        emit face_.slateOffered(text.trimmed());
        return QStringLiteral("slate");
    }
    // The desktop reads the parts of an animated QR code on the pages of the
    // payment by file, not here.
    if (std::holds_alternative<SlateFrames>(code))
        return face_.fieldMessage(text, &AppLocalizations::deskSendToQrParts);
    if (const auto* link = std::get_if<PairingLink>(&code)) {
        // pairs is also false when pairing is switched off, so this case must be answered first;
        // otherwise the user would read that pairing is unavailable.
        if (!pairingOn) {
            emit face_.pairingOffShown();
            return QStringLiteral("pairingOff");
        }
        if (!pairs) return face_.fieldMessage(text, &AppLocalizations::scanPairingUnavailable);
        // A link of no kind this wallet reads is shown to be copied elsewhere.
        if (!pairingLinkKind(link->link))
            emit face_.pairingCode(link->link);
        else
            emit face_.pairingText(link->link);
        return QStringLiteral("pairing");
    }
    if (std::holds_alternative<WrongNetwork>(code))
        return face_.fieldMessage(text, &AppLocalizations::scanWrongNetworkBody);
    // The other six alternatives have returned by now, so std::get cannot throw; a new one in
    // ScannedCode needs its own branch above.
    const auto& unknown = std::get<UnknownCode>(code);
    if (unknown.reason == UnknownReason::badAddress) return face_.fieldMessage(text, &AppLocalizations::scanBadAddress);
    // mura:?amount=1 has no address but looks like a code, so it gets the message; a plain word
    // does not and passes as ordinary text.
    if (looksLikeCode(text)) return face_.fieldMessage(text, &AppLocalizations::scanNotMuraBody);
    // Ordinary text: the field keeps it as typed.
    if (pasted) face_.setRecipient(text, true);
    return QStringLiteral("unknown");
}

void SendCodes::openSlate(const QString& text) {
    openSlateTask(text).then([] {});
}

// The text is taken by value because the coroutine may go on after the caller's string is gone.
// The guard covers the object likewise: the page can close during the wait, and face_ must not be
// touched then.
QCoro::Task<void> SendCodes::openSlateTask(QString text) {
    if (!controller_) co_return;
    QPointer<SendCodes> self(this);
    auto asking = controller_->api().slates.isResponseText(text);
    const DeskResult<bool> response = co_await std::move(asking);
    if (!self) co_return;
    // A failed query is treated like the answer no and leads to importTx.
    emit face_.slateRoute(response && *response ? QStringLiteral("finalize") : QStringLiteral("importTx"), text);
}

}  // namespace korvo::app::desk::transfer
