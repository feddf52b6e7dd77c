/*
 * Turns two typed port texts into checked port numbers, finds which of them are in use and offers
 * a free port for each. The texts are the stored state: numbers, errors and suggestions are worked
 * out from them on each read. A check fills a map from taken port to free port, the fields look up
 * their own port in it, and an edit drops the entries that neither field names any more.
 */
#include "local_node_ports.hpp"

#include <QPointer>

#include <algorithm>
#include <array>

#include "l10n/app_localizations.h"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk::onboarding {
namespace {

// Gives 0 when there are no host settings. That is no usable port, so it never equals a parsed
// one.
int configured(const QString& key) {
    const auto s = settings::hostSettings();
    if (!s) return 0;
    return static_cast<int>(s->config().integer(key));
}

}  // namespace

LocalNodePorts LocalNodePorts::fromSettings() {
    const auto s = settings::hostSettings();
    if (!s) return {};
    return {QString::number(s->localNodeApiPort()), QString::number(s->localNodeP2pPort())};
}

// " 9000 " gives 9000, while "80", "70000" and "90a" give none. Callers can rely on a returned
// port being in range.
std::optional<int> LocalNodePorts::parsePort(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    if (!ok || n < 1024 || n > 65535) return std::nullopt;
    return n;
}

// Compares the numbers, not the texts, so "9000" and "09000" count as the same port.
bool LocalNodePorts::valid() const {
    const auto a = api(), p = p2p();
    return a && p && *a != *p;
}

// An absent argument keeps the present text. An empty string is a value and clears the field.
LocalNodePorts LocalNodePorts::copyWith(std::optional<QString> api, std::optional<QString> p2p) const {
    return {api.value_or(apiText), p2p.value_or(p2pText)};
}

// When the other field holds no usable port, `other` is empty and only the range can fail here.
std::optional<PortProblem> problemOf(const QString& text, std::optional<int> other) {
    const auto port = LocalNodePorts::parsePort(text);
    if (!port) return PortProblem::range;
    if (other && *other == *port) return PortProblem::same;
    return std::nullopt;
}

// The ports and `keep` come by value so that the coroutine owns them across its waits; the node
// comes by reference and must be watched.
QCoro::Task<TakenPorts> findTakenPorts(DeskNodeApi& node, LocalNodePorts ports, std::set<int> keep) {
    TakenPorts taken;
    const auto api = ports.api(), p2p = ports.p2p();
    if (!api || !p2p) co_return taken;
    // The node can be destroyed during any wait. It is tested after each one, before the next call
    // on it, and what was found so far is returned.
    QPointer<DeskNodeApi> alive(&node);
    // With 9000 and 9001 both taken and 9002 and 9003 free, 9000 skips 9001 as the other field's
    // port and gets 9002; 9001 then skips 9002 as already offered and gets 9003.
    const std::array<std::pair<int, int>, 2> pairs{{{*api, *p2p}, {*p2p, *api}}};
    for (const auto& [port, other] : pairs) {
        if (keep.contains(port)) continue;
        auto asking = node.portInUse(port);
        const bool used = co_await std::move(asking);
        if (!alive) co_return taken;
        if (!used) continue;
        for (int next = port + 1; next <= 65535; ++next) {
            // Neither the other field's port nor the free port offered for it:
            // taking both offers must give two different free ports.
            if (next == other || std::ranges::any_of(taken, [&](const auto& t) { return t.second == next; })) continue;
            auto probing = node.portInUse(next);
            const bool busy = co_await std::move(probing);
            if (!alive) co_return taken;
            if (!busy) {
                taken[port] = next;
                break;
            }
        }
    }
    co_return taken;
}

QString portFieldError(const AppLocalizations& t, const QString& text, std::optional<int> other, bool p2pField,
                       const TakenPorts& taken) {
    // A taken port is reported before the rule that the two must differ, so its suggestion shows
    // even when both fields hold the same number.
    if (const auto port = LocalNodePorts::parsePort(text)) {
        if (const auto it = taken.find(*port); it != taken.end())
            return t.deskOnbNodePortTaken(QString::number(it->first), QString::number(it->second));
    }
    const auto problem = problemOf(text, other);
    if (!problem) return {};
    if (*problem == PortProblem::range) return t.deskOnbNodePortRange(QStringLiteral("1024"), QStringLiteral("65535"));
    return p2pField ? t.deskOnbNodePortsSame() : QString();
}

