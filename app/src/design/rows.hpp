// What the server rows and the node card say: which status items a server
// shows, in which tone and order, the label read to assistive technology, and
// the cells of a candidate row. Texts come from a catalogue the caller passes
// in, so the same rules serve every language.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace korvo::design {

enum class ServerKind { node, relay };
enum class Health { healthy, degraded, down };
// Colour roles of a status text.
enum class TextTone { main, ok, warn, risk, dim, detail, faint };

// One server of the chooser list as its rows read it.
struct PanelServer {
    QString address;
    QString host;
    QString label;
    std::optional<Health> health;  // none: not yet known
    bool checking = false;
    std::optional<long long> blocksBehind;
    std::optional<int> latencyMs;
    QString version;
    bool outdated = false;
    bool isDefault = false;
};

// The catalogue texts the rows need (English in tests).
struct RowTexts {
    virtual ~RowTexts() = default;
    virtual QString inUse() const = 0;
    virtual QString behind(long long count) const = 0;  // digit groups inside
    virtual QString atTip() const = 0;
    virtual QString slow() const = 0;
    virtual QString notResponding() const = 0;
    virtual QString localNotReachable() const = 0;
    virtual QString checking() const = 0;
    virtual QString healthUnknown() const = 0;
    virtual QString latency(int ms) const = 0;
    virtual QString useHost(const QString& host) const = 0;
    virtual QString isDefault() const = 0;
    virtual QString own() const = 0;
    virtual QString noAnswer() const = 0;
    virtual QString useOperator(const QString& host, const QString& name) const = 0;
    virtual QString useOperatorDown(const QString& host, const QString& name) const = 0;
    virtual QString useDown(const QString& host) const = 0;
};

struct StatusItem {
    QString text;
    TextTone tone;
    bool bold = false;
    bool operator==(const StatusItem&) const = default;
};

std::vector<StatusItem> serverStatusItems(const PanelServer& s, ServerKind kind, bool inUse, const RowTexts& t);
// "Use <host>", then Default, Added by you, then every status text, joined by ", ".
QString serverRowLabel(const PanelServer& s, ServerKind kind, bool inUse, bool own, const RowTexts& t);

// The cells of a candidate server row.
enum class RowState { ok, active, warn, risk, off };
struct CandidateServer {
    QString host;
    QString name;
    RowState state = RowState::ok;
    std::optional<long long> blocksBehind;
    std::optional<int> latencyMs;
    QString version;
    bool outdated = false;
};
struct Cell {
    QString text;
    TextTone tone;
    bool operator==(const Cell&) const = default;
};
struct CandidateCells {
    Cell behind, latency, version;
    QString label;
};
CandidateCells candidateCells(const CandidateServer& s, const RowTexts& t);

// Node card helpers: uptime as a percentage with one decimal, and whether a
// version is older than another (dotted numbers, missing parts count as 0).
QString uptimeText(double fraction);
bool versionBefore(const QString& version, const QString& other);

}  // namespace korvo::design
