// Contact id texts, payload keys and the stamped-entry time tests.
#include <gtest/gtest.h>

#include <limits>

#include "korvo/contact/helpers.hpp"

namespace korvo::contact {
namespace {

TEST(ContactIds, TypedFormsAndTheStoredForm) {
    // Sixteen lower-case digits followed by the same sixteen in upper case: the typed parser
    // accepts the mix, while the stored parser refuses this very text below.
    const std::string digits = "0123456789abcdef0123456789ABCDEF";
    const auto id = contacts::parse_contact_id(digits);
    ASSERT_TRUE(id);
    struct Case {
        const char* text;
        bool typed_ok;
    };
    // The accepted forms must all parse to the id above. The text with "+" is 32 characters long,
    // so a length check alone would let it through.
    const Case cases[] = {
        {"01234567-89ab-cdef-0123-456789abcdef", true},
        {"{01234567-89AB-CDEF-0123-456789ABCDEF}", true},
        {"urn:uuid:01234567-89ab-cdef-0123-456789abcdef", true},
        {"0123456789abcdef0123456789abcde", false},        // 31 digits
        {"0123456-789ab-cdef-0123-456789abcdef0", false},  // hyphen in the wrong place
        {"0123456789abcdef0123456789abcdeg", false},       // not hexadecimal
        {"+123456789abcdef0123456789abcdef", false},
        {"(01234567-89ab-cdef-0123-456789abcdef)", false},
    };
    for (const auto& c : cases) {
        auto r = contacts::parse_contact_id(c.text);
        EXPECT_EQ(r.has_value(), c.typed_ok) << c.text;
        if (r) {
            EXPECT_EQ(*r, *id) << c.text;
        }
    }
    // Stored ids take only the lower-case 32-digit form.
    EXPECT_TRUE(contacts::parse_stored_contact_id("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(contacts::parse_stored_contact_id(digits));
    EXPECT_FALSE(contacts::parse_stored_contact_id("01234567-89ab-cdef-0123-456789abcdef"));
    // The key is written from the parsed id, in lower case without hyphens, so however an id was
    // typed it leads to one settings key.
    EXPECT_EQ(settings_keys::payload_key(*id), "contact.payload.0123456789abcdef0123456789abcdef");
}

TEST(StampedEntries, DeadlinesAndRecordTimes) {
    // The third time lies 5 above the smallest value, so taking a period longer than 5 from it
    // would leave the range.
    std::map<int, contacts::StampedEntry> table{
        {1, {2, 1000}}, {2, {7, 5000}}, {3, {0, std::numeric_limits<std::int64_t>::min() + 5}}};
    // The answer is true below a limit under the stored time and false from the limit on. For {2,
    // 1000} the limit is 910, 90 below the stored time; for {7, 5000} it is 3230, which is 1770
    // below.
    EXPECT_TRUE(contacts::deadline_passed(table, 1, 909));
    EXPECT_FALSE(contacts::deadline_passed(table, 1, 910));
    EXPECT_FALSE(contacts::deadline_passed(table, 9, 0));  // no entry
    EXPECT_EQ(contacts::period(7), contacts::period(4));
    EXPECT_TRUE(contacts::deadline_passed(table, 2, 3229));
    EXPECT_FALSE(contacts::deadline_passed(table, 2, 3230));
    // Near the smallest value the subtraction saturates instead of wrapping.
    EXPECT_FALSE(contacts::deadline_passed(table, 3, std::numeric_limits<std::int64_t>::min() + 40));
    // No period is taken off here: 999 is before the stored 1000, and 1000 itself is not.
    EXPECT_TRUE(contacts::before_record_time(table, 1, 999));
    EXPECT_FALSE(contacts::before_record_time(table, 1, 1000));
}

}  // namespace
}  // namespace korvo::contact
