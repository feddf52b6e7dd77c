#pragma once
// Value kinds of the settings keys and the one checking function that turns a
// value as the TOML reader gives it into the value the program keeps, or
// names the problem.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "settings/settings_value.hpp"

namespace korvo::app::settings {

enum class ValueProblem {
    notText,
    notNumber,
    notSwitch,
    notList,
    notNodeAddress,
    notMuraboxServer,
    notHostName,
    notWebAddress,
    notOnion,
    notPort,
    notEmail,
    notMuraboxAddress,
};

/// The problem's name as messages write it ("notPort").
QString valueProblemName(ValueProblem p);

using Checker = std::optional<ValueProblem> (*)(const QString&);

bool isHostName(const QString& text);
bool isHostPort(const QString& text);
bool isWebAddress(const QString& text);

std::optional<ValueProblem> anyText(const QString& text);
std::optional<ValueProblem> checkHostName(const QString& text);
std::optional<ValueProblem> checkSuffix(const QString& text);
std::optional<ValueProblem> checkMuraboxServer(const QString& text);
std::optional<ValueProblem> checkNodeAddress(const QString& text);
std::optional<ValueProblem> checkWebAddress(const QString& text);
std::optional<ValueProblem> checkOnion(const QString& text);
std::optional<ValueProblem> checkMuraboxAddress(const QString& text);
std::optional<ValueProblem> checkEmail(const QString& text);
/// The empty text, or a web address once every "{word}" is replaced by "0".
std::optional<ValueProblem> checkTemplate(const QString& word, const QString& text);
std::optional<ValueProblem> explorerBlock(const QString& text);
std::optional<ValueProblem> reachTemplate(const QString& text);
std::optional<ValueProblem> donation(const QString& text);
std::optional<ValueProblem> optionalEmail(const QString& text);

/// Host of a text in lower case: a URI's host, else the text up to its last ":".
QString hostOf(const QString& text);
/// The host, and ":" and the port unless the port is 443.
QString muraboxLabel(const QString& host, std::int64_t port);

struct ValueKind;

struct EntryField {
    QString name;
    const ValueKind* kind{nullptr};
    bool required{false};
    std::optional<SettingsValue> defaultValue;
};

struct ValueKind {
    enum class Type { Bool, Int, Text, TextList, IntList, TextMap, Tables };
    Type type{Type::Bool};
    std::int64_t min{0};
    std::int64_t max{0};
    ValueProblem problem{ValueProblem::notNumber};
    bool emptyOk{false};  // a list kind that takes an empty list
    Checker check{nullptr};
    Checker keyCheck{nullptr};
    std::vector<EntryField> fields;
};

// Kinds are constants; equal kinds are one object.
const ValueKind* boolKind();
const ValueKind* intKind(std::int64_t min, std::int64_t max, ValueProblem problem);
const ValueKind* textKind(Checker check);
const ValueKind* textListKind(Checker check);
/// Whole numbers from 1 to `max`; at least one unless `emptyOk`.
const ValueKind* intListKind(std::int64_t max, bool emptyOk = false);
const ValueKind* textMapKind(Checker check, Checker keyCheck = nullptr);
/// The onion routes: blocks of host, port, onion, onion_port and tls.
const ValueKind* onionRoutesKind();

struct Checked {
    std::optional<SettingsValue> value;
    std::optional<ValueProblem> problem;
    std::optional<int> row;
    std::optional<QString> field;
    bool ok() const { return !problem.has_value(); }
};

Checked checkValue(const ValueKind& kind, const SettingsValue& raw);

/// Identity of an onion-route block: its host in lower case, ":" and its
/// port (443 when the block has no whole-number port).
QString onionIdentity(const SettingsMap& block);

}  // namespace korvo::app::settings
