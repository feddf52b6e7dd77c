// The contact, key-check and pairing calls in process: the argument checks
// that come before the wallet is looked at, the contact error mapping, and
// two wallets that pair by links handed over by hand (no relay is reached),
// then edit, check, attach and remove their contacts.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>

#include <stdlib.h>

#include "api/bodies.hpp"
#include "api/contact_exchange.hpp"
#include "api/contact_frame.hpp"
#include "korvo/contact/card.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/wallet/contact_invoices.hpp"
#include "korvo/wallet_contacts/message.hpp"
#include "tuning_values.hpp"
#include "wallet_fixture.hpp"

namespace korvo::ffi {
namespace {

using namespace testing;
namespace b = korvo::bridge;
namespace c = korvo::bridge::calls;
namespace fs = std::filesystem;
namespace ac = api::contact;
using glue::Body;
using Kind = bridge::WalletErrorKind;
using SessionPtr = std::shared_ptr<session::Session>;

// Each wallet that create() makes is given this password. The tests lock wallets but do not unlock
// one again, so it is used at creation alone.
constexpr const char* kPassword = "correct horse";
// The online mode lets a call go as far as the relay. With the dead relay address from config(), a
// delivery attempt then fails at the connection and is not refused beforehand, as it is with the
// offline and muraboxOff modes.
constexpr auto kOn = b::ContactRelayMode::online;

// Owns a fresh directory on disk for as long as the object lives. A copy would remove the same
// directory a second time, so keep one object and pass its path around.
struct TempDir {
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
        // buffer. That is why the template is held in a local string and passed through data().
        std::string t = (fs::temp_directory_path() / "korvo-contacts-XXXXXX").string();
        path_ = ::mkdtemp(t.data());
    }
    ~TempDir() {
        // With an error code, remove_all reports a failed removal in `ec` and does not throw a
        // filesystem error out of the destructor. A directory that can't be fully removed is left
        // behind without failing the test.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

/// The fields a failure is compared by.
std::pair<Kind, std::string> failure(const bridge::WalletError& e) { return {e.kind, e.message}; }
// Flattens a result into something that can be compared with an expected failure in one EXPECT_EQ.
// A success becomes {other, "<succeeded>"}, so a call that should have failed shows up as a
// readable mismatch and error() is not read on a result that holds a value.
template <typename T>
std::pair<Kind, std::string> failure_of(const std::expected<T, bridge::WalletError>& r) {
    if (r) return {Kind::other, "<succeeded>"};
    return failure(r.error());
}

// Two open wallets, `a` and `b_`, on one runtime, with a third secret store for tests that need
// another wallet. Members are destroyed from the bottom up: the fixture lets go of its sessions
// first, then the stores and the runtime, and the directory with the wallet files goes last. Keep
// `dir` first for that reason. The second wallet is `b_` because a member `b` would hide the
// namespace alias `b` inside the class.
struct Contacts : ::testing::Test {
    TempDir dir;
    std::shared_ptr<api::RuntimeObject> rt = *api::RuntimeObject::create(b::LogLevel::warn);
    MemoryStore mem_a, mem_b, mem_c;
    SessionPtr a, b_;

    // The key derivation settings have to be in place before the first wallet is made. The
    // constructor runs before SetUp(), which creates `a` and `b_`, so both are created under them.
    Contacts() { rt->unlock().kdf_params = weak_params(); }

    // Every wallet gets its own directory below the temporary one, chosen by `name`, so two
    // wallets of one test must not share a name. With `relay` false the relay domain and port keep
    // their default values, and calls that need a relay then answer "murabox is not configured for
    // this wallet".
    b::WalletConfig config(const std::string& name, bool relay = true) const {
        b::WalletConfig cfg;
        cfg.data_dir = (dir.path() / name).string();
        cfg.chain = b::Chain::zevadev;
        cfg.node_url = "http://127.0.0.1:9";
        cfg.net = harness::usual_tuning();
        if (relay) {
            // Nothing listens there: these tests hand every pairing text over by hand.
            cfg.murabox_domain = "127.0.0.1";
            cfg.murabox_port = 9;
        }
        return cfg;
    }
    // Starts the coroutine on the runtime's executor and blocks the test thread until it is done;
    // an exception thrown inside comes out of get(). Because of the wait, temporaries in the
    // caller's expression outlive the call, so arguments built in place are fine. Call it from the
    // test thread: a runtime thread waiting here could be the one the coroutine needs.
    template <typename T>
    T run(boost::asio::awaitable<T> aw) {
        return boost::asio::co_spawn(rt->tasks().executor(), std::move(aw), boost::asio::use_future).get();
    }
    // Creates a wallet through the same call body the tests exercise and waits for it. A failure
    // is recorded on the running test and gives a null session, so callers assert on the pointer
    // before using it. Pass a separate MemoryStore for each wallet, since it backs that wallet's
    // secret store.
    SessionPtr create(const std::string& name, MemoryStore& mem, bool relay = true) {
        auto store = std::make_shared<AppSecretStore>(mem.port());
        auto made = run(Body<c::DodiVoviru_create>::run({nullptr, 0, rt}, config(name, relay), {nullptr, 0, store},
                                                        std::nullopt, crypto::Secret(kPassword)));
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message);
        return made ? *made : nullptr;
    }
    static glue::WalletArg arg(const SessionPtr& s) { return {nullptr, 0, s}; }
    /// The other side's verdict on the words arrives, as its notice through
    /// the contact's mailbox would bring it (these tests reach no relay).
    korvo::contact::pairing::PeerWords peer_says(const SessionPtr& s, const std::string& contact_id, bool matched) {
        // value() throws when the wallet gives no environment, so this helper is for an open
        // wallet and an id that parses. The peer's verdict is written straight to the store, past
        // the calls under test.
        auto env = ac::open_env(*s).value();
        const auto id = ac::parse_contact_id(contact_id).value();
        // The verdict is recorded inside a store step, which runs the lambda with a transaction.
        // The lambda holds its own copies of the id and the verdict, so it does not depend on this
        // frame's locals.
        auto r = run(ac::store_step<korvo::contact::pairing::PeerWords>(
            env, true, [id, matched](store::StoreTx& tx) -> ac::StepResult<korvo::contact::pairing::PeerWords> {
                auto w = korvo::contact::pairing::record_peer_words(tx, id, matched, 1);
                // The recording has its own error type. Wrapping it as a step error carries it out
                // of the step, where the check below prints its message.
                if (!w) return std::unexpected(wallet::ContactStepError(w.error()));
                return *w;
            }));
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        // A failed step has been reported by now, and it comes back as Ignored, so a caller that
        // expects Verified fails on the value as well.
        return r.value_or(korvo::contact::pairing::PeerWords::Ignored);
    }

    // A fatal failure in SetUp keeps the test body from running, so tests can use `a` and `b_`
    // without checking them for null.
    void SetUp() override {
        a = create("a", mem_a);
        b_ = create("b", mem_b);
        ASSERT_TRUE(a && b_);
    }

    // The fixed choices matter to the tests: the inviter is a shop, which the other side must
    // later see as the contact's kind, and the `false` asks for an invitation without pairing
    // words, since words need meeting relays. On failure the test is marked failed and an empty
    // invitation comes back.
    b::PairingInvite invite(const SessionPtr& s, const std::string& name) {
        auto r =
            run(Body<c::DodiVoviru_pairing_invite>::run(arg(s), name, b::ContactKind::shop, b::InviteExpiry::oneDay,
                                                        false, kOn, {}, std::nullopt, b::PairingClass::contact));
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
        return r.value_or(b::PairingInvite{});
    }
    /// The inviter `x` and the invitee `y` pair by links handed over by
    /// hand; the contact ids on both sides.
    std::pair<std::string, std::string> pair(const SessionPtr& x, const SessionPtr& y, const std::string& x_name,
                                             const std::string& y_name) {
        const auto inv = invite(x, x_name);
        // The `true` says the reply is carried by hand. The call then does not post it, even
        // though the mode is online, and the reply link in the result is the way on.
        auto accepted =
            run(Body<c::DodiVoviru_pairing_accept>::run(arg(y), inv.link, y_name, true, kOn, b::PairingClass::contact));
        EXPECT_TRUE(accepted.has_value()) << (accepted ? "" : accepted.error().message);
        if (!accepted) return {};
        EXPECT_FALSE(accepted->posted) << "a reply by hand is not posted";
        auto confirm = run(Body<c::DodiVoviru_pairing_enter_link>::run(arg(x), accepted->reply_link, kOn));
        EXPECT_TRUE(confirm.has_value()) << (confirm ? "" : confirm.error().message);
        if (!confirm) return {};
        EXPECT_EQ(confirm->outcome, b::PairingLinkOutcome::confirm);
        // The id handed out with the invitation stays the contact's id at the inviter once pairing
        // is done. Callers may keep the id from invite() and use it afterwards.
        EXPECT_EQ(confirm->contact_id, inv.contact_id);
        // A confirm result without a link turns into an empty text here, which the call can answer
        // as a failure. The test then reports that failure; dereferencing an empty optional would
        // be undefined.
        auto paired = run(Body<c::DodiVoviru_pairing_enter_link>::run(arg(y), confirm->link.value_or(""), kOn));
        EXPECT_TRUE(paired.has_value()) << (paired ? "" : paired.error().message);
        if (!paired) return {};
        EXPECT_EQ(paired->outcome, b::PairingLinkOutcome::paired);
        EXPECT_EQ(paired->contact_id, accepted->contact_id);
        // The confirm is the last text of the exchange, so the side that enters it has nothing
        // further to hand over.
        EXPECT_FALSE(paired->link.has_value());
        return {inv.contact_id, accepted->contact_id};
    }
    // A failed call yields an empty list, but it has marked the test failed first. A test that
    // expects no contacts therefore can't pass because the call broke.
    std::vector<b::ContactView> contacts(const SessionPtr& s) {
        auto r = run(Body<c::DodiVoviru_contacts>::run(arg(s)));
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
        return r.value_or(std::vector<b::ContactView>{});
    }
    b::ContactView contact(const SessionPtr& s, const std::string& id) {
        auto r = run(Body<c::DodiVoviru_contact>::run(arg(s), id));
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
        return r.value_or(b::ContactView{});
    }
};

// A contact id is 32 hex digits in either case, with white space allowed around them but nothing
// between them. It prints in lower case, so each accepted spelling below comes back as the same
// `id`.
TEST(ContactIds, ParseAndPrint) {
    const std::string id = "00112233445566778899aabbccddeeff";
    // Each refused row differs from a good id in one way. The row with the inner space replaces
    // the 17th digit, so the text is still 32 characters long and the space alone is what fails
    // it; the two rows before it are 31 and 33 digits long. The last digit `g` shows that a single
    // non-hex character is enough.
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {id, true},
        {"  \t" + id + "\n ", true},
        {"00112233445566778899AABBCCDDEEFF", true},
        {"\xc2\xa0" + id + "\xe3\x80\x80", true},  // Unicode white space around it
        {id.substr(1), false},
        {id + "0", false},
        {id.substr(0, 16) + " " + id.substr(17), false},
        {"00112233-4455-6677-8899-aabbccddeeff", false},
        {id.substr(0, 31) + "g", false},
        {"", false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.text);
        auto parsed = ac::parse_contact_id(t.text);
        // Fatal on purpose: the lines below read the value or the error according to `t.ok`, and
        // reading the wrong one of the two would be undefined.
        ASSERT_EQ(parsed.has_value(), t.ok);
        if (t.ok)
            EXPECT_EQ(ac::contact_id_text(*parsed), id);
        else
            EXPECT_EQ(failure(parsed.error()), std::pair(Kind::invalidArgument, std::string("not a contact id")));
    }
}

// Length limits are inclusive and count bytes. A link of 16384 bytes passes and one of 16385
// fails, with the name given as third argument opening the message.
TEST(ContactTexts, BoundedTextsAndAppContacts) {
    EXPECT_TRUE(ac::check_text_len(std::string(16384, 'x'), 16384, "link").has_value());
    auto over = ac::check_text_len(std::string(16385, 'x'), 16384, "link");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(failure(over.error()),
              std::pair(Kind::invalidPairingText, std::string("link is longer than any KORVO link")));

    std::string three_byte;
    // Each euro sign takes three bytes, so 86 of them make 258 bytes but only 86 characters. The
    // row that uses this text fails the 256-byte limit, which a limit counted in characters would
    // have let through; 85 signs would come to 255 bytes.
    for (int i = 0; i < 86; ++i) three_byte += "\xe2\x82\xac";  // 86 × "€", 258 bytes
    // An app contact is one visible line of valid UTF-8, 1 to 256 bytes long. Tab, newline, DEL
    // and U+0085 are refused as control characters, and the bytes ff fe are not UTF-8 at all,
    // while accents and a four-byte emoji pass. Unlike a contact's label, it may not be empty.
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {std::string(256, 'a'), true},
        {std::string(257, 'a'), false},
        {three_byte, false},
        {"", false},
        {"Ann\tLee", false},
        {"Ann\nLee", false},
        {"Ann\x7fLee", false},
        {"Ann\xc2\x85Lee", false},
        {"Ann Lee \xf0\x9f\x98\x80", true},
        {"caf\xc3\xa9", true},
        {"\xff\xfe", false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.text);
        auto r = ac::check_app_contact(t.text);
        EXPECT_EQ(r.has_value(), t.ok);
        // When a row that should be refused is accepted, the check above has reported it. The
        // extra `!r` keeps error() from being read on that success.
        if (!t.ok && !r) {
            EXPECT_EQ(failure(r.error()), std::pair(Kind::invalidContactName, std::string("name is not allowed")));
        }
    }
}

