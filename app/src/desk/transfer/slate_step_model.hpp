#pragma once
// The file steps of a payment by file: the receiver signs a transaction
// file or text (import), the sender finalizes the response (finalize). The
// wallet reads the file and checks the slate; the model runs the step,
// keeps the outcome apart by kind, so a wallet failure is never shown as an
// unreadable file, and shows where the response was written.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "desk_controller.hpp"
#include "slate_files.hpp"

namespace korvo::app::desk::transfer {

/// The wallet's side of the file steps; by default the controller's wallet.
class SlateSteps {
  public:
    virtual ~SlateSteps() = default;
    virtual DeskTask<Tx> finalizeFile(QString path) = 0;
    virtual DeskTask<Tx> finalizeText(QString text) = 0;
    virtual DeskTask<ReceivedFile> receiveFile(QString path) = 0;
    virtual DeskTask<ReceivedFile> receiveText(QString text) = 0;
    virtual DeskTask<QrPartsRead> readQrParts(QStringList parts);
    // Payment requests (invoices) that come as a file or as text. By default
    // a wallet reads none.
    virtual DeskTask<std::optional<RequestFile>> readRequestFile(QString path);
    virtual DeskTask<std::optional<RequestFile>> readRequestText(QString text);
    virtual bool supportsRequestFiles() const { return false; }
    /// Invoices are switched on in the settings.
    virtual bool invoicesOn() const { return false; }
    /// Pays a reviewed request; the result names the written answer.
    virtual DeskTask<SendFileReady> payRequestFile(RequestFile request, QString password);
    /// The demonstration wallet, which has no file chooser: its steps use
    /// fixed file names.
    virtual bool demonstration() const { return false; }
};

/// The demonstration's files: the transaction file signed, and the response
/// finalized and written.
inline const QString kDemoSlateFile = QStringLiteral("invoice_0042.slate");
inline const QString kDemoResponseFile = QStringLiteral("invoice_0042.response.slate");

/// qrUnreadable and qrMixed: pasted QR text parts that are damaged or come
/// from more than one code.
enum class SlateStepError { wrongType, unreadable, failed, notPosted, qrUnreadable, qrMixed };
/// The kind of a failure by the wallet's English message: "File not
/// readable" is unreadable, "Not a transaction file" the wrong type, "Node
/// not answering" not posted (finalize only); anything else, an internal
/// failure too, is "failed", never "unreadable".
SlateStepError slateStepErrorOf(const DeskError& error, bool finalize);

/// The detail text of a signing failure in the catalogue's language: the
/// restore-not-finished text as it is, else the text without its final
/// full stop inside the signing-failed sentence.
QString signFailedText(const AppLocalizations& l10n, const QString& walletText);

class SlateStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(QObject* l10n READ l10nObject WRITE setL10nObject NOTIFY changed)
    Q_PROPERTY(bool finalize READ finalize WRITE setFinalize NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString errorKind READ errorKind NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString responsePath READ responsePath NOTIFY changed)
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
    Q_PROPERTY(qint64 txId READ txId NOTIFY changed)
    Q_PROPERTY(QUrl startFolder READ startFolder NOTIFY changed)
    Q_PROPERTY(bool choosesFile READ choosesFile NOTIFY changed)
    Q_PROPERTY(QString qrProgress READ qrProgress NOTIFY changed)
    Q_PROPERTY(QString doneTitle READ doneTitle NOTIFY changed)
    Q_PROPERTY(QString doneText READ doneText NOTIFY changed)
    Q_PROPERTY(bool answered READ answered NOTIFY changed)
    Q_PROPERTY(bool offlineUsesNode READ offlineUsesNode NOTIFY changed)
    // The review of a payment request read from the input.
    Q_PROPERTY(bool requestShown READ requestShown NOTIFY changed)
    Q_PROPERTY(bool requestOpen READ requestOpen NOTIFY changed)
    Q_PROPERTY(bool requestShort READ requestShort NOTIFY changed)
    Q_PROPERTY(bool requestNodeDown READ requestNodeDown NOTIFY changed)
    Q_PROPERTY(QString requestShortText READ requestShortText NOTIFY changed)
    Q_PROPERTY(QString requestAmount READ requestAmount NOTIFY changed)
    Q_PROPERTY(QString requestFee READ requestFee NOTIFY changed)
    Q_PROPERTY(QString requestTotal READ requestTotal NOTIFY changed)
    Q_PROPERTY(QString requestBalanceAfter READ requestBalanceAfter NOTIFY changed)
    /// A finalized payment the node did not take, which can be posted again.
    Q_PROPERTY(bool canPostAgain READ canPostAgain NOTIFY changed)
    Q_PROPERTY(QString requestMessage READ requestMessage NOTIFY changed)
    Q_PROPERTY(QString requestSlateId READ requestSlateId NOTIFY changed)
    Q_PROPERTY(bool technicalDetails READ technicalDetails NOTIFY changed)
    Q_PROPERTY(bool paying READ paying NOTIFY changed)
    Q_PROPERTY(QString payPasswordError READ payPasswordError NOTIFY changed)
    Q_PROPERTY(QString payProblem READ payProblem NOTIFY changed)
    Q_PROPERTY(QString payEnded READ payEnded NOTIFY changed)
  public:
    explicit SlateStepModel(QObject* parent = nullptr);

    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    QObject* l10nObject() const;
    void setL10nObject(QObject* catalogue);
    void setL10n(AppLocalizations* catalogue);
    bool finalize() const { return finalize_; }
    void setFinalize(bool on) {
        finalize_ = on;
        emit changed();
    }
    /// Replaces the wallet's steps (tests).
    void setSteps(std::shared_ptr<SlateSteps> steps) { steps_ = std::move(steps); }

