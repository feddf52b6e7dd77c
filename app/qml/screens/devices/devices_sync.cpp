// The live status of the link and the picture that explains it: who is
// linked and when each was heard of, how each link server answers, and the
// four steps of a payment's notice drawn frame by frame.
#include <algorithm>
#include <cmath>

#include "devices_model.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk {

namespace {

// The two devices stand at the middles of the first and last of three equal columns in a picture
// 320 units wide: x = 53.33 and 266.67. The servers stand at x = 160, the middle of the second
// column.
constexpr double kThisX = 320.0 / 6;
constexpr double kOtherX = 5 * 320.0 / 6;

// The two curves below clamp through this, so callers can pass raw expressions such as 3 * (d -
// 0.4): the value rests at 0 before its start and at 1 after its end.
double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
/// Ease-out cubic.
double appear(double x) {
    const double u = 1 - clamp01(x);
    return 1 - u * u * u;
}
/// Ease-in-out cubic.
double ease(double x) {
    const double v = clamp01(x);
    // The halves meet at v = 0.5, where both formulas give 0.5, so the motion has no jump in the
    // middle.
    return v < 0.5 ? 4 * v * v * v : 1 - std::pow(-2 * v + 2, 3) / 2;
}

struct Point {
    double x;
    double y;
};
// The fraction is not clamped here: 0 gives a, 1 gives b, and the callers pass values already
// eased into that range.
Point along(Point a, Point b, double f) { return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}; }

// Expects 1 or 2, which syncFrameAt ensures by clamping. The list is as long as the count, so
// points[1] may be read only when servers is 2. A pair sits 18 units above and below the y of a
// lone server.
std::vector<Point> serverPoints(int servers) {
    if (servers == 1) return {{160, 46}};
    return {{160, 28}, {160, 64}};
}
Point firstLinkStart() { return {kThisX + 26, 46}; }
Point firstLinkEnd(Point server) { return {server.x - 22, server.y}; }
Point secondLinkStart(Point server) { return {server.x + 22, server.y}; }
Point secondLinkEnd() { return {kOtherX - 16, 46}; }

QString toneName(SyncServerState state, bool allDown) {
    switch (state) {
        case SyncServerState::answering: return QStringLiteral("ok");
        case SyncServerState::notAnswering: return allDown ? QStringLiteral("risk") : QStringLiteral("warn");
        case SyncServerState::unknown: return QStringLiteral("faint");
    }
    return QStringLiteral("faint");
}

}  // namespace

QString syncServerLabel(const QString& server) {
    const auto relay = net::MuraboxRelay::parse(server);
    // Parsing brings different spellings together, so "UP.example:443" becomes "up.example". Text
    // that does not parse as a relay is shown as it stands.
    return relay ? relay->label() : server;
}

SyncServerState syncServerStateOf(const QString& server, const std::vector<MuraboxServer>& relays) {
    const QString label = syncServerLabel(server);
    for (const auto& r : relays) {
        // Labels are compared, not raw text, so letter case and a written-out default port make no
        // difference. Another port does: "down.example" does not match a relay watched on 8443.
        if (net::MuraboxRelay{r.host.toLower(), r.port}.label() != label) continue;
        switch (r.health) {
            case ServiceHealth::ok:
            case ServiceHealth::slow: return SyncServerState::answering;
            case ServiceHealth::down: return SyncServerState::notAnswering;
            case ServiceHealth::checking:
            case ServiceHealth::off: return SyncServerState::unknown;
        }
    }
    return SyncServerState::unknown;
}

