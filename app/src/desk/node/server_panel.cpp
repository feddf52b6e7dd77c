/*
 * Runs a panel that lists nodes or relays and lets the user search, pick, add, remove and undo.
 * Free functions turn service data into entries, the model keeps them, and each read of the rows
 * turns them into maps for the view. The text field serves both as a filter and as an address to
 * add, and submitting decides which is meant. Entries are matched by `node::sameServer` for the
 * panel's kind, so the same server in another spelling can still be found. Additions and removals
 * go to the stored list first, when there is one, and reach the entries only after it succeeded.
 * Picking only emits a signal; the value on show changes through `setValue`.
 */
#include "server_panel.hpp"

#include <QUrl>

#include <algorithm>
#include <limits>
#include <utility>

#include "lan_consent.hpp"
#include "local_address.hpp"
#include "node_dialogs.hpp"
#include "node_info.hpp"

namespace korvo::app::desk {

QString DeskRowTexts::inUse() const { return l_.deskSlInUse(); }
QString DeskRowTexts::behind(long long count) const {
    // Grouped by the catalogue's locale and not the system's: 1234 reads "1,234" in English.
    return l_.deskKitBehind(QLocale(l_.localeName()).toString(count));
}
QString DeskRowTexts::atTip() const { return l_.deskKitAtTip(); }
QString DeskRowTexts::slow() const { return l_.deskSlSlow(); }
QString DeskRowTexts::notResponding() const { return l_.deskSetFrameNotResponding(); }
QString DeskRowTexts::localNotReachable() const { return l_.serverLocalNotReachable(); }
QString DeskRowTexts::checking() const { return l_.deskSetFrameChecking(); }
QString DeskRowTexts::healthUnknown() const { return l_.deskSlHealthUnknown(); }
QString DeskRowTexts::latency(int ms) const { return l_.deskSlLatency(QLocale(l_.localeName()).toString(ms)); }
QString DeskRowTexts::useHost(const QString& host) const { return l_.deskSlUseHost(host); }
QString DeskRowTexts::isDefault() const { return l_.deskSlDefault(); }
QString DeskRowTexts::own() const { return l_.deskSlOwn(); }
QString DeskRowTexts::noAnswer() const { return l_.deskKitNodeNoAnswer(); }
QString DeskRowTexts::useOperator(const QString& host, const QString& name) const {
    return l_.deskKitNodeUseOperator(host, name);
}
QString DeskRowTexts::useOperatorDown(const QString& host, const QString& name) const {
    return l_.deskKitNodeUseOperatorDown(host, name);
}
QString DeskRowTexts::useDown(const QString& host) const { return l_.deskKitNodeUseDown(host); }

namespace {

// A slow server still answers, so what it reports about its height counts.
bool answers(ServiceHealth h) { return h == ServiceHealth::ok || h == ServiceHealth::slow; }

std::optional<design::Health> relayHealth(ServiceHealth h) {
    switch (h) {
        case ServiceHealth::ok: return design::Health::healthy;
        case ServiceHealth::slow: return design::Health::degraded;
        case ServiceHealth::down: return design::Health::down;
        // A server being checked has no health yet, which `healthNumber` turns into 3, unknown.
        default: return std::nullopt;
    }
}

// The design system's health enumeration: healthy, degraded, down, unknown.
int healthNumber(const std::optional<design::Health>& h) {
    if (!h) return 3;
    switch (*h) {
        case design::Health::healthy: return 0;
        case design::Health::degraded: return 1;
        case design::Health::down: return 2;
    }
    return 3;
}

QString toneName(design::TextTone t) {
    switch (t) {
        case design::TextTone::main: return QStringLiteral("main");
        case design::TextTone::ok: return QStringLiteral("ok");
        case design::TextTone::warn: return QStringLiteral("warn");
        case design::TextTone::risk: return QStringLiteral("risk");
        case design::TextTone::dim: return QStringLiteral("dim");
        case design::TextTone::detail: return QStringLiteral("detail");
        case design::TextTone::faint: return QStringLiteral("faint");
    }
    return QStringLiteral("detail");
}

}  // namespace

QString ServerListPanelModel::typedHostOf(const QString& text) {
    QString a = text.trimmed();
    const int scheme = a.indexOf(QLatin1String("://"));
    if (scheme >= 0) a = a.mid(scheme + 3);
    while (a.endsWith(QLatin1Char('/'))) a.chop(1);
    return a;
}

QString ServerListPanelModel::hostOf(const QString& address) { return net::nodeAddressShown(address); }

std::vector<PanelEntry> nodePanelRows(const std::vector<NodeServer>& nodes, std::optional<QString> released) {
    // The row's state by the same rule as every node list's: a slow node is
    // marked only when it is behind (or its height is unknown) or outdated.
    const std::vector<ServerInfo> rows = serverRowsAsListed(nodes, std::move(released));
    std::vector<PanelEntry> out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const NodeServer& n = nodes[i];
        // Relies on `serverRowsAsListed` giving one row per node in the same order; sorting or
        // filtering there would pair a node with another one's state.
        const ServerInfo& r = rows[i];
        PanelEntry e;
        e.server.address = n.url;
        e.server.host = ServerListPanelModel::hostOf(n.url);
        e.server.label = n.label.value_or(QString());
        e.server.checking = n.health == ServiceHealth::checking;
        // Only a node that answers gets a count. It is kept between 0 and the largest 32-bit
        // number, so -2 becomes 0.
        if (r.behind && answers(n.health))
            e.server.blocksBehind = std::clamp<std::int64_t>(*r.behind, 0, std::numeric_limits<std::int32_t>::max());
        // For a node that is down, an earlier latency would be misleading, so none is set.
        if (n.health != ServiceHealth::down) e.server.latencyMs = n.latencyMs;
        e.server.version = n.version.value_or(QString());
        e.server.outdated = r.outdated;
        // `off` leaves the health unset, which shows as unknown. Every state not named here counts
        // as degraded.
        switch (r.state) {
            case design::RowState::ok: e.server.health = design::Health::healthy; break;
            case design::RowState::risk: e.server.health = design::Health::down; break;
            case design::RowState::off: break;
            default: e.server.health = design::Health::degraded; break;
        }
        e.operatorName = n.operatorName;
        e.own = n.own;
        out.push_back(e);
    }
    return out;
}

