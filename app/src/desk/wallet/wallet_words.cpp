/*
 * Turns payments, outputs, amounts and times into the words, tones and timelines the wallet shows,
 * as free functions that store nothing. For a payment, whoOf names the other party, titleOf and
 * rowTitleOf put a label or a mailbox name ahead of it, and detailLine adds what the title left
 * out. statusOf, nowText and the timeline functions each read the payment's state and flags on
 * their own, so a new state or flag has to be considered in all of them. Outputs go through
 * outputWordOf first, and their notes and counts build on its result.
 */
#include "wallet_words.hpp"

#include <QLocale>

#include <cstdlib>

#include "l10n/app_localizations.h"
#include "l10n/locale_format.h"
#include "node/public_servers.hpp"
#include "text.hpp"

namespace korvo::app::desk::wallet {
namespace {

QLocale localeOf(const AppLocalizations& t) { return QLocale(t.localeName()); }

// Places a separator wherever the number of digits still to come is a multiple of three: 1234567
// has seven digits, so separators go before indexes 1 and 4 and give 1,234,567. The i > 0 test
// keeps 123456 from starting with one.
QString groupedWhole(std::uint64_t whole, QChar sep) {
    QString digits = QString::number(whole);
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += sep;
        out += digits[i];
    }
    return out;
}

// Negating the smallest int64 value would overflow, so one is added before the negation and once
// more afterwards as unsigned: -5 becomes 4 and then 5, and the minimum becomes 2^63.
std::uint64_t magnitude(std::int64_t v) { return v < 0 ? std::uint64_t(-(v + 1)) + 1 : std::uint64_t(v); }

// Missing, empty and spaces-only text count alike, so a caller may dereference the value once this
// returns false.
bool blank(const std::optional<QString>& s) { return !s || s->trimmed().isEmpty(); }

}  // namespace

// --- Amounts -------------------------------------------------------------

QString formatMura(std::int64_t atomic) {
    // Gives the exact amount, ungrouped and without trailing zeros; the sign is put back at the
    // end. With 100000000 atomic units to one MURA, -150000000 splits into 1 and 50000000, the
    // fraction is trimmed to 5, and the result is -1.5. A whole amount loses its decimal point
    // too.
    const std::uint64_t m = magnitude(atomic);
    QString out = QString::number(m / kAtomicPerMura);
    // Padding to eight digits keeps the leading zeros of the fraction: 5 atomic units must read
    // 00000005, or they would show as half a coin.
    QString frac = QStringLiteral("%1").arg(m % kAtomicPerMura, 8, 10, QLatin1Char('0'));
    while (frac.endsWith(QLatin1Char('0'))) frac.chop(1);
    if (!frac.isEmpty()) out += QLatin1Char('.') + frac;
    return atomic < 0 ? QLatin1Char('-') + out : out;
}

QString cutMura(std::int64_t atomic, int decimals) {
    // The clamp matches the eight digits of the fraction below. Digits beyond the wanted places
    // are cut off and not rounded, so the size shown does not exceed the real one: 199999999 with
    // two decimals gives 1.99, not 2.00.
    decimals = std::clamp(decimals, 0, 8);
    const std::uint64_t m = magnitude(atomic);
    QString out = groupedWhole(m / kAtomicPerMura, QLatin1Char(','));
    if (decimals > 0)
        out += QLatin1Char('.') + QStringLiteral("%1").arg(m % kAtomicPerMura, 8, 10, QLatin1Char('0')).left(decimals);
    return atomic < 0 ? QLatin1Char('-') + out : out;
}

QString formatMuraL(const AppLocalizations& t, std::int64_t atomic, int decimals) {
    const QString plain = cutMura(atomic, decimals);
    const QLocale loc = localeOf(t);
    const QString group = loc.groupSeparator();
    const QString point = loc.decimalPoint();
    if (group == QLatin1String(",") && point == QLatin1String(".")) return plain;
    QString out;
    // Each character is replaced once, in a single pass. Two replacements over the whole string
    // would collide in a locale that swaps the signs: German turns 1,234.50 into 1.234,50, where a
    // second pass would also hit the new points.
    for (QChar c : plain) {
        if (c == QLatin1Char(','))
            out += group;
        else if (c == QLatin1Char('.'))
            out += point;
        else
            out += c;
    }
    return out;
}

QString localInt(const AppLocalizations& t, std::int64_t n) {
    QLocale loc = localeOf(t);
    // Clears options such as the one that leaves out group separators, so large counts come out
    // grouped in the locale's way.
    loc.setNumberOptions(QLocale::DefaultNumberOptions);
    return loc.toString(qlonglong(n));
}

int significantDecimals(std::int64_t atomic) {
    std::uint64_t frac = magnitude(atomic) % kAtomicPerMura;
    // Needed before the loop: zero stays divisible by ten, so the loop below would not end.
    if (frac == 0) return 0;
    // Starts from eight places and drops one for each trailing zero: a fraction of 50000000 loses
    // seven zeros, leaves 5 and gives 1.
    int d = 8;
    while (frac % 10 == 0) {
        frac /= 10;
        --d;
    }
    return d;
}

// --- Dates ---------------------------------------------------------------

