/*
 * Decides whether settings values have the right type and form, and fills in defaults for table
 * rows. Small text checks share the Checker signature, return nothing on success or a
 * ValueProblem, and are stored as pointers in ValueKind objects. The kind functions build such
 * objects and hand out shared pointers to them. checkValue takes a kind and a raw value, picks the
 * rule by the kind's type, and calls itself for the fields of a table row. It stops at the first
 * problem it meets.
 */
#include "settings/value_checks.hpp"

#include <QRegularExpression>
#include <QUrl>

#include <deque>
#include <mutex>

namespace korvo::app::settings {
namespace {

// Finds a match anywhere in the text, so patterns passed here need their own ^ and $.
bool matches(const QRegularExpression& re, const QString& text) { return re.match(text).hasMatch(); }

std::optional<ValueProblem> unless(bool ok, ValueProblem p) {
    return ok ? std::nullopt : std::optional<ValueProblem>(p);
}

/// One shared constant per distinct kind.
const ValueKind* intern(ValueKind kind) {
    static std::mutex mu;
    // A deque because push_back leaves its existing elements in place; the pointers already handed
    // out would dangle if a vector grew.
    static std::deque<ValueKind> kinds;
    // Held across search and insertion, so two threads asking for the same new kind get one
    // object.
    std::lock_guard lock(mu);
    for (const ValueKind& k : kinds) {
        // Checkers are compared by function pointer. Kinds with fields do not match even
        // themselves, so each call with one would add another entry.
        if (k.type == kind.type && k.min == kind.min && k.max == kind.max && k.problem == kind.problem &&
            k.emptyOk == kind.emptyOk && k.check == kind.check && k.keyCheck == kind.keyCheck && k.fields.empty() &&
            kind.fields.empty()) {
            return &k;
        }
    }
    kinds.push_back(std::move(kind));
    return &kinds.back();
}

// Sets a problem and no value, while passed() does the opposite, so a Checked built by these two
// holds just one of them.
Checked problem(ValueProblem p, std::optional<int> row = std::nullopt, std::optional<QString> field = std::nullopt) {
    return Checked{std::nullopt, p, row, std::move(field)};
}
Checked passed(SettingsValue v) { return Checked{std::move(v), std::nullopt, std::nullopt, std::nullopt}; }

}  // namespace

QString valueProblemName(ValueProblem p) {
    switch (p) {
        case ValueProblem::notText: return QStringLiteral("notText");
        case ValueProblem::notNumber: return QStringLiteral("notNumber");
        case ValueProblem::notSwitch: return QStringLiteral("notSwitch");
        case ValueProblem::notList: return QStringLiteral("notList");
        case ValueProblem::notNodeAddress: return QStringLiteral("notNodeAddress");
        case ValueProblem::notMuraboxServer: return QStringLiteral("notMuraboxServer");
        case ValueProblem::notHostName: return QStringLiteral("notHostName");
        case ValueProblem::notWebAddress: return QStringLiteral("notWebAddress");
        case ValueProblem::notOnion: return QStringLiteral("notOnion");
        case ValueProblem::notPort: return QStringLiteral("notPort");
        case ValueProblem::notEmail: return QStringLiteral("notEmail");
        case ValueProblem::notMuraboxAddress: return QStringLiteral("notMuraboxAddress");
    }
    return {};
}

bool isHostName(const QString& text) {
    static const QRegularExpression ipv4(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    // One leading character, up to 61 inner ones and one last give the limit of 63 per label, with
    // no hyphen at either end.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    if (text.isEmpty() || text.size() > 253) return false;
    if (const auto m = ipv4.match(text); m.hasMatch()) {
        for (int i = 1; i <= 4; ++i) {
            if (m.captured(i).toInt() > 255) return false;
        }
        return true;
    }
    const QStringList pieces = text.split(QLatin1Char('.'));
    // An empty piece fails the label pattern, so a double dot or a dot at either end is refused.
    return std::all_of(pieces.begin(), pieces.end(), [](const QString& p) { return matches(label, p); });
}

bool isHostPort(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // The port is optional: without a colon the whole text must be a host.
    if (colon < 0) return isHostName(text);
    const QString port = text.mid(colon + 1);
    // At most five digits, so toInt cannot overflow; the range test below then rejects values such
    // as 70000.
    if (!matches(digits, port) || port.size() > 5) return false;
    const int n = port.toInt();
    return isHostName(text.left(colon)) && n >= 1 && n <= 65535;
}

bool isWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme();
    // Also rejects text without a scheme, for which the scheme is empty.
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
    if (!url.userInfo().isEmpty()) return false;
    if (url.hasFragment()) return false;
    // The encoded form turns an international name into its ASCII spelling, which the label
    // pattern can judge. An IPv6 host fails, as labels take no colon.
    return isHostName(url.host(QUrl::FullyEncoded));
}

std::optional<ValueProblem> anyText(const QString&) { return std::nullopt; }
std::optional<ValueProblem> checkHostName(const QString& t) { return unless(isHostName(t), ValueProblem::notHostName); }
std::optional<ValueProblem> checkSuffix(const QString& t) {
    // Only one leading dot is dropped: ".example" is judged as "example", while "." becomes empty
    // and fails.
    return unless(isHostName(t.startsWith(QLatin1Char('.')) ? t.mid(1) : t), ValueProblem::notHostName);
}
std::optional<ValueProblem> checkMuraboxServer(const QString& t) {
    return unless(isHostPort(t), ValueProblem::notMuraboxServer);
}
// Narrower than a web address: a query or any path other than "/" is refused, leaving scheme, host
// and optional port.
std::optional<ValueProblem> checkNodeAddress(const QString& t) {
    if (!isWebAddress(t)) return ValueProblem::notNodeAddress;
    const QUrl url(t, QUrl::StrictMode);
    const QString path = url.path(QUrl::FullyEncoded);
    return unless(!url.hasQuery() && (path.isEmpty() || path == QLatin1String("/")), ValueProblem::notNodeAddress);
}
std::optional<ValueProblem> checkWebAddress(const QString& t) {
    return unless(isWebAddress(t), ValueProblem::notWebAddress);
}
std::optional<ValueProblem> checkOnion(const QString& t) {
    // The 56 characters of a version 3 onion name in lower-case base32. Only the form is tested,
    // not the checksum inside the name.
    static const QRegularExpression onion(QStringLiteral("^[a-z2-7]{56}\\.onion$"));
    return unless(matches(onion, t), ValueProblem::notOnion);
}
std::optional<ValueProblem> checkMuraboxAddress(const QString& t) {
    static const QRegularExpression address(QStringLiteral("^es[1-9A-HJ-NP-Za-km-z]{30,80}@(.+)$"));
    const auto m = address.match(t);
    return unless(m.hasMatch() && isHostPort(m.captured(1)), ValueProblem::notMuraboxAddress);
}
std::optional<ValueProblem> checkEmail(const QString& t) {
    static const QRegularExpression email(QStringLiteral("^[A-Za-z0-9._%+\\-]+@([^@\\s]+)$"));
    const auto m = email.match(t);
    // The pattern only splits off the domain; isHostName judges it, so a single label without a
    // dot passes.
    return unless(m.hasMatch() && isHostName(m.captured(1)), ValueProblem::notEmail);
}
std::optional<ValueProblem> checkTemplate(const QString& word, const QString& t) {
    if (t.isEmpty()) return std::nullopt;
    const QString placeholder = QLatin1Char('{') + word + QLatin1Char('}');
    // A text without the placeholder is refused even if it is a good web address.
    if (!t.contains(placeholder)) return ValueProblem::notWebAddress;
    QString filled = t;
    // Filled in before parsing because strict URL parsing refuses raw braces. A digit fits both in
    // a path and as a port.
    filled.replace(placeholder, QStringLiteral("0"));
    return unless(isWebAddress(filled), ValueProblem::notWebAddress);
}
// Checker is a plain function pointer with one parameter, so the placeholder word has to be fixed
// in a wrapper like this one.
std::optional<ValueProblem> explorerBlock(const QString& t) { return checkTemplate(QStringLiteral("height"), t); }
std::optional<ValueProblem> reachTemplate(const QString& t) { return checkTemplate(QStringLiteral("port"), t); }
// Empty text passes as "not set"; checkMuraboxAddress alone would refuse it.
std::optional<ValueProblem> donation(const QString& t) { return t.isEmpty() ? std::nullopt : checkMuraboxAddress(t); }
std::optional<ValueProblem> optionalEmail(const QString& t) { return t.isEmpty() ? std::nullopt : checkEmail(t); }

QString hostOf(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // Text such as "node.example:443" can parse as a URL with scheme "node.example" and no host.
    // The host test sends it on to the split at the last colon.
    if (url.isValid() && !url.host().isEmpty()) return url.host().toLower();
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    return (colon < 0 ? text : text.left(colon)).toLower();
}

QString muraboxLabel(const QString& host, std::int64_t port) {
    return port == 443 ? host : host + QLatin1Char(':') + QString::number(port);
}

namespace {
// checkValue reads the problem only for Int kinds; in the others it merely takes part in intern's
// comparison.
ValueKind kindOf(ValueKind::Type type, std::int64_t min = 0, std::int64_t max = 0,
                 ValueProblem problem = ValueProblem::notNumber, Checker check = nullptr, Checker keyCheck = nullptr) {
    ValueKind k;
    k.type = type;
    k.min = min;
    k.max = max;
    k.problem = problem;
    k.check = check;
    k.keyCheck = keyCheck;
    return k;
}
}  // namespace

const ValueKind* boolKind() { return intern(kindOf(ValueKind::Type::Bool)); }
const ValueKind* intKind(std::int64_t min, std::int64_t max, ValueProblem problem) {
    return intern(kindOf(ValueKind::Type::Int, min, max, problem));
}
// The checker must not be null, as checkValue calls it untested. The same holds for text lists and
// text maps.
const ValueKind* textKind(Checker check) {
    return intern(kindOf(ValueKind::Type::Text, 0, 0, ValueProblem::notText, check));
}
const ValueKind* textListKind(Checker check) {
    return intern(kindOf(ValueKind::Type::TextList, 0, 0, ValueProblem::notList, check));
}
const ValueKind* intListKind(std::int64_t max, bool emptyOk) {
    ValueKind k = kindOf(ValueKind::Type::IntList, 1, max);
    // Set before intern, which compares this flag and returns a const object.
    k.emptyOk = emptyOk;
    return intern(std::move(k));
}
const ValueKind* textMapKind(Checker check, Checker keyCheck) {
    return intern(kindOf(ValueKind::Type::TextMap, 0, 0, ValueProblem::notList, check, keyCheck));
}
const ValueKind* onionRoutesKind() {
    // Kept in its own static because intern cannot find a kind with fields again; this way every
    // call returns the same object.
    static const ValueKind kind = [] {
        ValueKind k = kindOf(ValueKind::Type::Tables, 0, 0, ValueProblem::notList);
        k.fields = {
            {QStringLiteral("host"), textKind(checkHostName), true, std::nullopt},
            {QStringLiteral("port"), intKind(1, 65535, ValueProblem::notPort), false, SettingsValue{443}},
            {QStringLiteral("onion"), textKind(checkOnion), true, std::nullopt},
            {QStringLiteral("onion_port"), intKind(1, 65535, ValueProblem::notPort), false, SettingsValue{443}},
            {QStringLiteral("tls"), boolKind(), false, SettingsValue{true}},
        };
        return k;
    }();
    return &kind;
}

Checked checkValue(const ValueKind& kind, const SettingsValue& raw) {
    using T = ValueKind::Type;
    switch (kind.type) {
        case T::Bool: return raw.boolean() ? passed(raw) : problem(ValueProblem::notSwitch);
        case T::Int: {
            const std::int64_t* i = raw.integer();
            // The pointer is tested first, so a value that is no integer gives the same problem as
            // one out of range: 70000 for a port kind gives notPort.
            return i && *i >= kind.min && *i <= kind.max ? passed(raw) : problem(kind.problem);
        }
        case T::Text: {
            const QString* s = raw.text();
            if (!s) return problem(ValueProblem::notText);
            if (auto p = kind.check(*s)) return problem(*p);
            return passed(raw);
        }
        case T::TextList: {
            const SettingsList* l = raw.list();
            if (!l) return problem(ValueProblem::notList);
            for (const SettingsValue& item : *l) {
                const QString* s = item.text();
                if (!s) return problem(ValueProblem::notList);
                // An item of the wrong type makes the list notList, while text that fails its
                // check reports the checker's own problem.
                if (auto p = kind.check(*s)) return problem(*p);
            }
            return passed(raw);
        }
        case T::IntList: {
            const SettingsList* l = raw.list();
            // An empty list passes only with emptyOk.
            if (!l || (l->empty() && !kind.emptyOk)) return problem(ValueProblem::notList);
            for (const SettingsValue& item : *l) {
                const std::int64_t* i = item.integer();
                if (!i || *i < kind.min || *i > kind.max) return problem(ValueProblem::notNumber);
            }
            return passed(raw);
        }
        case T::TextMap: {
            const SettingsMap* m = raw.map();
            if (!m) return problem(ValueProblem::notList);
            for (const auto& [key, value] : *m) {
                const QString* s = value.text();
                if (!s) return problem(ValueProblem::notText);
                // Without a keyCheck, keys must pass the same check as the values.
                if (auto p = (kind.keyCheck ? kind.keyCheck : kind.check)(key)) return problem(*p);
                if (auto p = kind.check(*s)) return problem(*p);
            }
            return passed(raw);
        }
        case T::Tables: {
            const SettingsList* l = raw.list();
            if (!l) return problem(ValueProblem::notList);
            // Rows are rebuilt rather than passed through, so the result can differ from raw:
            // defaults are added and the kind's fields come first, in their declared order.
            SettingsList out;
            for (std::size_t row = 0; row < l->size(); ++row) {
                const int r = static_cast<int>(row);
                const SettingsMap* block = (*l)[row].map();
                if (!block) return problem(ValueProblem::notList, r);
                SettingsMap checked;
                for (const EntryField& f : kind.fields) {
                    const SettingsValue* v = find_entry(*block, f.name);
                    if (!v) {
                        if (f.required) {
                            // Asks the checker about empty text to get a fitting problem: a
                            // missing host gives notHostName, a missing onion notOnion. If the
                            // checker accepts empty text, notText is used.
                            const auto p = f.kind->type == T::Text ? f.kind->check(QString()) : ValueProblem::notText;
                            return problem(p.value_or(ValueProblem::notText), r, f.name);
                        }
                        // The default goes in unchecked, so it must be valid for its field. An
                        // optional field without a default stays absent.
                        if (f.defaultValue) checked.emplace_back(f.name, *f.defaultValue);
                        continue;
                    }
                    Checked c = checkValue(*f.kind, *v);
                    // The row, counted from 0, and the field name are set here; a row or field
                    // reported by the inner call is not passed on.
                    if (!c.ok()) return problem(*c.problem, r, f.name);
                    checked.emplace_back(f.name, *c.value);
                }
                for (const auto& [name, v] : *block) {
                    const bool isField = std::any_of(kind.fields.begin(), kind.fields.end(),
                                                     [&](const EntryField& f) { return f.name == name; });
                    // Names the kind does not know are kept, unchecked, behind the known fields.
                    if (!isField) checked.emplace_back(name, v);
                }
                out.emplace_back(std::move(checked));
            }
            return passed(SettingsValue{std::move(out)});
        }
    }
    return problem(ValueProblem::notText);
}

// Also works on unchecked blocks: a host that is missing or not text counts as empty, giving
// ":443" if the port is absent too.
QString onionIdentity(const SettingsMap& block) {
    QString host;
    if (const SettingsValue* h = find_entry(block, QStringLiteral("host")); h && h->text()) host = h->text()->toLower();
    // Same as the port default in onionRoutesKind, so a block that omits the port and one that
    // states 443 share an identity.
    std::int64_t port = 443;
    if (const SettingsValue* p = find_entry(block, QStringLiteral("port")); p && p->integer()) port = *p->integer();
    return host + QLatin1Char(':') + QString::number(port);
}

}  // namespace korvo::app::settings