std::vector<PanelEntry> relayPanelRows(const std::vector<MuraboxServer>& relays, const QString& defaultRelay) {
    std::vector<PanelEntry> out;
    for (const auto& r : relays) {
        PanelEntry e;
        e.server.address = relayLabel(r);
        e.server.host = e.server.address;
        e.server.label = r.label.value_or(QString());
        // A relay's health comes straight from its check, so a slow relay is degraded. Nodes take
        // theirs from the row state instead.
        e.server.health = relayHealth(r.health);
        e.server.checking = r.health == ServiceHealth::checking;
        if (r.health != ServiceHealth::down) e.server.latencyMs = r.latencyMs;
        // The default relay is named by host alone, so only port 443 of that host gets the mark,
        // in upper or lower case.
        e.server.isDefault = r.port == 443 && r.host.compare(defaultRelay, Qt::CaseInsensitive) == 0;
        e.operatorName = r.operatorName;
        out.push_back(e);
    }
    return out;
}

// An entry with an address and nothing measured. It stands in for a server just added or put back,
// until `setEntries` brings the full row.
PanelEntry bareEntry(ServerKind kind, const QString& address) {
    PanelEntry e;
    e.server.address = address;
    e.server.host = kind == ServerKind::node ? ServerListPanelModel::hostOf(address) : address;
    return e;
}

ServerListPanelModel::ServerListPanelModel(ServerKind kind, DeskClockPtr clock, QObject* parent)
    : QObject(parent), kind_(kind), clock_(std::move(clock)) {}

