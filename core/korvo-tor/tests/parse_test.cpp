// Readers of Tor's replies, events, files and output, the torrc text, and
// onion addresses.
#include <gtest/gtest.h>

#include "korvo/tor/control.hpp"
#include "korvo/tor/onion.hpp"
#include "korvo/tor/process.hpp"

namespace korvo::tor {
namespace {

using K = ControlError::Kind;

// Runs the lines through one assembler. A push gives an error, an empty optional while the reply
// is still open, or the finished reply. The first error ends the run and drops the replies
// gathered before it; a reply that is never finished gives an empty list, not an error.
std::expected<std::vector<ControlReply>, ControlError> assemble(const std::vector<std::string>& lines) {
    ReplyAssembler a;
    std::vector<ControlReply> out;
    for (const auto& l : lines) {
        auto r = a.push(l);
        if (!r) return std::unexpected(r.error());
        if (*r) out.push_back(**r);
    }
    return out;
}

TEST(ReplyAssembly, FramingTable) {
    auto one = assemble({"250 OK"});
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].status, 250);
    EXPECT_EQ((*one)[0].lines, std::vector<std::string>{"OK"});

    // A minus after the status says more lines follow, a space marks the last one. So the first
    // push returns nothing yet, and the second returns one reply holding both texts.
    auto multi = assemble({"250-a=1", "250 OK"});
    ASSERT_TRUE(multi);
    EXPECT_EQ((*multi)[0].lines, (std::vector<std::string>{"a=1", "OK"}));

    // A plus opens a data block that runs to a line holding a lone dot. The block is joined to its
    // opening line with line feeds and counts as one entry. A content line that starts with a dot
    // arrives with that dot doubled, so "..y" becomes ".y".
    auto block = assemble({"250+k=", "x", "..y", ".", "250 OK"});
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 1u);
    EXPECT_EQ((*block)[0].lines, (std::vector<std::string>{"k=\nx\n.y", "OK"}));

    // In order: the status changes inside one reply, the status has two digits, a fourth digit
    // stands where the separator belongs, the status is not a number, and the separator is missing
    // altogether.
    for (std::vector<std::string> bad :
         {std::vector<std::string>{"250-a=1", "251 OK"}, {"25 OK"}, {"2500OK"}, {"abc OK"}, {"250"}}) {
        auto r = assemble(bad);
        ASSERT_FALSE(r) << bad.back();
        EXPECT_EQ(r.error().kind, K::Malformed) << bad.back();
    }
}

TEST(ReplyAssembly, LimitsOfLinesAndBlocks) {
    // With the closing line this makes a reply of 513 lines. assemble hands back the error of
    // whichever push refuses it, so the test does not fix the exact line at which that happens.
    std::vector<std::string> lines(512, "250-x");
    lines.push_back("250 OK");
    auto r = assemble(lines);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::ReplyTooLong);

    ReplyAssembler a;
    ASSERT_TRUE(a.push("250+k="));
    std::string big(kMaxDataBlock - 4, 'b');  // "k=" + LF + big = limit - 1
    ASSERT_TRUE(a.push(big));
    // The block stands at one byte below the limit, and that was still accepted. The next line
    // adds a line feed and two bytes, which brings it to the limit plus two.
    auto over = a.push("xx");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, K::ReplyTooLong);
}

