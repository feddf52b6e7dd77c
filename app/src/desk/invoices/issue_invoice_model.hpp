#pragma once
// The page that issues an invoice: to a verified paired contact over the
// relay, or as a request file for anyone. It checks the amount and the
// message before anything is asked of the wallet, keeps the form as it is
// when the send fails, and writes a made request file where the user chose.
#include <QUrl>
#include <QVariantList>

#include "invoice_view_model.hpp"

namespace korvo::app::desk::invoices {

/// The payer field's value of "Save as a file for anyone": no pairing id equals it.
QString issueFileMarker();

class IssueInvoiceModel : public InvoiceViewModel {
    Q_OBJECT
    /// The route's argument: a pairing id, or a contact (a map with its "id"), to preselect.
    Q_PROPERTY(QVariant argument READ argument WRITE setArgument NOTIFY changed)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY changed)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QString lead READ lead NOTIFY changed)
    Q_PROPERTY(bool relayDownShown READ relayDownShown NOTIFY changed)
    /// The payer field's items ({value, label, line}) and the value it shows.
    Q_PROPERTY(QVariantList payerItems READ payerItems NOTIFY changed)
    Q_PROPERTY(QString payerValue READ payerValue NOTIFY changed)
    Q_PROPERTY(QString payerHint READ payerHint NOTIFY changed)
    Q_PROPERTY(QString payerError READ payerError NOTIFY changed)
    Q_PROPERTY(bool fileChoice READ fileChoice NOTIFY changed)
    /// The amount's error, shown once Send or Save was pressed.
    Q_PROPERTY(QString amountError READ shownAmountError NOTIFY changed)
    Q_PROPERTY(QString messageCount READ messageCount NOTIFY changed)
    Q_PROPERTY(QString messageError READ messageError NOTIFY changed)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    /// A request file was made: the page shows its result.
    Q_PROPERTY(bool made READ made NOTIFY changed)
    Q_PROPERTY(QString savedPath READ savedPath NOTIFY changed)
    Q_PROPERTY(QString savedName READ savedName NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)
  public:
    static constexpr int kMessageBytes = 256;
    static constexpr std::int64_t kMaxAmount = 2'100'000'000'000'000;

    explicit IssueInvoiceModel(QObject* parent = nullptr);

    QVariant argument() const { return argument_; }
    void setArgument(const QVariant& argument);
    QString amount() const { return amount_; }
    void setAmount(const QString& text);
    QString message() const { return message_; }
    void setMessage(const QString& text);

    bool filesOn() const;
    bool relayDown() const;
    QString lead() const;
    bool relayDownShown() const { return relayDown() && !fileChoice(); }
    QVariantList payerItems() const;
    QString payerValue() const;
    QString payerHint() const;
    QString payerError() const;
    bool fileChoice() const;
    /// The amount text's error, shown or not; none when it reads.
    std::optional<QString> amountError() const;
    QString shownAmountError() const { return tried_ ? amountError().value_or(QString()) : QString(); }
    int messageBytes() const { return int(message_.toUtf8().size()); }
    QString messageCount() const;
    QString messageError() const;
    QString expiryText() const;
    QString error() const { return error_; }
    bool busy() const { return busy_; }
    bool canSend() const;
    bool made() const { return made_.has_value(); }
    QString savedPath() const { return savedPath_; }
    QString savedName() const;
    QString fileName() const;
    static QUrl startFolder();

    /// Picks an item of the payer field.
    Q_INVOKABLE void pick(const QString& value);
    /// Issues the invoice to the selected payer over the relay.
    Q_INVOKABLE void send();
    /// Makes a request file; `saveAsked` then asks the page for a place.
    Q_INVOKABLE void saveFile();
    /// Writes the made request file to `target` (a path or a file URL).
    Q_INVOKABLE void writeTo(const QVariant& target);
    /// Clears the form for another invoice; the payer and the file choice stay.
    Q_INVOKABLE void another();

  signals:
    /// The invoice `id` went out to `name`: the page leaves for the Issue tab, showing it.
    void sent(QString name, QString id);
    void saveAsked();

  private:
    std::vector<PairingRecord> payers() const;
    std::optional<PairingRecord> selectedPayer() const;
    std::optional<QString> trimmedMessage() const;
    QCoro::Task<void> sendTask(PaymentRequestDraft draft);
    QCoro::Task<void> fileTask(std::int64_t amount, QString message);
    QCoro::Task<void> writeTask(QString path);

    QVariant argument_;
    QString amount_;
    QString message_;
    std::optional<QString> selected_;
    std::optional<bool> filePick_;
    bool tried_{false};
    bool busy_{false};
    QString error_;
    std::optional<RequestFileMade> made_;
    QString savedPath_;
};

}  // namespace korvo::app::desk::invoices