    bool busy() const { return busy_; }
    /// "" while choosing, "done" after the wallet step, "error" after a failure.
    QString state() const { return state_; }
    /// "wrongType", "unreadable", "failed", "notPosted" or "".
    QString errorKind() const;
    QString errorTitle() const;
    QString errorText() const;
    /// The response file written by a signing step.
    QString responsePath() const { return responsePath_; }
    /// The amount of the payment of the last step, for its row.
    QString amountText() const;
    /// The payment's id, -1 when not known.
    qint64 txId() const { return tx_ ? tx_->fallbackId : -1; }
    /// "2 of 5 parts read …" while pasted QR parts are still incomplete.
    QString qrProgress() const;
    /// Where the file chooser opens: the folder of the slate file last
    /// chosen or written, else the user's files folder.
    QUrl startFolder() const;
    /// The file area's button opens the system's chooser; not in the
    /// demonstration, which takes its fixed file instead (`openDemoFile`).
    bool choosesFile() const;
    /// Replaces the application's folder memory (tests).
    void setFolders(SlateFolder* folders) { folders_ = folders; }

    /// The result panel's title and text: saved, answered or posted; a
    /// posted answer to this wallet's own invoice names its amount.
    QString doneTitle() const;
    QString doneText() const;
    /// The shown response answers a payment request.
    bool answered() const { return answered_; }
    /// Offline mode, but the node in use is not local: payments still reach it.
    bool offlineUsesNode() const;

    bool requestShown() const { return request_.has_value() && responsePath_.isEmpty(); }
    /// Not paid by this wallet yet.
    bool requestOpen() const { return request_ && !request_->alreadyPaid; }
    /// Open, the spendable amount known and below amount plus fee.
    bool requestShort() const;
    /// No status, or the node neither answering nor slow with a tip.
    bool requestNodeDown() const;
    QString requestShortText() const;
    QString requestAmount() const;
    /// "—" while the fee is not known.
    QString requestFee() const;
    QString requestTotal() const;
    /// Empty when the row is not shown.
    QString requestBalanceAfter() const;
    QString requestMessage() const;
    QString requestSlateId() const { return request_ ? request_->id : QString(); }
    /// Technical details are switched on in Advanced: the review offers the slate id.
    bool technicalDetails() const;
    bool paying() const { return paying_; }
    QString payPasswordError() const { return payPasswordError_; }
    QString payProblem() const { return payProblem_; }
    /// The request can no longer be paid: why.
    QString payEnded() const { return payEnded_; }

    /// Pays the reviewed request with the wallet password; the written
    /// answer is then shown as the outcome.
    Q_INVOKABLE void payRequest(const QString& password) {
        payRequestTask(password).then([] {});
    }
    QCoro::Task<void> payRequestTask(QString password);
    /// The approve dialog opens afresh.
    Q_INVOKABLE void clearPay();
    Q_INVOKABLE void clearPasswordError();
    /// Leaves the review: back to choosing.
    Q_INVOKABLE void leaveRequest() { again(); }

    Q_INVOKABLE void openFile(const QUrl& file);
    Q_INVOKABLE void openText(const QString& text);
    /// The demonstration's choice: its fixed transaction or response file.
    Q_INVOKABLE void openDemoFile();
    /// Back to choosing ("Sign another file", "Finalize another file"); an
    /// error notice stays until the next step starts.
    Q_INVOKABLE void again();
    /// Posts the finalized payment the node did not take once more.
    Q_INVOKABLE void postAgain();
    bool canPostAgain() const;
    Q_INVOKABLE void reset();

    QCoro::Task<void> runFile(QString path);
    QCoro::Task<void> runDemoFile();
    QCoro::Task<void> runText(QString text, bool pasted);

  signals:
    void changed();
    /// A step ended well: the page shows its toast.
    void succeeded();
    /// A payment request came in while invoices are switched off.
    void invoicesOff();
    /// The request was paid: the approve dialog closes.
    void requestPaid();

  private:
    const AppLocalizations& l10n() const;
    std::shared_ptr<SlateSteps> steps() const;
    /// Finalizes or signs the input. `demonstration`: a file of the
    /// demonstration's own, which writes no response file; the page names
    /// the fixed one instead.
    QCoro::Task<void> run(QString input, bool file, bool pasted, bool demonstration = false);
    /// Pasted QR parts join those pasted before; the slate goes on once whole.
    QCoro::Task<void> runParts(QStringList parts, bool pasted);
    void fail(SlateStepError error, bool pasted);
    /// Reads the input as a payment request; true when it was handled as one.
    QCoro::Task<bool> tryRequest(QString input, bool file, bool pasted);
    QCoro::Task<void> postAgainTask();

    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> l10n_;
    std::shared_ptr<SlateSteps> steps_;
    SlateFolder* folders_{&sharedSlateFolder()};
    bool finalize_{true};
    bool busy_{false};
    bool pasted_{false};
    QString state_;
    std::optional<SlateStepError> error_;
    std::optional<SlateFileError> readError_;
    std::optional<DeskError> walletError_;
    std::optional<Tx> tx_;
    QString responsePath_;
    std::optional<Tx> invoiceAnswer_;
    std::optional<RequestFile> request_;
    bool answered_{false};
    /// The finalize stored the payment and the node did not take it.
    bool notPostedTx_{false};
    bool paying_{false};
    QString payPasswordError_, payProblem_, payEnded_;
    /// QR parts pasted so far, and how many of how many the wallet has read.
    QStringList qrParts_;
    int qrReceived_{0}, qrExpected_{0};
};

}  // namespace korvo::app::desk::transfer