TEST(Events, ParseTable) {
    // The letters are valid Base32, and 56 is the length of a service id. The rows that drop one
    // character and add "1" or "A" keep that length, so they fail on the alphabet alone.
    const std::string id(56, 'a');
    const std::string fp(40, 'C');
    const std::string desc(43, 'd');
    struct Row {
        std::string line;
        ControlEvent want;
    };
    // A skew that cannot be read whole turns the line into OtherEvent, not into a skew of 0: "12a"
    // has a trailing letter, and the row of twenty nines does not fit in 64 bits. A directory is
    // cut before "~" or "=", so both spellings of relay0 give the bare fingerprint, and the word
    // UNKNOWN in that place gives an empty string.
    const std::vector<Row> rows = {
        {"STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=100 TAG=done", BootstrapStatus{100, "done", std::nullopt}},
        {"STATUS_CLIENT WARN BOOTSTRAP PROGRESS=45 TAG=conn WARNING=\"no route\"",
         BootstrapStatus{45, "conn", "no route"}},
        {"STATUS_GENERAL WARN CLOCK_SKEW SKEW=-120 SOURCE=CONSENSUS", ClockSkew{-120}},
        {"STATUS_GENERAL WARN CLOCK_SKEW SKEW=+5", ClockSkew{5}},
        {"STATUS_CLIENT NOTICE CLOCK_SKEW SKEW=7", ClockSkew{7}},
        {"STATUS_GENERAL WARN CLOCK_SKEW SKEW=-", OtherEvent{}},
        {"STATUS_GENERAL WARN CLOCK_SKEW SKEW=12a", OtherEvent{}},
        {"STATUS_GENERAL WARN CLOCK_SKEW SOURCE=x", OtherEvent{}},
        {"STATUS_GENERAL WARN CLOCK_SKEW SKEW=99999999999999999999", OtherEvent{}},
        {"HS_DESC UPLOADED " + id + " UNKNOWN $X", OnionUpload{OnionUploadAction::Uploaded, id, "$X"}},
        {"HS_DESC UPLOAD " + id + " UNKNOWN $X", OnionUpload{OnionUploadAction::Upload, id, "$X"}},
        {"HS_DESC FAILED " + id + " UNKNOWN $X REASON=x", OnionUpload{OnionUploadAction::Failed, id, "$X"}},
        {"HS_DESC RECEIVED " + id, OnionUpload{OnionUploadAction::Other, id}},
        // The directory as Tor names it, with its nickname, then the descriptor and its index.
        {"HS_DESC UPLOAD " + id + " UNKNOWN $" + fp + "~relay0 " + desc + " HSDIR_INDEX=" + fp,
         OnionUpload{OnionUploadAction::Upload, id, "$" + fp}},
        {"HS_DESC UPLOADED " + id + " UNKNOWN $" + fp + "=relay0",
         OnionUpload{OnionUploadAction::Uploaded, id, "$" + fp}},
        {"HS_DESC FAILED " + id + " UNKNOWN UNKNOWN REASON=UPLOAD_REJECTED",
         OnionUpload{OnionUploadAction::Failed, id, ""}},
        {"HS_DESC UPLOADED " + id.substr(1), OtherEvent{}},
        {"HS_DESC UPLOADED " + id.substr(1) + "1", OtherEvent{}},
        {"HS_DESC UPLOADED " + id.substr(1) + "A", OtherEvent{}},
        {"STATUS_CLIENT NOTICE CIRCUIT_ESTABLISHED", OtherEvent{}},
        {"STATUS_CLIENT NOTICE BOOTSTRAP TAG=x", OtherEvent{}},
        {"", OtherEvent{}},
    };
    for (const auto& r : rows) EXPECT_EQ(control::parse_event(r.line), r.want) << r.line;
}

TEST(Events, Arguments) {
    // Quotes are removed but the space between them stays in the value. The bare word D has no
    // equals sign and is dropped.
    auto a = control::parse_arguments("A=1 B=\"x y\" D");
    EXPECT_EQ(a, (Arguments{{"A", "1"}, {"B", "x y"}}));
    EXPECT_EQ(control::parse_arguments(R"(Q="a\"b")"), (Arguments{{"Q", "a\"b"}}));
    // A quote that is never closed takes the rest of the text as its value and does not fail the
    // parse.
    EXPECT_EQ(control::parse_arguments(R"(Q="open end)"), (Arguments{{"Q", "open end"}}));
    // Both pairs are kept in the list, and the lookup returns the first.
    EXPECT_EQ(control::find_keyword(control::parse_arguments("K=1 K=2"), "K"), "1");
    // A pair with an empty name is skipped, and reading goes on with the next one.
    EXPECT_EQ(control::parse_arguments("=5 X=2"), (Arguments{{"X", "2"}}));
    EXPECT_EQ(control::find_keyword(control::parse_arguments("k=1"), "K"), std::nullopt);
}

