/*
 * Turns a node's peer snapshot into display rows and carries out the tab's actions: bans,
 * preferred peers and connection limits. Two sources fill the same snapshot: the built-in node
 * pushes it through a signal while watched, and a node at an own address is read once per request.
 * Either way the rows and texts are derived again from the snapshot and `changed` is emitted, so
 * the getters only hand out prepared state. Actions are coroutines that hold guarded pointers and
 * look at them after a wait, because the model can be destroyed meanwhile. A change of source
 * hides the tab first and shows it again afterwards, which keeps watching switched on and off in
 * pairs.
 */
#include "peers_tab.hpp"

#include <QRegularExpression>
#include <QVariantMap>

#include "l10n/locale_format.h"
#include "node_config.hpp"
#include "node_views.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

using korvo::l10n::localInt;
using node::PeerDirection;

QString peerVersion(const QString& agent) {
    // Anchored at both ends, so the version must be one word that ends the agent: "MW/Mura 3.6.0
    // beta" does not match and is returned whole.
    static const QRegularExpression re(QStringLiteral(R"(^MW/Mura\s+v?(\S+)$)"));
    const auto m = re.match(agent.trimmed());
    return m.hasMatch() ? m.captured(1) : agent;
}

QString banReasonText(const QString& reason) {
    // A space goes in only where a capital follows a lower-case letter, so a run of capitals stays
    // together: "BadURL" becomes "Bad URL", then "bad url".
    static const QRegularExpression re(QStringLiteral("(?<=[a-z])([A-Z])"));
    QString spaced = reason;
    spaced.replace(re, QStringLiteral(" \\1"));
    return spaced.toLower().trimmed();
}

PeersView peersView(const AppLocalizations& l, const std::optional<node::PeerSnapshot>& snap, bool showAll,
                    int refreshSeconds) {
    PeersView v;
    // Set before the early return, so the refresh interval is also told while the first snapshot
    // is awaited.
    v.refreshed = l.deskSetPeersRefreshed(refreshSeconds);
    if (!snap) {
        v.summary = l.deskSetPeersReading();
        return v;
    }
    v.hasSnapshot = true;
    const int connected = int(snap->connected.size());
    v.summary = snap->banned.empty() ? l.deskSetPeersSummary(connected, snap->inbound(), snap->outbound())
                                     : l.deskSetPeersSummaryBanned(connected, snap->inbound(), snap->outbound(),
                                                                   int(snap->banned.size()));
    for (const node::PeerView& p : snap->connected) {
        PeerRowView row;
        row.address = p.peer.addr;
        row.direction = p.peer.direction == PeerDirection::inbound    ? l.deskSetPeersIn()
                        : p.peer.direction == PeerDirection::outbound ? l.deskSetPeersOut()
                                                                      : QStringLiteral("–");
        row.version = peerVersion(p.peer.userAgent);
        row.height = localInt(l, p.peer.height);
        row.firstSeen = p.since.isValid() ? hhmm(p.since) : QStringLiteral("–");
        v.rows.push_back(std::move(row));
    }
    // Every row is in `v.rows`; `hidden` is only a count for the display. With 11 peers it is 3
    // and `shownRows()` gives 8; with 8 or fewer it stays 0.
    if (!showAll && connected > PeersTabModel::kRowsBeforeMore) v.hidden = connected - PeersTabModel::kRowsBeforeMore;
    for (const node::StoredPeer& b : snap->banned) {
        QStringList parts;
        // A missing or invalid time is left out, and so is an empty reason, so the separator
        // appears only when both are there.
        if (b.lastBanned && b.lastBanned->isValid()) parts << l.deskSetPeersBannedAt(hhmm(*b.lastBanned));
        if (const QString reason = banReasonText(b.banReason); !reason.isEmpty()) parts << reason;
        v.banned.push_back({b.addr, parts.join(QStringLiteral(" · "))});
    }
    return v;
}

