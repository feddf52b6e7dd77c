// The node URL check: what passes, where its host lies, and what is refused.
#include <gtest/gtest.h>

#include "korvo/wallet/servers.hpp"

namespace korvo::wallet::servers {
namespace {

// Runs each row of one table through normalize_node_url: a refused row must give its exact error,
// an accepted row must keep its text and mark out its host.
TEST(NodeUrls, AcceptedUrlsNameTheirHostAndEverythingElseIsRefused) {
    struct Case {
        std::string text;
        std::optional<std::string> host;  // none: refused
        // Rows that are accepted leave this out; it is read only when host is none, so a refused
        // row has to set it.
        std::optional<NodeUrlError> error{};
    };
    using E = NodeUrlError;
    const std::vector<Case> cases{
        {"http://127.0.0.1:3413", "127.0.0.1"},
        {"https://[::1]:3413/v2/foreign", "[::1]"},
        {"https://node.example", "node.example"},
        {"http://host?x=1", "host"},
        {"http://host#frag", "host"},
        {"https://node.example:notaport/", "node.example"},  // the port is not examined
        {"HTTPS://node.example", std::nullopt, E::Scheme},
        {"ftp://node.example", std::nullopt, E::Scheme},
        {"node.example:3413", std::nullopt, E::Scheme},
        {"http://:3413", std::nullopt, E::EmptyHost},
        {"http://", std::nullopt, E::EmptyHost},
        {"http://[::1:3413", std::nullopt, E::UnclosedBracket},
        {"http://user:pw@node.example", std::nullopt, E::UserInfo},
        {"http://node.example/a b", std::nullopt, E::WhiteSpace},
        {"http://node.example\t", std::nullopt, E::WhiteSpace},
        {"http://node.example/\xC2\xA0", std::nullopt, E::WhiteSpace},      // no-break space
        {"http://node.example/\xE3\x80\x80", std::nullopt, E::WhiteSpace},  // ideographic space
        {"http://node.example/@", "node.example"},                          // "@" after the authority is path
    };
    for (const auto& c : cases) {
        auto r = normalize_node_url(c.text);
        if (!c.host) {
            // The assertion ends the test on a wrongly accepted URL, because error() may only be
            // read from a failed result.
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), *c.error) << c.text;
            continue;
        }
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r->url, c.text);
        EXPECT_EQ(r->url.substr(r->host_start, r->host_end - r->host_start), *c.host) << c.text;
    }
}

}  // namespace
}  // namespace korvo::wallet::servers
