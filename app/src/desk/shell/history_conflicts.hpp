#pragma once
// The question of details that differ between the wallet's own history and
// another one (a wallet data file, or an older wallet's history): the
// conflicts grouped by payment, one choice per conflict (the wallet's value
// until the user picks the other side), and the answer as a map from each
// conflict's id to a flag that takes the other side's value.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "desk_models.hpp"

namespace korvo::app::desk {

/// The field names a conflict carries.
inline constexpr const char* kConflictTransport = "transport";
inline constexpr const char* kConflictCounterparty = "counterparty";

/// The conflicts of one payment, in the order they were given.
struct ConflictPayment {
    QString slate;
    std::vector<ImportConflict> conflicts;
};
/// Groups the conflicts by payment: payments in the order of their first
/// conflict, each payment's conflicts in the given order.
std::vector<ConflictPayment> conflictsByPayment(const std::vector<ImportConflict>& conflicts);
/// The payment a conflict id names: everything before its last "|".
QString conflictSlate(const QString& id);
/// Every conflict's id to false: keep all of the wallet's own details.
std::map<QString, bool> keepAllChoices(const std::vector<ImportConflict>& conflicts);

class DeskHistoryConflicts : public QObject {
    Q_OBJECT
    /// The other side is an older wallet's history rather than a file.
    Q_PROPERTY(bool oldWallet READ oldWallet NOTIFY changed)
    Q_PROPERTY(int paymentCount READ paymentCount NOTIFY changed)
    /// One row a payment: slate, amount (with its unit), negative, day, and
    /// fields: id, field, mine and theirs (each text, empty, mono).
    Q_PROPERTY(QVariantList payments READ payments NOTIFY changed)
    /// Bumped with every choice, for bindings on `usesBackup`.
    Q_PROPERTY(int choiceRevision READ choiceRevision NOTIFY choicesChanged)
  public:
    /// How the rows write an amount, a day and a method word; the defaults
    /// are plain (the wallet screens' words are given at start-up).
    struct Words {
        std::function<QString(std::int64_t)> amount;
        std::function<QString(const QDateTime&)> day;
        std::function<QString(const QString&)> method;
    };

    explicit DeskHistoryConflicts(QObject* parent = nullptr) : QObject(parent) {}

    void setWords(Words words);
    /// A new question: every choice starts on the wallet's side.
    void ask(std::vector<ImportConflict> conflicts, bool oldWallet);
    const std::vector<ImportConflict>& conflicts() const { return conflicts_; }

    bool oldWallet() const { return oldWallet_; }
    int paymentCount() const;
    QVariantList payments() const;
    int choiceRevision() const { return choiceRevision_; }

    /// Takes the other side's value of that conflict (true) or the wallet's (false).
    Q_INVOKABLE void choose(const QString& id, bool useBackup);
    Q_INVOKABLE bool usesBackup(const QString& id) const;
    /// The answer as it stands: every conflict's id to its flag.
    Q_INVOKABLE QVariantMap choices() const;
    /// Every conflict's id to false.
    Q_INVOKABLE QVariantMap keepAll() const;
    std::map<QString, bool> choiceMap() const { return useBackup_; }

  signals:
    void changed();
    void choicesChanged();

  private:
    QVariantMap side(const ImportConflict& c, const QString& value) const;

    Words words_;
    std::vector<ImportConflict> conflicts_;
    std::map<QString, bool> useBackup_;
    bool oldWallet_{false};
    int choiceRevision_{0};
};

}  // namespace korvo::app::desk