// Each frame is built from t alone and nothing is carried over, so frames can be asked for in any
// order. Each step must therefore set again whatever an earlier step had finished.
SyncFrame syncFrameAt(std::optional<double> t, int servers) {
    servers = std::clamp(servers, 1, 2);
    const auto points = serverPoints(servers);
    SyncFrame f;
    if (!t) {
        // The end of the story at once: confirmed, spent, the notice on its way.
        f.step = -1;
        f.chain = 1;
        f.spent = 1;
        f.thisCheck = 1;
        const Point mid = along(firstLinkStart(), firstLinkEnd(points.front()), 0.5);
        f.envelopes.push_back({mid.x, mid.y, 1, 1, 1});
        return f;
    }
    const double p = clamp01(*t);
    // Each step takes a quarter of t, and d runs from 0 to 1 within it. For t = 0.4375, 4 * p is
    // 1.75, so step is 1 and d is 0.75. At t = 1 the min keeps step at 3 and d becomes 1.
    f.step = std::min(3, int(std::floor(4 * p)));
    const double d = 4 * p - f.step;
    const Point start{kThisX, 42};
    switch (f.step) {
        case 0:
            f.haloThis = appear(4 * d);
            f.accentThis = true;
            // The notice grows to 0.75 of its size, which is where the next step's scale starts.
            f.envelopes.push_back({start.x, start.y, appear(3 * d) * 0.75, 1, 0});
            break;
        case 1: {
            f.haloThis = 1 - appear(4 * d);
            f.accentThis = d < 0.15;
            const double lock = appear(5 * d);
            if (d < 0.5) {
                const double e = ease(2 * d);
                for (const Point s : points) {
                    const Point on = along(firstLinkStart(), firstLinkEnd(s), e);
                    // The target itself moves along the link while the notice moves towards it,
                    // which bends the path from the device onto the link without a jump. With one
                    // server and e = 0.5, the target is (108.67, 46) and the notice is at (81,
                    // 44).
                    const Point at = along(start, on, e);
                    f.envelopes.push_back({at.x, at.y, 0.75 + 0.25 * e, 1, lock});
                }
            } else {
                // The second half restarts the progress from 0 on the far side of the server. The
                // scale falls to 0.9, the size with which step 2 begins.
                const double g = 2 * (d - 0.5);
                const double scale = 1 - 0.1 * ease(g);
                const Point first = along(secondLinkStart(points[0]), secondLinkEnd(), ease(g));
                f.envelopes.push_back({first.x, first.y, scale, 1, lock});
                if (servers == 2) {
                    // The second copy starts later and melts into the first as they arrive.
                    const double at = ease((g - 0.12) / 0.88);
                    const double opacity = 1 - appear((at - 0.85) / 0.15);
                    const Point second = along(secondLinkStart(points[1]), secondLinkEnd(), at);
                    // The fade starts at 85% of the path. A fully faded copy is left out, so the
                    // list shrinks to one envelope.
                    if (opacity > 0) f.envelopes.push_back({second.x, second.y, scale, opacity, lock});
                }
            }
            break;
        }
        case 2:
            f.haloOther = appear(4 * d);
            f.accentOther = true;
            // The changes follow one another: held runs from d = 0.15 to about 0.48, list from 0.4
            // to about 0.73, while the arrived notice is gone by d = 0.33.
            f.held = appear(3 * (d - 0.15));
            f.list = d < 0.4 ? 0 : appear(3 * (d - 0.4));
            if (const double opacity = 1 - appear(3 * d); opacity > 0)
                f.envelopes.push_back({kOtherX, 42, 0.9, opacity, 1});
            break;
        default:
            f.haloOther = 1 - appear(4 * d);
            f.held = 1;
            f.list = 1;
            // Complete at d = 1/3, which is t = 0.8333. The spent mark and the check start a
            // little later, at d = 0.25 and 0.3, so the confirmation is seen to lead them.
            f.chain = appear(3 * d);
            f.spent = appear(3 * (d - 0.25));
            f.thisCheck = appear(3 * (d - 0.3));
            break;
    }
    return f;
}

// Callers rely on true meaning that service() is not null, and read its book without another test.
bool DevicesModel::linked() const { return service() && !service()->book().devices.empty(); }

