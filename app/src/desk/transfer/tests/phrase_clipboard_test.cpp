// A copied phrase leaves the clipboard after a minute or at a lock, and
// nothing copied since is touched.
#include <gtest/gtest.h>

#include "transfer_test_support.hpp"

#include "phrase_clipboard.hpp"

namespace korvo::app::desk::transfer {
namespace {

// A clipboard held in memory and a clock moved by hand replace the real ones, so a minute passes
// at once and each test then reads what the board holds. Writing to its fields directly, without
// setText, plays another program's copy, which the phrase holder is not told of.
class FakeClipboard : public TextClipboard {
  public:
    bool setText(const QString& t) override {
        if (refuse) return false;
        content = t;
        image = false;
        ++writes;
        return true;
    }
    // An image reads as no text at all, while an emptied board reads as an empty string, so the
    // two stay apart.
    std::optional<QString> text() const override { return image ? std::nullopt : std::optional<QString>(content); }
    bool empty() const override { return !image && content.isEmpty(); }
    QString content;
    bool image{false};
    bool refuse{false};
    int writes{0};
};

struct Fixture : ::testing::Test {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    FakeClipboard board;
    // Built from board and clock, so it must stay declared after them.
    PhraseClipboard phrase{board, clock};
};

TEST_F(Fixture, EmptiedSixtySecondsAfterTheLastCopy) {
    ASSERT_TRUE(phrase.copy("abandon ability"));
    clock->advance(std::chrono::seconds(50));
    ASSERT_TRUE(phrase.copy("abandon ability able"));
    // 60 seconds after the first copy but only 10 after the second, so the first deadline must no
    // longer count.
    clock->advance(std::chrono::seconds(10));
    EXPECT_EQ(board.content, "abandon ability able");
    clock->advance(std::chrono::seconds(50));
    EXPECT_EQ(board.content, "");
    EXPECT_FALSE(phrase.holding());
}

TEST_F(Fixture, WhatWasCopiedSinceStays) {
    ASSERT_TRUE(phrase.copy("abandon ability"));
    board.content = "other text";
    clock->advance(std::chrono::seconds(60));
    EXPECT_EQ(board.content, "other text");

    ASSERT_TRUE(phrase.copy("abandon ability"));
    board.image = true;  // an image copied since: no text at all, but not empty
    clock->advance(std::chrono::seconds(60));
    EXPECT_TRUE(board.image);
}

TEST_F(Fixture, LockEmptiesAtOnceAndTheTimerFindsNothing) {
    ASSERT_TRUE(phrase.copy("abandon ability"));
    clock->advance(std::chrono::seconds(5));
    phrase.clear();
    EXPECT_EQ(board.content, "");
    // The count also catches a write that would leave the same text behind.
    const int writes = board.writes;
    board.content = "later";
    clock->advance(std::chrono::seconds(60));
    EXPECT_EQ(board.content, "later");
    EXPECT_EQ(board.writes, writes);
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(Fixture, RefusedCopyKeepsTheEarlierTimer) {
    ASSERT_TRUE(phrase.copy("first phrase"));
    clock->advance(std::chrono::seconds(30));
    board.refuse = true;
    EXPECT_FALSE(phrase.copy("second phrase"));
    board.refuse = false;
    // 30 + 30 seconds since the first copy: the refused one neither restarted nor cancelled its
    // timer.
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(board.content, "");
    // Nothing remembered: the clipboard is not touched.
    board.content = "x";
    phrase.clear();
    EXPECT_EQ(board.content, "x");
}

}  // namespace
}  // namespace korvo::app::desk::transfer
