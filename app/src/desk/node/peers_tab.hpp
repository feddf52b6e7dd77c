#pragma once
// The peers tab of a node's panel: the peers it is connected to (the first
// eight, the rest behind a "more" link), the peers it banned, ban and unban.
// For the built-in node also its peer settings (preferred peers, the highest
// numbers of incoming and outgoing connections); for a node of the user's own
// the list and the bans go through that node's owner API.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <optional>
#include <vector>

#include "desk_node_api.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

/// "MW/Mura v3.6.0" and "MW/Mura 3.6.0" read 3.6.0; any other agent as given.
QString peerVersion(const QString& agent);
/// "ManualBan" reads "manual ban".
QString banReasonText(const QString& reason);

struct PeerRowView {
    QString address, direction, version, height, firstSeen;
    bool operator==(const PeerRowView&) const = default;
};
struct BannedRowView {
    QString address, details;
    bool operator==(const BannedRowView&) const = default;
};

struct PeersView {
    /// "Reading the peers…" before the first snapshot, else the counts.
    QString summary;
    QString refreshed;
    bool hasSnapshot{false};
    /// Every connected peer, in the snapshot's order.
    std::vector<PeerRowView> rows;
    /// Rows behind the "more" link while not all are shown.
    int hidden{0};
    std::vector<BannedRowView> banned;
};

PeersView peersView(const AppLocalizations& l, const std::optional<node::PeerSnapshot>& snap, bool showAll,
                    int refreshSeconds);

class PeersTabModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString refreshed READ refreshed NOTIFY changed)
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY changed)
    /// Rows: address, direction, version, height, firstSeen.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(int shownRows READ shownRows NOTIFY changed)
    Q_PROPERTY(int hidden READ hidden NOTIFY changed)
    /// Banned peers: address, details.
    Q_PROPERTY(QVariantList banned READ banned NOTIFY changed)
    /// The address whose ban or unban runs, else empty.
    Q_PROPERTY(QString busyPeer READ busyPeer NOTIFY changed)
    Q_PROPERTY(bool optionsLoaded READ optionsLoaded NOTIFY changed)
    Q_PROPERTY(QStringList preferred READ preferred NOTIFY changed)
    Q_PROPERTY(QString preferredText READ preferredText WRITE setPreferredText NOTIFY changed)
    Q_PROPERTY(QString preferredError READ preferredError NOTIFY changed)
    Q_PROPERTY(QString maxInText READ maxInText WRITE setMaxInText NOTIFY changed)
    Q_PROPERTY(QString maxOutText READ maxOutText WRITE setMaxOutText NOTIFY changed)
    Q_PROPERTY(QString maxError READ maxError NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    /// A node of the user's own: no peer settings.
    Q_PROPERTY(bool own READ own NOTIFY changed)
  public:
    static constexpr int kRowsBeforeMore = 8;
    static constexpr int kRefreshSeconds = 10;
    static constexpr int kMaxLow = 8, kMaxHigh = 500, kMaxDefault = 128;

    explicit PeersTabModel(QObject* parent = nullptr);
    ~PeersTabModel() override;

    void setNode(DeskNodeApi* node);
    /// The default P2P port the "not an address" error names.
    void setDefaultP2pPort(int port) { p2pPort_ = port; }
    /// The tab of the user's own node at the address, read again every `every`
    /// (by `reload`, which its panel calls); an empty address is the built-in node.
    void setOwnNode(const QString& address, std::chrono::seconds every);
    bool own() const { return !ownAddress_.isEmpty(); }
    /// While shown the tab watches the peers and reads the options (the built-in
    /// node), or reads the own node's peers once.
    Q_INVOKABLE void setShown(bool on);
    /// Reads the peers again at once instead of at the next refresh.
    void reload();

    QString summary() const { return view_.summary; }
    QString refreshed() const { return view_.refreshed; }
    bool hasSnapshot() const { return view_.hasSnapshot; }
    QVariantList rows() const;
    int shownRows() const;
    int hidden() const { return view_.hidden; }
    QVariantList banned() const;
    QString busyPeer() const { return busy_; }
    bool optionsLoaded() const { return options_.has_value(); }
    QStringList preferred() const { return options_ ? options_->preferredPeers : QStringList{}; }
    QString preferredText() const { return preferredText_; }
    /// Typing clears the preferred error.
    void setPreferredText(const QString& text);
    QString preferredError() const { return preferredError_; }
    QString maxInText() const { return maxIn_; }
    void setMaxInText(const QString& text);
    QString maxOutText() const { return maxOut_; }
    void setMaxOutText(const QString& text);
    QString maxError() const { return maxError_; }
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    const PeersView& view() const { return view_; }

    /// The rows beyond the eighth, for the rest of the tab's life.
    Q_INVOKABLE void showAll();
    Q_INVOKABLE void ban(const QString& address);
    Q_INVOKABLE void unban(const QString& address);
    /// Adds the preferred input's text as a preferred peer.
    Q_INVOKABLE void addPreferred();
    Q_INVOKABLE void removePreferred(const QString& address);
    /// Sends that side's input as its highest number of connections.
    Q_INVOKABLE void setMax(bool incoming);

  signals:
    void changed();
    /// A toast: tone ("ok", "risk"), title and detail.
    void notify(const QString& tone, const QString& title, const QString& text);

  private:
    QCoro::Task<void> banOrUnban(QString address, bool banning);
    QCoro::Task<void> readOptions();
    QCoro::Task<void> sendPreferred(QStringList list, bool added);
    QCoro::Task<void> sendMax(bool incoming, int value);
    QCoro::Task<void> readOwn();
    void snapshot(const node::PeerSnapshot& snap);
    void rebuild();
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskNodeApi> node_;
    QPointer<AppLocalizations> texts_;
    QMetaObject::Connection peersWatch_, textsWatch_;
    bool shown_{false};
    bool showAll_{false};
    std::optional<node::PeerSnapshot> snap_;
    std::optional<node::NodeTomlOptions> options_;
    bool filled_{false};
    std::optional<int> pendingIn_, pendingOut_;
    QString busy_;
    QString preferredText_, preferredError_;
    QString maxIn_, maxOut_, maxError_;
    int p2pPort_{0};
    QString ownAddress_;
    std::chrono::seconds ownEvery_{0};
    /// Counts the own node's reads and addresses: only the newest read's answer is taken.
    int ownRead_{0};
    PeersView view_;
};

}  // namespace korvo::app::desk