TEST(Bootstrap, ProgressAndWarningRules) {
    struct Row {
        std::string severity, args;
        std::optional<BootstrapStatus> want;
    };
    // 150 is clamped to 100, yet 300 rejects the whole status, so clamping does not cover every
    // large number. Warning text exists only for severity WARN: WARNING is preferred, then REASON,
    // then the fixed word "warning". A NOTICE that carries WARNING=w therefore has none. A tag of
    // 70 characters is cut to 64.
    const std::vector<Row> rows = {
        {"NOTICE", "PROGRESS=150 TAG=t", BootstrapStatus{100, "t", std::nullopt}},
        {"NOTICE", "PROGRESS=300", std::nullopt},
        {"NOTICE", "PROGRESS=-5", std::nullopt},
        {"NOTICE", "PROGRESS=5a", std::nullopt},
        {"NOTICE", "PROGRESS=", std::nullopt},
        {"NOTICE", "TAG=x", std::nullopt},
        {"NOTICE", "PROGRESS=+7", BootstrapStatus{7, "", std::nullopt}},
        {"NOTICE", "PROGRESS=7 WARNING=w", BootstrapStatus{7, "", std::nullopt}},
        {"WARN", "PROGRESS=7", BootstrapStatus{7, "", "warning"}},
        {"WARN", "PROGRESS=7 REASON=r", BootstrapStatus{7, "", "r"}},
        {"WARN", "PROGRESS=7 REASON=r WARNING=w", BootstrapStatus{7, "", "w"}},
        {"NOTICE", "PROGRESS=1 TAG=" + std::string(70, 't'), BootstrapStatus{1, std::string(64, 't'), std::nullopt}},
    };
    for (const auto& r : rows) EXPECT_EQ(control::parse_bootstrap_status(r.severity, r.args), r.want) << r.args;
    // This reader takes the full phase text, with severity and keyword in front of the arguments.
    // The keyword must match as a whole word, so BOOTSTRAPPED is refused although it begins with
    // BOOTSTRAP.
    EXPECT_EQ(control::parse_bootstrap_phase("NOTICE BOOTSTRAP PROGRESS=100 TAG=done SUMMARY=\"Done\""),
              (BootstrapStatus{100, "done", std::nullopt}));
    EXPECT_EQ(control::parse_bootstrap_phase("NOTICE BOOTSTRAPPED PROGRESS=100"), std::nullopt);
}

TEST(WorkingFiles, TorrcHasExactlyTheNineLines) {
    // The number is the process id Tor watches, so that Tor exits when its owner is gone. The
    // comparison covers the whole text, so an added, missing or reordered option fails here. Both
    // ports are left to Tor to choose, which is why the control port has to be written to a file.
    auto t = torrc::text(TorPaths::in("/home/u/.w/tor"), 4242);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t,
              "SocksPort auto ExtendedErrors IsolateSOCKSAuth\n"
              "ControlPort auto\n"
              "ControlPortWriteToFile \"/home/u/.w/tor/control.txt\"\n"
              "CookieAuthentication 1\n"
              "CookieAuthFile \"/home/u/.w/tor/control.cookie\"\n"
              "DataDirectory \"/home/u/.w/tor/data\"\n"
              "__OwningControllerProcess 4242\n"
              "Log notice stdout\n"
              "AvoidDiskWrites 1\n");
}

TEST(WorkingFiles, PathQuoting) {
    // The result is the path in its quoted torrc form, not the bare path. The inner quote and the
    // backslash each get a backslash in front; letters outside ASCII pass unchanged.
    EXPECT_EQ(process::check_tor_path(R"(/a"b\c)"), R"("/a\"b\\c")");
    EXPECT_EQ(process::check_tor_path("/ä/ok"), "\"/ä/ok\"");
    // A tab, the delete character, the control character U+0085 in its two-byte UTF-8 form, and a
    // byte that is not valid UTF-8.
    for (std::string bad :
         {std::string("/a\tb"), std::string("/a\x7f"), std::string("/a\xc2\x85"), std::string("/\xff")}) {
        auto r = process::check_tor_path(bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), (TorFailure{TorFailureKind::Start, "unusable tor path"}));
    }
    // A line feed in the path would end the option's line and let the rest be read as another
    // option, so no torrc text is produced at all.
    EXPECT_FALSE(torrc::text(TorPaths::in("/a\nb"), 1));
}