namespace {

// Gives 0 when there are no host settings.
int configuredP2pPort() {
    const auto s = settings::hostSettings();
    return s ? static_cast<int>(s->config().integer(QStringLiteral("node.local.p2p_port"))) : 0;
}

}  // namespace

// Builds the view at once, so the summary and refresh texts are filled before a node is set.
PeersTabModel::PeersTabModel(QObject* parent) : QObject(parent) { rebuild(); }

PeersTabModel::~PeersTabModel() {
    // Only the built-in node was ever told to watch; for an own node there is nothing to switch
    // off.
    if (node_ && shown_ && !own()) node_->watchPeers(false);
}

void PeersTabModel::setNode(DeskNodeApi* node) {
    if (node == node_) return;
    const bool shown = shown_;
    // Must run while `node_` is still the old node: that is the one whose watch has to end.
    // `shown` remembers the state so that the last line can restore it on the new node.
    setShown(false);
    disconnect(peersWatch_);
    node_ = node;
    snap_.reset();
    options_.reset();
    // Connected before the tab is shown again, so a snapshot sent as soon as watching starts is
    // not missed.
    if (node) peersWatch_ = connect(node, &DeskNodeApi::peersChanged, this, &PeersTabModel::snapshot);
    rebuild();
    setShown(shown);
}

void PeersTabModel::setOwnNode(const QString& address, std::chrono::seconds every) {
    if (address == ownAddress_ && every == ownEvery_) return;
    const bool shown = shown_;
    // `own()` follows from the address, so hiding comes before the address changes. In the other
    // order a move from the built-in node to an own one would take the own branch in `setShown`
    // and leave the watch running.
    setShown(false);
    ownAddress_ = address;
    ownEvery_ = every;
    // Makes a read still under way for the previous address stale; `readOwn` then drops its
    // answer.
    ++ownRead_;
    snap_.reset();
    options_.reset();
    rebuild();
    setShown(shown);
}

void PeersTabModel::setShown(bool on) {
    if (on == shown_) return;
    // Recorded even without a node, so `setNode` can start the watch when one arrives.
    shown_ = on;
    if (!node_) return;
    if (own()) {
        if (on) readOwn();
        return;
    }
    node_->watchPeers(on);
    if (on) readOptions();
}

void PeersTabModel::setTexts(AppLocalizations* texts) {
    if (texts == texts_) return;
    disconnect(textsWatch_);
    texts_ = texts;
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &PeersTabModel::rebuild);
    rebuild();
}

QVariantList PeersTabModel::rows() const {
    QVariantList out;
    for (const PeerRowView& r : view_.rows)
        out << QVariantMap{{QStringLiteral("address"), r.address},
                           {QStringLiteral("direction"), r.direction},
                           {QStringLiteral("version"), r.version},
                           {QStringLiteral("height"), r.height},
                           {QStringLiteral("firstSeen"), r.firstSeen}};
    return out;
}

int PeersTabModel::shownRows() const { return int(view_.rows.size()) - view_.hidden; }

QVariantList PeersTabModel::banned() const {
    QVariantList out;
    for (const BannedRowView& b : view_.banned)
        out << QVariantMap{{QStringLiteral("address"), b.address}, {QStringLiteral("details"), b.details}};
    return out;
}

void PeersTabModel::setPreferredText(const QString& text) {
    if (text == preferredText_) return;
    preferredText_ = text;
    preferredError_.clear();
    emit changed();
}

void PeersTabModel::setMaxInText(const QString& text) {
    if (text == maxIn_) return;
    maxIn_ = text;
    emit changed();
}

void PeersTabModel::setMaxOutText(const QString& text) {
    if (text == maxOut_) return;
    maxOut_ = text;
    emit changed();
}

void PeersTabModel::showAll() {
    if (showAll_) return;
    showAll_ = true;
    rebuild();
}