qint64 dayCount(const QDateTime& time, const QDateTime& now) {
    // Counts calendar days in local time, not spans of 24 hours: from 23:50 yesterday to 00:10
    // today is 1. A time on a later day than now gives a negative number.
    return time.toLocalTime().date().daysTo(now.toLocalTime().date());
}

QString shortDay(const AppLocalizations& t, const QDateTime& time) { return korvo::l10n::localDay(t, time); }

QString shortDayMonth(const AppLocalizations& t, const QDateTime& time) { return korvo::l10n::localDayMonth(t, time); }

QString whenText(const AppLocalizations& t, const QDateTime& time, const QDateTime& now) {
    const qint64 n = dayCount(time, now);
    if (n == 0) return t.deskTxToday();
    if (n == 1) return t.deskTxYesterday();
    if (n >= 2 && n <= 6) return t.deskTxDaysAgo(n);
    // Also reached by future days, whose count is negative, as well as by anything seven or more
    // days old. The year is shown only when it differs from the current one in local time.
    return time.toLocalTime().date().year() == now.toLocalTime().date().year() ? shortDayMonth(t, time)
                                                                               : shortDay(t, time);
}

QString dayLabel(const AppLocalizations& t, const QDateTime& time, const QDateTime& now) {
    const bool withYear = time.toLocalTime().date().year() != now.toLocalTime().date().year();
    const QString w = korvo::l10n::localWeekday(t, time, withYear);
    const qint64 n = dayCount(time, now);
    if (n == 0) return t.deskTxDayToday(w);
    if (n == 1) return t.deskTxDayYesterday(w);
    return w;
}

QString timeOf(const QDateTime& time) { return time.toLocalTime().toString(QStringLiteral("HH:mm")); }

QString compactTime(const AppLocalizations& t, const QDateTime& time, const QDateTime& now) {
    if (time.toLocalTime().date() == now.toLocalTime().date()) return t.deskTxTodayAt(timeOf(time));
    return shortDayMonth(t, time) + QLatin1Char(' ') + timeOf(time);
}

QString dateTimeOf(const AppLocalizations& t, const QDateTime& time) {
    return t.deskTxDayAtTime(shortDay(t, time), korvo::l10n::localClock(t, time));
}

// --- Payments ------------------------------------------------------------

bool txFound(const Tx& tx) { return tx.restored || tx.foundDuring.has_value(); }

bool txAsked(const Tx& tx) {
    // An invoice with direction received is one this wallet issued. It counts as asked while it
    // has brought no payment, whether it still waits or was cancelled, and rowSpoken then reads it
    // as unpaid.
    return tx.flow == TxFlow::invoice && tx.direction == TxDirection::received &&
           (tx.state == TxState::waitingRecipient || tx.state == TxState::cancelled);
}

bool txImmature(const Tx& tx) { return tx.coinbase && tx.state != TxState::cancelled && tx.immatureBlocks > 0; }

// Only an outgoing payment that still waits for its recipient counts as unsigned; timelineOf
// applies the same rule to its signature step.
bool txSigned(const Tx& tx) { return !(tx.direction == TxDirection::sent && tx.state == TxState::waitingRecipient); }

bool txOpen(const Tx& tx) {
    // State posted alone does not mean that the payment went out: with notPosted set it is still
    // unfinished. Invoices this wallet issued are left out below even while they wait.
    const bool unfinished = tx.state == TxState::waitingRecipient || (tx.state == TxState::posted && tx.notPosted);
    return unfinished && !(tx.flow == TxFlow::invoice && tx.direction == TxDirection::received);
}

// The first match wins, so the order is part of the meaning. A device ending and a backup origin
// replace the payment's own state, a failed delivery outranks plain waiting, and the sender's
// cancelled or posted reports are tested before the general waiting words that would otherwise
// hide them.
StatusWord statusOf(const AppLocalizations& t, const Tx& tx) {
    const bool waiting = tx.state == TxState::waitingRecipient;
    const bool received = tx.direction == TxDirection::received;
    if (tx.deviceEnding)
        return {deviceEndingLabel(t, *tx.deviceEnding, tx.deviceName.value_or(QString())),
                *tx.deviceEnding == QLatin1String("failed") ? Tone::risk : Tone::warn};
    if (tx.fromBackup) return {t.deskTxFromBackup(), Tone::neutral};
    if (txImmature(tx)) return {t.deskTxStatusImmature(), Tone::info};
    if (waiting && tx.undelivered) return {t.deskTxStatusNotDelivered(), Tone::warn};
    if ((tx.state == TxState::cancelled || waiting) && received && tx.senderCancelled)
        return {t.txStatusSenderCancelled(), Tone::neutral};
    if (waiting && received && tx.senderPosted) return {t.deskTxStatusSenderPosted(), Tone::info};
    if (waiting && received) return {t.deskTxStatusWaitingSender(), Tone::info};
    if (waiting && tx.method == TxMethod::file) return {t.deskTxStatusWaitingResponseFile(), Tone::info};
    if (waiting) return {t.deskTxStatusWaitingRecipient(), Tone::info};
    switch (tx.state) {
        case TxState::posted:
            return tx.notPosted ? StatusWord{t.deskTxStatusNotPosted(), Tone::warn}
                                : StatusWord{t.deskTxStatusWaitingBlock(), Tone::neutral};
        case TxState::confirming:
            return {
                t.deskTxStatusConfirming(QString::number(tx.confirmations), QString::number(tx.confirmationsNeeded)),
                Tone::info};
        case TxState::confirmed: return {received ? t.deskTxReceived() : t.deskTxSent(), Tone::ok};
        case TxState::cancelled: return {t.deskTxStatusCancelled(), Tone::neutral};
        case TxState::waitingRecipient: break;
    }
    return {t.deskTxStatusWaitingRecipient(), Tone::info};
}

