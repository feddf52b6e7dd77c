#pragma once
// The choice between chain data another node left on this computer and a
// fresh download, made before the wallet switches to the built-in node. The
// dialog never touches a folder itself: it lists what the node access finds
// and hands the chosen folder back to it to be read in place.
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

#include "desk_node.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

/// One card of the dialog in the catalogue's words.
struct ReuseCard {
    /// The folder, empty for the fresh download.
    QString path;
    QString title;
    QString line;
    QString note;
    bool selected{false};
    bool enabled{true};
};

/// "About 5 GB" when there are no facts; the line of a candidate otherwise.
QString reuseLine(const AppLocalizations& l, const node::ChainDataInfo& candidate);
QString chainDataSourceWord(const AppLocalizations& l, node::ChainDataSource source);

class ReuseChainDataModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
    /// Cards: path, title, line, note, selected, enabled; the fresh download last.
    Q_PROPERTY(QVariantList cards READ cardsList NOTIFY changed)
    Q_PROPERTY(QString selection READ selectionText NOTIFY changed)
    /// The catalogue the cards speak; English until one is given.
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
  public:
    explicit ReuseChainDataModel(DeskNodeApi* node, QObject* parent = nullptr);

    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);

    /// Asks for the candidates, then the facts (the dialog's first step).
    Q_INVOKABLE void load();
    bool loaded() const { return candidates_.has_value(); }
    bool busy() const { return busy_; }
    bool canContinue() const { return loaded() && selection_.has_value() && !busy_; }
    std::vector<ReuseCard> cards() const;
    QVariantList cardsList() const;
    QString selectionText() const { return selection_.value_or(QString()); }
    /// Taps on a card; a locked folder's card takes none.
    Q_INVOKABLE void select(const QString& path);
    /// Continue: the fresh download closes at once; a folder is put in use first.
    Q_INVOKABLE void go();

  signals:
    void changed();
    /// true: chain data in use; false: download fresh.
    void finished(bool reused);
    void toast(const QString& tone, const QString& title, const QString& detail);

  private:
    QCoro::Task<void> loading();
    QCoro::Task<void> reusing(node::ChainDataInfo candidate);
    const AppLocalizations& texts() const;

    QPointer<DeskNodeApi> node_;
    QPointer<AppLocalizations> texts_;
    QMetaObject::Connection textsWatch_;
    std::optional<std::vector<node::ChainDataInfo>> candidates_;
    std::optional<node::LocalNodeFacts> facts_;
    std::optional<QString> selection_;
    bool busy_{false};
};

}  // namespace korvo::app::desk