ServerListPanelModel::~ServerListPanelModel() {
    // A timer number of 0 means that none is running.
    if (busyTimer_ && clock_) clock_->cancel(busyTimer_);
}

void ServerListPanelModel::setTexts(AppLocalizations* texts) {
    if (texts == texts_) return;
    disconnect(textsWatch_);
    texts_ = texts;
    // Texts are looked up when the view reads them, so a new language needs only the signal. An
    // error already in `fieldError_` is stored text and keeps its words.
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &ServerListPanelModel::changed);
    emit changed();
}

const AppLocalizations& ServerListPanelModel::texts() const { return texts_ ? *texts_ : AppLocalizations::english(); }

void ServerListPanelModel::setValue(const QString& value) {
    if (value == value_) return;
    value_ = value;
    emit changed();
}

void ServerListPanelModel::setEntries(std::vector<PanelEntry> entries) {
    // One row per server: rows are keyed by their address, and removing one
    // copy of a server listed twice would leave it listed.
    entries_.clear();
    // `listed` looks at the entries kept so far, so the first copy of a server wins.
    for (auto& e : entries)
        if (!listed(e.server.address)) entries_.push_back(std::move(e));
    emit changed();
    // A removal asked for by `play` before its row existed runs here. It is cleared before the
    // call, so it runs only once.
    if (demoRemove_ && listed(*demoRemove_)) remove(*std::exchange(demoRemove_, std::nullopt));
}

void ServerListPanelModel::play(const ServerPanelDemo& demo) {
    if (demo.typed) {
        // Comes before the submit, which reads the filter and not the demo's text.
        setFilter(*demo.typed);
        if (demo.submit) submit();
    }
    if (demo.remove && !demo.remove->isEmpty()) {
        // Kept when the row is not listed yet, for `setEntries` to carry out. The pick below needs
        // no row and is passed on at once.
        demoRemove_ = demo.remove;
        if (listed(*demoRemove_)) remove(*std::exchange(demoRemove_, std::nullopt));
    }
    if (demo.pick && !demo.pick->isEmpty()) pick(*demo.pick);
}

// Returns a pointer into `entries_`, so it must not be kept across a change of the entries or a
// `co_await`. Null when no value is set or the value is not listed.
const PanelEntry* ServerListPanelModel::current() const {
    if (value_.isEmpty()) return nullptr;
    for (const auto& e : entries_)
        if (node::sameServer(kind_, e.server.address, value_)) return &e;
    return nullptr;
}

QString ServerListPanelModel::shown() const {
    if (value_.isEmpty()) return {};
    if (const PanelEntry* e = current()) return e->server.host;
    // A value that is not in the list is still shown, made readable the same way as a row's host.
    return kind_ == ServerKind::node ? hostOf(value_) : value_;
}

QString ServerListPanelModel::badgeText() const {
    const PanelEntry* e = current();
    return e ? e->server.label : QString();
}

QString ServerListPanelModel::badgeTone() const {
    const PanelEntry* e = current();
    if (!e || !e->server.health) return QStringLiteral("neutral");
    switch (*e->server.health) {
        case design::Health::healthy: return QStringLiteral("ok");
        case design::Health::degraded: return QStringLiteral("warn");
        case design::Health::down: return QStringLiteral("risk");
    }
    return QStringLiteral("neutral");
}

bool ServerListPanelModel::listed(const QString& text) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const PanelEntry& e) { return node::sameServer(kind_, e.server.address, text); });
}

// These pointers go into `entries_` too and hold only until it changes.
std::vector<const PanelEntry*> ServerListPanelModel::shownRows() const {
    std::vector<const PanelEntry*> out;
    for (const auto& e : entries_)
        if (node::serverMatches(filter_, e.server.host, e.operatorName)) out.push_back(&e);
    return out;
}

