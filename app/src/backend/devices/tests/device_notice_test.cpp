// The notice reader over untrusted payloads: the size limit, envelopes that
// break one rule, unknown types kept as they came, and the body checks.
#include <gtest/gtest.h>

#include "qt_print.hpp"

#include "devices/device_notice.hpp"

using namespace korvo::app::devices;

namespace {

// Both ids are 32 lower-case hex digits, the shape the decoder accepts. The cases below show that
// a single run of upper-case letters or a dev of three characters is enough to be refused.
const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kDev = "fedcba9876543210fedcba9876543210";

// The baseline that decodes, from which the tests change one field at a time. Its empty body
// passes although a rename is expected to carry a name: decoding asks only that the body is an
// object, and noticeBodyValid checks the contents separately.
Json envelope() {
    return Json{{"v", 1},  {"type", "rename"},      {"id", kId}, {"seq", 2}, {"dev", kDev},
                {"ts", 5}, {"body", Json::object()}};
}

QByteArray bytesOf(const Json& j) { return QByteArray::fromStdString(j.dump()); }

// Pads the number with zeros to 66 lower-case hex digits, so commit(1) is 65 zeros and a 1, and
// commit(17) ends in 11. Different numbers give different strings, which keeps lists built from
// them free of duplicates.
std::string commit(int i) { return QStringLiteral("%1").arg(i, 66, 16, QLatin1Char('0')).toStdString(); }

// Starting from Json::array() matters for n = 0: the result is then an empty list, while a default
// Json would be null and would test a different rule.
Json commits(int n) {
    Json a = Json::array();
    for (int i = 0; i < n; ++i) a.push_back(commit(i));
    return a;
}

}  // namespace

TEST(DeviceNotice, PayloadsUpTo16384BytesAreRead) {
    Json j = envelope();
    // The empty pad goes in before measuring, so that base already counts its key, quotes and
    // separators. After that each 'x' adds exactly one byte, since it needs no escaping in JSON.
    j["body"]["pad"] = "";
    const auto base = bytesOf(j).size();
    j["body"]["pad"] = std::string(static_cast<std::size_t>(kNoticeMaxBytes - base), 'x');
    // Guards the arithmetic above: if the padding were off by one, the two checks that follow
    // would no longer sit on either side of the limit.
    ASSERT_EQ(bytesOf(j).size(), kNoticeMaxBytes);
    EXPECT_TRUE(decodeNotice(bytesOf(j)).has_value());
    // A trailing space is legal JSON whitespace, so the text still parses to the same notice and
    // its size alone can be the reason for refusing it.
    QByteArray over = bytesOf(j) + ' ';
    EXPECT_EQ(decodeNotice(over).error(), NoticeDrop::tooLarge);
    // Too large is decided before anything is parsed.
    EXPECT_EQ(decodeNotice(QByteArray(kNoticeMaxBytes + 1, '\xff')).error(), NoticeDrop::tooLarge);
}

TEST(DeviceNotice, AnEnvelopeBreakingOneRuleIsMalformed) {
    struct Case {
        const char* what;
        std::function<void(Json&)> damage;
    };
    // The number 1.0 is dumped with its fraction and so reads back as a float; the case shows that
    // v must be an integer in kind and not merely whole in value. The 33-character type and the
    // empty one stand just outside the two ends of the allowed length.
    const std::vector<Case> cases{
        {"seq 0", [](Json& j) { j["seq"] = 0; }},
        {"v 0", [](Json& j) { j["v"] = 0; }},
        {"v 1.0", [](Json& j) { j["v"] = 1.0; }},
        {"ts 1.5", [](Json& j) { j["ts"] = 1.5; }},
        {"an upper-case id", [](Json& j) { j["id"] = "0123456789ABCDEF0123456789abcdef"; }},
        {"a short dev", [](Json& j) { j["dev"] = "abc"; }},
        {"a type of 33 characters", [](Json& j) { j["type"] = std::string(33, 'a'); }},
        {"an empty type", [](Json& j) { j["type"] = ""; }},
        {"a body that is a list", [](Json& j) { j["body"] = Json::array(); }},
        {"no ts", [](Json& j) { j.erase("ts"); }},
    };
    for (const auto& c : cases) {
        // A fresh envelope for each case keeps the damage from adding up, so a refusal can be put
        // down to the one rule named in what.
        Json j = envelope();
        c.damage(j);
        const auto r = decodeNotice(bytesOf(j));
        // This has to stop the test on failure, because error() may only be read from a result
        // that holds no value.
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error(), NoticeDrop::malformed) << c.what;
    }
    // Written as raw bytes because dump() would throw on text that is not UTF-8: 0xc3 opens a
    // two-byte sequence, and 0x28 cannot continue it. The others are no JSON at all, a list where
    // an object is needed, and zero bytes.
    for (const QByteArray& raw :
         {QByteArray("{\"v\":1,\"type\":\"\xc3\x28\"}"), QByteArray("not json"), QByteArray("[1,2]"), QByteArray()})
        EXPECT_EQ(decodeNotice(raw).error(), NoticeDrop::malformed) << raw.toStdString();
}

