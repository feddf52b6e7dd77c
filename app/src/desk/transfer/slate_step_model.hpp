#pragma once
// The file steps of a payment by file: the receiver signs a transaction
// file or text (import), the sender finalizes the response (finalize). The
// model reads the input through the one slate check, runs the wallet step
// and keeps the outcome apart by kind, so a wallet failure is never shown
// as an unreadable file.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "desk_controller.hpp"
#include "slate_files.hpp"

namespace korvo::app::desk::transfer {

/// The wallet's side of the file steps; the wallet facade provides it.
class SlateSteps {
public:
    virtual ~SlateSteps() = default;
    virtual DeskTask<Tx> finalizeText(QString text) = 0;
    virtual DeskTask<Tx> receiveText(QString text) = 0;
};

enum class SlateStepError { wrongType, unreadable, failed, notPosted };
/// The kind of a failure: a read that failed is unreadable, a slate check
/// that failed is the wrong type, a wallet failure is "failed" (or "not
/// posted" when the node did not answer), never "unreadable".
SlateStepError slateStepErrorOf(const DeskError& error);

class SlateStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(QObject* l10n READ l10nObject WRITE setL10nObject NOTIFY changed)
    Q_PROPERTY(bool finalize READ finalize WRITE setFinalize NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    explicit SlateStepModel(QObject* parent = nullptr);
    ~SlateStepModel() override;

    DeskController* controller() const { return controller_; }
    void setController(DeskController* c) {
        controller_ = c;
        emit changed();
    }
    QObject* l10nObject() const;
    void setL10nObject(QObject* catalogue);
    bool finalize() const { return finalize_; }
    void setFinalize(bool on) {
        finalize_ = on;
        emit changed();
    }
    void setSteps(std::shared_ptr<SlateSteps> steps) { steps_ = std::move(steps); }

    bool busy() const { return busy_; }
    /// "" at start, "done" after the wallet step, "readable" when the input
    /// is a slate but no wallet step is at hand, "error".
    QString state() const { return state_; }
    QString errorTitle() const;
    QString errorText() const;

    Q_INVOKABLE void openFile(const QUrl& file);
    Q_INVOKABLE void openText(const QString& text);
    Q_INVOKABLE void reset();

    QCoro::Task<void> runFile(QString path);
    QCoro::Task<void> runText(QString text, bool pasted);

signals:
    void changed();

private:
    const AppLocalizations& l10n() const;
    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> l10n_;
    std::shared_ptr<SlateSteps> steps_;
    bool finalize_{true};
    bool busy_{false};
    bool pasted_{false};
    QString state_;
    std::optional<SlateStepError> error_;
    std::optional<SlateFileError> readError_;
    QString walletText_;
    std::shared_ptr<bool> alive_{std::make_shared<bool>(true)};
};

}  // namespace korvo::app::desk::transfer