QVariantList ServerListPanelModel::rowsList() const {
    const DeskRowTexts t(texts());
    const design::ServerKind kind = relay() ? design::ServerKind::relay : design::ServerKind::node;
    // A server counts as the user's own by its entry or by the stored list, so rows built from
    // service data get the mark as well.
    const QSet<QString> ownKeys = list_ && list_->value() ? list_->value()->own : QSet<QString>{};
    QVariantList out;
    for (const PanelEntry* e : shownRows()) {
        const bool selected = !value_.isEmpty() && node::sameServer(kind_, e->server.address, value_);
        // While choosing, the row is selected but not in use, so it gets the normal remove tip
        // instead of the advice to switch first.
        const bool inUse = selected && !choosing_;
        const bool own = e->own || ownKeys.contains(node::serverKeyOf(kind_, e->server.address));
        QVariantList items;
        for (const auto& i : design::serverStatusItems(e->server, kind, inUse, t))
            items.append(QVariantMap{{QStringLiteral("text"), i.text},
                                     {QStringLiteral("tone"), toneName(i.tone)},
                                     {QStringLiteral("bold"), i.bold}});
        // The title is the operator's name, else the label. Of the two badges, default wins over
        // own.
        out.append(QVariantMap{{QStringLiteral("address"), e->server.address},
                               {QStringLiteral("host"), e->server.host},
                               {QStringLiteral("title"), e->operatorName.value_or(e->server.label)},
                               {QStringLiteral("health"), healthNumber(e->server.health)},
                               {QStringLiteral("inUse"), inUse},
                               {QStringLiteral("selected"), selected},
                               {QStringLiteral("badge"), e->server.isDefault ? t.isDefault()
                                                         : own               ? t.own()
                                                                             : QString()},
                               {QStringLiteral("items"), items},
                               {QStringLiteral("label"), design::serverRowLabel(e->server, kind, inUse, own, t)},
                               {QStringLiteral("removeTip"),
                                inUse ? texts().slInUseSwitchFirst() : texts().deskSlRemoveHost(e->server.host)}});
    }
    return out;
}

void ServerListPanelModel::setFilter(const QString& text) {
    if (text == filter_) return;
    filter_ = text;
    // The error and the "added" line belong to the earlier text, so new typing takes both away.
    fieldError_.clear();
    added_.clear();
    emit changed();
}

bool ServerListPanelModel::offerAdd() const {
    const QString t = filter_.trimmed();
    if (t.isEmpty()) return false;
    // The row stays during a test because it then carries the "testing" title.
    if (busy_) return true;
    // Offered only for what Add takes: a text it would refuse as no server
    // address is offered nothing.
    const auto value = node::typedServerValue(kind_, t);
    return value && !listed(*value);
}

QString ServerListPanelModel::addTitle() const {
    // During a test the title names the address under test, since the field can be edited
    // meanwhile.
    const QString host = typedHostOf(busy_ ? typed_ : filter_.trimmed());
    return busy_ ? texts().deskSlTesting(host) : texts().slAddRow(host);
}

QString ServerListPanelModel::addLabel() const {
    return texts().slAddRow(typedHostOf(busy_ ? typed_ : filter_.trimmed()));
}

QString ServerListPanelModel::addNote() const { return relay() ? texts().slAddTestsRelay() : texts().slAddTestsNode(); }

QVariantMap ServerListPanelModel::labels() const {
    const AppLocalizations& l = texts();
    // The question's text is filled only while an address waits for an answer in `plainHttp_`.
    return {{QStringLiteral("fieldHint"), l.slFieldHint()},
            {QStringLiteral("warn"), l.slRelayWarning()},
            {QStringLiteral("switchLabel"), l.slSwitch()},
            {QStringLiteral("undo"), l.slUndo()},
            {QStringLiteral("plainHttpTitle"), l.slPlainHttpTitle()},
            {QStringLiteral("plainHttpBody"), plainHttp_ ? l.slPlainHttpBody(plainHttpHost()) : QString()},
            {QStringLiteral("plainHttpUse"), l.slPlainHttpUse()},
            {QStringLiteral("cancel"), l.commonCancel()}};
}

