#pragma once
// The core's one logger: structured events with a fixed message and named
// fields. Every component logs through `emit`; the process installs one sink
// (the bridge's ring, a test's capture) or leaves the default, which writes a
// line through spdlog. A type that declares itself secret (a member alias
// `korvo_secret`) cannot be made a field: the constructor for it is deleted.
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace korvo::log {

enum class Level { Error, Warn, Info, Debug, Trace };

/// A type holding secret material: keys, passwords, phrases, PINs.
template <typename T>
concept Secret = requires {
    typename std::remove_cvref_t<T>::korvo_secret;
};

/// One named value of an event, written in clear by the default sink and
/// shown by the ring only when its name is allowed (see redact.hpp).
struct Field {
    std::string name;
    std::string value;

    Field() = default;
    Field(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    Field(std::string n, std::string_view v) : name(std::move(n)), value(v) {}
    Field(std::string n, const char* v) : name(std::move(n)), value(v ? v : "") {}
    template <typename N>
    requires std::integral<N> &&(!std::same_as<N, bool>)&&(!std::same_as<N, char>)Field(std::string n, N v)
        : name(std::move(n)), value(std::to_string(v)) {}
    Field(std::string n, bool v) : name(std::move(n)), value(v ? "true" : "false") {}
    /// Secret material never becomes a log field.
    template <Secret S>
    Field(std::string n, const S& secret) = delete;

    bool operator==(const Field&) const = default;
};

/// A span an event was sent in: its name and its fields as they stood.
struct EventSpan {
    std::string name;
    std::vector<Field> fields;

    bool operator==(const EventSpan&) const = default;
};

struct Event {
    Event() = default;
    Event(Level l, std::string t, std::string m, std::vector<Field> f = {})
        : level(l), target(std::move(t)), message(std::move(m)), fields(std::move(f)) {}

    Level level{Level::Info};
    std::string target;   // the component and module, "korvo_node::client"
    std::string message;  // fixed text, never built from values
    std::vector<Field> fields;
    /// The spans the event was sent in, outermost first (see span.hpp);
    /// `emit` fills them in.
    std::vector<EventSpan> spans;

    /// The event's fields, then those of its spans, outermost first, that
    /// none before has named (a nested call repeats `wallet` and `tx_id`).
    std::vector<Field> all_fields() const;
};

using Sink = std::function<void(const Event&)>;

/// Installs the receiver of every event and hands back the one it replaces
/// (a capture puts it back when done); an empty sink restores the default.
Sink set_sink(Sink sink);
/// Sends one event, in the current span, to the installed sink (the default
/// writes through spdlog).
void emit(const Event& event);
void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields = {});

/// The default sink's line:
/// "target: span{name=value ...}:inner: message name=value ...".
std::string line_of(const Event& event);

/// Whether the default sink writes events of this level (a cheap check
/// before building fields that cost something to format).
bool enabled(Level level);

}  // namespace korvo::log