TEST(DeviceNotice, LaterVersionsAndUnknownTypesDecodeAsTheyCame) {
    Json j = envelope();
    // Version 0 is malformed but 2 is not: a higher version comes through with its number kept,
    // which leaves the decision about it to the caller.
    j["v"] = 2;
    auto later = decodeNotice(bytesOf(j));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->v, 2);
    EXPECT_EQ(later->type, NoticeType::rename);

    j = envelope();
    j["type"] = "later";
    auto unknown = decodeNotice(bytesOf(j));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->type, std::nullopt);
    // The type is empty here, yet the name "later" must still be written out. Encoding therefore
    // has to use the name as received and cannot rebuild it from the enum.
    EXPECT_EQ(unknown->encode(), bytesOf(j));
}

TEST(DeviceNotice, ANoticeMadeHereEncodesItsTypeName) {
    // The fields v and ts are left at their defaults, so the successful decode also shows that a
    // notice filled in this way has an envelope that meets the rules.
    Notice n;
    n.type = NoticeType::serversOk;
    n.id = QString::fromStdString(kId);
    n.dev = QString::fromStdString(kDev);
    n.seq = 3;
    n.body = Json{{"version", 2}};
    const auto back = decodeNotice(n.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, NoticeType::serversOk);
    EXPECT_EQ(back->text(), n.text());
}

