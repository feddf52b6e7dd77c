// What a peer sends that is read as JSON here: the reply key a slate may
// carry and the unpaired notice. Each is read by the bounded reader; these
// are its refusals (nesting, size, a member of the wrong type where it sits).
#include <gtest/gtest.h>

#include <string>

#include "korvo/transport/payload.hpp"
#include "korvo/wallet/relay_inbox.hpp"
#include "korvo/wallet_contacts/messages.hpp"
#include "korvo/wallet_contacts/sealed.hpp"

namespace korvo::wallet_contacts {
namespace {

// Arrays nested n deep and otherwise empty, so nest(2) gives [[]]. As a member's value it sits one
// level below the object around it.
std::string nest(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

TEST(PeerJson, ReplyKeyOfASlate) {
    const std::string key = "01" + std::string(62, '0');
    const std::string marker = R"("korvo":{"version":1,"reply":")" + key + "\"}";
    std::string padded = "{" + marker + "}";
    // The size is read before the insert, so the text ends up exactly kMaxPayloadLen bytes long.
    // Spaces after the opening brace are legal JSON, which leaves length as the only thing the
    // padded rows test.
    padded.insert(1, transport::kMaxPayloadLen - padded.size(), ' ');
    struct Case {
        std::string text;
        bool found;
    };
    // Counting the enclosing object, nest(127) makes 128 levels and is read, while nest(128) makes
    // 129 and is refused. The marker must belong to a complete top-level object: wrapped in an
    // array, or with the outer brace left open, it is not found.
    const std::vector<Case> cases{
        {"{" + marker + "}", true},
        {R"({"x":)" + nest(127) + "," + marker + "}", true},
        {R"({"x":)" + nest(128) + "," + marker + "}", false},
        {padded, true},
        {padded + " ", false},
        {R"({"korvo":{"reply":5}})", false},
        {R"({"korvo":{"reply":[")" + key + "\"]}}", false},
        {R"({"korvo":")" + key + "\"}", false},
        {R"({"korvo":{"reply":")" + std::string(64, '0') + "\"}}", false},
        {R"({"korvo":{"reply":")" + key.substr(2) + "\"}}", false},
        {"[{" + marker + "}]", false},
        {"{" + marker, false},
    };
    for (const auto& c : cases) EXPECT_EQ(sealed::reply_key_of(c.text).has_value(), c.found) << c.text.substr(0, 120);
    // The hex comes back decoded: the leading digits 01 are a first byte of 1.
    EXPECT_EQ(sealed::reply_key_of("{" + marker + "}").value()[0], 1);
}

TEST(PeerJson, UnpairedNotice) {
    const std::string body = R"({"korvo":1,"type":"unpaired"})";
    std::string at_limit = body;
    at_limit.insert(1, wallet::inbox::kMaxNoticeLen - body.size(), ' ');
    struct Case {
        std::string text;
        bool unpaired;
    };
    // The korvo member must be the integer 1, so "1" and 1.0 are refused. U+00A0 and U+2028 are
    // not JSON whitespace, yet are accepted ahead of the body. A slate_id may be any string, but a
    // number there, or a null excess, refuses the whole notice.
    const std::vector<Case> cases{
        {body, true},
        {at_limit, true},
        {at_limit + " ", false},
        {R"({"korvo":1,"type":"unpaired","pad":)" + nest(100) + "}", true},
        {R"({"korvo":"1","type":"unpaired"})", false},
        {R"({"korvo":1.0,"type":"unpaired"})", false},
        {R"({"korvo":2,"type":"unpaired"})", false},
        {R"({"korvo":1,"type":["unpaired"]})", false},
        {R"({"korvo":1,"type":"paired"})", false},
        {R"([{"korvo":1,"type":"unpaired"}])", false},
        {R"({"korvo":1,"type":"unpaired")", false},
        {"\xC2\xA0\xE2\x80\xA8\n" + body, true},
        {"x" + body, false},
        {R"({"korvo":1,"type":"unpaired","slate_id":7})", false},
        {R"({"korvo":1,"type":"unpaired","excess":null})", false},
        {R"({"korvo":1,"type":"unpaired","slate_id":"any text"})", true},
    };
    for (const auto& c : cases) EXPECT_EQ(collect::is_unpaired_notice(c.text), c.unpaired) << c.text.substr(0, 120);
}

}  // namespace
}  // namespace korvo::wallet_contacts
