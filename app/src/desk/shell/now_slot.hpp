#pragma once
// The "Now" area at the foot of the sidebar: what the wallet is busy with
// or waiting for, most important first. `nowItems` is a straight pass over
// the watched values; `NowSlotBook` keeps the drawing order and the
// expand-and-collapse life of the first two items; `DeskNowSlot` joins both
// for the view.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "desk_clock.hpp"
#include "desk_nav.hpp"
#include "desk_state.hpp"
#include "desk_update.hpp"
#include "l10n/app_localizations.h"
#include "local_node_controller.hpp"
#include "node_failover.hpp"
#include "node_info.hpp"
#include "settings_prefs.hpp"

namespace korvo::app::desk {

class DeskController;

/// The badge tones, in the design system's order.
enum class NowTone { neutral, ok, warn, risk, info, gold };
QString nowToneName(NowTone t);

struct NowTarget {
    DeskRoute route{DeskRoute::overview};
    QVariant arg;
    bool operator==(const NowTarget&) const = default;
};

struct NowItem {
    QString id;
    /// An icon name of the design system ("node" is the status font's node glyph).
    QString icon;
    NowTone tone{NowTone::neutral};
    QString title;
    std::optional<QString> detail;
    std::optional<QString> hint;
    bool strong{false};
    bool stacked{false};
    /// None: no bar; negative: running without measure; 0 to 1: measured.
    std::optional<double> progress;
    std::optional<NowTarget> target;
    /// A tap runs the update notice's action instead of opening a page.
    bool updateAction{false};

    /// The title, " · " and the detail; then a line break and the hint.
    QString words() const;
    bool operator==(const NowItem&) const = default;
};

/// Everything `nowItems` reads.
struct NowInputs {
    const DeskState* state{nullptr};
    DeskRoute route{DeskRoute::overview};
    int sending{0};
    int invoiceBadge{0};
    SettingsPrefs prefs;
    std::optional<node::LocalNodeState> localNode;
    std::optional<node::NodeFailover> failover;
    std::function<std::optional<node::NodeInfo>(const QString& url)> nodeInfo;
    std::function<bool(const QString& url)> ownerSecret;
    /// The own node's sync fraction by chain tip and address.
    std::function<std::optional<double>(std::optional<std::int64_t> tip, const QString& url)> ownSync;
    std::optional<DeskUpdateState> update;
};

std::vector<NowItem> nowItems(const AppLocalizations& l, const NowInputs& in);
/// The parts as one text read out by assistive technology: joined pair by
/// pair as the language joins a list ("a, b" in English, "a，b" in Chinese).
QString spokenList(const AppLocalizations& l, const QStringList& parts);

/// The slot's bookkeeping: which items are drawn (the two shown and those
/// still collapsing), which are open, and in what order.
class NowSlotBook {
  public:
    static constexpr Millis kRemoveAfter{300};
    /// A new item is drawn closed first and opened this much later (one frame).
    static constexpr Millis kOpenAfter{16};

    NowSlotBook(DeskClockPtr clock, std::function<void()> changed);
    ~NowSlotBook();
    NowSlotBook(const NowSlotBook&) = delete;
    NowSlotBook& operator=(const NowSlotBook&) = delete;

    /// With `retell` (the language changed), the announcement says the shown
    /// items again in their new words, as if each were new.
    /// The announcement's items are joined as `texts` joins a spoken list (English without it).
    void update(const std::vector<NowItem>& items, bool retell = false, const AppLocalizations* texts = nullptr);

    const std::vector<QString>& order() const { return order_; }
    bool open(const QString& id) const { return expanded_.contains(id); }
    const NowItem* kept(const QString& id) const;
    /// The items after the first two.
    const std::vector<NowItem>& more() const { return more_; }
    /// The id of the last shown item ("+N" goes there).
    const QString& lastShown() const { return lastShown_; }
    const QString& announce() const { return announce_; }

  private:
    DeskClockPtr clock_;
    std::function<void()> changed_;
    std::map<QString, NowItem> kept_;
    QSet<QString> expanded_;
    std::map<QString, int> timers_;
    std::map<QString, int> openTimers_;
    std::vector<QString> order_;
    std::vector<NowItem> more_;
    QString lastShown_;
    /// The items the live region tells (id and title), and its text.
    std::vector<std::pair<QString, QString>> announced_;
    QString announce_;
};

class DeskNowSlot : public QObject {
    Q_OBJECT
    /// Per drawn id: id, open, icon, tone, title, detail, strong, stacked,
    /// progress (-2 none, -1 running, else 0..1), tappable, more (count),
    /// tip (the words of the item and of the more items), label.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool anyShown READ anyShown NOTIFY rowsChanged)
    Q_PROPERTY(QString announce READ announce NOTIFY rowsChanged)
  public:
    struct Sources {
        std::function<int()> invoiceBadge;
        std::function<std::optional<node::LocalNodeState>()> localNode;
        std::function<std::optional<node::NodeFailover>()> failover;
        std::function<std::optional<node::NodeInfo>(const QString& url)> nodeInfo;
        std::function<bool(const QString& url)> ownerSecret;
        std::function<std::optional<double>(std::optional<std::int64_t> tip, const QString& url)> ownSync;
        std::function<std::optional<DeskUpdateState>()> update;
        /// The update notice's action, run by a tap on its item.
        std::function<void()> updateAct;
    };

    DeskNowSlot(DeskController* controller, DeskNav* nav, SettingsPrefsController* prefs,
                std::shared_ptr<DeskSending> sending, DeskClockPtr clock, QObject* parent = nullptr);

    void setTexts(const AppLocalizations* texts);
    void setSources(Sources sources);
    const NowSlotBook& book() const { return book_; }
    QVariantList rows() const;
    bool anyShown() const;
    QString announce() const { return book_.announce(); }

    /// A click on the line of that item.
    Q_INVOKABLE void tap(const QString& id);
    /// The help link: the help page.
    Q_INVOKABLE void help();
    Q_INVOKABLE void rebuild();

  signals:
    void rowsChanged();
    /// Every dialog closes before the slot moves the page.
    void closeOverlays();

  private:
    QPointer<DeskController> controller_;
    QPointer<DeskNav> nav_;
    QPointer<SettingsPrefsController> prefs_;
    std::shared_ptr<DeskSending> sending_;
    const AppLocalizations* texts_{nullptr};
    /// The language the last rebuild wrote in.
    QString language_;
    Sources sources_;
    NowSlotBook book_;
    int shown_{0};
};

}  // namespace korvo::app::desk
