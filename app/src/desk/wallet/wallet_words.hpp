#pragma once
// The words of the wallet screens: how a payment, a date, an amount and an
// output read. Pure functions of a record, the catalogue and "now", so the
// view models and their tests share one rule for each text.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "desk_models.hpp"
#include "invoice_book.hpp"
#include "records/models.hpp"

class AppLocalizations;

namespace korvo::app::desk::wallet {

/// Badge tones, in the order of the design system's `E.Tone*`.
enum class Tone { neutral = 0, ok = 1, warn = 2, risk = 3, info = 4, gold = 5 };

struct StatusWord {
    QString text;
    Tone tone{Tone::neutral};
    bool operator==(const StatusWord&) const = default;
};

/// Atomic units in one coin.
inline constexpr std::int64_t kAtomicPerMura = 100'000'000;
/// Confirmations after which a mining reward may be spent.
inline constexpr std::int64_t kCoinbaseMaturity = app::core::kCoinbaseMaturity;

// --- Amounts -------------------------------------------------------------

/// "12.5", "1000", "0.00000001": whole coins, then the decimals without
/// trailing zeros; no grouping; a leading "-" for negative amounts.
QString formatMura(std::int64_t atomic);
/// Cut (not rounded) to `decimals` (at most 8) decimals, always that many,
/// whole coins grouped by "," every three digits: "1,000.5000".
QString cutMura(std::int64_t atomic, int decimals = 4);
/// `cutMura` written with the group and decimal signs of the catalogue's language.
QString formatMuraL(const AppLocalizations& t, std::int64_t atomic, int decimals = 4);
/// A whole number in the language's grouping: 2,500,000 or 2.500.000.
QString localInt(const AppLocalizations& t, std::int64_t n);
/// The significant decimals of an amount (0 to 8).
int significantDecimals(std::int64_t atomic);

// --- Dates ---------------------------------------------------------------

/// Calendar days from the local day of `time` to the local day of `now`;
/// 0 today, 1 yesterday, negative for a future date.
qint64 dayCount(const QDateTime& time, const QDateTime& now);
QString shortDay(const AppLocalizations& t, const QDateTime& time);
QString shortDayMonth(const AppLocalizations& t, const QDateTime& time);
QString whenText(const AppLocalizations& t, const QDateTime& time, const QDateTime& now);
QString dayLabel(const AppLocalizations& t, const QDateTime& time, const QDateTime& now);
QString compactTime(const AppLocalizations& t, const QDateTime& time, const QDateTime& now);
/// "HH:mm" in every language.
QString timeOf(const QDateTime& time);
QString dateTimeOf(const AppLocalizations& t, const QDateTime& time);

// --- Payments ------------------------------------------------------------

bool txFound(const Tx& tx);
bool txAsked(const Tx& tx);
/// A mining reward the balance still counts as immature.
bool txImmature(const Tx& tx);
/// Both wallets signed it: not (sent and still waiting for the recipient).
bool txSigned(const Tx& tx);
/// The slate is not finished yet.
bool txOpen(const Tx& tx);
StatusWord statusOf(const AppLocalizations& t, const Tx& tx);
/// The status word of a payment that ended on the linked device: `ending` is
/// how ("releasedHere", "cancelled", "failed" or "expired"), `name` the device's.
QString deviceEndingLabel(const AppLocalizations& t, const QString& ending, const QString& name);
/// The line that explains such an ending, with the reason word of a failed
/// one; none for coins released here.
std::optional<QString> deviceEndingLine(const AppLocalizations& t, const QString& ending, const QString& name,
                                        const std::optional<QString>& why);
/// The status word of a payment that a paired contact's mailbox carries
/// (`mailbox` names the contact): while it waits and nothing went wrong, who
/// it waits for, or that it is paused while the relay is off; otherwise the
/// plain word.
StatusWord statusWithMailbox(const AppLocalizations& t, const Tx& tx, const std::optional<QString>& mailbox,
                             bool relayOff);
/// The paired contact whose mailbox carries the payment: the name of its
/// pairing (`nameOf`, empty when unknown); none for an invoice payment, an
/// imported one, or while the wallet has no pairing.
std::optional<QString> txMailboxName(const Tx& tx, bool pairs, const std::function<QString(const QString&)>& nameOf);
/// What a row needs to know of a payment's mailbox: the paired contact's
/// name (none when no mailbox carries it) and whether the relay is off.
struct TxMailbox {
    std::optional<QString> name;
    bool relayOff{false};
};
QString whoOf(const AppLocalizations& t, const Tx& tx);
/// The tooltip over the who: the payment's own note, else what a found or
/// imported payment is; none for the others.
std::optional<QString> whoTipOf(const AppLocalizations& t, const Tx& tx);
/// The tooltip of the "Added by you" tag: for the first hand-entered field
/// other than the label; none when there is no such field.
std::optional<QString> manualTipOf(const AppLocalizations& t, const Tx& tx);
/// The tooltip of the label's own tag, when the payment has a label.
std::optional<QString> labelTipOf(const AppLocalizations& t, const Tx& tx);
QString titleOf(const AppLocalizations& t, const Tx& tx);
/// The title of an invoice payment: who it was issued to (received) or who
/// it came from (sent); none for other payments.
std::optional<QString> invoiceTitleOf(const AppLocalizations& t, const Tx& tx);
/// The title of a payment's row: its label, else its invoice title, else,
/// unless the payment names a plain address, the paired contact whose
/// `mailbox` carries it, else who.
QString rowTitleOf(const AppLocalizations& t, const Tx& tx, const std::optional<QString>& mailbox = std::nullopt);
/// The short method word, none for rewards, other wallets' and found payments.
std::optional<QString> methodOf(const AppLocalizations& t, const Tx& tx);
QString methodLabel(const AppLocalizations& t, TxMethod m);
/// The label of a method word as payments record it ("murabox", "http",
/// "tor", "file"); any other word (also "self" or none) is shown as it is.
QString methodLabelOfTransport(const AppLocalizations& t, const QString& word);
/// The last part of a file payment's path.
std::optional<QString> fileNameOf(const Tx& tx);
/// The address a row's title stands for when the title is a plain address
/// (no label, contact, device, invoice, file or self-send): shown short, with
/// the whole of it in the title's tooltip.
std::optional<QString> rowTitleAddressOf(const Tx& tx);
/// Who a row's payment is with, as its second line names it beside the
/// title: none when the title says it already (no label, no device) or the
/// payment is with nobody in particular.
std::optional<QString> rowWhoOf(const Tx& tx);
/// The detail line of a wide row: method (Murabox for a payment a paired
/// contact's `mailbox` carries), who, file name, message.
QString detailLine(const AppLocalizations& t, const Tx& tx, const std::optional<QString>& mailbox = std::nullopt);
/// What a screen reader says for a row.
/// `status` in place of the payment's own status word (an invoice's word).
QString rowSpoken(const AppLocalizations& t, const Tx& tx, bool hideAmounts, const TxMailbox& mailbox = {},
                  const std::optional<QString>& status = std::nullopt);
/// The sentence of the detail's status box.
QString nowText(const AppLocalizations& t, const Tx& tx);

enum class StepState { done = 0, now = 1, todo = 2 };
struct TimelineStep {
    QString title;
    StepState state{StepState::todo};
    QString time;
    std::optional<QString> note;
    bool operator==(const TimelineStep&) const = default;
};
/// The progress steps of a plain payment (a mining reward or a found
/// payment has two steps, every other payment five).
std::vector<TimelineStep> timelineOf(const AppLocalizations& t, const Tx& tx);
/// The five steps of an outgoing payment through `name`'s mailbox; `relayLabel`
/// is the pairing's relay (empty when not known).
std::vector<TimelineStep> mailboxTimelineOf(const AppLocalizations& t, const Tx& tx, const QString& name,
                                            const QString& relayLabel, bool relayOff);
/// The three steps of an incoming withdrawal that `name` posts.
std::vector<TimelineStep> withdrawalTimelineOf(const AppLocalizations& t, const Tx& tx, const QString& name);
/// The four steps of the payment of an invoice that came through `name`'s pairing.
std::vector<TimelineStep> paidTimelineOf(const AppLocalizations& t, const Tx& tx, PayState invoice,
                                         const QString& name);

/// The cancel hold of an incoming payment (15 minutes after acceptance).
struct IncomingCancel {
    qint64 sinceSeconds{0};
    qint64 leftSeconds{0};
    bool reportedPosted{false};
    bool senderCancelled{false};
    /// Whole minutes left, rounded up.
    qint64 minutesLeft() const { return (leftSeconds + 59) / 60; }
    bool offered() const { return senderCancelled || (leftSeconds == 0 && !reportedPosted); }
};
IncomingCancel incomingCancelAt(const QDateTime& now, bool senderCancelled, bool reportedPosted,
                                const QDateTime& acceptedAt);
QString acceptedAgoText(const AppLocalizations& t, qint64 elapsedSeconds);

// --- Outputs -------------------------------------------------------------

OutputWord outputWordOf(const Output& o);
QString outputWordText(const AppLocalizations& t, OutputWord w);
/// The second line of an output's status; `tipHeight` is none when the
/// node's status is not known, and then a lock height reads as unknown.
std::optional<QString> outputNote(const AppLocalizations& t, const Output& o, std::optional<std::int64_t> tipHeight);
/// 14 characters or more: the first 6, "…", the last 6.
QString shortCommitment(const QString& commitment);

struct OutputCounts {
    int confirming{0};
    int immature{0};
    int locked{0};
    int spendable{0};
    int total{0};
    bool operator==(const OutputCounts&) const = default;
};
OutputCounts outputCounts(const std::vector<Output>& outputs);

}  // namespace korvo::app::desk::wallet