// Any word but the three known ones reads as released, so a new ending needs its own line here and
// in deviceEndingLine, which answers with nothing for an unknown word.
QString deviceEndingLabel(const AppLocalizations& t, const QString& ending, const QString& name) {
    if (ending == QLatin1String("failed")) return t.devicesEndFailed(name);
    if (ending == QLatin1String("cancelled")) return t.devicesEndCancelled(name);
    if (ending == QLatin1String("expired")) return t.devicesEndExpired(name);
    return t.devicesReleasedRow(name);
}

std::optional<QString> deviceEndingLine(const AppLocalizations& t, const QString& ending, const QString& name,
                                        const std::optional<QString>& why) {
    if (ending == QLatin1String("cancelled")) return t.devicesEndLineCancelled(name);
    if (ending == QLatin1String("expired")) return t.devicesEndLineExpired(name);
    if (ending != QLatin1String("failed")) return std::nullopt;
    // Only a failure carries a reason. An absent or unfamiliar one falls to the general sentence
    // with the device name.
    const QString w = why.value_or(QString());
    if (w == QLatin1String("notDelivered")) return t.devicesWhyNotDelivered(name);
    if (w == QLatin1String("refused")) return t.devicesWhyRefused();
    if (w == QLatin1String("inputsSpent")) return t.devicesWhyInputsSpent();
    return t.devicesWhyOther(name);
}

StatusWord statusWithMailbox(const AppLocalizations& t, const Tx& tx, const std::optional<QString>& mailbox,
                             bool relayOff) {
    // Only the plain waiting words give way to the mailbox name. A failed delivery, or a sender
    // who posted or cancelled, says more than whom the payment waits for, so those keep the words
    // of statusOf, as does any state other than waiting.
    if (!mailbox || tx.state != TxState::waitingRecipient || tx.undelivered || tx.senderPosted || tx.senderCancelled)
        return statusOf(t, tx);
    const Tone tone = relayOff ? Tone::warn : Tone::info;
    if (tx.direction == TxDirection::received) return {t.txStatusWaitingFor(*mailbox), tone};
    if (relayOff) return {t.contactPausedMuraboxOff(), tone};
    return {t.deskTxStatusWaitingFor(*mailbox), tone};
}