TEST(WorkingFiles, ControlPortFile) {
    // The first line names an address that is not loopback. It is passed over and the search goes
    // on to the second, whose carriage return must not end up in the port.
    auto ep = torrc::control_port_file_parse("PORT=0.0.0.0:9051\r\nPORT=127.0.0.1:9051\r\n");
    ASSERT_TRUE(ep);
    EXPECT_EQ(ep->port(), 9051);
    EXPECT_EQ(ep->address().to_string(), "127.0.0.1");
    // Refused are port 0, a file whose only PORT line is not loopback even when a UNIX_PORT line
    // follows, and an empty file. IPv6 loopback in brackets is accepted.
    EXPECT_FALSE(torrc::control_port_file_parse("PORT=127.0.0.1:0\n"));
    EXPECT_TRUE(torrc::control_port_file_parse("PORT=[::1]:9051\n"));
    EXPECT_FALSE(torrc::control_port_file_parse("PORT=10.0.0.1:9051\nUNIX_PORT=/x\n"));
    EXPECT_FALSE(torrc::control_port_file_parse(""));
}

TEST(WorkingFiles, ProblemLines) {
    EXPECT_EQ(
        process::problem_line("May 01 10:00:00.000 [warn] Could not bind to 127.0.0.1:9050: Address already in use"),
        "Could not bind to 127.0.0.1:9050: Address already in use");
    EXPECT_EQ(process::problem_line("May 01 10:00:00.000 [notice] Bootstrapped 5%"), std::nullopt);
    // With both markers in one line the text after [warn] is taken, although [err] stands first.
    // The limit of 300 in the last check counts the text after the marker, not the whole line.
    EXPECT_EQ(process::problem_line("x [err] broken [warn] first"), "first");
    EXPECT_EQ(process::problem_line("x [err]  broken  "), "broken");
    EXPECT_EQ(process::problem_line("[warn] " + std::string(400, 'w'))->size(), 300u);
}

TEST(Failures, DisplayAndCut) {
    EXPECT_EQ((TorFailure{TorFailureKind::Network, "stuck at 45 %"}).message(), "tor failed (network): stuck at 45 %");
    // make cuts the detail, here from 301 characters to 300.
    EXPECT_EQ(TorFailure::make(TorFailureKind::Start, std::string(301, 'x')).detail.size(), 300u);
    EXPECT_EQ(status_failure(PhaseStopped{}), (TorFailure{TorFailureKind::Stopped, "tor stopped"}));
    // A phase that is no failure gives no value, so a caller can use the result itself as the
    // test.
    EXPECT_EQ(status_failure(PhaseReady{}), std::nullopt);
    EXPECT_EQ((ControlError{.kind = K::Refused, .status = 515}).message(), "tor refused the command with status 515");
    EXPECT_EQ(ControlError::of(K::LineTooLong).message(), "a control reply line is longer than 8192 bytes");
}

// --- onion addresses ---

const std::array<std::uint8_t, 32> kKey = [] {
    // The seed runs 1, 8, 15 and so on up to 31 * 7 + 1 = 218, so no byte wraps. A fixed seed
    // gives the same address on each run.
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return onion::public_key(crypto::SecretBytes<32>(seed));
}();

TEST(Onion, ForgivingParseOfOneAddress) {
    auto a = OnionAddress::from_public_key(kKey);
    const auto id = a.service_id();
    ASSERT_EQ(id.size(), 56u);
    // A v3 address encodes 32 key bytes, 2 checksum bytes and a version byte: 35 bytes, or 280
    // bits, in 56 characters of five bits. The version is 3, so the last five bits are 00011,
    // which Base32 writes as "d".
    EXPECT_EQ(id.back(), 'd');
    std::string upper = id;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Letter case, outer blanks, scheme, path and port are all dropped, and each spelling must
    // come back as the same lower-case id.
    for (const std::string& text :
         {id, upper, "  " + id + "\t", "http://" + id + ".onion", "https://" + id + ".onion/v2/foreign",
          id + ".onion:80", id + ":+80", upper + ".ONION"}) {
        auto p = OnionAddress::parse(text);
        ASSERT_TRUE(p) << text;
        EXPECT_EQ(p->service_id(), id);
        EXPECT_EQ(p->public_key(), kKey);
        EXPECT_EQ(p->text(), id + ".onion");
    }
    // Canonical means exactly the form that text() returns. Spellings that parse accepts fail
    // here, even the bare id without its suffix.
    EXPECT_TRUE(onion::is_canonical(id + ".onion"));
    for (const std::string& text :
         {upper + ".onion", "http://" + id + ".onion", id + ".onion:80", " " + id + ".onion", id})
        EXPECT_FALSE(onion::is_canonical(text)) << text;
}

