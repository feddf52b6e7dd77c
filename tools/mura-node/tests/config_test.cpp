// The stand-in's configuration reader on files it must refuse or read.
#include <gtest/gtest.h>

#include <string>

#include "config.hpp"

namespace {

std::string nested(std::size_t depth) {
    return "a = " + std::string(depth, '[') + "1" + std::string(depth, ']') + "\n";
}

TEST(MuraConfig, NestedArraysAreBounded) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // empty: read
    };
    const Case cases[] = {
        {"nesting at the bound", nested(64), ""},
        {"one level more", nested(65), "arrays are nested too deeply"},
        {"200000 opening brackets", "a = " + std::string(200000, '['), "arrays are nested too deeply"},
        {"deep but closed", nested(100000), "arrays are nested too deeply"},
        {"an array that does not end", "a = [[1]", "an array item is not followed by"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = mura::parse_toml(c.text);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_TRUE(got->contains("a"));
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
        }
    }
}

TEST(MuraConfig, FlatArraysOfManyItemsAreRead) {
    std::string text = "a = [";
    for (int i = 0; i < 10000; ++i) text += "[1], ";
    text += "]\n";
    const auto got = mura::parse_toml(text);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(std::get<std::vector<mura::TomlValue>>(got->at("a").v).size(), 10000u);
}

}  // namespace
