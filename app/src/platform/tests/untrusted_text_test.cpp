/*
 * Runs cleanUntrustedText over a table of UTF-8 inputs. Runs of blanks, line breaks and control
 * characters must become one space, trimmed at both ends; direction and zero-width marks must
 * vanish; a text with nothing left must give no value.
 */
#include "text/untrusted_text.hpp"

#include <gtest/gtest.h>

namespace korvo::app::text {
namespace {

TEST(UntrustedText, CleanedForShowing) {
    struct Case {
        const char* in;
        std::optional<QString> out;
    };
    const Case cases[] = {
        {"plain words", QString("plain words")},
        {"  a\t\tb\r\nc  ", QString("a b c")},
        {"line\u2028break\u2029para", QString("line break para")},
        {"pay\u202ebob\u200b", QString("paybob")},
        {"\u0007bell\u007f\u0085next", QString("bell next")},
        {"\u200b\u202e\u0001", std::nullopt},
        {"   ", std::nullopt},
        {"Zo\u00eb \U0001F600", QString::fromUtf8("Zo\u00eb \U0001F600")},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanUntrustedText(QString::fromUtf8(c.in)), c.out) << c.in;
}

}  // namespace
}  // namespace korvo::app::text