void PeersTabModel::ban(const QString& address) { banOrUnban(address, true); }
void PeersTabModel::unban(const QString& address) { banOrUnban(address, false); }

// Runs one ban or unban at a time: a second call returns while `busy_` holds an address. The
// address is taken by value because the coroutine outlives the caller's reference.
QCoro::Task<void> PeersTabModel::banOrUnban(QString address, bool banning) {
    QPointer<DeskNodeApi> node = node_;
    if (!node || !busy_.isEmpty()) co_return;
    QPointer<PeersTabModel> self(this);
    busy_ = address;
    emit changed();
    auto call = own()     ? (banning ? node->ownBan(ownAddress_, address) : node->ownUnban(ownAddress_, address))
                : banning ? node->ban(address)
                          : node->unban(address);
    const auto done = co_await std::move(call);
    if (!self) co_return;
    // Cleared on failure as well, or no further ban could be started.
    busy_.clear();
    const AppLocalizations& l = l10n();
    if (!done) {
        emit changed();
        emit notify(QStringLiteral("risk"), l.deskSetPeersNotDone(), done.error().text(l));
        co_return;
    }
    reload();
    emit changed();
    emit notify(QStringLiteral("ok"), banning ? l.deskSetPeersBannedToast() : l.deskSetPeersUnbannedToast(), address);
}

void PeersTabModel::reload() {
    // A hidden tab reads nothing here; showing it again starts a fresh read or watch.
    if (!node_ || !shown_) return;
    if (own()) {
        readOwn();
        return;
    }
    // Watching again reads the peers at once instead of at the next refresh.
    node_->watchPeers(false);
    node_->watchPeers(true);
}

QCoro::Task<void> PeersTabModel::readOwn() {
    QPointer<DeskNodeApi> node = node_;
    if (!node) co_return;
    QPointer<PeersTabModel> self(this);
    // Each read takes its own number. If reads 4 and 5 overlap and the answer to 4 comes last,
    // `ownRead_` is already 5 and that answer is dropped.
    const int read = ++ownRead_;
    auto reading = node->ownPeers(ownAddress_);
    auto snap = co_await std::move(reading);
    if (!self || read != ownRead_ || node != node_) co_return;
    // A failed read keeps what was shown; the panel's owner status tells a refusal.
    if (!snap) co_return;
    snap_ = std::move(*snap);
    rebuild();
}

void PeersTabModel::snapshot(const node::PeerSnapshot& snap) {
    // The built-in node's stream; the own node's peers are read on their own.
    if (own()) return;
    snap_ = snap;
    rebuild();
}

QCoro::Task<void> PeersTabModel::readOptions() {
    QPointer<DeskNodeApi> node = node_;
    if (!node) co_return;
    QPointer<PeersTabModel> self(this);
    auto reading = node->options();
    node::NodeTomlOptions options = co_await std::move(reading);
    // An own node has no peer settings here.
    if (!self || node != node_ || own()) co_return;
    // Having a value here also means "loaded": adding, removing and setting a limit do nothing
    // until then.
    options_ = std::move(options);
    if (!filled_) {
        // Filled once; later options never overwrite what the user typed.
        filled_ = true;
        // A limit the node's options leave unset is shown as the default, 128.
        maxIn_ = QString::number(options_->maxInbound.value_or(kMaxDefault));
        maxOut_ = QString::number(options_->maxOutbound.value_or(kMaxDefault));
    }
    emit changed();
}

void PeersTabModel::addPreferred() {
    if (!options_ || !node_) return;
    const QString text = preferredText_.trimmed();
    if (!node::isPeerAddress(text)) {
        // The port given by `setDefaultP2pPort` goes first; 0 means none was given, and the
        // configured one is used.
        preferredError_ = l10n().deskSetPeersNotAddress(QString::number(p2pPort_ ? p2pPort_ : configuredP2pPort()));
        emit changed();
        return;
    }
    if (options_->preferredPeers.contains(text)) {
        preferredError_ = l10n().deskSetPeersAlreadyPreferred();
        emit changed();
        return;
    }
    // The new list is built from the last options read and sent whole, which is why those options
    // must be loaded first.
    QStringList list = options_->preferredPeers;
    list << text;
    sendPreferred(std::move(list), true);
}

