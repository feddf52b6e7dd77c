/*
 * Turns the watched wallet state into a list of status items by priority and keeps the first two
 * drawn, opening and removing them with short delays. Every change signal ends in `rebuild`, which
 * gathers the inputs, calls `nowItems`, hands the list to the book and emits `rowsChanged`, after
 * which the view can read `rows`. The book's timers later change the same kept items and report
 * through a callback that emits `rowsChanged` too, so rows also change between rebuilds. A tap
 * comes back as an item id and is looked up among the kept items, so a line that is still
 * collapsing answers as well.
 */
#include "now_slot.hpp"

#include <algorithm>

#include "desk_controller.hpp"
#include "l10n/locale_format.h"
#include "local_address.hpp"
#include "node_views.hpp"

namespace korvo::app::desk {

using korvo::l10n::localInt;
using platform::NetworkMode;

QString nowToneName(NowTone t) {
    switch (t) {
        case NowTone::neutral: return QStringLiteral("neutral");
        case NowTone::ok: return QStringLiteral("ok");
        case NowTone::warn: return QStringLiteral("warn");
        case NowTone::risk: return QStringLiteral("risk");
        case NowTone::info: return QStringLiteral("info");
        case NowTone::gold: return QStringLiteral("gold");
    }
    // The switch has no default, so a compiler can warn about a tone left out; this line covers a
    // value outside the enum.
    return QStringLiteral("neutral");
}

// Tests whether detail and hint are set, not whether they hold text, so an item without a detail
// has to leave it unset. The line break before the hint matters to `rows`, which splits the words
// there for reading aloud.
QString NowItem::words() const {
    QString w = title;
    if (detail) w += QStringLiteral(" · ") + *detail;
    if (hint) w += QLatin1Char('\n') + *hint;
    return w;
}

namespace {

// Has to stay negative and apart from the -2 that `rows` writes for an item without a bar.
constexpr double kRunning = -1;

/// Opens `route` with `hint`, unless the page already shows.
void opens(NowItem& item, const NowInputs& in, DeskRoute route, const QString& hint, QVariant arg = {}) {
    // On the target page itself the item gets neither hint nor target, which also makes its line
    // not tappable.
    if (in.route == route) return;
    item.hint = hint;
    item.target = NowTarget{route, std::move(arg)};
}

// A restore scan takes precedence over plain syncing. Both use the id "scan", so going from one to
// the other changes the words of the same line instead of collapsing it and opening a new one.
std::optional<NowItem> scanItem(const AppLocalizations& l, const NowInputs& in) {
    const auto& status = in.state->status;
    if (!status) return std::nullopt;
    NowItem i;
    i.id = QStringLiteral("scan");
    i.icon = QStringLiteral("search");
    if (status->restoreScan) {
        const RestoreScan& scan = *status->restoreScan;
        switch (scan.state) {
            case RestoreScanState::running:
                i.tone = NowTone::info;
                i.title = l.deskSlotScanning();
                if (scan.percent) i.detail = localInt(l, *scan.percent) + QLatin1Char('%');
                // Dividing by 100.0 keeps the fraction: 42 gives 0.42, where whole numbers would
                // give 0. A scan without a percentage still gets a bar, the unmeasured one.
                i.progress = scan.percent ? std::clamp(*scan.percent, 0, 100) / 100.0 : kRunning;
                break;
            case RestoreScanState::waiting:
                i.tone = NowTone::warn;
                i.title = l.deskSlotScanWaits();
                break;
            case RestoreScanState::failed:
                i.tone = NowTone::warn;
                i.title = l.deskSlotScanStopped();
                i.detail = l.deskSlotRetry();
                i.strong = true;
                break;
        }
    } else if (status->syncing) {
        i.tone = NowTone::info;
        i.title = l.deskSlotScanning();
        i.progress = kRunning;
    } else {
        return std::nullopt;
    }
    opens(i, in, DeskRoute::settingsRescan, l.deskSlotOpenRecheck());
    return i;
}

// Folds all payments on their way into one item. The newest one supplies the icon, the detail, the
// progress and the page argument; the others only affect the title.
std::optional<NowItem> paymentItem(const AppLocalizations& l, const NowInputs& in) {
    if (!in.state->txs) return std::nullopt;
    std::vector<const Tx*> moving;
    for (const Tx& t : *in.state->txs)
        if (!t.coinbase && (t.state == TxState::posted || t.state == TxState::confirming)) moving.push_back(&t);
    if (moving.empty()) return std::nullopt;
    // Newest first. The sort is stable, so payments with the same time keep the list's order and
    // the leading one does not flip between rebuilds.
    std::stable_sort(moving.begin(), moving.end(), [](const Tx* a, const Tx* b) { return a->time > b->time; });
    const Tx& first = *moving.front();
    // At least 1, because the progress divides by it. With 10 needed, 3 confirmations give 0.3, 12
    // are clamped to 10 and give 1.0, and a posted payment counts as 0.
    const std::int64_t need = std::max<std::int64_t>(1, first.confirmationsNeeded);
    const std::int64_t have =
        first.state == TxState::posted ? 0 : std::clamp<std::int64_t>(first.confirmations, 0, need);
    NowItem i;
    i.id = QStringLiteral("payment");
    i.tone = NowTone::info;
    const bool sent = first.direction == TxDirection::sent;
    if (moving.size() == 1) {
        i.title = sent ? l.deskSlotPaymentOut() : l.deskSlotPaymentIn();
    } else {
        // The "out" wording needs every payment to be a sent one; a mix, or several incoming ones,
        // gets the general title.
        const bool allSent =
            std::all_of(moving.begin(), moving.end(), [](const Tx* t) { return t->direction == TxDirection::sent; });
        i.title = allSent ? l.deskSlotPaymentsOut() : l.deskSlotPaymentsMoving();
    }
    // Said as confirmations, under the title: beside it a narrow rail cut the title short and left "1 of 6" unnamed.
    i.detail =
        first.state == TxState::posted ? l.deskSlotWaitingBlock() : l.deskSlotConfirmations(localInt(l, have), need);
    i.stacked = true;
    i.progress = double(have) / double(need);
    i.icon = sent ? QStringLiteral("arrow-ne") : QStringLiteral("arrow-sw");
    opens(i, in, DeskRoute::activity, l.deskSlotOpenActivity(), QVariant::fromValue<qint64>(first.fallbackId));
    return i;
}

// Tells that the user's own node is still syncing. The address comes from the failover's origin
// first, then the typed node, then the status, so during a failover the item is about the node
// that was left, not the one standing in.
std::optional<NowItem> ownNodeItem(const AppLocalizations& l, const NowInputs& in) {
    if (in.prefs.builtin) return std::nullopt;
    QString url;
    if (in.failover)
        url = in.failover->from;
    else if (in.prefs.typedNode)
        url = *in.prefs.typedNode;
    else if (in.state->status)
        url = in.state->status->node.url;
    if (url.isEmpty() || !in.nodeInfo) return std::nullopt;
    // An address without a class and a public node both end here; only the remaining classes get
    // the item.
    const auto cls = net::nodeClassOf(url, in.prefs.mineNodes.contains(url));
    if (!cls || *cls == net::NodeClass::publicNode) return std::nullopt;
    const auto info = in.nodeInfo(url);
    if (!info || info->head != node::NodeHead::syncing) return std::nullopt;
    NowItem i;
    i.id = QStringLiteral("own-node");
    i.icon = QStringLiteral("node");
    i.tone = NowTone::info;
    i.title = l.deskOwnSlotSyncing();
    // The tip may remain empty when neither height is known, and `ownSync` is then asked with an
    // empty one.
    std::optional<std::int64_t> tip =
        info->network && info->network->tipHeight ? info->network->tipHeight : info->networkHeight;
    std::optional<double> fraction;
    // `ownSync` is asked only for an address that `ownerSecret` confirms. Without a fraction the
    // detail falls back to the blocks behind, and at 0 behind there is no detail.
    if (in.ownerSecret && in.ownerSecret(url) && in.ownSync) fraction = in.ownSync(tip, url);
    if (fraction)
        i.detail = nodePercent(*fraction);
    else if (info->behind && *info->behind >= 1)
        i.detail = l.deskNodeMarkerBehind(localInt(l, *info->behind));
    // The bar stays unmeasured even when a fraction is known; the number appears in the detail
    // only.
    i.progress = kRunning;
    opens(i, in, DeskRoute::settingsNode, l.deskRailOpenNode());
    return i;
}

// Called twice per pass, since the same update has two ranks: a notice stands high, a running
// download near the end. The phases accepted by the two calls do not overlap, so at most one item
// with the id "update" results.
std::optional<NowItem> updateItem(const AppLocalizations& l, const NowInputs& in, bool downloading) {
    if (!in.update) return std::nullopt;
    const DeskUpdateState& u = *in.update;
    const DeskUpdateWords w = deskUpdateWords(l, u);
    NowItem i;
    i.id = QStringLiteral("update");
    if (downloading) {
        if (u.phase != DeskUpdatePhase::downloading) return std::nullopt;
        i.icon = QStringLiteral("download");
        i.tone = NowTone::info;
        i.title = w.title;
        i.progress = u.progress ? *u.progress : kRunning;
        return i;
    }
    if (u.phase != DeskUpdatePhase::available && u.phase != DeskUpdatePhase::ready &&
        u.phase != DeskUpdatePhase::unfinished)
        return std::nullopt;
    // A problem outranks the phase for both icon and tone.
    i.icon = w.problem                               ? QStringLiteral("warning")
             : u.phase == DeskUpdatePhase::available ? QStringLiteral("download")
                                                     : QStringLiteral("refresh");
    i.tone = w.problem ? NowTone::warn : NowTone::gold;
    i.title = w.title;
    i.detail = w.shortText;
    i.hint = w.detail;
    i.strong = w.action;
    i.stacked = true;
    // No target is set here, so without an action the line is not tappable.
    i.updateAction = w.action;
    return i;
}

}  // namespace

// The order of the pushes is the priority. With offline, a scan and a payment at once, the first
// two are drawn and the payment is counted as one more. Ids must be unique within a pass because
// the book keys its items and timers by them. `in.state` is read without a check, so the caller
// has to set it.
std::vector<NowItem> nowItems(const AppLocalizations& l, const NowInputs& in) {
    std::vector<NowItem> out;
    const DeskState& s = *in.state;
    if (s.settings.advanced.networkMode() == NetworkMode::offline) {
        NowItem i;
        i.id = QStringLiteral("offline");
        i.icon = QStringLiteral("wifi-off");
        i.tone = NowTone::neutral;
        i.title = l.deskSlotOffline();
        // Written out rather than passed to `opens`, because the explanation stays on the advanced
        // page too; only the invitation to open it and the target are dropped there.
        if (in.route == DeskRoute::settingsAdvanced) {
            i.hint = l.deskSlotOfflineDetail();
        } else {
            i.hint = l.deskSlotOfflineDetail() + QLatin1Char('\n') + l.deskSlotOpenAdvanced();
            i.target = NowTarget{DeskRoute::settingsAdvanced, {}};
        }
        out.push_back(std::move(i));
    }
    if (auto scan = scanItem(l, in)) out.push_back(std::move(*scan));
    if (auto update = updateItem(l, in, false)) out.push_back(std::move(*update));
    if (in.sending > 0) {
        NowItem i;
        i.id = QStringLiteral("sending");
        i.icon = QStringLiteral("arrow-ne");
        i.tone = NowTone::info;
        i.title = l.deskSlotSending();
        i.progress = kRunning;
        opens(i, in, DeskRoute::send, l.deskSlotOpenSend());
        out.push_back(std::move(i));
    }
    if (auto pay = paymentItem(l, in)) out.push_back(std::move(*pay));
    if (in.invoiceBadge > 0) {
        NowItem i;
        i.id = QStringLiteral("requests");
        i.icon = QStringLiteral("receipt");
        i.tone = NowTone::warn;
        i.title = l.deskSlotRequests();
        i.detail = localInt(l, in.invoiceBadge);
        opens(i, in, DeskRoute::invoices, l.deskSlotOpenInvoices());
        out.push_back(std::move(i));
    }
    // Needs the built-in node to be chosen, while `ownNodeItem` needs the opposite, so the two
    // node items never appear together.
    if (in.prefs.builtin && in.localNode &&
        (in.localNode->phase == node::LocalNodePhase::starting ||
         in.localNode->phase == node::LocalNodePhase::syncing)) {
        NowItem i;
        i.id = QStringLiteral("node");
        i.icon = QStringLiteral("node");
        i.tone = NowTone::info;
        const bool syncing = in.localNode->phase == node::LocalNodePhase::syncing;
        // Waiting for peers takes the title over syncing and leaves out the progress marker.
        const bool waiting = waitingForPeers(*in.localNode);
        i.title = waiting ? l.deskSlotNodeWaitingPeers() : syncing ? l.deskSlotNodeSyncing() : l.deskSlotNodeStarting();
        if (syncing && !waiting) i.detail = localNodeView(l, in.localNode).marker;
        i.progress = kRunning;
        opens(i, in, DeskRoute::settingsNode, l.deskRailOpenNode());
        out.push_back(std::move(i));
    }
    if (auto own = ownNodeItem(l, in)) out.push_back(std::move(*own));
    if (auto update = updateItem(l, in, true)) out.push_back(std::move(*update));
    // The status's notice: why the last sync failed, else what the start has
    // to tell (the built-in node did not start, the database is rebuilt).
    const std::optional<DeskText>* notice = nullptr;
    // An empty problem text counts as none, so it does not hide the start notice. The pointer
    // refers into the state and is used only within this call.
    if (s.status && s.status->nodeProblem && !s.status->nodeProblem->isEmpty())
        notice = &s.status->nodeProblem;
    else if (s.status && s.status->startNotice && !s.status->startNotice->isEmpty())
        notice = &s.status->startNotice;
    if (notice) {
        NowItem i;
        i.id = QStringLiteral("notice");
        i.icon = QStringLiteral("info");
        i.tone = NowTone::info;
        i.title = (*notice)->in(l);
        opens(i, in, DeskRoute::settingsNode, l.deskRailOpenNode());
        out.push_back(std::move(i));
    }
    return out;
}

// ---------------------------------------------------------------- the slot's book

NowSlotBook::NowSlotBook(DeskClockPtr clock, std::function<void()> changed)
    : clock_(std::move(clock)), changed_(std::move(changed)) {}

// The callbacks capture `this`, so none may remain pending once the book is gone.
NowSlotBook::~NowSlotBook() {
    for (auto& [id, t] : timers_) clock_->cancel(t);
    for (auto& [id, t] : openTimers_) clock_->cancel(t);
}

// The pointer lasts until the item is removed, but `update` overwrites what it points to. Copy
// what is needed before anything that may lead to a rebuild.
const NowItem* NowSlotBook::kept(const QString& id) const {
    auto it = kept_.find(id);
    return it == kept_.end() ? nullptr : &it->second;
}

// Joins from the left: "a", "" and "b" become the join of "a" and "b". Skipping empty parts avoids
// a separator with nothing beside it.
QString spokenList(const AppLocalizations& l, const QStringList& parts) {
    QString out;
    for (const QString& p : parts) {
        if (p.isEmpty()) continue;
        out = out.isEmpty() ? p : l.deskA11yJoin(out, p);
    }
    return out;
}

// The announcement is worked out first, because it compares the items with what was kept and open
// before this call. Then the shown items are stored, the others start collapsing, and the drawing
// order is rebuilt last.
void NowSlotBook::update(const std::vector<NowItem>& items, bool retell, const AppLocalizations* texts) {
    const std::size_t n = std::min<std::size_t>(2, items.size());
    std::vector<QString> ids;
    for (std::size_t j = 0; j < n; ++j) ids.push_back(items[j].id);
    more_.assign(items.begin() + long(n), items.end());
    lastShown_ = ids.empty() ? QString() : ids.back();

    // An item is fresh if it was not kept or is not open. One that returns while collapsing is
    // therefore told again, since collapsing has closed it.
    QStringList fresh;
    std::vector<std::pair<QString, QString>> freshItems;
    for (std::size_t j = 0; j < n; ++j)
        if (retell || !kept_.contains(ids[j]) || !expanded_.contains(ids[j])) {
            fresh << items[j].title;
            freshItems.emplace_back(ids[j], items[j].title);
        }
    // After a language switch nothing is left in the old words.
    if (!fresh.isEmpty() || retell) {
        announce_ = spokenList(texts ? *texts : AppLocalizations::english(), fresh);
        // Remembered with the titles as told, to see later whether they still hold. Details are
        // not compared, so a percentage going from 41 to 42 leaves the announcement alone.
        announced_ = std::move(freshItems);
    } else if (std::ranges::any_of(announced_, [&](const auto& told) {
                   for (std::size_t j = 0; j < n; ++j)
                       if (ids[j] == told.first) return items[j].title != told.second;
                   return true;
               })) {
        // What the live region told no longer holds (the scan ended, the node
        // answers again, the item says something else now): it is emptied
        // rather than left telling it, and the lines shown speak for
        // themselves.
        announce_.clear();
        // With nothing left to compare, the text stays empty until an item is fresh or the
        // language changes.
        announced_.clear();
    }

    for (std::size_t j = 0; j < n; ++j) {
        const QString& id = ids[j];
        // Read before the insert below, after which every id would count as known.
        const bool known = kept_.contains(id);
        kept_.insert_or_assign(id, items[j]);
        // The item is shown again, so a pending removal must not take it away.
        if (auto t = timers_.find(id); t != timers_.end()) {
            clock_->cancel(t->second);
            timers_.erase(t);
        }
        if (known) {
            expanded_.insert(id);
        } else if (!openTimers_.contains(id)) {
            // The id is captured by value because it belongs to a list local to this call. The
            // timer drops its own entry first, so the id can get a new timer later.
            openTimers_[id] = clock_->callAfter(kOpenAfter, [this, id] {
                openTimers_.erase(id);
                if (!kept_.contains(id)) return;
                expanded_.insert(id);
                changed_();
            });
        }
    }
    // Covers items that ended and also those pushed down to third place or lower; the latter
    // collapse here while they are counted among the rest.
    std::vector<QString> leaving;
    for (const QString& id : order_)
        if (kept_.contains(id) && std::find(ids.begin(), ids.end(), id) == ids.end()) leaving.push_back(id);
    for (const QString& id : leaving) {
        expanded_.remove(id);
        if (auto o = openTimers_.find(id); o != openTimers_.end()) {
            clock_->cancel(o->second);
            openTimers_.erase(o);
        }
        // A removal already under way is not restarted, so frequent rebuilds cannot stretch the
        // collapse beyond its 300 ms.
        if (timers_.contains(id)) continue;
        timers_[id] = clock_->callAfter(kRemoveAfter, [this, id] {
            timers_.erase(id);
            if (expanded_.contains(id)) return;
            kept_.erase(id);
            order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
            changed_();
        });
    }

    std::vector<QString> order;
    for (const QString& id : order_)
        if (kept_.contains(id)) order.push_back(id);
    for (std::size_t j = 0; j < n; ++j) {
        if (std::find(order.begin(), order.end(), ids[j]) != order.end()) continue;
        // A new first item goes to the front, a new second one right behind the first, ahead of
        // anything still collapsing there.
        if (j == 0) {
            order.insert(order.begin(), ids[j]);
        } else {
            auto after = std::find(order.begin(), order.end(), ids[j - 1]);
            order.insert(after == order.end() ? order.end() : after + 1, ids[j]);
        }
    }
    // Shown items always stand in priority order; a collapsing one keeps its place among them.
    std::size_t next = 0;
    // Only the places held by shown ids are refilled, in priority order. If a download finishes
    // and its update notice now outranks a payment, "payment, x, update" becomes "update, x,
    // payment", with the collapsing x unmoved. Every shown id is in the list by now, so `next`
    // stays in range.
    for (QString& id : order)
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) id = ids[next++];
    order_ = std::move(order);
}

