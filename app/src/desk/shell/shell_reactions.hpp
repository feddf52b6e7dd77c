#pragma once
// What the shell does for the open wallet whichever page is shown: which
// entries and routes are offered now (outputs, invoices, pairing, linked
// devices) with the entries' counts, a toast
// for each invoice notice and each pairing event that has words and is not
// already on the page (kept while the shell is not shown or the window is
// not active), a refresh when a contact's payment was finalized,
// the collection of the contacts' mail once the shell is first shown
// and every 45 seconds while it stays shown, and the question about an older
// wallet's history whose details differ from the wallet's own, and a sync
// with the linked devices when the window comes back.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "desk_clock.hpp"
#include "history_conflicts.hpp"
#include "invoice_book.hpp"
#include "l10n/app_localizations.h"
#include "pairing_notices.hpp"
#include "records/pairing_models.hpp"

namespace korvo::app::desk {

class DeskController;
class DeskInvoices;
class DeskPairing;

/// A toast's tone, as the design's E.Tone numbers.
enum class DeskToastTone { neutral = 0, ok = 1, warn = 2, risk = 3, info = 4 };

struct DeskToastText {
    QString text;
    DeskToastTone tone{DeskToastTone::neutral};
    bool operator==(const DeskToastText&) const = default;
};

/// The toast of an invoice notice; `amountText` writes an amount in MURA.
DeskToastText invoiceToast(const AppLocalizations& l, const InvoiceNotice& notice,
                           const std::function<QString(std::int64_t)>& amountText);

class DeskShellReactions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool mounted READ mounted WRITE setMounted NOTIFY mountedChanged)
    Q_PROPERTY(bool outputsShown READ outputsShown NOTIFY navChanged)
    Q_PROPERTY(bool invoicesShown READ invoicesShown NOTIFY navChanged)
    Q_PROPERTY(int activityBadge READ activityBadge NOTIFY navChanged)
    Q_PROPERTY(int invoiceBadge READ invoiceBadge NOTIFY navChanged)
    /// Bumped with every change of what is shown, for bindings on `routeShown`.
    Q_PROPERTY(int navRevision READ navRevision NOTIFY navChanged)
    /// The older wallet's history question while it is asked.
    Q_PROPERTY(korvo::app::desk::DeskHistoryConflicts* oldHistory READ oldHistory CONSTANT)
    Q_PROPERTY(bool askingOldHistory READ askingOldHistory NOTIFY oldHistoryAsked)
  public:
    /// The shipped period of the foreground collection; the environment's
    /// "KORVO_COLLECT_PERIOD_MS" may shorten it (`collectPeriod`).
    static constexpr Millis kCollectPeriod{45000};
    static Millis collectPeriod();

    using NoticeOf = std::function<std::optional<PairingNotice>(const AppLocalizations&, const core::PairingEvent&)>;
    struct Parts {
        QPointer<DeskController> controller;
        QPointer<DeskInvoices> invoices;
        QPointer<DeskPairing> pairing;
        DeskClockPtr clock{systemDeskClock()};
        std::function<const AppLocalizations&()> strings;
        std::function<QString(std::int64_t)> amountText;
        /// The day of a payment and the label of a method word, as the
        /// wallet screens write them; none: plain.
        std::function<QString(const QDateTime&)> dayText;
        std::function<QString(const QString&)> methodText;
        /// The words of a pairing event; none: `pairingNoticeOf` with `amountText`.
        NoticeOf noticeOf;
        /// Whether an open page already shows the event; none: the screens
        /// that said so (`pairingEventOnScreen`).
        std::function<bool(const core::PairingEvent&)> onScreen;
    };

    explicit DeskShellReactions(Parts parts, QObject* parent = nullptr);
    ~DeskShellReactions() override;

    bool mounted() const { return mounted_; }
    /// The shell sets it when it is shown and clears it when it goes: the
    /// first showing collects with trigger "open", then the timer runs.
    void setMounted(bool on);

    /// A transaction finalized but not posted, or the advanced feature.
    bool outputsShown() const;
    bool invoicesShown() const;
    /// Transactions sent by file that wait for the recipient's response.
    int activityBadge() const;
    /// Invoices that need the user.
    int invoiceBadge() const;
    int navRevision() const { return navRevision_; }
    /// Whether a route may be shown now (by name); a route that may not
    /// shows the overview, the history left as it is.
    Q_INVOKABLE bool routeShown(const QString& route) const;

    DeskHistoryConflicts* oldHistory() const { return oldHistory_.get(); }
    bool askingOldHistory() const { return askingOld_; }
    /// The user's answer to the older wallet's history question: a map of
    /// conflict ids to flags (true takes the older wallet's value), or null
    /// when the question was closed without one. It goes to the controller;
    /// not when the shell went meanwhile.
    Q_INVOKABLE void answerOldHistory(const QVariant& choices);

    /// The window comes back (active after it was not): while the shell is
    /// shown the pairing events that came meanwhile are told and the linked
    /// devices sync. Follows the application by itself.
    void applicationStateChanged(Qt::ApplicationState state);

  signals:
    void mountedChanged();
    void navChanged();
    /// A toast to show: its text and tone (E.Tone).
    void toast(const QString& text, int tone);
    /// A toast whose action ("Verify") opens the check words of `pairingId`.
    void checkWordsToast(const QString& text, int tone, const QString& pairingId);
    /// The older wallet's history question opens (or, once answered, closes).
    void oldHistoryAsked();

  private:
    void armCollect();
    void collect(core::PairingCollectTrigger trigger);
    void onInvoice(const InvoiceNotice& notice);
    void onPairing(const core::PairingEvent& event);
    /// The toast of a pairing event, while the shell is shown.
    void tellPairing(const core::PairingEvent& event);
    /// The kept pairing events, once the shell is shown and the window active.
    void tellUntold();
    void walletChanged();
    const AppLocalizations& strings() const;
    void checkOldHistory();
    QCoro::Task<void> resolveOld(std::optional<std::map<QString, QString>> choices);

    Parts parts_;
    int navRevision_{0};
    bool mounted_{false};
    /// Pairing events of this wallet that came while the shell was not shown
    /// or the window was not active (the core tells each only once), told
    /// when both are so again.
    std::vector<core::PairingEvent> untold_;
    /// The wallet they came from.
    std::optional<QString> untoldOf_;
    int timer_{0};
    std::unique_ptr<DeskHistoryConflicts> oldHistory_;
    bool askingOld_{false};
    bool away_{false};
};

}  // namespace korvo::app::desk