TEST(ContactErrors, RefusalsMapToTheirKinds) {
    using T = korvo::contact::PairingError::Tag;
    using E = korvo::contact::PairingError;
    // An empty `message` means the text is not compared in the loop; the store failure uses it and
    // is checked by its opening words after the loop. Two rows show where the text comes from:
    // relay_failed puts "relay failed: " in front of its reason, while wrap passes "wallet is
    // locked" on unchanged and still ends up with the kind `locked`.
    const struct {
        E error;
        Kind kind;
        std::string message;
    } cases[] = {
        {E(T::NoSuchContact), Kind::contactNotFound, "no such contact"},
        {E(T::NoKeyCheckNow), Kind::keyCheckRefused, "no key check is allowed for these pairings now"},
        {E(T::OtherNetwork), Kind::invalidArgument, "murabox transport serves another network than the wallet"},
        {E(T::OtherClass), Kind::wrongPairingClass, "the pairing is of another class"},
        {E(T::Offline), Kind::contactsOffline, "the wallet is offline"},
        {E(T::MuraboxOff), Kind::muraboxOff, "murabox is switched off"},
        {E(T::StoredUnreadable), Kind::other, "data this wallet stored could not be read"},
        {E::relay_failed("connection refused"), Kind::transportFailed, "relay failed: connection refused"},
        {E::wrap("wallet is locked"), Kind::locked, "wallet is locked"},
        {E(store::StoreError{}), Kind::io, ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.error.message());
        const auto e = boundary::from_contact(t.error);
        EXPECT_EQ(e.kind, t.kind);
        if (!t.message.empty()) {
            EXPECT_EQ(e.message, t.message);
        }
        // The code is derived from the kind alone, so two failures of the same kind carry the same
        // code whatever their message says.
        EXPECT_EQ(e.code, bridge::wallet_error_code(t.kind));
    }
    // A store failure keeps the wallet's own words for it.
    EXPECT_TRUE(boundary::from_contact(E(store::StoreError{})).message.starts_with("wallet database operation failed"));
}