TEST(DeviceNotice, BodyChecks) {
    const Json send{{"slateId", "s1"}, {"txId", 4}, {"inputs", commits(2)}, {"amount", "1000"}, {"createdAt", 17}};
    // Takes the base body by value, so send, status, hello and anchor stay unchanged from case to
    // case. A discarded value means "remove the key"; null could not serve for that, because a
    // null field is a case of its own below.
    auto with = [](Json j, const char* key, Json v) {
        if (v.is_discarded())
            j.erase(key);
        else
            j[key] = std::move(v);
        return j;
    };
    const Json gone(Json::value_t::discarded);
    const Json status{{"slateId", "s1"}, {"state", "failed"}};
    const Json hello{{"deviceId", kDev}, {"name", "Laptop"}, {"walletAddress", "key"}, {"servers", {"a.example"}}};
    const Json anchor = anchorBody({2600, 1'700'000'000});
    struct Case {
        const char* what;
        NoticeType type;
        Json body;
        bool valid;
    };
    // Limits are tested from both sides where they matter: 500 inputs pass and 501 fail. The
    // malformed inputs each break one rule: substr(1) drops a leading zero and leaves 65 digits,
    // while "AB" plus substr(2) keeps all 66 and is wrong only in letter case.
    const std::vector<Case> cases{
        {"a send", NoticeType::send, send, true},
        {"a send with amount 0 and no fee", NoticeType::send, with(send, "amount", "0"), true},
        {"a send without inputs", NoticeType::send, with(send, "inputs", commits(0)), false},
        {"a send with 500 inputs", NoticeType::send, with(send, "inputs", commits(500)), true},
        {"a send with 501 inputs", NoticeType::send, with(send, "inputs", commits(501)), false},
        {"an input of 65 digits", NoticeType::send, with(send, "inputs", Json::array({commit(1).substr(1)})), false},
        {"an upper-case input", NoticeType::send, with(send, "inputs", Json::array({"AB" + commit(1).substr(2)})),
         false},
        {"an amount as a number", NoticeType::send, with(send, "amount", 1000), false},
        {"an amount of 21 digits", NoticeType::send, with(send, "amount", std::string(21, '1')), false},
        {"a negative txId", NoticeType::send, with(send, "txId", -1), false},
        {"a method of 17 characters", NoticeType::send, with(send, "method", std::string(17, 'm')), false},
        {"a recv without outputs", NoticeType::recv, Json{{"slateId", "s"}, {"outputs", commits(0)}}, true},
        {"a recv with 17 outputs", NoticeType::recv, Json{{"slateId", "s"}, {"outputs", commits(17)}}, false},
        {"a status without why", NoticeType::status, status, true},
        {"a status with why other", NoticeType::status, with(status, "why", "other"), true},
        {"a status with why 5", NoticeType::status, with(status, "why", 5), false},
        {"a status of an unknown state", NoticeType::status, with(status, "state", "sent"), false},
        {"a hello without relay and proof", NoticeType::hello, hello, true},
        {"a hello with an empty name", NoticeType::hello, with(hello, "name", ""), false},
        {"a hello with three servers", NoticeType::hello, with(hello, "servers", {"a", "b", "c"}), false},
        {"a hello with a short proof", NoticeType::hello, with(hello, "proof", "abc"), false},
        {"a hello without a device id", NoticeType::hello, with(hello, "deviceId", gone), false},
        {"a rename of 49 characters", NoticeType::rename, Json{{"name", std::string(49, 'n')}}, false},
        {"pair2ok with four words", NoticeType::pair2ok, Json{{"server", "a"}, {"sas", {"a", "b", "c", "d"}}}, true},
        {"pair2done with three words", NoticeType::pair2done, Json{{"server", "a"}, {"sas", {"a", "b", "c"}}}, false},
        {"unlink with any body", NoticeType::unlink, Json{{"x", 1}}, true},
        {"serversOk with a fractional version", NoticeType::serversOk, Json{{"version", 1.5}}, false},
        {"an anchor", NoticeType::anchor, anchor, true},
        {"an anchor dated before 1970", NoticeType::anchor, with(anchor, "time", -5), true},
        {"an anchor of a negative height", NoticeType::anchor, with(anchor, "height", -1), false},
        {"an anchor of a fractional height", NoticeType::anchor, with(anchor, "height", 2.5), false},
        {"an anchor with its height in words", NoticeType::anchor, with(anchor, "height", "2600"), false},
        {"an anchor without a time", NoticeType::anchor, with(anchor, "time", gone), false},
        {"an anchor of a null time", NoticeType::anchor, with(anchor, "time", nullptr), false},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one run names every case whose verdict
    // differs.
    for (const auto& c : cases) EXPECT_EQ(noticeBodyValid(c.type, c.body, 2), c.valid) << c.what;
    // Lengths count UTF-16 units: 48 characters outside ASCII still fit a name.
    EXPECT_TRUE(noticeBodyValid(NoticeType::rename, Json{{"name", QString(48, QChar(0xE9)).toStdString()}}, 2));
}

TEST(DeviceNotice, AnAnchorCarriesItsPointWhole) {
    // The last point catches a detour through floating point: 2^62 + 1 needs more than the 53 bits
    // of a double and would come back as 2^62. The first shows that zero height and time count as
    // values and not as missing.
    for (const korvo::app::core::ChainPoint p :
         {korvo::app::core::ChainPoint{0, 0}, korvo::app::core::ChainPoint{3'738'613, 1'791'011'820},
          korvo::app::core::ChainPoint{(1ULL << 62) + 1, -(1LL << 62)}})
        EXPECT_EQ(anchorOf(anchorBody(p)), p) << p.height;
    // A missing time gives no point at all instead of one with a time of 0, which would be a valid
    // point as shown above.
    EXPECT_EQ(anchorOf(Json{{"height", 5}}), std::nullopt);
}
