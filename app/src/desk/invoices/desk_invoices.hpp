#pragma once
// The invoice book of the open wallet as the invoice screens watch it: loaded
// when the wallet changes, its clock kept running between loads, and every
// invoice command run through one wrapper that logs a failure and reloads.
// Beside it the timer that drains invoice messages for an open session.
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "desk_state.hpp"
#include "desk_wallet_api.hpp"
#include "invoice_book.hpp"

namespace korvo::app::desk {

class DeskController;

/// Invoices are switched on in the advanced preferences.
bool deskInvoicesOn(const DeskState& state);
/// Switched on, and the wallet has them.
bool deskInvoicesShown(const DeskState& state, const DeskWalletApi& api);
/// Saving a request as a file is offered.
bool deskRequestFilesOn(const DeskState& state, const DeskWalletApi& api);

class DeskInvoices : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY bookChanged)
    Q_PROPERTY(int badge READ badge NOTIFY bookChanged)
  public:
    static constexpr Millis kTick{20000};

    struct Parts {
        std::shared_ptr<DeskWalletApi> api;
        DeskClockPtr clock{systemDeskClock()};
        std::shared_ptr<DeskSending> sending{std::make_shared<DeskSending>()};
        /// The desktop state's refresh, started after every command.
        std::function<void()> refresh;
    };
    explicit DeskInvoices(Parts parts, QObject* parent = nullptr);
    ~DeskInvoices() override;

    /// Follows the controller's state from now on.
    void watch(DeskController* controller);
    /// Takes a new desktop state: starts or stops with the switch and the open wallet.
    void follow(const DeskState& state);

    const std::optional<InvoiceBook>& book() const { return book_; }
    bool active() const { return active_; }
    /// What needs the user: 0 without a book.
    int badge() const { return book_ ? book_->attention() : 0; }

    /// Reads the book; a failure keeps the last good one.
    QCoro::Task<void> load();
    /// Checks the relay now; a failed check shows the book as failed.
    DeskTask<void> check();

    DeskTask<IncomingInvoice> pay(QString id, std::int64_t amount, QString password);
    DeskTask<void> decline(QString id);
    DeskTask<void> cancelPayment(QString id);
    DeskTask<IncomingInvoice> retry(QString id);
    /// Moves the coins a cancelled invoice payment had locked back to this wallet, once.
    DeskTask<wallet::SelfSend> spendToSelf(QString id);
    DeskTask<IssuedRequest> request(PaymentRequestDraft draft);
    DeskTask<RequestFileMade> requestFile(std::int64_t amount, QString message);
    DeskTask<void> withdraw(QString id);
    DeskTask<void> repost(QString id);
    DeskTask<void> cancelRequestPayment(QString id);
    DeskTask<void> setExpiry(std::chrono::seconds expiry);
    /// Pays a reviewed payment request file.
    DeskTask<SendFileReady> payFile(RequestFile file, QString password);

  signals:
    void bookChanged();
    /// The wallet's invoice notices, passed on while invoices are switched on.
    void notice(const korvo::app::desk::InvoiceNotice& notice);

  private:
    template <typename T>
    DeskTask<T> then(QString name, DeskTask<T> action);
    void start();
    void stop();
    void armTick();
    void tick();
    void setBook(std::optional<InvoiceBook> book);
    QCoro::Task<void> loadThenCheck();

    Parts parts_;
    bool active_{false};
    std::optional<InvoiceBook> book_;
    std::optional<QDateTime> loadedAt_;
    qint64 loadedMs_{0};
    std::optional<QString> relayAddress_;
    QMetaObject::Connection changes_;
    QMetaObject::Connection notices_;
    int tickTimer_{0};
    /// Bumped by every stop: work of an earlier run drops its answers.
    quint64 run_{0};
};

/// Drains the open session's invoice messages every two minutes and when
/// the application comes back to the foreground, and its payment work
/// every minute while some payment wants it. The facade makes one per
/// open session.
class InvoiceScheduler : public QObject {
    Q_OBJECT
  public:
    using Action = std::function<QCoro::Task<DeskResult<void>>()>;
    struct Parts {
        Action drain;
        Action drainPayments;
        std::function<bool()> wanted;
        Millis period{120000};
        Millis paymentsPeriod{60000};
        bool onFocus{true};
        DeskClockPtr clock{systemDeskClock()};
    };
    explicit InvoiceScheduler(Parts parts, QObject* parent = nullptr);
    ~InvoiceScheduler() override;

    void start();
    void stop();
    QCoro::Task<void> tick();
    QCoro::Task<void> paymentsTick();
    bool started() const { return mainTimer_ != 0; }
    bool running() const { return running_; }
    bool paymentsRunning() const { return paymentsRunning_; }

  public slots:
    /// The application's state changed; coming back to the foreground drains.
    void applicationStateChanged(Qt::ApplicationState state);

  private:
    void armMain();
    void armPayments();

    Parts parts_;
    int mainTimer_{0};
    int paymentsTimer_{0};
    QMetaObject::Connection lifecycle_;
    bool running_{false};
    bool paymentsRunning_{false};
};

}  // namespace korvo::app::desk