// ---------------------------------------------------------------- DeskNowSlot

DeskNowSlot::DeskNowSlot(DeskController* controller, DeskNav* nav, SettingsPrefsController* prefs,
                         std::shared_ptr<DeskSending> sending, DeskClockPtr clock, QObject* parent)
    : QObject(parent),
      controller_(controller),
      nav_(nav),
      prefs_(prefs),
      sending_(std::move(sending)),
      book_(std::move(clock), [this] { emit rowsChanged(); }) {
    // Each source may be null: it is then not connected, and `rebuild` uses a default for it.
    // Without a controller no items are built at all.
    if (controller) connect(controller, &DeskController::stateChanged, this, &DeskNowSlot::rebuild);
    if (nav) connect(nav, &DeskNav::changed, this, &DeskNowSlot::rebuild);
    if (prefs) connect(prefs, &SettingsPrefsController::changed, this, &DeskNowSlot::rebuild);
    if (sending_) connect(sending_.get(), &DeskSending::valueChanged, this, &DeskNowSlot::rebuild);
    rebuild();
}

// The texts are borrowed, so they must outlive the slot or be replaced first. Null means English.
void DeskNowSlot::setTexts(const AppLocalizations* texts) {
    texts_ = texts;
    rebuild();
}

// The sources are plain functions without a signal. A change in what they return shows only at the
// next rebuild, so whoever changes it has to call `rebuild`.
void DeskNowSlot::setSources(Sources sources) {
    sources_ = std::move(sources);
    rebuild();
}

