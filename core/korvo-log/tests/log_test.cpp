/*
 * Exercises the logger through its one process-wide sink: a test swaps in a sink that collects
 * events, emits, then compares level, target, fields and spans. Formatting of values and lines and
 * the hiding of field values are checked by direct calls, with no sink involved. Because the sink
 * and the current span are shared state, each swap or span is scoped so that what was there before
 * returns.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "korvo/log/log.hpp"
#include "korvo/log/redact.hpp"
#include "korvo/log/span.hpp"

namespace {

using korvo::log::Event;
using korvo::log::Field;
using korvo::log::Level;

/// Collects the events sent while it lives and puts the earlier sink back.
class Capture {
  public:
    // The sink holds `this`, so the object must stay where it was built. `events` is declared
    // before `previous_` and therefore already exists when the sink goes in.
    Capture() : previous_(korvo::log::set_sink([this](const Event& e) { events.push_back(e); })) {}
    // Runs before the members are destroyed, so the sink is replaced while `events` still exists.
    ~Capture() { korvo::log::set_sink(std::move(previous_)); }
    std::vector<Event> events;

  private:
    korvo::log::Sink previous_;
};

TEST(Logger, EventsReachTheInstalledSinkAndTheEarlierSinkComesBack) {
    std::vector<std::string> outer;
    auto before = korvo::log::set_sink([&](const Event& e) { outer.push_back(e.message); });
    {
        Capture inner;
        korvo::log::emit(Level::Warn, "korvo_test::a", "first", {{"tx_id", std::uint64_t{7}}});
        // ASSERT, since the lines below index the first event.
        ASSERT_EQ(inner.events.size(), 1u);
        EXPECT_EQ(inner.events[0].level, Level::Warn);
        EXPECT_EQ(inner.events[0].target, "korvo_test::a");
        EXPECT_EQ(inner.events[0].fields, (std::vector<Field>{{"tx_id", "7"}}));
    }
    korvo::log::emit(Level::Info, "korvo_test::a", "second");
    // "first" is absent: an installed sink replaces the earlier one and does not pass events on to
    // it.
    EXPECT_EQ(outer, std::vector<std::string>{"second"});
    korvo::log::set_sink(std::move(before));
}

TEST(Logger, FieldsFormatTheirValues) {
    struct Case {
        Field field;
        std::string value;
    };
    // The edge cases are the largest unsigned 64-bit value, which a signed conversion would turn
    // into -1, and the literal "S2", which as a pointer could silently convert to bool and print
    // "true".
    const std::vector<Case> cases = {
        {{"attempt", 3}, "3"},
        {{"height", std::uint64_t{18446744073709551615u}}, "18446744073709551615"},
        {{"delta", std::int64_t{-5}}, "-5"},
        {{"ok", true}, "true"},
        {{"ok", false}, "false"},
        {{"stage", "S2"}, "S2"},
        {{"error", std::string("node answered")}, "node answered"},
        {{"codec", std::string_view("slatepack")}, "slatepack"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.field.value, c.value) << c.field.name;
}

TEST(Logger, LineNamesTargetSpanMessageAndFields) {
    EXPECT_EQ(korvo::log::line_of(Event{Level::Info, "korvo_x::y", "sent", {{"stage", "S2"}, {"attempt", "1"}}}),
              "korvo_x::y: sent stage=S2 attempt=1");
    Event nested{Level::Warn, "korvo_node::client", "node call failed", {{"attempt", "2"}}};
    nested.spans = {{"post", {{"wallet", "w1"}, {"tx_id", "4"}}}, {"get_tip", {{"node", "configured node"}}}};
    // Spans run from outermost to innermost, joined by ":", and a value with a space, such as
    // "configured node", is not quoted.
    EXPECT_EQ(korvo::log::line_of(nested),
              "korvo_node::client: post{wallet=w1 tx_id=4}:get_tip{node=configured node}: node call failed attempt=2");
}

TEST(Spans, EventsCarryTheNamesAndFieldsOfEverySpanTheyAreSentIn) {
    using korvo::log::EventSpan;
    using korvo::log::SpanGuard;
    Capture capture;
    {
        SpanGuard outer("finalize", {{"wallet", "w1"}, {"transport", "file"}});
        korvo::log::emit(Level::Info, "korvo_test::a", "decoded");
        outer.record({"slate_id", "ab"});
        // The free function adds to the innermost open span, here still "finalize".
        korvo::log::record({"tx_id", 4});
        {
            SpanGuard inner("post", {{"wallet", "w1"}, {"tx_id", 4}});
            // `tx_id` is named by the event and both spans, `wallet` by both spans: of eight
            // fields in all, five distinct ones remain when flattened.
            korvo::log::emit(Level::Debug, "korvo_test::a", "posted", {{"tx_id", 4}, {"height", 9}});
        }
        korvo::log::emit(Level::Info, "korvo_test::a", "finalized");
    }
    korvo::log::emit(Level::Info, "korvo_test::a", "outside");
    ASSERT_EQ(capture.events.size(), 4u);
    const std::vector<Field> opening = {{"wallet", "w1"}, {"transport", "file"}};
    const std::vector<Field> recorded = {{"wallet", "w1"}, {"transport", "file"}, {"slate_id", "ab"}, {"tx_id", "4"}};
    // An event keeps the span's fields as they were when it was sent; the two recorded later don't
    // appear in it.
    EXPECT_EQ(capture.events[0].spans, (std::vector<EventSpan>{{"finalize", opening}}));
    EXPECT_EQ(capture.events[1].spans,
              (std::vector<EventSpan>{{"finalize", recorded}, {"post", {{"wallet", "w1"}, {"tx_id", "4"}}}}));
    // A field named by the event or by an outer span is given once.
    EXPECT_EQ(capture.events[1].all_fields(),
              (std::vector<Field>{
                  {"tx_id", "4"}, {"height", "9"}, {"wallet", "w1"}, {"transport", "file"}, {"slate_id", "ab"}}));
    EXPECT_EQ(capture.events[2].spans, (std::vector<EventSpan>{{"finalize", recorded}}));
    EXPECT_TRUE(capture.events[3].spans.empty());
    EXPECT_EQ(korvo::log::current_span(), nullptr);
}

TEST(Redaction, OnlyAllowedFieldsAreShownAndErrorsLoseTheirQuotedParts) {
    struct Case {
        std::string name, value, shown;
    };
    // Only "error" values are partly shown. An escaped quote does not end the quoted part, and an
    // unclosed quote hides everything to the end of the text, with no closing quote added.
    const std::vector<Case> cases = {
        {"tx_id", "12", "12"},
        {"password", "hunter2", "[redacted]"},
        {"address", "http://10.0.0.1:3415", "[redacted]"},
        {"error", "file \"/home/ann/pay.slate\" not found", "file \"[redacted]\" not found"},
        {"error", "a \"quoted \\\" part\" and `ticks` end", "a \"[redacted]\" and `[redacted]` end"},
        {"error", "unclosed \"rest of it", "unclosed \"[redacted]"},
        {"error", "no quotes", "no quotes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(korvo::log::shown_value(c.name, c.value), c.shown) << c.name << " " << c.value;
}

}  // namespace
