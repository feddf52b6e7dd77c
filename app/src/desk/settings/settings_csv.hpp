#pragma once
// "Export CSV": a range of days, how many payments fall in it, the name the
// table is saved under, and the save (the wallet's CSV text of those
// payments, written beside the chosen place and renamed into it). Nothing is
// recorded about a CSV export.
#include <QDate>
#include <QUrl>

#include <optional>
#include <utility>

#include "wallet_view_model.hpp"

namespace korvo::app::desk {

enum class CsvRange { all, thisYear, lastYear, custom };

/// A first and a last local day; none on both sides is all time.
using CsvDays = std::pair<std::optional<QDate>, std::optional<QDate>>;

/// "2026-01-31" is a day; "2026-02-30", "2026-2-01" and other text are not.
std::optional<QDate> parseDay(const QString& text);
/// The range's days; none when the range is custom and a field is not a day.
std::optional<CsvDays> csvDays(CsvRange range, const QString& from, const QDateTime& now, const QString& to);
/// The payments whose time lies from the first day's local midnight to the
/// local midnight after the last day.
int csvCount(const std::vector<Tx>& txs, const CsvDays& days);

class ExportCsvModel : public wallet::WalletViewModel {
    Q_OBJECT
    /// "all", "thisYear", "lastYear" or "custom".
    Q_PROPERTY(QString range READ range WRITE setRange NOTIFY changed)
    Q_PROPERTY(QString from READ from WRITE setFrom NOTIFY changed)
    Q_PROPERTY(QString to READ to WRITE setTo NOTIFY changed)
    Q_PROPERTY(bool fromValid READ fromValid NOTIFY changed)
    Q_PROPERTY(bool toValid READ toValid NOTIFY changed)
    /// The payments in the range; -1 while a custom day is not valid.
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    /// "12 payments · columns: … File <name>." with the name where U+0000 stands.
    Q_PROPERTY(QString info READ info NOTIFY changed)
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString savedPath READ savedPath NOTIFY changed)
    Q_PROPERTY(QString savedNote READ savedNote NOTIFY changed)
  public:
    explicit ExportCsvModel(QObject* parent = nullptr);

    QString range() const;
    void setRange(const QString& range);
    QString from() const { return from_; }
    void setFrom(const QString& text);
    QString to() const { return to_; }
    void setTo(const QString& text);
    bool fromValid() const { return parseDay(from_).has_value(); }
    bool toValid() const { return parseDay(to_).has_value(); }
    std::optional<CsvDays> days() const { return csvDays(range_, from_, now(), to_); }
    int count() const;
    QString fileName() const;
    QString info() const;
    QUrl suggestedFile() const;
    bool canSave() const { return !saving_ && count() >= 0; }
    bool saving() const { return saving_; }
    QString error() const { return error_; }
    QString savedPath() const { return saved_; }
    QString savedNote() const;

    /// Back to the form: all time, January 1 of this year to today.
    Q_INVOKABLE void reset();
    /// Writes the table of the range to `target` (a path or a file URL).
    Q_INVOKABLE void saveTo(const QVariant& target);
    Q_INVOKABLE void openFolder() const;

  signals:
    /// One save attempt ended (written, or failed).
    void saveEnded();

  private:
    QCoro::Task<void> write(QString path, CsvDays days, int count);

    CsvRange range_{CsvRange::all};
    QString from_;
    QString to_;
    bool saving_{false};
    QString error_;
    QString saved_;
    int savedCount_{0};
};

}  // namespace korvo::app::desk