QString ServerListPanelModel::addedLine() const {
    return added_.isEmpty() ? QString() : texts().slAdded(typedHostOf(added_));
}

void ServerListPanelModel::pick(const QString& address) {
    // A running test blocks picking until it ends or its time limit has passed.
    if (busy_ && !busyExpired_) return;
    emit picked(address);
}

// Tries the cheapest meaning first: a listed server is picked, text that is no address may pick
// the only matching row, and only a new address is tested. Nothing happens for empty text, during
// a test within its limit, or while the plain http question is open.
void ServerListPanelModel::submit() {
    const QString t = filter_.trimmed();
    if (t.isEmpty() || (busy_ && !busyExpired_) || plainHttp_) return;
    for (const auto& e : entries_)
        if (node::sameServer(kind_, e.server.address, t)) {
            pick(e.server.address);
            return;
        }
    const auto value = node::typedServerValue(kind_, t);
    if (!value) {
        const auto rows = shownRows();
        // Part of a name that leaves exactly one row picks that row. With no row or several, the
        // choice would be a guess, so the error is shown.
        if (rows.size() == 1) {
            pick(rows.front()->server.address);
            return;
        }
        fieldError_ = texts().slNotAnAddress();
        emit changed();
        return;
    }
    // Compared a second time, because the value made from the text can differ from the text and
    // match a listed server only now.
    for (const auto& e : entries_)
        if (node::sameServer(kind_, e.server.address, *value)) {
            pick(e.server.address);
            return;
        }
    // A node in the shared address range over plain http is asked about first.
    if (kind_ == ServerKind::node) {
        const QUrl u(*value);
        if (u.scheme() == QLatin1String("http") && net::isCgnatIp(u.host())) {
            // The address waits here for `answerPlainHttp`, and while it does `submit()` returns
            // early.
            plainHttp_ = *value;
            emit changed();
            return;
        }
    }
    testAndAdd(*value);
}

void ServerListPanelModel::answerPlainHttp(bool yes) {
    if (!plainHttp_) return;
    // Copied before the reset destroys the original. With the question already closed, a second
    // answer finds nothing and returns.
    const QString value = *plainHttp_;
    plainHttp_.reset();
    emit changed();
    if (!yes) return;
    // The answer is kept ("lan_nodes.json"): the node's check and every later
    // request reach it through the loopback relay.
    net::allowPlainHttpNode(value);
    testAndAdd(value);
}

void ServerListPanelModel::endBusy() {
    // Leaves `busyExpired_` alone: it is read only together with `busy_`, and the next test resets
    // it.
    busy_ = false;
    if (busyTimer_ && clock_) clock_->cancel(busyTimer_);
    busyTimer_ = 0;
}