TEST(Onion, RejectionsInOrder) {
    const auto id = OnionAddress::from_public_key(kKey).service_id();
    struct Row {
        std::string text;
        OnionAddressError want;
    };
    std::string wrong_version = id;
    // In Base32 "a" is zero, so the version becomes 0. The checksum covers the version and no
    // longer fits either, so this row shows that the version is checked first.
    wrong_version.back() = 'a';
    std::string typo = id;
    // Position 10 lies inside the key, and the new letter is valid Base32. Length, alphabet and
    // version still hold, so only the checksum can catch it.
    typo[10] = typo[10] == 'a' ? 'b' : 'a';
    // 65536 is one more than a port can hold, and a colon with nothing after it is refused as
    // well. The digits 0 and 1 are not in the Base32 alphabet, so those two rows fail although
    // their length is right.
    const std::vector<Row> rows = {
        {"", OnionAddressError::Empty},
        {"   ", OnionAddressError::Empty},
        {std::string(600, 'a'), OnionAddressError::NotV3},
        {id + ":0", OnionAddressError::NotV3},
        {id + ":65536", OnionAddressError::NotV3},
        {id + ":-1", OnionAddressError::NotV3},
        {id + ":123456", OnionAddressError::NotV3},
        {id + ":", OnionAddressError::NotV3},
        {id.substr(1), OnionAddressError::NotV3},
        {id + "a", OnionAddressError::NotV3},
        {id.substr(1) + "1", OnionAddressError::NotV3},
        {"0" + id.substr(1), OnionAddressError::NotV3},
        {wrong_version, OnionAddressError::UnknownVersion},
        {typo, OnionAddressError::Typo},
    };
    for (const auto& r : rows) {
        auto p = OnionAddress::parse(r.text);
        ASSERT_FALSE(p) << r.text;
        EXPECT_EQ(p.error(), r.want) << r.text;
    }
    EXPECT_EQ(message(OnionAddressError::Typo), "the onion address has a typo");
}

TEST(Onion, KeysAndCommand) {
    crypto::SecretBytes<32> seed;
    auto k = onion::expanded_secret_key(seed);
    // These are the fixed bits of an Ed25519 secret scalar: the low three bits of the first byte
    // are clear, and in the last byte the top bit is clear and the one below it set.
    EXPECT_EQ(k.data()[0] & 7, 0);
    EXPECT_EQ(k.data()[31] & 0xC0, 0x40);
    const auto secret = onion::add_onion_command(k, 4321);
    const auto cmd = secret.view();
    EXPECT_TRUE(cmd.starts_with("ADD_ONION ED25519-V3:"));
    EXPECT_TRUE(
        cmd.ends_with(" Flags=DiscardPK,MaxStreamsCloseCircuit MaxStreams=4 PoWDefensesEnabled=1 PoWQueueRate=2 "
                      "PoWQueueBurst=10 Port=80,127.0.0.1:4321"));
    // The prefix up to the colon is 21 characters long, so the key starts at index 21 and ends at
    // the next space. Its 64 bytes take 22 groups of four Base64 characters, which makes 88.
    EXPECT_EQ(cmd.find(' ', 21) - 21, 88u);  // the Base64 key
    // The address of a public key is the wallet's own onion address.
    auto a = OnionAddress::from_public_key(onion::public_key(seed));
    auto back = OnionAddress::parse(a.text());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->public_key(), onion::public_key(seed));
}

}  // namespace
}  // namespace korvo::tor