// Every check of an argument comes before the wallet is looked at: a locked
// wallet still answers the argument's failure.
TEST_F(Contacts, ArgumentsAreCheckedBeforeTheWallet) {
    // The invitation comes from the other wallet, which stays open. Its link is well formed, which
    // the accept below needs to get past its checks to the lock, and the preview needs to have
    // something to open.
    const auto inv = invite(b_, "Bea");
    // Locking is a plain call and not a coroutine, so it is not passed to run(). It has taken
    // effect when the next line starts.
    Body<c::DodiVoviru_lock>::run(arg(a));
    const std::string bad_id = "not-an-id";
    // Well formed, but no contact has it. A locked wallet answers before it looks the contact up,
    // so the calls below report the lock and not "no such contact".
    const std::string id = "00112233445566778899aabbccddeeff";
    // One byte over the limit of 16384 for a link.
    const std::string long_link(16385, 'x');
    const std::pair bad_contact{Kind::invalidArgument, std::string("not a contact id")};
    const std::pair too_long{Kind::invalidPairingText, std::string("link is longer than any KORVO link")};
    const std::pair home{Kind::invalidArgument, std::string("home relay too long")};
    const std::pair locked{Kind::locked, std::string("wallet is locked")};
    const b::Opt<b::Text> long_home(std::string(261, 'r'));

    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact>::run(arg(a), bad_id))), bad_contact);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_set_label>::run(arg(a), bad_id, "x"))), bad_contact);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_set_label>::run(arg(a), id, "tab\there"))),
              std::pair(Kind::invalidContactName, std::string("name is not allowed")));
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_attach>::run(arg(a), bad_id, b::Opt<b::Text>("")))),
              bad_contact);
    // Here the id is good and the empty name is refused. The call before has the same empty name
    // behind a bad id and reports the id, so the id is checked first. An absent name is a
    // different request: it clears the app contact.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_attach>::run(arg(a), id, b::Opt<b::Text>("")))),
              std::pair(Kind::invalidContactName, std::string("name is not allowed")));
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_remove>::run(arg(a), bad_id))), bad_contact);
    // The first id is good and the second is not, which shows that both are checked before the
    // wallet is opened.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_key_check>::run(arg(a), id, bad_id, kOn))), bad_contact);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_keys_resolve>::run(arg(a), bad_id, b::KeysDecision::useNew))),
              bad_contact);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_cancel>::run(arg(a), bad_id))), bad_contact);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_sas>::run(arg(a), bad_id, b::SasDecision::match, kOn))),
              bad_contact);
    // Both the id and the link are bad, and the id wins. The next line repeats the call with a
    // good id, and then the link's length is reported.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_scan_card>::run(arg(a), bad_id, long_link, kOn))), bad_contact);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_scan_card>::run(arg(a), id, long_link, kOn))), too_long);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_preview>::run(arg(a), long_link))), too_long);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_accept>::run(arg(a), long_link, "A", false, kOn,
                                                                     b::PairingClass::contact))),
              too_long);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_enter_link>::run(arg(a), long_link, kOn))), too_long);
    // Nearly everything here would be refused on its own: the name is empty, the mode is offline,
    // and words are asked for with a private pairing. The answer is still the home relay's length,
    // so this size check comes before the checks of name, mode and class.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_invite>::run(
                  arg(a), "", b::ContactKind::person, b::InviteExpiry::oneHour, true, b::ContactRelayMode::offline, {},
                  long_home, b::PairingClass::privatePairing))),
              home);
    EXPECT_EQ(failure_of(
                  run(Body<c::DodiVoviru_pairing_show_card>::run(arg(a), "A", b::ContactKind::person, kOn, long_home))),
              home);
    // Two limits share one message. This call breaks the number of words, with 17 short ones; the
    // next breaks the length, with a single word of 16385 bytes.
    EXPECT_EQ(
        failure_of(run(Body<c::DodiVoviru_pairing_find_words>::run(arg(a), b::List<b::Text>(17, "ant"), kOn, {}))),
        std::pair(Kind::invalidPairingWords, std::string("too many or too long pairing words")));
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_find_words>::run(arg(a), {std::string(16385, 'w')}, kOn, {}))),
              std::pair(Kind::invalidPairingWords, std::string("too many or too long pairing words")));
    // The length of a meeting relay is checked here because the invitation asks for words. An
    // invitation without words passes with longer relay texts.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_invite>::run(
                  arg(a), "A", b::ContactKind::person, b::InviteExpiry::oneHour, true, kOn, {std::string(261, 'm')},
                  std::nullopt, b::PairingClass::contact))),
              std::pair(Kind::invalidArgument, std::string("meeting relay too long")));

    // Past its checks, a call meets the locked wallet.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contacts>::run(arg(a)))), locked);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact>::run(arg(a), id))), locked);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairings_pending>::run(arg(a)))), locked);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_private_pairings>::run(arg(a)))), locked);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_of_transaction>::run(arg(a), 7))), locked);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_invite>::run(arg(a), "A", b::ContactKind::person,
                                                                     b::InviteExpiry::oneHour, false, kOn, {},
                                                                     std::nullopt, b::PairingClass::contact))),
              locked);
    EXPECT_EQ(failure_of(run(
                  Body<c::DodiVoviru_pairing_accept>::run(arg(a), inv.link, "A", true, kOn, b::PairingClass::contact))),
              locked);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_key_check>::run(arg(a), id, id, kOn))), locked);
    // The preview opens an invitation inside the wallet, locked or not.
    auto preview = run(Body<c::DodiVoviru_pairing_preview>::run(arg(a), inv.link));
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_EQ(preview->name, "Bea");
    EXPECT_EQ(preview->pairing_class, b::PairingClass::contact);
    // Wallet `a` has nothing but the link, so the name, class and expiry it reports are all
    // carried in the link itself. The expiry must equal the one the inviter was given.
    EXPECT_EQ(preview->expires_at, inv.expires_at);
}

