/*
 * Turns one issued request into the string-keyed maps that the Issue tab's rows and its detail
 * read. The row's map is built first and the detail adds its own keys to a copy of it, so both
 * carry the same word, amount and countdown. The request's state decides nearly everything: tone,
 * stage, notice and which actions are offered. What the request can't tell, such as the present
 * time, the confirmations needed and the amount's text, comes in with the view, and nothing is
 * kept between calls.
 */
#include "issue_rows.hpp"

#include "invoice_parts.hpp"
#include "l10n/app_localizations.h"
#include "peer_text.hpp"
#include "text.hpp"

namespace korvo::app::desk::invoices {
namespace {

using S = RequestState;

// A payment that was not posted still counts as paid: the payer has answered, so the row must not
// be marked unpaid.
bool isPaid(S s) { return s == S::paid || s == S::confirming || s == S::completed || s == S::notPosted; }

/// The amount's colour: "ok" with a "+" once it is on the chain, "faint" once it ended unpaid.
QString amountTone(S s) {
    if (s == S::confirming || s == S::completed) return QStringLiteral("ok");
    // The states that fall through, waiting, paid and not posted, have neither reached the chain
    // nor ended.
    if (endedUnpaid(s)) return QStringLiteral("faint");
    return QStringLiteral("normal");
}

void addAmount(QVariantMap& m, const IssuedRequest& r, const RequestView& v) {
    m.insert(QStringLiteral("amount"), v.amount);
    m.insert(QStringLiteral("amountTone"), amountTone(r.state));
    // These are the same two states that give amountTone its "ok"; the sign and the colour have to
    // change together.
    m.insert(QStringLiteral("plus"), r.state == S::confirming || r.state == S::completed);
    m.insert(QStringLiteral("unpaid"), !isPaid(r.state));
}

}  // namespace

QString payerOf(const IssuedRequest& request) {
    if (request.payerName && !request.payerName->isEmpty()) return *request.payerName;
    return korvo::design::shortAddress(request.payerAddress, true);
}

int requestStage(RequestState state) {
    switch (state) {
        case S::waiting: return 0;
        case S::paid:
        // The payer's step is done but the chain's is not, so this stays on the same step as paid.
        case S::notPosted: return 1;
        case S::confirming: return 2;
        case S::completed: return 3;
        // A state added to the enum later lands here too, and shows as ended until it gets a case.
        default: return -1;
    }
}

QVariantMap requestRow(const AppLocalizations& t, const IssuedRequest& r, const RequestView& v) {
    QVariantMap m;
    m.insert(QStringLiteral("id"), r.id);
    // The same test as in payerOf: the tip gives the full address only where the label shows its
    // short form.
    const bool hasName = r.payerName && !r.payerName->isEmpty();
    m.insert(QStringLiteral("payer"), r.asFile ? t.reqByFile() : payerOf(r));
    m.insert(QStringLiteral("payerTip"), !r.asFile && !hasName ? r.payerAddress : QString());
    const StateWord w = requestStateWord(t, r, v.minConfirmations);
    m.insert(QStringLiteral("word"), w.word);
    m.insert(QStringLiteral("tone"), w.tone);
    addAmount(m, r, v);
    // Cut for the row; requestDetail overwrites "line"'s source text under its own key "message"
    // without this limit.
    const QString message = cleanInvoiceText(r.message, 120);
    const QString issued = t.deskInvIssuerIssued(invWhen(t, r.issuedAt));
    m.insert(QStringLiteral("line"), message.isEmpty() ? issued : message + QStringLiteral(" · ") + issued);
    // "dim" is left for a request that is neither ended nor paid, such as a waiting one.
    m.insert(QStringLiteral("tile"), endedUnpaid(r.state) ? QStringLiteral("faint")
                                     : isPaid(r.state)    ? QStringLiteral("ok")
                                                          : QStringLiteral("dim"));
    // A request that no longer waits still gets the three keys, but with empty or false values.
    const bool waiting = r.state == S::waiting;
    m.insert(QStringLiteral("countdown"), waiting ? countdownText(t, r.expiresAt, v.now) : QString());
    m.insert(QStringLiteral("countdownWarns"), waiting && countdownWarns(r.expiresAt, v.now));
    m.insert(QStringLiteral("expiresTip"), waiting ? t.deskInvExpiresAt(invWhen(t, r.expiresAt)) : QString());
    return m;
}

QVariantMap requestDetail(const AppLocalizations& t, const IssuedRequest& r, const RequestView& v) {
    QVariantMap m = requestRow(t, r, v);
    const QString payer = payerOf(r);
    m.insert(QStringLiteral("title"), r.asFile ? t.deskInvIssuerToAnyone() : t.deskInvIssuerTo(payer));
    QString notice;
    Tone noticeTone = Tone::neutral;
    switch (r.state) {
        case S::waiting: notice = r.asFile ? t.reqFileLead() : t.deskInvIssuerWaitingText(payer); break;
        case S::paid:
        case S::confirming:
        case S::completed:
            notice = r.asFile ? t.deskFinPostedText() : t.deskInvIssuerPaidText(payer);
            noticeTone = Tone::ok;
            break;
        case S::notPosted:
            notice = t.deskInvIssuerNotPostedText();
            noticeTone = Tone::risk;
            break;
        // A bounced request has stage -1 like the other ended ones, but gets its own notice
        // because "useFile" offers a way on.
        case S::bounced:
            notice = t.deskInvIssuerBounced(payer);
            noticeTone = Tone::warn;
            break;
        default: notice = t.deskInvIssuerEnded(); break;
    }
    m.insert(QStringLiteral("notice"), notice);
    m.insert(QStringLiteral("noticeTone"), int(noticeTone));
    const int stage = requestStage(r.state);
    m.insert(QStringLiteral("stage"), stage);
    // Only the third step's text varies: at stage 2 with 3 confirmations of 10 it counts them,
    // otherwise it is the plain label.
    m.insert(QStringLiteral("steps"), QStringList{t.deskInvIssuerStepIssued(), t.deskInvIssuerStepPaid(),
                                                  stage == 2 ? t.deskInvConfirming(r.confirmations, v.minConfirmations)
                                                             : t.deskInvIssuerStepConfirming(),
                                                  t.deskInvCompleted()});
    // A file request can have both lines, and a request with neither a file nor a name has none
    // and shows just the address.
    QStringList payerLines;
    if (r.asFile) payerLines << t.reqToAnyone();
    if (r.payerName && !r.payerName->isEmpty()) payerLines << *r.payerName;
    m.insert(QStringLiteral("payerLines"), payerLines);
    m.insert(QStringLiteral("payerAddress"),
             r.payerAddress.isEmpty() ? QString() : korvo::design::shortAddress(r.payerAddress, true));
    m.insert(QStringLiteral("message"), cleanInvoiceText(r.message));
    m.insert(QStringLiteral("issued"), invWhen(t, r.issuedAt));
    m.insert(QStringLiteral("answered"), r.state != S::waiting && r.answeredAt ? invWhen(t, *r.answeredAt) : QString());
    m.insert(QStringLiteral("withdraw"), r.state == S::waiting);
    m.insert(QStringLiteral("repost"), r.state == S::notPosted);
    m.insert(QStringLiteral("useFile"), r.state == S::bounced);
    m.insert(QStringLiteral("slateId"), v.technicalDetails ? r.id : QString());
    m.insert(QStringLiteral("cancel"), r.state == S::notPosted);
    // The cancel sits among the details, so they open for a request that was not posted even with
    // technical details off; "slateId" stays empty then.
    m.insert(QStringLiteral("details"), v.technicalDetails || r.state == S::notPosted);
    return m;
}

}  // namespace korvo::app::desk::invoices