void PeersTabModel::removePreferred(const QString& address) {
    if (!options_ || !node_) return;
    QStringList list = options_->preferredPeers;
    // An address that is not in the list removes nothing, and the unchanged list is still sent.
    list.removeAll(address);
    sendPreferred(std::move(list), false);
}

QCoro::Task<void> PeersTabModel::sendPreferred(QStringList list, bool added) {
    QPointer<DeskNodeApi> node = node_;
    QPointer<PeersTabModel> self(this);
    PeerOptionsChange change;
    change.preferred = std::move(list);
    auto sending = node->setPeerOptions(std::move(change));
    const auto sent = co_await std::move(sending);
    if (!self) co_return;
    if (!sent) {
        emit notify(QStringLiteral("risk"), l10n().deskSetPeersNotDone(), sent.error().text(l10n()));
        co_return;
    }
    // The input is emptied only after an addition the node accepted; after a failure the typed
    // text stays for another try.
    if (added) {
        preferredError_.clear();
        preferredText_.clear();
    }
    emit changed();
    // The list on show is not edited locally. It changes when the options are read back from the
    // node.
    auto reading = readOptions();
    co_await std::move(reading);
}

void PeersTabModel::setMax(bool incoming) {
    if (!options_ || !node_) return;
    bool ok = false;
    const int value = (incoming ? maxIn_ : maxOut_).trimmed().toInt(&ok);
    // Both ends are allowed: 8 and 500 pass, 7 and 501 do not. Empty text fails the conversion and
    // gets the same message.
    if (!ok || value < kMaxLow || value > kMaxHigh) {
        maxError_ = l10n().deskSetPeersMaxRange();
        emit changed();
        return;
    }
    const std::optional<int> pending = incoming ? pendingIn_ : pendingOut_;
    const std::optional<int> stored = incoming ? options_->maxInbound : options_->maxOutbound;
    // Compares with the last value sent, else the stored one, else 128. With nothing stored or
    // sent, 128 is not sent; 200 is sent once, and a second press with 200 returns here.
    if (value == pending.value_or(stored.value_or(kMaxDefault))) return;
    (incoming ? pendingIn_ : pendingOut_) = value;
    sendMax(incoming, value);
}

QCoro::Task<void> PeersTabModel::sendMax(bool incoming, int value) {
    QPointer<DeskNodeApi> node = node_;
    QPointer<PeersTabModel> self(this);
    PeerOptionsChange change;
    if (incoming)
        change.maxInbound = std::optional<int>(value);
    else
        change.maxOutbound = std::optional<int>(value);
    auto sending = node->setPeerOptions(std::move(change));
    const auto sent = co_await std::move(sending);
    if (!self) co_return;
    if (!sent) {
        // Cleared, so the same value can be sent again.
        (incoming ? pendingIn_ : pendingOut_).reset();
        emit notify(QStringLiteral("risk"), l10n().deskSetPeersNotDone(), sent.error().text(l10n()));
        co_return;
    }
    // The pending value stays after a success, so later input is compared with it and not with the
    // stored option.
    maxError_.clear();
    emit changed();
    auto reading = readOptions();
    co_await std::move(reading);
}

void PeersTabModel::rebuild() {
    // The view is always made anew from the snapshot, texts and flags, so a change to one of them
    // needs only this call. An own node tells its own interval, the built-in one 10 seconds.
    view_ = peersView(l10n(), snap_, showAll_, own() ? int(ownEvery_.count()) : kRefreshSeconds);
    emit changed();
}

}  // namespace korvo::app::desk