// The calls over the contact exchange check their arguments before the
// wallet too; the relay is looked for next, the wallet last.
TEST_F(Contacts, ExchangeArgumentsAreCheckedBeforeTheWallet) {
    Body<c::DodiVoviru_lock>::run(arg(a));
    const std::string bad_id = "not-an-id";
    const std::string id = "00112233445566778899aabbccddeeff";
    const std::pair bad_contact{Kind::invalidArgument, std::string("not a contact id")};
    const std::pair bad_slate{Kind::invalidArgument, std::string("not a slate id")};
    const std::pair locked{Kind::locked, std::string("wallet is locked")};
    const std::pair sealed_long{Kind::invalidPairingText,
                                std::string("sealed text is longer than any KORVO sealed text")};
    // One byte over 4 MiB: 4 × 1024 × 1024 is 4,194,304.
    const std::string long_sealed(4'194'305, 's');
    const auto p = b::Opt<b::SlatePurpose>(b::SlatePurpose::payment);

    EXPECT_EQ(failure_of(
                  run(Body<c::DodiVoviru_contact_send>::run(arg(a), bad_id, 5, 1, std::nullopt, std::nullopt, p, kOn))),
              bad_contact);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_post_slate>::run(arg(a), bad_id, 1, p, kOn))), bad_contact);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_seal_slate>::run(arg(a), bad_id, 1, p))), bad_contact);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_outbox>::run(arg(a), bad_id))), bad_contact);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_issue_invoice>::run(
                  arg(a), bad_id, 5, std::nullopt, b::SlatePurpose::request, std::nullopt, std::nullopt, kOn))),
              bad_contact);
    // A payload too large behind a malformed id: the id is reported.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_post_payload>::run(arg(a), bad_id, b::Bytes(65'537), kOn))),
              bad_contact);
    // The same payload behind a good id is now reported itself. One message carries at most 64
    // KiB, which is 65,536 bytes, and this one has a byte more.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_post_payload>::run(arg(a), id, b::Bytes(65'537), kOn))),
              std::pair(Kind::invalidArgument, std::string("payload larger than one message carries")));
    // Slate ids are read more strictly than contact ids. The first row lacks the dashes, the
    // second has a leading space that is not trimmed away, and the third ends in a character that
    // is not a hex digit. A contact id, by contrast, may have white space around it and must not
    // have dashes.
    for (const auto& t :
         {std::string("0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a"), std::string(" 0a0a0a0a-0a0a-0a0a-0a0a-0a0a0a0a0a0a"),
          std::string("0a0a0a0a-0a0a-0a0a-0a0a-0a0a0a0a0a0g")}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(failure_of(run(
                      Body<c::DodiVoviru_contact_pay_invoice>::run(arg(a), t, 5, 1, std::nullopt, std::nullopt, kOn))),
                  bad_slate);
        EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_decline_invoice>::run(arg(a), t))), bad_slate);
    }
    // More than 64 ids fail even when some are malformed; within the limit
    // the first malformed id is reported.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contacts_collect>::run(arg(a), b::CollectTrigger::open, kOn,
                                                                       b::List<b::Text>(65, bad_id)))),
              std::pair(Kind::invalidArgument, std::string("too many contact ids to collect")));
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contacts_collect>::run(arg(a), b::CollectTrigger::open, kOn,
                                                                       b::List<b::Text>{id, bad_id, id}))),
              bad_contact);
    // The number of ids is judged before any id is read: 257 malformed ids give the count failure,
    // while a single malformed one, on the next line, gives "not a payload id".
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_payloads_ack>::run(arg(a), b::List<b::Text>(257, "xyz")))),
              std::pair(Kind::invalidArgument, std::string("more payload ids than are ever kept")));
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_payloads_ack>::run(arg(a), b::List<b::Text>{"xyz"}))),
              std::pair(Kind::invalidArgument, std::string("not a payload id")));
    // The same sealed text goes to the four calls that take one: opening, receiving, finalizing
    // and paying. They must share one limit and one message.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_sealed_open>::run(arg(a), long_sealed))), sealed_long);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_sealed_receive>::run(arg(a), long_sealed, std::nullopt))), sealed_long);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_sealed_finalize>::run(arg(a), long_sealed))), sealed_long);
    EXPECT_EQ(
        failure_of(run(Body<c::DodiVoviru_sealed_pay>::run(arg(a), long_sealed, 5, 1, std::nullopt, std::nullopt))),
        sealed_long);

    // Past the checks, the locked wallet.
    EXPECT_EQ(
        failure_of(run(Body<c::DodiVoviru_contact_send>::run(arg(a), id, 5, 1, std::nullopt, std::nullopt, p, kOn))),
        locked);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_outbox>::run(arg(a), id))), locked);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_invoices>::run(arg(a)))), locked);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_payloads>::run(arg(a)))), locked);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contacts_export>::run(arg(a)))), locked);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_plain_fallback>::run(arg(a), 3))), locked);
    // The relay mode refuses delivery before any entry is looked at.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_outbox_resend>::run(arg(a), 99, b::ContactRelayMode::offline))),
              std::pair(Kind::contactsOffline, std::string("the wallet is offline")));
    EXPECT_EQ(
        failure_of(run(Body<c::DodiVoviru_contacts_outbox_deliver>::run(arg(a), b::ContactRelayMode::muraboxOff))),
        std::pair(Kind::muraboxOff, std::string("murabox is switched off")));

    // Sealing an answer to a reply key needs no open wallet: a slate of the
    // largest size without one gives nothing, one byte more is refused,
    // and the received slate is checked first.
    const std::string largest(4'194'304, ' ');
    auto nothing = run(Body<c::DodiVoviru_sealed_answer_to_marker>::run(arg(a), largest, largest));
    ASSERT_TRUE(nothing.has_value()) << nothing.error().message;
    // An empty optional inside a successful result says there was nothing to seal. That is a
    // different answer from a failure, so the two levels are checked apart.
    EXPECT_FALSE(nothing->has_value());
    const std::pair slate_long{Kind::invalidPairingText, std::string("slate is longer than any KORVO slate")};
    // The first argument is one byte too long and the second is fine; the next call swaps them.
    // Both arguments are thus held to the same limit.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_sealed_answer_to_marker>::run(arg(a), largest + " ", "{}"))),
              slate_long);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_sealed_answer_to_marker>::run(arg(a), "{}", largest + " "))),
              slate_long);
}

// This wallet is open and every argument is well formed, so the missing relay is the first thing
// that can stop a call. The id belongs to no contact, yet the answer is "unsupported" and not "no
// such contact": the relay is looked for before the contact.
TEST_F(Contacts, ExchangeCallsWithoutARelayAreUnsupported) {
    const auto plain = create("no-relay", mem_c, false);
    ASSERT_TRUE(plain);
    const std::string id = "00112233445566778899aabbccddeeff";
    const std::pair unsupported{Kind::unsupported, std::string("murabox is not configured for this wallet")};
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_send>::run(arg(plain), id, 5, 1, std::nullopt, std::nullopt,
                                                                   std::nullopt, kOn))),
              unsupported);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_post_slate>::run(arg(plain), id, 1, std::nullopt, kOn))),
              unsupported);
    EXPECT_EQ(failure_of(run(
                  Body<c::DodiVoviru_contacts_collect>::run(arg(plain), b::CollectTrigger::pull, kOn, std::nullopt))),
              unsupported);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contacts_outbox_deliver>::run(arg(plain), kOn))), unsupported);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_outbox_resend>::run(arg(plain), 1, kOn))), unsupported);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_post_payload>::run(arg(plain), id, b::Bytes{1}, kOn))),
              unsupported);
    // Reading needs no relay: nothing kept, nothing queued.
    auto outbox = run(Body<c::DodiVoviru_contact_outbox>::run(arg(plain), id));
    ASSERT_TRUE(outbox.has_value()) << outbox.error().message;
    // The id is unknown to this wallet, and the outbox call answers with an empty list and no
    // failure.
    EXPECT_TRUE(outbox->empty());
    auto kept = run(Body<c::DodiVoviru_contact_payloads>::run(arg(plain)));
    ASSERT_TRUE(kept.has_value()) << kept.error().message;
    EXPECT_TRUE(kept->empty());
    // Each form of a payload id is read; none of them is kept.
    auto acked = run(Body<c::DodiVoviru_contact_payloads_ack>::run(
        arg(plain),
        b::List<b::Text>{"0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A", "0a0a0a0a-0a0a-0a0a-0a0a-0a0a0a0a0a0a",
                         "{0a0a0a0a-0a0a-0a0a-0a0a-0a0a0a0a0a0a}", "URN:uuid:0a0a0a0a-0a0a-0a0a-0a0a-0a0a0a0a0a0a"}));
    ASSERT_TRUE(acked.has_value()) << acked.error().message;
    // The four spellings all parse: plain upper-case digits, dashed, dashed in braces, and with a
    // URN prefix in mixed case. The result counts what was acknowledged, and an id that is not
    // kept adds nothing to it without failing the call.
    EXPECT_EQ(*acked, 0u);
    auto none = run(Body<c::DodiVoviru_contact_invoices>::run(arg(plain)));
    ASSERT_TRUE(none.has_value()) << none.error().message;
    EXPECT_TRUE(none->empty());
    // A plain slate text is no sealed text.
    auto opened = run(Body<c::DodiVoviru_sealed_open>::run(arg(plain), std::string("{\"ver\":\"4:3\"}")));
    // Opening is refused because of the text and not because this wallet lacks a relay. The
    // opening words of the message are compared; the reason that follows them is left open.
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, Kind::invalidPairingText);
    EXPECT_TRUE(opened.error().message.starts_with("pairing text was refused")) << opened.error().message;
}