QString portsSubtitle(const AppLocalizations& t, const LocalNodePorts& ports) {
    const int apiDefault = configured(QStringLiteral("node.local.api_port"));
    const int p2pDefault = configured(QStringLiteral("node.local.p2p_port"));
    // Comparing optionals makes a text that does not parse differ from the default, so the
    // subtitle then shows the texts as typed.
    if (ports.api() == std::optional<int>(apiDefault) && ports.p2p() == std::optional<int>(p2pDefault)) return {};
    return QStringLiteral("· ") + t.deskOnbNodePortsSub(ports.apiText, ports.p2pText);
}

LocalNodePortsModel::LocalNodePortsModel(DeskNodeApi* node, const AppLocalizations* texts, QObject* parent)
    : QObject(parent), node_(node), texts_(texts), ports_(LocalNodePorts::fromSettings()) {}

// Both editors and both suggestions end here. Equal texts return early, so writing back the same
// value sends no signal. An entry is kept if either field names its port, so swapping the two
// texts keeps both warnings.
void LocalNodePortsModel::setPorts(LocalNodePorts ports) {
    if (ports == ports_) return;
    // Warnings about ports the user has changed go at once.
    TakenPorts kept;
    for (const auto& [port, free] : taken_)
        if (ports.api() == std::optional<int>(port) || ports.p2p() == std::optional<int>(port)) kept[port] = free;
    taken_ = std::move(kept);
    ports_ = std::move(ports);
    emit changed();
}

void LocalNodePortsModel::setApiText(const QString& text) { setPorts(ports_.copyWith(text, std::nullopt)); }
void LocalNodePortsModel::setP2pText(const QString& text) { setPorts(ports_.copyWith(std::nullopt, text)); }

QString LocalNodePortsModel::apiError() const {
    return texts_ ? portFieldError(*texts_, ports_.apiText, ports_.p2p(), false, taken_) : QString();
}

QString LocalNodePortsModel::p2pError() const {
    return texts_ ? portFieldError(*texts_, ports_.p2pText, ports_.api(), true, taken_) : QString();
}

int LocalNodePortsModel::apiSuggestion() const {
    const auto p = ports_.api();
    if (!p) return 0;
    const auto it = taken_.find(*p);
    return it == taken_.end() ? 0 : it->second;
}

int LocalNodePortsModel::p2pSuggestion() const {
    const auto p = ports_.p2p();
    if (!p) return 0;
    const auto it = taken_.find(*p);
    return it == taken_.end() ? 0 : it->second;
}

int LocalNodePortsModel::apiDefault() const { return configured(QStringLiteral("node.local.api_port")); }
int LocalNodePortsModel::p2pDefault() const { return configured(QStringLiteral("node.local.p2p_port")); }

QString LocalNodePortsModel::subtitle() const { return texts_ ? portsSubtitle(*texts_, ports_) : QString(); }

// The new text no longer names the taken port, so its warning goes without another check, unless
// the other field still holds that port.
void LocalNodePortsModel::useApiSuggestion() {
    if (const int s = apiSuggestion()) setApiText(QString::number(s));
}

void LocalNodePortsModel::useP2pSuggestion() {
    if (const int s = p2pSuggestion()) setP2pText(QString::number(s));
}

void LocalNodePortsModel::check() { checkNow(); }

// False means either that a port is taken or that no result was reached. `checked` is sent only
// after a finished check, so a call refused at the start sends nothing.
QCoro::Task<bool> LocalNodePortsModel::checkNow() {
    if (busy_ || !node_ || !ports_.valid()) co_return false;
    QPointer<LocalNodePortsModel> self(this);
    // Set before the first wait, so a second call during the check is refused by the test above.
    busy_ = true;
    emit changed();
    auto node = node_;
    // The application's own node, running, holds the ports it was started
    // with: those are its own, not another program's.
    std::set<int> keep;
    if (const auto st = node->state();
        st && (st->phase == node::LocalNodePhase::starting || st->phase == node::LocalNodePhase::syncing ||
               st->phase == node::LocalNodePhase::synced)) {
        const LocalNodePorts held = LocalNodePorts::fromSettings();
        if (const auto a = held.api()) keep.insert(*a);
        if (const auto p = held.p2p()) keep.insert(*p);
    }
    auto finding = findTakenPorts(*node, ports_, std::move(keep));
    TakenPorts found = co_await std::move(finding);
    // The model may be gone after the wait; no member can be touched before this test.
    if (!self) co_return false;
    busy_ = false;
    taken_ = std::move(found);
    emit changed();
    // Taken into a local before the signal, so the returned answer matches the one sent even if a
    // handler edits the ports and changes the map.
    const bool free = taken_.empty();
    emit checked(free);
    co_return free;
}

}  // namespace korvo::app::desk::onboarding