void DeskNowSlot::rebuild() {
    if (!controller_) return;
    const AppLocalizations& l = texts_ ? *texts_ : AppLocalizations::english();
    NowInputs in;
    in.state = &controller_->state();
    in.route = nav_ ? nav_->current() : DeskRoute::overview;
    in.sending = sending_ ? sending_->value() : 0;
    in.invoiceBadge = sources_.invoiceBadge ? sources_.invoiceBadge() : 0;
    if (prefs_) in.prefs = prefs_->prefs();
    if (sources_.localNode) in.localNode = sources_.localNode();
    if (sources_.failover) in.failover = sources_.failover();
    // Passed on as functions, because the address to ask about is chosen only inside `nowItems`.
    in.nodeInfo = sources_.nodeInfo;
    in.ownerSecret = sources_.ownerSecret;
    in.ownSync = sources_.ownSync;
    if (sources_.update) in.update = sources_.update();
    const auto items = nowItems(l, in);
    // Counts the current items only. While the last ones collapse, `rows` still returns them
    // although `anyShown` is already false.
    shown_ = int(std::min<std::size_t>(2, items.size()));
    // On the first rebuild no language is stored yet, so this is not taken for a switch.
    const bool retell = !language_.isEmpty() && language_ != l.localeName();
    language_ = l.localeName();
    book_.update(items, retell, &l);
    emit rowsChanged();
}