// The failure types of the wallet, invoice and receive layers can travel inside a contacts error.
// On the way out each must keep the kind and the words it would have had by itself, so the
// messages are compared whole, and a prefix added on the way would fail the test.
TEST(ContactExchangeErrors, WrappedFailuresKeepTheirOwnKinds) {
    namespace wc = korvo::wallet_contacts;
    using K = wc::ContactsErrorKind;
    const struct {
        wc::ContactsError error;
        Kind kind;
        std::string message;
    } cases[] = {
        {wc::ContactsError(K::SealOff), Kind::sealingOff, "the contact does not take sealed slates"},
        {wc::ContactsError(K::UnknownTransaction), Kind::noSlateToSend, "no such transaction with a slate"},
        {wc::ContactsError(K::WrongClass), Kind::wrongPairingClass, "the pairing is of another class"},
        {wc::ContactsError::stage(store::SlateStage::I1), Kind::invalidSlate, "a slate at stage I1 is not taken here"},
        {wc::ContactsError::too_large(65'536), Kind::invalidArgument, "text is larger than 65536 bytes"},
        {wc::ContactsError(wallet::errors::WalletError::locked()), Kind::locked, "wallet is locked"},
        {wc::ContactsError::invoice(wallet::InvoiceFlowError(wallet::InvoiceFlowError::Kind::AmountMismatch)),
         Kind::amountMismatch, "invoice amount differs from the approved amount"},
        // A receive handed over whole, as the invoice above: the contact error's own text is not in front.
        {wc::ContactsError::receive(wallet::ReceiveError(wallet::ReceiveError::Kind::Expired)), Kind::paymentExpired,
         "slate expired at height 0, the chain tip is at 0"},
        {wc::ContactsError::relay("connection refused"), Kind::transportFailed, "relay failed: connection refused"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.error.message());
        // This is from_contacts, which takes the error type of the contact exchange. The pairing
        // errors go through from_contact, whose name is one letter shorter.
        const auto e = boundary::from_contacts(t.error);
        EXPECT_EQ(e.kind, t.kind);
        EXPECT_EQ(e.message, t.message);
        EXPECT_EQ(e.code, bridge::wallet_error_code(t.kind));
    }
}

// The first three refusals form a ladder. A private pairing with words fails on the class although
// the mode is offline too; with the class put right the mode is refused; with the mode online, the
// lack of meeting relays is what remains.
TEST_F(Contacts, InvitationRefusalsInTheirOrder) {
    // Calls with the arguments the refusals depend on and fixes the rest. An accepted invitation
    // would come back as "<succeeded>" and fail the comparison.
    const auto call = [&](bool words, b::ContactRelayMode mode, std::vector<std::string> meeting, b::PairingClass cls) {
        return failure_of(
            run(Body<c::DodiVoviru_pairing_invite>::run(arg(a), "A", b::ContactKind::person, b::InviteExpiry::oneHour,
                                                        words, mode, std::move(meeting), std::nullopt, cls)));
    };
    // Gives `n` different, well-formed relay names: relay0.example, relay1.example and so on. What
    // is refused below can then be put down to their number.
    const auto relays = [](std::size_t n) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back("relay" + std::to_string(i) + ".example");
        return out;
    };
    const std::pair relay_text{Kind::invalidArgument,
                               std::string("relay address is not a domain with an optional port")};
    EXPECT_EQ(call(true, b::ContactRelayMode::offline, {}, b::PairingClass::privatePairing),
              std::pair(Kind::wrongPairingClass, std::string("the pairing is of another class")));
    EXPECT_EQ(call(true, b::ContactRelayMode::offline, {}, b::PairingClass::contact),
              std::pair(Kind::contactsOffline, std::string("the wallet is offline")));
    EXPECT_EQ(call(true, b::ContactRelayMode::muraboxOff, {}, b::PairingClass::contact),
              std::pair(Kind::muraboxOff, std::string("murabox is switched off")));
    EXPECT_EQ(call(true, kOn, {}, b::PairingClass::contact),
              std::pair(Kind::pairingWordsUnavailable, std::string("pairing words are not available")));
    // Seventeen good addresses are refused with the same text as a malformed one, so this message
    // also stands for too many relays.
    EXPECT_EQ(call(true, kOn, relays(17), b::PairingClass::contact), relay_text);
    // Port 0 is refused although it is a number; the next line has a slash where a domain may not
    // have one.
    EXPECT_EQ(call(true, kOn, {"relay.example:0"}, b::PairingClass::contact), relay_text);
    EXPECT_EQ(call(true, kOn, {"relay/example"}, b::PairingClass::contact), relay_text);
    // Without words the meeting relays are not looked at.
    auto plain = run(Body<c::DodiVoviru_pairing_invite>::run(
        arg(a), "A", b::ContactKind::person, b::InviteExpiry::sevenDays, false, b::ContactRelayMode::offline,
        b::List<b::Text>(17, std::string(300, 'x')), std::nullopt, b::PairingClass::contact));
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_TRUE(plain->sas.empty());
    auto pending = run(Body<c::DodiVoviru_pairings_pending>::run(arg(a)));
    ASSERT_TRUE(pending.has_value()) << pending.error();
    // One entry, the invitation just made. The refused attempts above left nothing behind in the
    // wallet.
    ASSERT_EQ(pending->size(), 1u);
    // The pending list calls it a pairing id and the invitation a contact id, but they are the
    // same value. That is why the cancel below takes the contact id.
    EXPECT_EQ(pending->at(0).pairing_id, plain->contact_id);
    EXPECT_TRUE(pending->at(0).invited_by_us);
    EXPECT_EQ(pending->at(0).name, "A");
    EXPECT_EQ(pending->at(0).relay, "127.0.0.1:9");
    // Seven days in milliseconds: 7 × 24 × 3600 × 1000 = 604,800,000. The expiry is counted from
    // the time the pairing was created.
    EXPECT_EQ(pending->at(0).expires_at - pending->at(0).created_at, 604'800'000);
    EXPECT_EQ(pending->at(0).expires_at, plain->expires_at);

    // Cancelled, it is gone; a second cancel finds nothing.
    ASSERT_TRUE(run(Body<c::DodiVoviru_pairing_cancel>::run(arg(a), plain->contact_id)).has_value());
    EXPECT_TRUE(run(Body<c::DodiVoviru_pairings_pending>::run(arg(a)))->empty());
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_cancel>::run(arg(a), plain->contact_id))),
              std::pair(Kind::pairingNotFound, std::string("no such pairing in progress")));
}

// Previewing reads the link alone, so it works without a relay, while accepting, inviting and
// unpairing are refused. The second half uses `b_`, which has a relay, so its calls get far enough
// to be judged on the class and the text.
TEST_F(Contacts, AWalletWithoutRelayPreviewsButDoesNotPair) {
    auto lone = create("lone", mem_c, false);
    ASSERT_TRUE(lone);
    const auto inv = invite(a, "Ann");
    const std::pair unsupported{Kind::unsupported, std::string("murabox is not configured for this wallet")};
    auto preview = run(Body<c::DodiVoviru_pairing_preview>::run(arg(lone), inv.link));
    EXPECT_TRUE(preview.has_value());
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_accept>::run(arg(lone), inv.link, "L", true, kOn,
                                                                     b::PairingClass::contact))),
              unsupported);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_invite>::run(arg(lone), "L", b::ContactKind::person,
                                                                     b::InviteExpiry::oneHour, false, kOn, {},
                                                                     std::nullopt, b::PairingClass::contact))),
              unsupported);
    // The id matches no contact, but the missing relay is reported first.
    EXPECT_EQ(
        failure_of(run(Body<c::DodiVoviru_contact_unpair>::run(arg(lone), "00112233445566778899aabbccddeeff", kOn))),
        unsupported);
    // Accepting with the other class is refused; a text that is no invitation too.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_accept>::run(arg(b_), inv.link, "B", true, kOn,
                                                                     b::PairingClass::privatePairing))),
              std::pair(Kind::wrongPairingClass, std::string("the pairing is of another class")));
    auto refused = run(Body<c::DodiVoviru_pairing_preview>::run(arg(b_), "korvo:pair/garbage"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::invalidPairingText);
    EXPECT_TRUE(refused.error().message.starts_with("pairing text was refused")) << refused.error().message;
}