std::optional<QString> txMailboxName(const Tx& tx, bool pairs, const std::function<QString(const QString&)>& nameOf) {
    // Everything is tested before nameOf is called, including whether there is a callback at all
    // and whether the payment has a pairing id. An empty name counts as none below, so a row does
    // not end up with a blank title.
    if (tx.flow == TxFlow::invoice || tx.fromBackup || !pairs || !tx.pairingId || !nameOf) return std::nullopt;
    const QString name = nameOf(*tx.pairingId);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

namespace {
QString foundLabel(const AppLocalizations& t, const Tx& tx) {
    if (tx.foundDuring == FoundDuring::restore) return t.deskTxFoundRestoredLabel();
    // Found by a refresh's scan: named so, not as a recheck nobody ran.
    if (!tx.foundDuring) return t.deskTxFoundScanLine();
    return t.deskTxFoundRescanLabel();
}
QString foundStep(const AppLocalizations& t, const Tx& tx) {
    if (tx.foundDuring == FoundDuring::restore) return t.deskTxFoundRestoredStep();
    if (tx.foundDuring == FoundDuring::rescan) return t.deskTxFoundRescanStep();
    return t.deskTxFoundScanStep();
}
QString foundLine(const AppLocalizations& t, const Tx& tx) {
    if (tx.foundDuring == FoundDuring::restore) return t.deskTxFoundRestoredLine();
    if (tx.foundDuring == FoundDuring::rescan) return t.deskTxFoundRescanLine();
    return t.deskTxFoundScanLine();
}
QString foundNote(const AppLocalizations& t, const Tx& tx) {
    if (!tx.foundDuring) return t.deskTxNoteUnknown();
    return tx.timeIsBlockTime ? t.deskTxNoteBlock() : t.deskTxNoteScanTime();
}

/// An address shortened as everywhere else: a relay address by its key
/// alone (first and last six), without the relay's host and port.
QString shortAddress(const QString& a) { return korvo::design::shortAddress(a, true); }
}  // namespace

// The first match names the party: linked device, contact, own wallet, mining reward, other
// wallet, and only then the counterparty field. A payment found by a scan still shows its address
// when it has one; the found label stands in only when that field is blank.
QString whoOf(const AppLocalizations& t, const Tx& tx) {
    const bool received = tx.direction == TxDirection::received;
    if (tx.deviceName) return t.txSentFromDevice(*tx.deviceName);
    if (tx.contactName) return *tx.contactName;
    if (tx.selfSend) return t.deskTxWhoSelf();
    if (tx.coinbase) return t.deskTxMiningReward();
    if (tx.fromOtherWallet) {
        if (received)
            return tx.otherWalletName ? t.txReceivedOnDevice(*tx.otherWalletName) : t.txReceivedByOtherWallet();
        return tx.unverified ? t.txSentFromOtherWalletUnverified() : t.txSentFromOtherWallet();
    }
    const bool noParty = blank(tx.counterparty);
    if (txFound(tx) && noParty) return foundLabel(t, tx);
    // A backup entry without an address still knows its direction, so it reads sent or received
    // and not as an unknown party. Invoices go on to the unknown wording.
    if (noParty && tx.fromBackup && tx.flow != TxFlow::invoice) return received ? t.deskTxReceived() : t.deskTxSent();
    if (noParty) return received ? t.deskTxUnknownSender() : t.deskTxUnknownRecipient();
    // For the file method the counterparty is treated as a path and not an address, hence the
    // fixed title; fileNameOf takes the name out of it for the detail line.
    if (tx.method == TxMethod::file) return t.slateFileTitle();
    return shortAddress(*tx.counterparty);
}

std::optional<QString> whoTipOf(const AppLocalizations& t, const Tx& tx) {
    // The payment's own tip wins. The explanation of a scan is given only when neither a contact
    // nor an address names the party, and the backup tip comes last.
    if (!blank(tx.whoTip)) return *tx.whoTip;
    if (txFound(tx) && blank(tx.contactName) && blank(tx.counterparty)) {
        if (tx.foundDuring == FoundDuring::restore) return t.deskTxFoundRestoredTip();
        if (tx.foundDuring == FoundDuring::rescan) return t.deskTxFoundRescanTip();
        return t.deskTxFoundScanTip();
    }
    if (tx.fromBackup) return t.deskTxBackupTip();
    return std::nullopt;
}

std::optional<QString> manualTipOf(const AppLocalizations& t, const Tx& tx) {
    std::optional<ManualField> first;
    // The order of this list decides which hand-edited field sets the wording: the party comes
    // first because it has a sentence of its own, while transport and note share one.
    for (ManualField f : {ManualField::counterparty, ManualField::transport, ManualField::note})
        if (tx.manualFields.contains(f)) {
            first = f;
            break;
        }
    if (!first) return std::nullopt;
    const bool from = *first == ManualField::counterparty;
    if (!tx.editedAt) return from ? t.deskTxManualTipFromNoDate() : t.deskTxManualTipNoDate();
    const QString day = shortDay(t, *tx.editedAt);
    return from ? t.deskTxManualTipFrom(day) : t.deskTxManualTip(day);
}

std::optional<QString> labelTipOf(const AppLocalizations& t, const Tx& tx) {
    if (!tx.labelText()) return std::nullopt;
    if (!tx.editedAt) return t.deskTxManualTipNoDate();
    return t.deskTxManualTip(shortDay(t, *tx.editedAt));
}

QString titleOf(const AppLocalizations& t, const Tx& tx) {
    if (auto l = tx.labelText()) return *l;
    return whoOf(t, tx);
}

std::optional<QString> invoiceTitleOf(const AppLocalizations& t, const Tx& tx) {
    if (tx.flow != TxFlow::invoice) return std::nullopt;
    const QString who = whoOf(t, tx);
    return tx.direction == TxDirection::received ? t.deskInvIssuerTo(who) : t.deskInvActFrom(who);
}

QString rowTitleOf(const AppLocalizations& t, const Tx& tx, const std::optional<QString>& mailbox) {
    if (auto l = tx.labelText()) return *l;
    if (auto i = invoiceTitleOf(t, tx)) return *i;
    // A plain address stands for itself; anything else is named by the pairing that carries it.
    const bool plainAddress = !tx.deviceName && blank(tx.contactName) && !tx.selfSend && !blank(tx.counterparty) &&
                              tx.method != TxMethod::file;
    if (mailbox && !plainAddress) return *mailbox;
    return whoOf(t, tx);
}

QString methodLabel(const AppLocalizations& t, TxMethod m) {
    switch (m) {
        case TxMethod::murabox: return t.deskMethodMurabox();
        case TxMethod::http: return t.deskMethodHttp();
        case TxMethod::tor: return t.deskMethodTor();
        case TxMethod::file: return t.deskMethodFile();
    }
    return QString();
}

QString methodLabelOfTransport(const AppLocalizations& t, const QString& word) {
    const auto m = txMethodOf(word);
    return m ? methodLabel(t, *m) : word;
}

std::optional<QString> methodOf(const AppLocalizations& t, const Tx& tx) {
    if (tx.coinbase || tx.fromOtherWallet || txFound(tx)) return std::nullopt;
    return methodLabel(t, tx.method);
}

std::optional<QString> fileNameOf(const Tx& tx) {
    if (tx.method != TxMethod::file || blank(tx.counterparty)) return std::nullopt;
    const QString& c = *tx.counterparty;
    // lastIndexOf gives -1 for an absent separator, so the maximum picks the last one of either
    // style, and a bare name is taken whole from index 0. C:\pay\a.slate gives a.slate.
    const auto cut = std::max(c.lastIndexOf(QLatin1Char('/')), c.lastIndexOf(QLatin1Char('\\')));
    return c.mid(cut + 1);
}

std::optional<QString> rowTitleAddressOf(const Tx& tx) {
    // The full address is offered only when the row's title is the shortened form of it. These
    // conditions mirror the branches of rowTitleOf and whoOf that return something else, so a new
    // branch there needs its match here.
    if (tx.labelText() || tx.flow == TxFlow::invoice || tx.deviceName || !blank(tx.contactName) || tx.selfSend ||
        tx.coinbase || tx.fromOtherWallet || blank(tx.counterparty) || tx.method == TxMethod::file)
        return std::nullopt;
    return tx.counterparty->trimmed();
}

std::optional<QString> rowWhoOf(const Tx& tx) {
    const bool titleShowsWho = !tx.labelText() && !tx.deviceName;
    // The party goes in the detail line only when a label or a device name has taken the title;
    // otherwise it would appear twice. noWho also catches a blank counterparty without a contact,
    // so the last return has an address to shorten.
    const bool noWho = tx.selfSend || tx.coinbase || tx.fromOtherWallet || (!tx.contactName && blank(tx.counterparty));
    if (titleShowsWho || noWho) return std::nullopt;
    if (tx.contactName) return *tx.contactName;
    if (auto f = fileNameOf(tx)) return *f;
    return shortAddress(*tx.counterparty);
}

QString detailLine(const AppLocalizations& t, const Tx& tx, const std::optional<QString>& mailbox) {
    QStringList items;
    // Just one of these opens the line, and the order matters: a found or backed-up payment tells
    // its origin in place of a method, and a mailbox name selects the relay method's label
    // whatever tx.method holds.
    if (txFound(tx))
        items << foundLine(t, tx);
    else if (tx.fromBackup)
        items << t.deskTxFromBackup();
    else if (mailbox)
        items << methodLabel(t, TxMethod::murabox);
    else if (auto m = methodOf(t, tx))
        items << *m;
    const bool titleShowsWho = !tx.labelText() && !tx.deviceName;
    if (auto who = rowWhoOf(tx)) {
        items << *who;
    } else if (!titleShowsWho && tx.fromOtherWallet) {
        // A label in the title: the line still says where the payment was received or made.
        items << whoOf(t, tx);
    } else if (!tx.contactName) {
        if (auto f = fileNameOf(tx)) items << *f;
    }
    if (!blank(tx.message)) items << tx.message->trimmed();
    return items.join(QStringLiteral("  ·  "));
}

QString rowSpoken(const AppLocalizations& t, const Tx& tx, bool hideAmounts, const TxMailbox& mailbox,
                  const std::optional<QString>& statusText) {
    // The hidden wording goes into the sentence itself, so an amount masked on the screen is not
    // read aloud either.
    const QString amount = hideAmounts ? t.deskTxHiddenAmount() : formatMuraL(t, tx.amount) + QStringLiteral(" MURA");
    const QString title = titleOf(t, tx);
    const QString status = statusText.value_or(statusWithMailbox(t, tx, mailbox.name, mailbox.relayOff).text);
    if (tx.flow == TxFlow::invoice)
        return txAsked(tx) ? t.deskTxSemUnpaid(amount, title, status) : t.deskTxSemInvoice(amount, title, status);
    return tx.direction == TxDirection::received ? t.deskTxSemReceived(amount, title, status)
                                                 : t.deskTxSemSent(amount, title, status);
}

// The first match wins, as in statusOf, but the order is not the same: backup and other-wallet
// origins answer before anything else, and a device ending is told only once the payment is
// cancelled. A change of order in one function does not carry over to the other.
QString nowText(const AppLocalizations& t, const Tx& tx) {
    const bool waiting = tx.state == TxState::waitingRecipient;
    const bool received = tx.direction == TxDirection::received;
    if (tx.fromBackup) return t.deskTxNowBackup();
    if (tx.fromOtherWallet && received)
        return tx.otherWalletName ? t.txDetailsDeviceIn(*tx.otherWalletName) : t.txDetailsOtherWalletIn();
    if (tx.fromOtherWallet)
        return tx.unverified ? t.txDetailsOtherWallet() + QLatin1Char(' ') + t.txDetailsUnverified()
                             : t.txDetailsOtherWallet();
    if (txImmature(tx)) return t.deskTxNowImmature(localInt(t, kCoinbaseMaturity));
    if (waiting && tx.undelivered) {
        if (tx.method == TxMethod::http || tx.method == TxMethod::tor)
            return t.deskTxNowUndeliveredDirect(methodLabel(t, tx.method));
        // The relay the recipient's address names did not answer.
        if (tx.method == TxMethod::murabox && tx.counterparty)
            if (const auto relay = node::recipientRelay(*tx.counterparty))
                return t.deskTxNowUndeliveredRelay(relay->label());
        return t.deskTxNowUndelivered();
    }
    if (waiting && received && tx.senderCancelled) return t.txDetailsSenderCancelledWaiting();
    // A known cause of the delay replaces the general text, for waiting and posted payments alike.
    // It has to come before the senderPosted and plain waiting lines, which would otherwise answer
    // first.
    if ((waiting || tx.state == TxState::posted) && tx.wait == BlockWait::mining) return t.txWaitNoNewBlock();
    if ((waiting || tx.state == TxState::posted) && tx.wait == BlockWait::posting) return t.txWaitNotInBlock();
    if (waiting && received && tx.senderPosted) return t.deskTxNowSenderPosted();
    if (waiting) {
        if (received) return t.deskTxNowWaitingSender();
        return tx.method == TxMethod::file ? t.deskTxNowWaitingResponseFile() : t.deskTxNowWaitingRecipient();
    }
    switch (tx.state) {
        case TxState::posted: return tx.notPosted ? t.deskTxNowNotPosted() : t.deskTxNowPosted();
        case TxState::confirming:
            return t.deskTxNowConfirming(tx.confirmationsNeeded, QString::number(tx.confirmations));
        case TxState::confirmed: return t.deskTxNowConfirmed(tx.confirmations, localInt(t, tx.confirmations));
        case TxState::cancelled:
            // Ended on a linked device: what happened there.
            if (tx.deviceEnding) {
                const QString name = tx.deviceName.value_or(QString());
                // deviceEndingLine has a sentence only for the three known endings; for another
                // word the short label is used, so the text is not left empty.
                return deviceEndingLine(t, *tx.deviceEnding, name, tx.deviceNote)
                    .value_or(deviceEndingLabel(t, *tx.deviceEnding, name));
            }
            if (received && tx.flow == TxFlow::payment)
                return tx.senderCancelled ? t.txDetailsSenderCancelled() : t.txDetailsCancelledIncoming();
            return t.deskTxNowCancelled();
        case TxState::waitingRecipient: break;
    }
    return QString();
}

std::vector<TimelineStep> timelineOf(const AppLocalizations& t, const Tx& tx) {
    const QDateTime created = tx.createdAt.value_or(tx.time);
    const QString createdAt = timeOf(created);
    // Mined and found payments get two steps in place of five: how the payment appeared and
    // whether it can be spent. With immatureBlocks at 60 on a mining reward, the second step is
    // the current one and notes 60 blocks to go.
    if (tx.coinbase || txFound(tx)) {
        TimelineStep first{tx.coinbase ? t.deskTxStepMined() : foundStep(t, tx), StepState::done, createdAt,
                           tx.coinbase ? std::nullopt : std::optional<QString>(foundNote(t, tx))};
        TimelineStep last{t.deskTxStepSpendable(), StepState::done, QString(), std::nullopt};
        if (txImmature(tx)) {
            last.state = StepState::now;
            last.note = t.deskTxStepBlocksToGo(tx.immatureBlocks);
        }
        return {first, last};
    }
    const bool outgoing = tx.direction == TxDirection::sent;
    const bool waiting = tx.state == TxState::waitingRecipient;
    const bool isSigned = !(outgoing && waiting);
    const bool waitingSender = !outgoing && waiting;
    const bool postedDone = tx.state == TxState::confirming || tx.state == TxState::confirmed ||
                            (tx.state == TxState::posted && !tx.notPosted);
    const bool confirming = tx.state == TxState::confirming;
    const bool confirmed = tx.state == TxState::confirmed;
    std::vector<TimelineStep> steps;
    // A sent payment that waits gives created done, signature current and the other three to do. A
    // received one that waits has its first two steps done and posting current, because it now
    // depends on the sender.
    steps.push_back({outgoing ? t.deskTxStepCreated() : t.deskTxStepReceivedSlate(), StepState::done, createdAt, {}});
    TimelineStep sign{outgoing ? t.deskTxSignedByRecipient() : t.deskTxStepSignedReturned(),
                      isSigned ? StepState::done : StepState::now,
                      outgoing ? QString() : createdAt,
                      {}};
    if (!isSigned) sign.note = tx.method == TxMethod::file ? t.deskTxStepWaitingFile() : t.deskTxStepWaitingRecipient();
    steps.push_back(sign);
    TimelineStep posted{t.deskTxStepPosted(),
                        postedDone      ? StepState::done
                        : waitingSender ? StepState::now
                                        : StepState::todo,
                        QString(),
                        {}};
    if (waitingSender) posted.note = tx.senderPosted ? t.deskTxStatusSenderPosted() : t.deskTxStatusWaitingSender();
    steps.push_back(posted);
    TimelineStep conf{t.deskTxStepConfirming(),
                      confirmed    ? StepState::done
                      : confirming ? StepState::now
                                   : StepState::todo,
                      QString(),
                      {}};
    if (confirming)
        conf.note = t.deskTxStepProgress(QString::number(tx.confirmations), QString::number(tx.confirmationsNeeded));
    steps.push_back(conf);
    steps.push_back({t.deskTxStepSpendable(), confirmed ? StepState::done : StepState::todo, QString(), {}});
    return steps;
}

namespace {
// State posted is left out on purpose of these two, so withdrawalTimelineOf keeps its posting step
// current, with a hint, until the payment is confirming.
bool settlingOf(const Tx& tx) { return tx.state == TxState::confirming || tx.state == TxState::confirmed; }
QString progressOf(const AppLocalizations& t, const Tx& tx) {
    return t.reqTlConfirmingHint(QString::number(tx.confirmations), QString::number(tx.confirmationsNeeded));
}
}  // namespace

std::vector<TimelineStep> mailboxTimelineOf(const AppLocalizations& t, const Tx& tx, const QString& name,
                                            const QString& relayLabel, bool relayOff) {
    const bool waiting = tx.state == TxState::waitingRecipient;
    // A relay that is off matters only while the payment waits. The first step is then the current
    // one and carries no time, and all later steps stay to do. Once the answer is in, the setting
    // no longer changes the timeline.
    const bool paused = relayOff && waiting;
    const bool confirming = tx.state == TxState::confirming;
    const bool confirmed = tx.state == TxState::confirmed;
    const bool postedDone = confirming || confirmed || (tx.state == TxState::posted && !tx.notPosted);
    std::vector<TimelineStep> steps;
    TimelineStep sent{t.txStepSentMailbox(name), paused ? StepState::now : StepState::done,
                      paused ? QString() : timeOf(tx.time), std::nullopt};
    if (paused)
        sent.note = t.contactPausedMuraboxOff();
    else if (!relayLabel.isEmpty())
        sent.note = t.contactDeliveredVia(relayLabel);
    steps.push_back(sent);
    TimelineStep answer{t.txStepAnswerFrom(name),
                        paused    ? StepState::todo
                        : waiting ? StepState::now
                                  : StepState::done,
                        QString(), std::nullopt};
    if (waiting && !paused) answer.note = t.txStepCollecting(name);
    steps.push_back(answer);
    // Still to do while the answer is awaited, and done once the payment is out. State posted with
    // notPosted set makes this the current step.
    steps.push_back({t.deskTxStepPosted(),
                     postedDone                  ? StepState::done
                     : waiting || settlingOf(tx) ? StepState::todo
                                                 : StepState::now,
                     QString(), std::nullopt});
    TimelineStep conf{t.deskTxStepConfirming(),
                      confirmed    ? StepState::done
                      : confirming ? StepState::now
                                   : StepState::todo,
                      QString(), std::nullopt};
    if (confirming)
        conf.note = t.deskTxStepProgress(QString::number(tx.confirmations), QString::number(tx.confirmationsNeeded));
    steps.push_back(conf);
    steps.push_back({t.deskTxStepSpendable(), confirmed ? StepState::done : StepState::todo, QString(), std::nullopt});
    return steps;
}

std::vector<TimelineStep> withdrawalTimelineOf(const AppLocalizations& t, const Tx& tx, const QString& name) {
    const bool settling = settlingOf(tx);
    const bool confirmed = tx.state == TxState::confirmed;
    std::vector<TimelineStep> steps;
    steps.push_back({t.reqTlAnswerDelivered(name), StepState::done, QString(), std::nullopt});
    steps.push_back({t.reqTlPosted(name), settling ? StepState::done : StepState::now, QString(),
                     settling ? std::nullopt : std::optional<QString>(t.reqTlPostedHint())});
    steps.push_back({confirmed ? t.reqTlConfirmed() : t.reqTlConfirming(),
                     confirmed  ? StepState::done
                     : settling ? StepState::now
                                : StepState::todo,
                     QString(), settling && !confirmed ? std::optional<QString>(progressOf(t, tx)) : std::nullopt});
    return steps;
}

std::vector<TimelineStep> paidTimelineOf(const AppLocalizations& t, const Tx& tx, PayState invoice,
                                         const QString& name) {
    const bool delivered = invoice != PayState::notDelivered;
    const bool settling = settlingOf(tx);
    // Two sources report progress, the invoice's own state and the wallet's transaction, and the
    // one further along counts: an invoice already posted marks this step done even while the
    // transaction still waits.
    const bool posted =
        invoice == PayState::posted || invoice == PayState::confirming || invoice == PayState::completed || settling;
    const bool completed = tx.state == TxState::confirmed || invoice == PayState::completed;
    std::vector<TimelineStep> steps;
    steps.push_back({t.reqTlPaid(), StepState::done, QString(), std::nullopt});
    steps.push_back({t.reqTlDelivered(name), delivered ? StepState::done : StepState::now, QString(),
                     delivered ? std::nullopt : std::optional<QString>(t.reqRelayRetrying())});
    steps.push_back({t.reqTlPosted(name),
                     posted      ? StepState::done
                     : delivered ? StepState::now
                                 : StepState::todo,
                     QString(), delivered && !posted ? std::optional<QString>(t.reqTlPostedHint()) : std::nullopt});
    // Only the transaction's own state makes this step current, and the note beside it reads that
    // transaction's confirmation counters. An invoice state of confirming alone leaves it to do.
    steps.push_back({completed ? t.reqTlConfirmed() : t.reqTlConfirming(),
                     completed  ? StepState::done
                     : settling ? StepState::now
                                : StepState::todo,
                     QString(), settling && !completed ? std::optional<QString>(progressOf(t, tx)) : std::nullopt});
    return steps;
}

IncomingCancel incomingCancelAt(const QDateTime& now, bool senderCancelled, bool reportedPosted,
                                const QDateTime& acceptedAt) {
    IncomingCancel c;
    // The lower bounds cover a clock that is behind the accept time: 0 seconds have passed and the
    // full 900 are left. After 600 seconds 300 remain, and from 900 on the rest stays at 0.
    c.sinceSeconds = std::max<qint64>(0, acceptedAt.secsTo(now));
    c.leftSeconds = std::max<qint64>(0, 15 * 60 - c.sinceSeconds);
    c.reportedPosted = reportedPosted;
    c.senderCancelled = senderCancelled;
    return c;
}

QString acceptedAgoText(const AppLocalizations& t, qint64 elapsedSeconds) {
    const qint64 minutes = elapsedSeconds / 60;
    // Minutes are shown up to 89, then rounded hours: 90 minutes give (90 + 30) / 60 = 2 hours.
    // From 48 rounded hours on the text counts days, rounded the same way: 48 hours give (48 + 12)
    // / 24 = 2 days and 60 hours give 3.
    if (minutes < 90) return t.txDetailsAcceptedAgoMinutes(minutes);
    const qint64 hours = (minutes + 30) / 60;
    if (hours > 47) return t.txDetailsAcceptedAgoDays((hours + 12) / 24);
    return t.txDetailsAcceptedAgoHours(hours);
}

// --- Outputs -------------------------------------------------------------

OutputWord outputWordOf(const Output& o) {
    switch (o.status) {
        case OutputStatus::spent: return OutputWord::spent;
        case OutputStatus::locked: return OutputWord::locked;
        case OutputStatus::immature: return OutputWord::immature;
        case OutputStatus::unspent: return OutputWord::spendable;
        case OutputStatus::confirming: return OutputWord::confirming;
        case OutputStatus::unconfirmed:
            // Several of these can hold for one unconfirmed output, so the order decides. An
            // unpaid invoice comes first because its amount is not part of the balance, then an
            // exchange still to be finished, and mining only for a coinbase output whose category
            // is not known.
            if (o.unpaidInvoice) return OutputWord::unpaidInvoice;
            if (o.awaitingFinalization) return OutputWord::finalizing;
            if (o.coinbase && !o.categoryKnown) return OutputWord::mining;
            return OutputWord::confirming;
    }
    return OutputWord::confirming;
}

QString outputWordText(const AppLocalizations& t, OutputWord w) {
    switch (w) {
        case OutputWord::spendable: return t.deskOutStatusSpendable();
        case OutputWord::confirming: return t.deskOutStatusConfirming();
        case OutputWord::finalizing: return t.deskOutStatusAwaiting();
        case OutputWord::unpaidInvoice: return t.deskOutStatusUnpaid();
        case OutputWord::immature: return t.deskOutStatusImmature();
        case OutputWord::mining: return t.deskOutStatusMining();
        case OutputWord::locked: return t.deskOutStatusLocked();
        case OutputWord::spent: return t.deskOutStatusSpent();
    }
    return QString();
}

std::optional<QString> outputNote(const AppLocalizations& t, const Output& o, std::optional<std::int64_t> tipHeight) {
    switch (outputWordOf(o)) {
        case OutputWord::confirming: return t.deskOutConfirmations(o.confirmations, localInt(t, o.confirmations));
        case OutputWord::finalizing: return t.deskOutNoteWaitingSender();
        case OutputWord::unpaidInvoice: return t.deskOutNoteNotInBalance();
        case OutputWord::immature:
            if (!o.lockHeight) return std::nullopt;
            // Without the node's tip the distance is not known; never count
            // from block 0, which would show the whole height as blocks to go.
            if (!tipHeight || *tipHeight <= 0) return t.deskOutNoteBlocksUnknown();
            // With a lock height of 1500 and the tip at 1440, 60 blocks are to go. At 1500 the
            // note disappears, even if the output's status still says immature.
            if (*tipHeight < *o.lockHeight) {
                const std::int64_t k = *o.lockHeight - *tipHeight;
                return t.deskOutNoteBlocksToGo(k, localInt(t, k));
            }
            return std::nullopt;
        case OutputWord::locked:
            // The name of the holder is preferred to the number of the payment that locked the
            // output.
            if (o.heldBy) return t.devicesHeldBy(*o.heldBy);
            if (o.txId) return t.deskOutNoteBySend(QString::number(*o.txId));
            return std::nullopt;
        default: return std::nullopt;
    }
}

QString shortCommitment(const QString& c) {
    // Fourteen is the shortest length that the cut makes shorter: six characters, the ellipsis and
    // six more make 13.
    if (c.size() < 14) return c;
    return c.left(6) + QStringLiteral("…") + c.right(6);
}

OutputCounts outputCounts(const std::vector<Output>& outputs) {
    OutputCounts c;
    for (const Output& o : outputs) {
        switch (outputWordOf(o)) {
            case OutputWord::spendable:
                ++c.spendable;
                ++c.total;
                break;
            case OutputWord::confirming:
                ++c.confirming;
                ++c.total;
                break;
            // Counted as confirming but not in the total, while unpaid invoices and spent outputs
            // are in neither. The groups therefore need not add up to the total: one spendable and
            // one finalizing output give spendable 1, confirming 1 and total 1.
            case OutputWord::finalizing: ++c.confirming; break;
            case OutputWord::immature:
            case OutputWord::mining:
                ++c.immature;
                ++c.total;
                break;
            case OutputWord::locked:
                ++c.locked;
                ++c.total;
                break;
            case OutputWord::unpaidInvoice:
            case OutputWord::spent: break;
        }
    }
    return c;
}

}  // namespace korvo::app::desk::wallet