QCoro::Task<void> ServerListPanelModel::testAndAdd(QString value) {
    QPointer<ServerListPanelModel> self(this);
    busy_ = true;
    busyExpired_ = false;
    typed_ = value;
    fieldError_.clear();
    added_.clear();
    if (clock_)
        busyTimer_ = clock_->callAfter(kBusyLimit, [self] {
            if (!self) return;
            self->busyTimer_ = 0;
            self->busyExpired_ = true;
            emit self->changed();
        });
    emit changed();
    const QString noAnswer = relay() ? texts().slRelayNoAnswer() : texts().deskSlNodeNoAnswer();
    // Three outcomes: an error means no answer came, a text is the reason for refusal, and an
    // empty optional is a pass. Without a `test_` function the starting value stands and the
    // address passes.
    std::expected<std::optional<QString>, DeskNodeError> verdict = std::optional<QString>{};
    if (test_) {
        auto testing = test_(value);
        verdict = co_await std::move(testing);
        // Nothing of the model may be touched before this check, since the panel can be closed
        // while the test runs.
        if (!self) co_return;
    }
    if (!verdict || *verdict) {
        endBusy();
        fieldError_ = verdict ? **verdict : noAnswer;
        emit changed();
        co_return;
    }
    // Stored before the row appears, so a failed save leaves the panel as it was, with the error
    // under the field.
    if (auto* list = list_.data()) {
        auto adding = list->add(value, std::nullopt, true);
        auto added = co_await std::move(adding);
        if (!self) co_return;
        if (!added) {
            endBusy();
            fieldError_ = added.error().text(texts());
            emit changed();
            co_return;
        }
    }
    endBusy();
    // New entries may have arrived during the waits and already hold this server; a second row
    // would break the rule of one row per server.
    if (!listed(value))
        entries_.push_back([&] {
            PanelEntry e = bareEntry(kind_, value);
            e.own = true;
            return e;
        }());
    // While choosing, a new server is picked straight away. Otherwise it is only announced through
    // `added_`, and the server in use stays the same.
    if (choosing_) {
        filter_.clear();
        emit changed();
        emit picked(value);
        co_return;
    }
    filter_.clear();
    added_ = value;
    emit changed();
}

void ServerListPanelModel::remove(const QString& address) {
    // The server in use cannot be removed; the notice says to switch first. While choosing,
    // nothing counts as in use and the removal goes ahead.
    if (!value_.isEmpty() && node::sameServer(kind_, address, value_) && !choosing_) {
        emit notice(texts().slInUseSwitchFirst(), false);
        return;
    }
    removing(address);
}

QCoro::Task<void> ServerListPanelModel::removing(QString address) {
    QPointer<ServerListPanelModel> self(this);
    std::optional<int> at;
    if (auto* list = list_.data()) {
        auto taking = list->remove(address);
        auto taken = co_await std::move(taking);
        if (!self) co_return;
        if (!taken) {
            fieldError_ = taken.error().text(texts());
            emit changed();
            co_return;
        }
        // The stored list's position goes first, as that is where an undo must put the server
        // back. The panel's own index below is used only when the list gave none.
        at = *taken;
    }
    // Searched after the wait, because `setEntries` may have replaced the entries and an iterator
    // from before would dangle.
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const PanelEntry& e) {
        return node::sameServer(kind_, e.server.address, address);
    });
    if (it != entries_.end()) {
        if (!at) at = int(it - entries_.begin());
        entries_.erase(it);
    }
    // With no position from either place nothing was removed, so there is no notice and nothing to
    // undo.
    if (!at) co_return;
    // Holds one removal only: removing B after A makes B the one that can be undone.
    undo_ = std::make_pair(address, *at);
    emit changed();
    emit notice(texts().slRemoved(typedHostOf(address)), true);
}

void ServerListPanelModel::undo() {
    if (!undo_) return;
    const auto [address, at] = *undo_;
    // Cleared before the work starts, so a second press does not add the server twice. The address
    // and position were copied above.
    undo_.reset();
    undoing(address, at);
}

QCoro::Task<void> ServerListPanelModel::undoing(QString address, int at) {
    QPointer<ServerListPanelModel> self(this);
    if (auto* list = list_.data()) {
        auto adding = list->add(address, at);
        auto added = co_await std::move(adding);
        if (!self) co_return;
        if (!added) {
            fieldError_ = added.error().text(texts());
            emit changed();
            co_return;
        }
    }
    // Skipped when the server is back already. The position is kept within the current rows: 5
    // with 3 rows left inserts at the end, and 0 at the front.
    if (!listed(address))
        entries_.insert(entries_.begin() + std::clamp(at, 0, int(entries_.size())), bareEntry(kind_, address));
    emit changed();
    emit notice(texts().slAdded(typedHostOf(address)), false);
}

}  // namespace korvo::app::desk