QVariantList DevicesModel::syncDevices() const {
    QVariantList out;
    if (!linked()) return out;
    const auto& book = service()->book();
    out.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("this")},
                           {QStringLiteral("title"), book.deviceName},
                           {QStringLiteral("trailing"), texts().devicesThisDevice()},
                           {QStringLiteral("tone"), QStringLiteral("dim")}});
    for (const auto& d : book.devices)
        out.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("device")},
                               {QStringLiteral("title"), d.name},
                               {QStringLiteral("trailing"), deviceSeenLine(texts(), d.lastSeen, now())},
                               {QStringLiteral("tone"), d.lastSeen ? QStringLiteral("dim") : QStringLiteral("faint")}});
    return out;
}

QVariantList syncServerRows(const AppLocalizations& l, const QStringList& servers,
                            const std::vector<MuraboxServer>& relays) {
    std::vector<SyncServerState> states;
    for (const auto& s : servers) states.push_back(syncServerStateOf(s, relays));
    // The states are collected first because a row's tone depends on all of them. One server down
    // beside an unchecked one stays "warn"; "risk" needs every server known not to answer.
    const bool allDown = !states.empty() && std::ranges::all_of(states, [](SyncServerState s) {
        return s == SyncServerState::notAnswering;
    });
    QVariantList out;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const QString word = states[i] == SyncServerState::answering      ? l.syncHelpAnswering()
                             : states[i] == SyncServerState::notAnswering ? l.syncHelpNotAnswering()
                                                                          : l.syncHelpNotChecked();
        out.append(QVariantMap{{QStringLiteral("server"), servers[int(i)]},
                               {QStringLiteral("label"), syncServerLabel(servers[int(i)])},
                               {QStringLiteral("word"), word},
                               {QStringLiteral("tone"), toneName(states[i], allDown)},
                               {QStringLiteral("filled"), states[i] == SyncServerState::answering}});
    }
    return out;
}

QVariantList DevicesModel::syncServers() const {
    if (!linked()) return {};
    // Stands in when there is no controller or no relay state, so each server reads as not
    // checked. It is a named local because relays may refer to it until the return.
    const std::vector<MuraboxServer> none;
    const auto& relays = controller_ && controller_->state().muraboxes ? *controller_->state().muraboxes : none;
    return syncServerRows(texts(), service()->book().servers, relays);
}

int DevicesModel::diagramServers() const {
    const auto n = service() ? service()->book().servers.size() : 0;
    // With no service or no servers the picture still needs something to draw, so it shows two.
    // Three servers are drawn as two.
    return n == 0 ? 2 : int(std::clamp<std::size_t>(n, 1, 2));
}

QVariantMap DevicesModel::syncFrame(double t, int servers) const {
    // A plain double cannot be empty, so a negative t asks for the still picture.
    const SyncFrame f = syncFrameAt(t < 0 ? std::nullopt : std::optional<double>(t), servers);
    QVariantList envelopes;
    for (const auto& e : f.envelopes)
        envelopes.append(QVariantMap{{QStringLiteral("x"), e.x},
                                     {QStringLiteral("y"), e.y},
                                     {QStringLiteral("scale"), e.scale},
                                     {QStringLiteral("opacity"), e.opacity},
                                     {QStringLiteral("lock"), e.lock}});
    return {{QStringLiteral("step"), f.step},
            {QStringLiteral("haloThis"), f.haloThis},
            {QStringLiteral("haloOther"), f.haloOther},
            {QStringLiteral("accentThis"), f.accentThis},
            {QStringLiteral("accentOther"), f.accentOther},
            {QStringLiteral("chain"), f.chain},
            {QStringLiteral("held"), f.held},
            {QStringLiteral("spent"), f.spent},
            {QStringLiteral("thisCheck"), f.thisCheck},
            {QStringLiteral("list"), f.list},
            {QStringLiteral("envelopes"), envelopes}};
}

}  // namespace korvo::app::desk
