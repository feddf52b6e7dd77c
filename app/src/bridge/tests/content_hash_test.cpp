// The start's content-hash check against cores built from bridge headers:
// the application compares the core's answer with the hash it computes from
// its own description, so a core built from this table passes the check and
// a core built with one record changed is refused.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "bridge/core_lib.hpp"
#include "korvo/bridge/calls.hpp"

using namespace korvo::app::bridge;

namespace {

BridgeError run(QCoro::Task<CallResult<void>> t) {
    auto r = QCoro::waitFor(std::move(t));
    return r ? BridgeError{} : r.error();
}

std::int32_t answerOf(const char* path) {
    void* h = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << path;
    if (!h) return 0;
    auto* f = reinterpret_cast<std::int32_t (*)()>(::dlsym(h, "bridge_content_hash"));
    const auto answer = f ? f() : 0;
    ::dlclose(h);
    return answer;
}

}  // namespace

TEST(ContentHash, TheApplicationComparesTheCoresAnswerWithItsOwnDescription) {
    // Built from this table: the hash check passes, and the start goes on to
    // the next export, which this stand-in lacks.
    auto same = openCoreLibrary(QString::fromUtf8(KORVO_SAME_TABLE_CORE));
    ASSERT_TRUE(same) << same.error().message.toStdString();
    auto e = run(CoreLib::instance().init(*same));
    EXPECT_EQ(e.kind, BridgeError::Kind::argument) << e.message.toStdString();
    EXPECT_TRUE(e.message.contains(QStringLiteral("bridge_store_post_message"))) << e.message.toStdString();
    EXPECT_FALSE(CoreLib::instance().initialised());

    // One record's field widened: another description, another hash, refused.
    const auto changed = answerOf(KORVO_CHANGED_RECORD_CORE);
    ASSERT_NE(changed, korvo::bridge::content_hash());
    auto other = openCoreLibrary(QString::fromUtf8(KORVO_CHANGED_RECORD_CORE));
    ASSERT_TRUE(other) << other.error().message.toStdString();
    e = run(CoreLib::instance().init(*other));
    EXPECT_EQ(e.kind, BridgeError::Kind::state);
    EXPECT_EQ(e.message, CoreLib::mismatchText(changed));
    EXPECT_TRUE(e.message.contains(QString::number(korvo::bridge::content_hash())));
    EXPECT_FALSE(CoreLib::instance().initialised());
}
