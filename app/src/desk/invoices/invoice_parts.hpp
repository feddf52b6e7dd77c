#pragma once
// The words every invoice screen shares: the badge word and tone of an
// issued request's state and of an incoming invoice's payment state, the
// countdown to an expiry, the time texts, the sentence that says why an
// invoice can no longer be paid and the time since an earlier payment.
#include <QDateTime>
#include <QString>

#include <chrono>

#include "invoice_book.hpp"

class AppLocalizations;

namespace korvo::app::desk::invoices {

/// A badge: its word and its tone (the design's tones, E.Tone*).
struct StateWord {
    QString word;
    int tone{0};
    bool operator==(const StateWord&) const = default;
};

/// The design's badge tones, in the order of E.Tone.
enum class Tone { neutral, ok, warn, risk, info, gold };

/// The confirmations the badges count to while no balance is known.
inline constexpr int kDefaultMinConfirmations = 6;

StateWord requestStateWord(const AppLocalizations& t, const IssuedRequest& request, int minConfirmations);
StateWord payStateWord(const AppLocalizations& t, const IncomingInvoice& invoice, int minConfirmations);

/// The time left in words, by whole hours and minutes (never folded into days).
QString invTimeLeft(const AppLocalizations& t, std::chrono::milliseconds left);
/// "Expired" once the expiry lies before `now`, else the time left.
QString countdownText(const AppLocalizations& t, const QDateTime& expiry, const QDateTime& now);
/// Less than one whole hour left, or expired: the countdown warns.
bool countdownWarns(const QDateTime& expiry, const QDateTime& now);
/// "d MMM, HH:mm" in the catalogue's language, local time.
QString invWhen(const AppLocalizations& t, const QDateTime& time);
/// "HH:mm", local time.
QString invClock(const QDateTime& time);

/// Why an incoming invoice can no longer be paid, by its state.
QString invoiceEndedText(const AppLocalizations& t, const IncomingInvoice& invoice);

/// The time since an earlier payment: "47 h 59 min", "2 h", "59 min".
QString agoText(const AppLocalizations& t, std::chrono::seconds elapsed);

}  // namespace korvo::app::desk::invoices