// One long life of a contact. Each stage builds on what the one before left: invoices can be
// allowed only after the contact is verified, the key check needs the first pairing to still be
// there, and the removals at the end expect exactly the contacts made along the way. Mind that
// when moving a block.
TEST_F(Contacts, PairedByHandThenEditedCheckedAndRemoved) {
    ASSERT_TRUE(contacts(a).empty());
    const auto [at_a, at_b] = pair(a, b_, "Ann", "Bea");
    ASSERT_FALSE(at_a.empty());
    // Each side lists the other, with the same short authentication words.
    const auto list_a = contacts(a), list_b = contacts(b_);
    ASSERT_EQ(list_a.size(), 1u);
    ASSERT_EQ(list_b.size(), 1u);
    const auto& va = list_a[0];
    const auto& vb = list_b[0];
    EXPECT_EQ(va.contact_id, at_a);
    EXPECT_EQ(vb.contact_id, at_b);
    // A contact's claimed name is the one the other side gave for itself: `a` introduced itself as
    // "Ann", so `b_` sees "Ann" and `a` sees "Bea".
    EXPECT_EQ(va.claimed_name, "Bea");
    EXPECT_EQ(vb.claimed_name, "Ann");
    EXPECT_EQ(vb.kind, b::ContactKind::shop) << "the inviter's kind travels in its card";
    EXPECT_EQ(va.state, b::PairingState::paired);
    ASSERT_EQ(va.sas.size(), 4u);
    // Both wallets work out the words on their own, and their users compare them. Equal words on
    // both sides are what makes that comparison useful.
    EXPECT_EQ(va.sas, vb.sas);
    EXPECT_FALSE(va.sas[0].word.empty());
    EXPECT_EQ(va.home_relay, "127.0.0.1:9") << "the home relay of the contact's mailbox";
    EXPECT_FALSE(va.app_contact.has_value());
    EXPECT_FALSE(va.imported || va.stale || va.unpaired);
    EXPECT_FALSE(va.verified_at.has_value());
    // The time is in milliseconds. A present-day time in seconds is about 1.7 billion and would be
    // far below this bound, so a mix-up of units fails here.
    EXPECT_GT(va.created_at, 1'600'000'000'000);
    EXPECT_TRUE(run(Body<c::DodiVoviru_pairings_pending>::run(arg(a)))->empty())
        << "a completed pairing is not pending";
    // Cancelling is for a pairing still in progress. Once paired, the id is not found by it, and
    // the contact has to be removed or unpaired.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_pairing_cancel>::run(arg(a), at_a))),
              std::pair(Kind::pairingNotFound, std::string("no such pairing in progress")));

    // Labels: up to 48 bytes, no hidden characters; the empty label clears it.
    const struct {
        std::string label;
        bool ok;
    } labels[] = {
        {std::string(48, 'l'), true},
        {std::string(49, 'l'), false},
        {"zero\xe2\x80\x8bwidth", false},
        {"\xef\xbb\xbf"
         "bom",
         false},
        {"line\nbreak", false},
        {"", true},
        {"Bea from work", true},
    };
    for (const auto& t : labels) {
        SCOPED_TRACE(t.label);
        auto r = run(Body<c::DodiVoviru_contact_set_label>::run(arg(a), at_a, t.label));
        EXPECT_EQ(r.has_value(), t.ok);
        if (t.ok) {
            EXPECT_EQ(contact(a, at_a).label, t.label);
        }
    }
    EXPECT_EQ(contact(a, at_a).label, "Bea from work");
    // The label is fine and the id well formed, so the call gets as far as the lookup and fails
    // there.
    EXPECT_EQ(
        failure_of(run(Body<c::DodiVoviru_contact_set_label>::run(arg(a), "00112233445566778899aabbccddeeff", "x"))),
        std::pair(Kind::contactNotFound, std::string("no such contact")));

    // Sealing off, and invoices only from a verified contact.
    ASSERT_TRUE(run(Body<c::DodiVoviru_contact_set_seal>::run(arg(a), at_a, false)).has_value());
    EXPECT_EQ(contact(a, at_a).seal, b::SealState::off);
    // Allowing invoices is refused for a contact that is merely paired, and the flag stays as it
    // was. Switching them off, two lines down, is accepted for an unverified contact.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_set_allow_invoices>::run(arg(a), at_a, true))),
              std::pair(Kind::contactNotVerified, std::string("the contact is not verified")));
    EXPECT_FALSE(contact(a, at_a).allow_invoices);
    ASSERT_TRUE(run(Body<c::DodiVoviru_contact_set_allow_invoices>::run(arg(a), at_a, false)).has_value());
    // This is our half of the comparison. The state stays `paired` until the other side's verdict,
    // which peer_says() brings in, matches too.
    ASSERT_TRUE(run(Body<c::DodiVoviru_pairing_sas>::run(arg(a), at_a, b::SasDecision::match, kOn)).has_value());
    EXPECT_EQ(contact(a, at_a).state, b::PairingState::paired) << "verified once the other side's words match too";
    EXPECT_EQ(peer_says(a, at_a, true), korvo::contact::pairing::PeerWords::Verified);
    const auto verified = contact(a, at_a);
    EXPECT_EQ(verified.state, b::PairingState::verified);
    EXPECT_TRUE(verified.verified_at.has_value());
    ASSERT_TRUE(run(Body<c::DodiVoviru_contact_set_allow_invoices>::run(arg(a), at_a, true)).has_value());
    EXPECT_TRUE(contact(a, at_a).allow_invoices);
    // Refusing them again declines the two invoices parked from the contact
    // and queues the "declined" notice of each for it.
    {
        const auto env = ac::open_env(*a).value();
        const auto id = ac::parse_contact_id(at_a).value();
        // The two slate ids differ in their second byte, so they are parked as two separate
        // invoices.
        for (std::uint8_t n : {1, 2}) {
            const store::SlateId slate{0x5a, n};
            // Parked straight in the database, because no relay delivers an invoice here.
            // value_or(false) treats a failed write like an invoice that was not parked, and the
            // assert stops the test before it counts them.
            ASSERT_TRUE(wallet::db_tasks::park_contact_invoice(*env, "{}", id, slate, {id, std::nullopt, {}, {}})
                            .value_or(false));
        }
        ASSERT_TRUE(run(Body<c::DodiVoviru_contact_set_allow_invoices>::run(arg(a), at_a, false)).has_value());
        EXPECT_FALSE(contact(a, at_a).allow_invoices);
        // Looks at the open invoices: both have left the list because they were declined when the
        // permission was withdrawn.
        EXPECT_TRUE(run(Body<c::DodiVoviru_contact_invoices>::run(arg(a)))->empty());
        auto queued = run(Body<c::DodiVoviru_contact_outbox>::run(arg(a), at_a));
        ASSERT_TRUE(queued.has_value()) << queued.error().message;
        // One notice for each declined invoice. They wait in the outbox under the invoice's own
        // stage, I1.
        ASSERT_EQ(queued->size(), 2u);
        for (const auto& e : *queued) EXPECT_EQ(e.stage, b::SlateStage::i1);
        ASSERT_TRUE(run(Body<c::DodiVoviru_contact_set_allow_invoices>::run(arg(a), at_a, true)).has_value());
    }
    // A verified contact is listed like a paired one.
    EXPECT_EQ(contacts(a).size(), 1u);

    // App contacts: stored as given, found byte for byte, cleared when absent.
    ASSERT_TRUE(run(Body<c::DodiVoviru_contact_attach>::run(arg(a), at_a, b::Opt<b::Text>("app-7"))).has_value());
    EXPECT_EQ(contact(a, at_a).app_contact, "app-7");
    EXPECT_EQ(run(Body<c::DodiVoviru_pairings_for_app_contact>::run(arg(a), "app-7"))->size(), 1u);
    // The lookup neither folds case nor trims: "APP-7" and, on the next line, " app-7" find
    // nothing where "app-7" finds one.
    EXPECT_TRUE(run(Body<c::DodiVoviru_pairings_for_app_contact>::run(arg(a), "APP-7"))->empty());
    EXPECT_TRUE(run(Body<c::DodiVoviru_pairings_for_app_contact>::run(arg(a), " app-7"))->empty());
    // An absent value clears the app contact. Passing an empty text would be refused as a name
    // that is not allowed.
    ASSERT_TRUE(run(Body<c::DodiVoviru_contact_attach>::run(arg(a), at_a, b::Opt<b::Text>{})).has_value());
    EXPECT_TRUE(run(Body<c::DodiVoviru_pairings_for_app_contact>::run(arg(a), "app-7"))->empty());
    EXPECT_FALSE(contact(a, at_a).app_contact.has_value());
    // No such transaction is known here, and that is a success with an empty optional, not a
    // failure.
    const auto of_tx = run(Body<c::DodiVoviru_contact_of_transaction>::run(arg(a), 12345));
    ASSERT_TRUE(of_tx.has_value());
    EXPECT_FALSE(of_tx->has_value());

    // A key check of a second pairing with the same wallet against the first.
    const auto [again_a, again_b] = pair(a, b_, "Ann", "Bea");
    ASSERT_FALSE(again_a.empty());
    EXPECT_EQ(contacts(a).size(), 2u);
    EXPECT_EQ(run(Body<c::DodiVoviru_contact_key_check>::run(arg(a), again_a, at_a, kOn)), b::KeyCheckStart::sent);
    EXPECT_EQ(run(Body<c::DodiVoviru_contact_key_check>::run(arg(a), again_a, at_a, kOn)), b::KeyCheckStart::sent)
        << "a check still waiting for its answer is under way";
    {
        // Posted at once, not left for the next outbox run: nobody listens on
        // the relay's port, so the one entry waits for its retry.
        auto queued = run(Body<c::DodiVoviru_contact_outbox>::run(arg(a), again_a));
        ASSERT_TRUE(queued.has_value()) << queued.error().message;
        // Two checks were started above, but one entry is queued with one attempt made. The
        // repeated call said "sent" about the check under way and did not queue or post another.
        ASSERT_EQ(queued->size(), 1u);
        EXPECT_EQ((*queued)[0].attempts, 1u);
        EXPECT_EQ((*queued)[0].state, b::OutboxState::queued);
    }
    const std::pair not_found{Kind::contactNotFound, std::string("no such contact")};
    // A pairing can't be checked against itself. The answer is the same as for an id that does not
    // exist, which the next call uses.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_key_check>::run(arg(a), at_a, at_a, kOn))), not_found);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_key_check>::run(arg(a), again_a,
                                                                        "00112233445566778899aabbccddeeff", kOn))),
              not_found);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_keys_resolve>::run(arg(a), again_a, b::KeysDecision::useNew))),
              not_found)
        << "only a contact whose keys changed is resolved";
    // None of the refused calls changed the number of contacts.
    EXPECT_EQ(contacts(a).size(), 2u);

    // Removing: an unknown id is no failure; a pairing in progress is no contact.
    EXPECT_EQ(run(Body<c::DodiVoviru_contact_remove>::run(arg(a), "00112233445566778899aabbccddeeff")), false);
    // An open invitation already has an id, but reading or attaching by it answers "no such
    // contact". Removing does accept it and takes the pairing in progress away.
    const auto open = invite(a, "Ann");
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact>::run(arg(a), open.contact_id))), not_found);
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact_attach>::run(arg(a), open.contact_id, b::Opt<b::Text>("x")))),
              not_found);
    EXPECT_EQ(run(Body<c::DodiVoviru_contact_remove>::run(arg(a), open.contact_id)), true);
    EXPECT_TRUE(run(Body<c::DodiVoviru_pairings_pending>::run(arg(a)))->empty()) << "its pairing row went with it";
    {
        // Said once, by the contact book's management, inside the call's span.
        LogCapture log;
        EXPECT_EQ(run(Body<c::DodiVoviru_contact_remove>::run(arg(a), again_a)), true);
        EXPECT_EQ(run(Body<c::DodiVoviru_contact_remove>::run(arg(a), again_a)), false);
        const auto lines = log.lines();
        const auto removed = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("pairing removed") != std::string::npos;
        });
        EXPECT_EQ(removed, 1);
        // Pins the source and the span of the log line, not only its words, so that the line keeps
        // coming from the management code while the call runs.
        EXPECT_TRUE(log.contains("korvo_wallet_contacts::manage: contact_remove"));
    }
    ASSERT_EQ(contacts(a).size(), 1u);
    EXPECT_EQ(contacts(a)[0].contact_id, at_a);
    // Unpairing offline removes the contact without a notice, and without a
    // word of one.
    {
        LogCapture log;
        // The same call on a wallet with no relay configured is refused. Here a relay is
        // configured and the mode is offline, so the contact goes and the peer is not told.
        EXPECT_EQ(run(Body<c::DodiVoviru_contact_unpair>::run(arg(a), at_a, b::ContactRelayMode::offline)), true);
        EXPECT_FALSE(log.contains("unpaired notice"));
        EXPECT_TRUE(log.contains("pairing removed"));
    }
    EXPECT_TRUE(contacts(a).empty());
    EXPECT_TRUE(run(Body<c::DodiVoviru_private_pairings>::run(arg(a)))->empty());
}