bool DeskNowSlot::anyShown() const { return shown_ > 0; }

QVariantList DeskNowSlot::rows() const {
    const AppLocalizations& l = texts_ ? *texts_ : AppLocalizations::english();
    QVariantList out;
    for (const QString& id : book_.order()) {
        const NowItem* i = book_.kept(id);
        if (!i) continue;
        // The last shown line carries the count and the words of the items not drawn. It is found
        // by id, since a collapsing line may stand below it.
        const bool last = id == book_.lastShown();
        QStringList tip{i->words()};
        if (last)
            for (const auto& m : book_.more()) tip << m.words();
        // Each line of the tip is a part of its own when read out.
        QStringList label;
        for (const QString& t : tip) label << t.split(QLatin1Char('\n'));
        // The view gets one plain number for the progress: none becomes -2, and anything below -1
        // is raised to -1 so that it cannot be read as none.
        out << QVariantMap{{QStringLiteral("id"), id},
                           {QStringLiteral("open"), book_.open(id)},
                           {QStringLiteral("icon"), i->icon},
                           {QStringLiteral("tone"), nowToneName(i->tone)},
                           {QStringLiteral("title"), i->title},
                           {QStringLiteral("detail"), i->detail.value_or(QString())},
                           {QStringLiteral("strong"), i->strong},
                           {QStringLiteral("stacked"), i->stacked},
                           {QStringLiteral("progress"), i->progress ? std::max(-1.0, *i->progress) : -2.0},
                           {QStringLiteral("tappable"), i->target.has_value() || i->updateAction},
                           {QStringLiteral("more"), last ? int(book_.more().size()) : 0},
                           {QStringLiteral("tip"), tip.join(QLatin1Char('\n'))},
                           {QStringLiteral("label"), spokenList(l, label)}};
    }
    return out;
}

void DeskNowSlot::tap(const QString& id) {
    const NowItem* i = book_.kept(id);
    // The update action goes before any target and ends the tap, even when no handler is set.
    if (i && i->updateAction) {
        if (sources_.updateAct) sources_.updateAct();
        return;
    }
    if (!i || !i->target || !nav_) return;
    // Copied because closing the overlays or changing the page can lead to a rebuild, which
    // overwrites the kept item `i` points to.
    const NowTarget target = *i->target;
    emit closeOverlays();
    nav_->go(target.route, target.arg);
}

void DeskNowSlot::help() {
    emit closeOverlays();
    if (nav_) nav_->go(DeskRoute::settingsHelp);
}

}  // namespace korvo::app::desk
