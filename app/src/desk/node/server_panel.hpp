#pragma once
// The state of a server list panel: the rows it shows (with what each row
// says, in the catalogue's words), the filter field, and the panel's own
// actions: pick, add a typed server after a test, remove with undo. The
// screen that holds the panel gives it the servers and the test; typed
// servers that pass are kept in the user's list of that kind.
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "desk_node.hpp"
#include "desk_server_lists.hpp"
#include "l10n/app_localizations.h"
#include "rows.hpp"

namespace korvo::app::desk {

/// The row texts in a catalogue's words.
class DeskRowTexts : public design::RowTexts {
  public:
    explicit DeskRowTexts(const AppLocalizations& l) : l_(l) {}
    QString inUse() const override;
    QString behind(long long count) const override;
    QString atTip() const override;
    QString slow() const override;
    QString notResponding() const override;
    QString localNotReachable() const override;
    QString checking() const override;
    QString healthUnknown() const override;
    QString latency(int ms) const override;
    QString useHost(const QString& host) const override;
    QString isDefault() const override;
    QString own() const override;
    QString noAnswer() const override;
    QString useOperator(const QString& host, const QString& name) const override;
    QString useOperatorDown(const QString& host, const QString& name) const override;
    QString useDown(const QString& host) const override;

  private:
    const AppLocalizations& l_;
};

/// One server of a panel: what its row shows, and who runs it.
struct PanelEntry {
    design::PanelServer server;
    std::optional<QString> operatorName;
    /// Added by the user (the list's own set also counts).
    bool own{false};
};

/// Node rows from the node list: health by the node's answer and how far it
/// is behind the highest answering node; the host without scheme and slashes.
std::vector<PanelEntry> nodePanelRows(const std::vector<NodeServer>& nodes,
                                      std::optional<QString> released = std::nullopt);
/// Relay rows from the relay list; `defaultRelay` (the shipped default) on
/// port 443 is marked as the default.
std::vector<PanelEntry> relayPanelRows(const std::vector<MuraboxServer>& relays, const QString& defaultRelay);
/// A row for a server known only by its text (health not yet known).
PanelEntry bareEntry(ServerKind kind, const QString& address);

/// What a demonstration makes the panel do by itself, once: put a text into
/// the address field (and submit it at once), remove an address from the
/// user's list as soon as it is listed, pick an address.
struct ServerPanelDemo {
    std::optional<QString> typed;
    bool submit{false};
    std::optional<QString> remove;
    std::optional<QString> pick;
    bool operator==(const ServerPanelDemo&) const = default;
};

class ServerListPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool relay READ relay CONSTANT)
    Q_PROPERTY(QString value READ value NOTIFY changed)
    /// Rows after the filter: address, host, title, health (0 healthy, 1
    /// degraded, 2 down, 3 unknown), inUse, selected, badge, items, label, removeTip.
    Q_PROPERTY(QVariantList rows READ rowsList NOTIFY changed)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY changed)
    /// The add row: shown while the filter holds text no listed server matches.
    Q_PROPERTY(bool offerAdd READ offerAdd NOTIFY changed)
    Q_PROPERTY(QString addTitle READ addTitle NOTIFY changed)
    Q_PROPERTY(QString addLabel READ addLabel NOTIFY changed)
    Q_PROPERTY(QString addNote READ addNote NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool busyExpired READ busyExpired NOTIFY changed)
    /// The red line under the field, empty for none.
    Q_PROPERTY(QString fieldError READ fieldError NOTIFY changed)
    /// After an add outside the choosing mode: "Added <host>." with its switch.
    Q_PROPERTY(QString addedLine READ addedLine NOTIFY changed)
    Q_PROPERTY(QString addedAddress READ addedAddress NOTIFY changed)
    /// A plain-http node in the shared address range waits for the user's yes; its host.
    Q_PROPERTY(QString plainHttpHost READ plainHttpHost NOTIFY changed)
    Q_PROPERTY(bool showWarnStrip READ showWarnStrip NOTIFY changed)
    /// The drop-down's button: the current server's host (empty when none),
    /// its list label as a badge and the badge's tone ("neutral", "ok", "warn", "risk").
    Q_PROPERTY(QString shown READ shown NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QString badgeTone READ badgeTone NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    /// The panel's fixed texts: fieldHint, warn, switchLabel, undo, plainHttpTitle, plainHttpBody, plainHttpUse,
    /// cancel.
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY changed)
  public:
    static constexpr Millis kBusyLimit{20000};
    /// The test of a typed server: an error text to show, none when it passed;
    /// a failure counts as no answer.
    using Test = std::function<QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>>(QString)>;

    ServerListPanelModel(ServerKind kind, DeskClockPtr clock, QObject* parent = nullptr);
    ~ServerListPanelModel() override;

    bool relay() const { return kind_ == ServerKind::relay; }
    ServerKind kind() const { return kind_; }
    QString value() const { return value_; }
    void setValue(const QString& value);
    void setClock(DeskClockPtr clock) { clock_ = std::move(clock); }
    /// Picking (or adding) selects at once; otherwise an add offers a switch.
    void setChoosing(bool on) { choosing_ = on; }
    /// A server given twice (by the same address in another spelling) is listed once, as first given.
    void setEntries(std::vector<PanelEntry> entries);
    void setTest(Test test) { test_ = std::move(test); }
    /// Where typed servers are kept; none keeps them nowhere.
    void setList(DeskServerListController* list) { list_ = list; }
    /// Plays a demonstration's input; a removal waits until its address is listed.
    void play(const ServerPanelDemo& demo);

    QVariantList rowsList() const;
    QString filter() const { return filter_; }
    void setFilter(const QString& text);
    bool offerAdd() const;
    QString addTitle() const;
    QString addLabel() const;
    QString addNote() const;
    bool busy() const { return busy_; }
    bool busyExpired() const { return busyExpired_; }
    QString fieldError() const { return fieldError_; }
    QString addedLine() const;
    QVariantMap labels() const;
    QString addedAddress() const { return added_; }
    QString plainHttpHost() const { return plainHttp_ ? hostOf(*plainHttp_) : QString(); }
    bool showWarnStrip() const { return relay() && !choosing_ && filter_.trimmed().isEmpty(); }
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    QString shown() const;
    QString badgeText() const;
    QString badgeTone() const;

    Q_INVOKABLE void pick(const QString& address);
    /// The add row's tap and Enter in the filter field.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void answerPlainHttp(bool yes);
    Q_INVOKABLE void remove(const QString& address);
    Q_INVOKABLE void undo();

    /// A node address as a row shows it: without a leading "http://" or
    /// "https://" and without slashes at the end; nothing else changes.
    static QString hostOf(const QString& address);
    /// A typed or listed server as the panel's notices name it: without any
    /// scheme, spaces or slashes at the end.
    static QString typedHostOf(const QString& text);

  signals:
    void changed();
    void picked(const QString& address);
    /// A line for the user: "Removed …" (with `undo` true), "In use. Switch first." or "Added …".
    void notice(const QString& text, bool undo);

  private:
    QCoro::Task<void> testAndAdd(QString value);
    QCoro::Task<void> removing(QString address);
    QCoro::Task<void> undoing(QString address, int at);
    const AppLocalizations& texts() const;
    std::vector<const PanelEntry*> shownRows() const;
    const PanelEntry* current() const;
    bool listed(const QString& text) const;
    void endBusy();

    ServerKind kind_;
    DeskClockPtr clock_;
    QString value_;
    bool choosing_{true};
    std::vector<PanelEntry> entries_;
    Test test_;
    QPointer<DeskServerListController> list_;
    QPointer<AppLocalizations> texts_;
    QMetaObject::Connection textsWatch_;
    QString filter_;
    bool busy_{false};
    bool busyExpired_{false};
    int busyTimer_{0};
    QString typed_;
    QString fieldError_;
    QString added_;
    std::optional<QString> plainHttp_;
    std::optional<std::pair<QString, int>> undo_;
    /// The demonstration's removal still waiting for its address.
    std::optional<QString> demoRemove_;
};

}  // namespace korvo::app::desk