// Every event of a pasted pairing text is in the call's span, with the
// wallet: the reply entered on the inviter's side, the confirm on the other.
TEST_F(Contacts, APastedPairingTextRunsInItsSpan) {
    // The invitation and the acceptance are made before the sink is set. Their events belong to
    // other calls and would fail the span check at the end.
    const auto inv = invite(a, "Ann");
    auto accepted =
        run(Body<c::DodiVoviru_pairing_accept>::run(arg(b_), inv.link, "Bea", true, kOn, b::PairingClass::contact));
    ASSERT_TRUE(accepted.has_value()) << accepted.error().message;

    // Events can be logged from the runtime's threads while the test thread waits, so additions to
    // `seen` are guarded.
    std::mutex mu;
    std::vector<korvo::log::Event> seen;
    // The sink is shared by the whole process. The previous one is kept so that it can be put
    // back.
    auto previous = korvo::log::set_sink([&](const korvo::log::Event& e) {
        std::lock_guard l(mu);
        seen.push_back(e);
    });
    auto confirm = run(Body<c::DodiVoviru_pairing_enter_link>::run(arg(a), accepted->reply_link, kOn));
    // Stays empty when the first call failed, since there is no confirm to enter then. The asserts
    // further down tell the two cases apart.
    std::optional<std::expected<b::PairingLinkResult, bridge::WalletError>> paired;
    if (confirm) paired = run(Body<c::DodiVoviru_pairing_enter_link>::run(arg(b_), confirm->link.value_or(""), kOn));
    // Restored before the first ASSERT. An assert that fails returns at once and would leave the
    // sink holding references to `mu` and `seen` after they are gone.
    korvo::log::set_sink(std::move(previous));
    ASSERT_TRUE(confirm.has_value()) << confirm.error().message;
    ASSERT_TRUE(paired && paired->has_value());
    EXPECT_EQ((*paired)->outcome, b::PairingLinkOutcome::paired);
    // Without this, the loop below would pass when nothing was logged at all.
    ASSERT_FALSE(seen.empty());
    for (const auto& e : seen) {
        ASSERT_FALSE(e.spans.empty()) << korvo::log::line_of(e);
        // The first span in the list must be the call's own, and it has to carry the field that
        // tells which wallet the call was for.
        EXPECT_EQ(e.spans[0].name, "pairing_enter_link") << korvo::log::line_of(e);
        const auto& f = e.spans[0].fields;
        EXPECT_TRUE(std::any_of(f.begin(), f.end(), [](const auto& x) { return x.name == "wallet"; }))
            << korvo::log::line_of(e);
    }
}

