#pragma once
// Deleting the built-in node's chain data: the user types "delete" (the same
// word in every language) to enable the button; the node is stopped, the
// data deleted through the node access, and the freed size told. A refusal
// keeps the dialog open with the typed word.
#include <QObject>
#include <QPointer>

#include <optional>

#include "desk_node_api.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

/// The dialog's description for the node state: with its measured size, or without.
QString deleteChainDataText(const AppLocalizations& l, const LocalNodeState& s);
/// The catalogue's "Type {word} to confirm." split around the word: the parts before and after.
std::pair<QString, QString> typeToConfirmParts(const AppLocalizations& l);

class DeleteChainDataModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString before READ before NOTIFY changed)
    Q_PROPERTY(QString after READ after NOTIFY changed)
    Q_PROPERTY(QString typed READ typed WRITE setTyped NOTIFY changed)
    /// The typed word, trimmed, is "delete".
    Q_PROPERTY(bool ok READ ok NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
  public:
    static constexpr const char* kWord = "delete";

    explicit DeleteChainDataModel(QObject* parent = nullptr);

    void setNode(DeskNodeApi* node);
    QString text() const;
    QString before() const { return typeToConfirmParts(l10n()).first; }
    QString after() const { return typeToConfirmParts(l10n()).second; }
    QString typed() const { return typed_; }
    void setTyped(const QString& text);
    bool ok() const { return typed_.trimmed() == QLatin1String(kWord); }
    bool busy() const { return busy_; }
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);

    /// The dialog opens: the field is empty again; closes: later answers are dropped.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    /// Stops the node and deletes its chain data, when the word is typed and nothing runs.
    Q_INVOKABLE void go();

  signals:
    void changed();
    /// Deleted: the dialog closes.
    void finished();
    void toast(const QString& tone, const QString& title, const QString& detail);

  private:
    QCoro::Task<void> deleting();
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskNodeApi> node_;
    QPointer<AppLocalizations> texts_;
    QMetaObject::Connection nodeWatch_;
    QString typed_;
    bool busy_{false};
    /// Counts the openings; an answer of an earlier one is dropped.
    int opened_{0};
    bool shown_{false};
};

}  // namespace korvo::app::desk