// A reply the relay mode does not let out is kept for the hand and said so.
TEST_F(Contacts, AReplyTheRelayModeRefusesIsLoggedAndLeftToTheHand) {
    const struct {
        b::ContactRelayMode mode;
        const char* why;
    } cases[] = {
        {b::ContactRelayMode::offline, "the wallet is offline"},
        {b::ContactRelayMode::muraboxOff, "murabox is switched off"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.why);
        // Each round needs a fresh invitation, as an accepted one is used up. It is made before
        // the capture starts, so the captured lines belong to the accept.
        const auto inv = invite(a, "Ann");
        LogCapture log;
        // With `false` the reply is not meant for the hand, so the call would post it, and then
        // the mode refuses. The accept still succeeds: it reports `posted` as false and returns
        // the link to carry.
        auto accepted = run(
            Body<c::DodiVoviru_pairing_accept>::run(arg(b_), inv.link, "Bea", false, t.mode, b::PairingClass::contact));
        ASSERT_TRUE(accepted.has_value()) << accepted.error().message;
        EXPECT_FALSE(accepted->posted);
        EXPECT_FALSE(accepted->reply_link.empty());
        // Both texts have to be in one and the same line: that the reply was not posted, and why.
        // Two separate lines would not count.
        bool said = false;
        for (const auto& l : log.lines())
            said =
                said || (l.find("pairing reply not posted") != std::string::npos && l.find(t.why) != std::string::npos);
        EXPECT_TRUE(said);
    }
}

// In person: each wallet shows its card and scans the other's.
// A sealed text whose slate does not read is refused by the opening with the
// reason the slate-text inspection gives, or as no text when it is not UTF-8.
TEST_F(Contacts, ASealedTextWhoseSlateDoesNotReadIsRefusedWithItsReason) {
    const auto [bea_at_a, ann_at_b] = pair(a, b_, "Ann", "Bea");
    ASSERT_FALSE(bea_at_a.empty());
    auto env = ac::open_env(*a).value();
    const auto id = ac::parse_contact_id(bea_at_a).value();
    // Reads the record `a` keeps of Bea. The first value() is for the read itself, the second for
    // the contact being there.
    const auto record =
        wallet::read_transaction(*env->store, [&](store::StoreTx& s) { return store::contacts::get_contact(s, id); })
            .value()
            .value();
    const auto keys = ac::exchange(*a)->keys().value();
    // The pairing's mailbox on the side of `a`; its signing key signs the envelopes. The line
    // below decodes Bea's card, whose encryption key they are sealed to.
    const auto own = korvo::contact::pairing::mailbox_for_record(keys, record).value();
    const auto to = korvo::contact::card::decode_card(record.card->card, keys.network).value();
    // Seals any payload as a slate message, so that broken slates can be sent which a wallet would
    // not make itself. Each call gives a new armored text.
    auto seal = [&](std::string payload) {
        wallet_contacts::ContactMessage m;
        m.kind = wallet_contacts::ContactMessageKind::Slate;
        m.payload.assign(payload.begin(), payload.end());
        crypto::OsRandom rng;
        auto sealed = korvo::contact::envelope::seal(
            keys.network, to.fields.encryption_key, korvo::contact::SealHint::for_card(to),
            wallet_contacts::envelope_contents(m, 1'700'000'000), &own.signing, nullptr, rng);
        EXPECT_TRUE(sealed);
        return korvo::contact::envelope::armor(sealed.value());
    };
    // Paying and receiving say that the text holds no slate, whatever is wrong with the slate
    // text. Opening gives the more detailed reason. The two agree where the payload is not UTF-8,
    // and then both say it is not text.
    const std::pair<Kind, std::string> not_text{Kind::invalidSlate, "slate is not text"};
    const std::pair<Kind, std::string> no_slate{Kind::invalidSlate, "the sealed text holds no slate"};
    // The expected reason for the opening is taken from inspect_slate run on the same text, so the
    // test asks that the two agree and does not fix the wording. The third row has a version field
    // and nothing else.
    const struct {
        const char* name;
        std::string payload;
        std::pair<Kind, std::string> opened;  // by the opening
        std::pair<Kind, std::string> taken;   // by paying and receiving
    } cases[] = {
        {"not text", "{\xff}", not_text, not_text},
        {"no slate", "{}", failure_of(Body<c::inspect_slate>::run(std::string("{}"), b::Chain::zevadev)), no_slate},
        {"a version without its record", "{\"version\":2}",
         failure_of(Body<c::inspect_slate>::run(std::string("{\"version\":2}"), b::Chain::zevadev)), no_slate},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        // If the inspection had accepted the text, failure_of() would have given the kind `other`,
        // and the expected value would mean nothing. The row is stopped here in that case.
        ASSERT_NE(t.opened.first, Kind::other);
        EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_sealed_open>::run(arg(b_), seal(t.payload)))), t.opened);
        EXPECT_EQ(failure_of(run(
                      Body<c::DodiVoviru_sealed_pay>::run(arg(b_), seal(t.payload), 5, 1, std::nullopt, std::nullopt))),
                  t.taken);
        EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_sealed_receive>::run(arg(b_), seal(t.payload), std::nullopt))),
                  t.taken);
    }
}

// Two cards take the place of the invitation, reply and confirm: each side shows one and scans
// one, and nothing further has to be passed between the wallets.
TEST_F(Contacts, PairedInPersonByCards) {
    auto shown_a =
        run(Body<c::DodiVoviru_pairing_show_card>::run(arg(a), "Ann", b::ContactKind::person, kOn, std::nullopt));
    auto shown_b = run(Body<c::DodiVoviru_pairing_show_card>::run(arg(b_), "Bea's shop", b::ContactKind::shop, kOn,
                                                                  b::Opt<b::Text>("127.0.0.1:9")));
    ASSERT_TRUE(shown_a.has_value()) << shown_a.error();
    ASSERT_TRUE(shown_b.has_value()) << shown_b.error();
    // Showing a card returns an id for the pairing it starts, but no contact can be read by it
    // yet. The same id becomes the contact's once the other card is scanned.
    EXPECT_EQ(failure_of(run(Body<c::DodiVoviru_contact>::run(arg(a), shown_a->contact_id))),
              std::pair(Kind::contactNotFound, std::string("no such contact")))
        << "no contact before the other card is scanned";
    EXPECT_TRUE(contacts(a).empty());
    // Both cards were made before either is scanned, and each wallet scans under the id of its own
    // card. The two scans do not wait for each other.
    auto at_a = run(Body<c::DodiVoviru_pairing_scan_card>::run(arg(a), shown_a->contact_id, shown_b->link, kOn));
    auto at_b = run(Body<c::DodiVoviru_pairing_scan_card>::run(arg(b_), shown_b->contact_id, shown_a->link, kOn));
    ASSERT_TRUE(at_a.has_value()) << at_a.error();
    ASSERT_TRUE(at_b.has_value()) << at_b.error();
    EXPECT_EQ(at_a->contact_id, shown_a->contact_id);
    EXPECT_EQ(at_a->claimed_name, "Bea's shop");
    EXPECT_EQ(at_a->kind, b::ContactKind::shop);
    EXPECT_EQ(at_b->claimed_name, "Ann");
    EXPECT_EQ(at_a->state, b::PairingState::paired);
    ASSERT_EQ(at_a->sas.size(), 4u);
    // The words must agree although each wallet worked them out from its own card and the one it
    // scanned, with the two roles swapped.
    EXPECT_EQ(at_a->sas, at_b->sas);
    EXPECT_EQ(contacts(a).size(), 1u);
    // A card scanned twice finds no pairing waiting for it any more.
    auto twice = run(Body<c::DodiVoviru_pairing_scan_card>::run(arg(a), shown_a->contact_id, shown_b->link, kOn));
    ASSERT_FALSE(twice.has_value());
    // A mismatch of the words drops the contact.
    ASSERT_TRUE(run(Body<c::DodiVoviru_pairing_sas>::run(arg(b_), shown_b->contact_id, b::SasDecision::mismatch, kOn))
                    .has_value());
    // A mismatch acts on the side where it is said: `b_` loses the contact, while `a`, which no
    // relay has told, still has it below.
    EXPECT_TRUE(contacts(b_).empty());
    ASSERT_TRUE(
        run(Body<c::DodiVoviru_pairing_sas>::run(arg(a), shown_a->contact_id, b::SasDecision::skip, kOn)).has_value());
    EXPECT_EQ(contact(a, shown_a->contact_id).state, b::PairingState::paired) << "skipping changes nothing";
}

}  // namespace
}  // namespace korvo::ffi
