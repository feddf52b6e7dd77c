// Two wallets become contacts through bridge calls only, the core library
// loaded with dlopen as the application loads it, on the relay stand-in and
// the node stand-in on loopback: A invites, B previews and accepts (its
// reply posted to A's pairing mailbox on the relay), A takes the reply link
// and hands back the confirm link, B takes it; each then lists the other.
// Then the short words, a second pairing checked against the first, and
// unpairing.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "bridge_wallets.hpp"
#include "relay_launcher.hpp"

namespace bridge_e2e {
namespace {

/// The relay stand-in on a free loopback port (plain WebSocket).
class Relay : public relay_test::RelayProgram {
  public:
    std::uint16_t port() const { return plain_port(); }
};

// The relay mode for calls that may use the network. Tests of a refused or postponed delivery name
// `offline` or `muraboxOff` at the call itself, so changing this constant would change what nearly
// every contact call here does.
constexpr auto kOnline = b::ContactRelayMode::online;

// Wallets are plain integer handles here, turned into bridge arguments by `wallet()` at the moment
// of a call. The helpers are static and hold no state of their own: what they return is read anew
// from the library. They report trouble with EXPECT and go on, so a test has to check sizes and
// empty ids itself before it relies on a result.
class ContactBridge : public BridgeWallets {
  protected:
    static b::WalletConfig relay_config(const fs::path& dir, const std::string& node_url, std::uint16_t relay) {
        auto c = config(dir, node_url);
        c.murabox_domain = "127.0.0.1";
        c.murabox_port = relay;
        return c;
    }
    // Turns a reply into its value. A reply that is not a success is recorded as a test failure,
    // with its text, and gives a default T, since a function that returns a value cannot use
    // ASSERT. The test then goes on with an empty list or an empty id, so callers that index into
    // the result assert on its size first.
    template <typename T>
    static T ok(const Reply& r) {
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS) << text_of(r);
        return r.tag == KORVO_TAG_SUCCESS ? r.value<T>() : T{};
    }

    /// A wallet's rows and the contact behind each, asked for all of them in
    /// one call as the list asks (the ids backwards, one twice, one no row
    /// has), each answer checked against the row's own call.
    struct RowContacts {
        // Kept together with the map because `row` hands out pointers into this vector. Such a
        // pointer is good as long as this object lives and its rows are left alone.
        std::vector<b::TransactionDetails> rows;
        // An id that was asked for but belongs to no contact has an entry with an empty value; an
        // id that was not asked for has no entry. Lookups with `at` rely on that difference.
        std::map<b::u32, b::Opt<b::Text>> contact;
        // The first row that fits, or nullptr when there is none. Callers check for null before
        // they read through the pointer.
        const b::TransactionDetails* row(const std::function<bool(const b::TransactionDetails&)>& pick) const {
            const auto it = std::find_if(rows.begin(), rows.end(), pick);
            return it == rows.end() ? nullptr : &*it;
        }
    };
    // Asks in two ways and compares. If the rows came as 1, 2, 3, the ids sent are 3, 2, 1, 3,
    // 999999, so an answer that followed the order of the rows, or dropped the repeated id, would
    // land at the wrong position and differ from the single call for that id.
    static RowContacts row_contacts(std::uint64_t w) {
        RowContacts out;
        out.rows = ok<std::vector<b::TransactionDetails>>(
            call_port(*lib, b::calls::DodiVoviru_transactions::id, encode_args(wallet(w))));
        std::vector<b::u32> ids;
        // Inserting at the front is what turns the order round; appending would send the ids in
        // the order of the rows, and a reply that ignored the order asked for would pass unseen.
        for (const auto& r : out.rows) ids.insert(ids.begin(), r.tx_id);
        // The front now holds the id of the last row, so this asks for that row a second time. A
        // wallet without rows has no front element to read, hence the check.
        if (!ids.empty()) ids.push_back(ids.front());
        ids.push_back(999'999);
        const auto all = ok<std::vector<b::Opt<b::Text>>>(
            call_port(*lib, b::calls::DodiVoviru_contacts_of_transactions::id, encode_args(wallet(w), ids)));
        EXPECT_EQ(all.size(), ids.size()) << "one answer per id";
        // The size check above does not stop the function, so the shorter of the two lengths
        // bounds the loop and a short reply is not read past its end.
        for (std::size_t i = 0; i < std::min(all.size(), ids.size()); ++i) {
            const auto own = ok<b::Opt<b::Text>>(
                call_port(*lib, b::calls::DodiVoviru_contact_of_transaction::id, encode_args(wallet(w), ids[i])));
            EXPECT_EQ(all[i], own) << "transaction " << ids[i] << " at position " << i;
            // The repeated id writes its entry twice. Both answers have been compared with the
            // same single call, so it does not matter which of them stays.
            out.contact[ids[i]] = all[i];
        }
        // The index operator creates an empty entry when the id is missing, so a missing answer
        // would look like "no contact" here. It is the size check before the loop that tells the
        // two apart.
        EXPECT_EQ(out.contact[999'999], b::Opt<b::Text>{}) << "no row, no contact";
        return out;
    }
    // Reads the book again at every call. A failed call also gives an empty list, but `ok` has
    // then marked the test as failed, so a later check for an empty book cannot hide it.
    static std::vector<b::ContactView> contacts(std::uint64_t w) {
        return ok<std::vector<b::ContactView>>(
            call_port(*lib, b::calls::DodiVoviru_contacts::id, encode_args(wallet(w))));
    }
    // A plain invitation by link, valid for an hour. The `false` and the empty list stand where
    // the test of pairing by words passes `true` and its meeting relay; the empty optional leaves
    // the home relay to the wallet. Tests that need another class, expiry or relay make the call
    // themselves.
    static b::PairingInvite invite(std::uint64_t w, const std::string& name) {
        return ok<b::PairingInvite>(
            call_port(*lib, b::calls::DodiVoviru_pairing_invite::id,
                      encode_args(wallet(w), name, b::ContactKind::person, b::InviteExpiry::oneHour, false, kOnline,
                                  b::List<b::Text>{}, b::Opt<b::Text>{}, b::PairingClass::contact)));
    }
    /// B accepts A's invitation with its reply posted on the relay; A and B
    /// then complete it by the reply and confirm links. The ids on A and B.
    static std::pair<std::string, std::string> pair_by_link(std::uint64_t a, std::uint64_t wb) {
        // The link goes round in four steps: A invites, B accepts, A enters B's reply link and
        // gets a confirm link, B enters that one. The checks here do not stop the run, so a failed
        // step can leave an empty id in the returned pair, and callers assert that the ids they
        // use are not empty.
        const auto inv = invite(a, "Ann");
        const auto preview = ok<b::InvitePreview>(
            call_port(*lib, b::calls::DodiVoviru_pairing_preview::id, encode_args(wallet(wb), inv.link)));
        EXPECT_EQ(preview.name, "Ann");
        EXPECT_EQ(preview.expires_at, inv.expires_at);
        // The reply travels twice: it is posted to the relay, and it comes back as `reply_link`. A
        // uses the link below, so this way of pairing needs no collection on A's side.
        const auto answer = ok<b::PairingAnswer>(
            call_port(*lib, b::calls::DodiVoviru_pairing_accept::id,
                      encode_args(wallet(wb), inv.link, std::string("Bea"), false, kOnline, b::PairingClass::contact)));
        EXPECT_TRUE(answer.posted) << "the reply went to A's pairing mailbox on the relay";
        // Both sides wait: A for the reply, B for the confirmation.
        const auto pending_a = ok<std::vector<b::PendingPairingView>>(
            call_port(*lib, b::calls::DodiVoviru_pairings_pending::id, encode_args(wallet(a))));
        const auto pending_b = ok<std::vector<b::PendingPairingView>>(
            call_port(*lib, b::calls::DodiVoviru_pairings_pending::id, encode_args(wallet(wb))));
        // Exactly one pairing may be in progress on either side at this point. A test that wants
        // an open invitation as well must make it after this helper has run, as the test of the
        // deadlines does.
        EXPECT_EQ(pending_a.size(), 1u);
        EXPECT_EQ(pending_b.size(), 1u);
        // EXPECT lets the function go on after a wrong size, so the first element is read just
        // when there is one.
        if (!pending_a.empty()) {
            EXPECT_TRUE(pending_a[0].invited_by_us);
        }
        if (!pending_b.empty()) {
            EXPECT_FALSE(pending_b[0].invited_by_us);
            // The id that accepting returned already names the pairing while it waits, and the
            // contact keeps it once the pairing is complete; the last step below checks the same
            // id again.
            EXPECT_EQ(pending_b[0].pairing_id, answer.contact_id);
            EXPECT_EQ(pending_b[0].name, "Ann");
        }
        // For A, taking the reply link is not the end: the outcome `confirm` says that there is a
        // further link to hand to B. The contact id is still the one the invitation was given at
        // the start.
        const auto confirm = ok<b::PairingLinkResult>(call_port(*lib, b::calls::DodiVoviru_pairing_enter_link::id,
                                                                encode_args(wallet(a), answer.reply_link, kOnline)));
        EXPECT_EQ(confirm.outcome, b::PairingLinkOutcome::confirm);
        EXPECT_EQ(confirm.contact_id, inv.contact_id);
        // B finishes with the link A got. Should that link be missing, the empty text makes the
        // call fail in an ordinary way, where reading the empty optional would be undefined or
        // throw.
        const auto paired =
            ok<b::PairingLinkResult>(call_port(*lib, b::calls::DodiVoviru_pairing_enter_link::id,
                                               encode_args(wallet(wb), confirm.link.value_or(""), kOnline)));
        EXPECT_EQ(paired.outcome, b::PairingLinkOutcome::paired);
        EXPECT_EQ(paired.contact_id, answer.contact_id);
        // The same reply link again changes nothing.
        const auto again = ok<b::PairingLinkResult>(call_port(*lib, b::calls::DodiVoviru_pairing_enter_link::id,
                                                              encode_args(wallet(a), answer.reply_link, kOnline)));
        // The call itself still has to succeed, because `ok` checks the tag. What must not come
        // back is the outcome `paired`, which would mean that a link used before could complete a
        // pairing a second time.
        EXPECT_NE(again.outcome, b::PairingLinkOutcome::paired);
        // The first id belongs to A's book and the second to B's. Each is to be used with the
        // wallet it came from.
        return {inv.contact_id, answer.contact_id};
    }
};

TEST_F(ContactBridge, PairByLinkOverTheRelayListCheckAndUnpair) {
    Relay relay;
    ASSERT_NE(relay.port(), 0) << "the relay stand-in did not start";
    Node node;
    ASSERT_NE(node.port(), 0);
    // The number names the wallet's secret store and also ends its password, so 81 gives
    // "correct-horse-81". The temporary folder is shared by the whole suite, which is why the
    // wallets take subfolders with different names.
    const auto a = create(relay_config(dirs->path / "contact-a", node.url(), relay.port()), 81, std::nullopt);
    const auto wb = create(relay_config(dirs->path / "contact-b", node.url(), relay.port()), 82, std::nullopt);
    // A failed creation gives the handle 0, so both are checked before a call borrows them.
    ASSERT_TRUE(a && wb);
    EXPECT_TRUE(contacts(a).empty());

    const auto [at_a, at_b] = pair_by_link(a, wb);
    // `at_a` is how A's book names B, and `at_b` how B's book names A. The checks below pair each
    // id with its own wallet's list.
    ASSERT_FALSE(at_a.empty());
    ASSERT_FALSE(at_b.empty());
    const auto list_a = contacts(a), list_b = contacts(wb);
    ASSERT_EQ(list_a.size(), 1u);
    ASSERT_EQ(list_b.size(), 1u);
    EXPECT_EQ(list_a[0].contact_id, at_a);
    // The name shown is the one the other side gave for itself: B accepted as "Bea", A invited as
    // "Ann".
    EXPECT_EQ(list_a[0].claimed_name, "Bea");
    EXPECT_EQ(list_b[0].contact_id, at_b);
    EXPECT_EQ(list_b[0].claimed_name, "Ann");
    EXPECT_EQ(list_a[0].state, b::PairingState::paired);
    EXPECT_EQ(list_b[0].state, b::PairingState::paired);
    EXPECT_EQ(list_a[0].home_relay, "127.0.0.1:" + std::to_string(relay.port()));
    // A contact shows four short words, whereas an invitation offered under words carries five.
    // Asserting the count first also keeps two empty lists from passing as equal in the next
    // check.
    ASSERT_EQ(list_a[0].sas.size(), 4u);
    EXPECT_EQ(list_a[0].sas, list_b[0].sas) << "both screens show the same short words";
    for (auto w : {a, wb})
        EXPECT_TRUE(ok<std::vector<b::PendingPairingView>>(
                        call_port(*lib, b::calls::DodiVoviru_pairings_pending::id, encode_args(wallet(w))))
                        .empty());

    // The words matched on A's screen: A waits for B's answer. Then on B's:
    // B finds A's answer and is verified, and A once it collects B's.
    EXPECT_EQ(call_port(*lib, b::calls::DodiVoviru_pairing_sas::id,
                        encode_args(wallet(a), at_a, b::SasDecision::match, kOnline))
                  .tag,
              KORVO_TAG_SUCCESS);
    // Reads the contact again through the bridge at each use, so the checks before and after an
    // answer see the current state and not the lists taken earlier.
    const auto state_of = [&](std::uint64_t w, const std::string& id) {
        return ok<b::ContactView>(call_port(*lib, b::calls::DodiVoviru_contact::id, encode_args(wallet(w), id))).state;
    };
    // Saying "match" on one side is not enough: A's contact stays `paired` until B's answer has
    // come in as well. Without this check, a wallet that verified on its own word would pass the
    // test.
    EXPECT_EQ(state_of(a, at_a), b::PairingState::paired) << "B has not answered";
    EXPECT_EQ(call_port(*lib, b::calls::DodiVoviru_pairing_sas::id,
                        encode_args(wallet(wb), at_b, b::SasDecision::match, kOnline))
                  .tag,
              KORVO_TAG_SUCCESS);
    // Both answers were sent before this loop, so one collection on each side is enough for both
    // to reach `verified`. The reports are not needed; `ok` is called for its check of the tag.
    for (auto w : {wb, a})
        ok<b::ContactCollectReport>(
            call_port(*lib, b::calls::DodiVoviru_contacts_collect::id,
                      encode_args(wallet(w), b::CollectTrigger::foreground, kOnline, b::Opt<b::List<b::Text>>{})));
    EXPECT_EQ(state_of(wb, at_b), b::PairingState::verified);
    const auto verified =
        ok<b::ContactView>(call_port(*lib, b::calls::DodiVoviru_contact::id, encode_args(wallet(a), at_a)));
    EXPECT_EQ(verified.state, b::PairingState::verified);
    EXPECT_TRUE(verified.verified_at.has_value());
    // Verification changes the existing contact and does not add a second one.
    EXPECT_EQ(contacts(a).size(), 1u);

    // A pairs with B again and checks the new pairing against the first.
    const auto [again_a, again_b] = pair_by_link(a, wb);
    // Pairing with the same wallet again makes a further contact under a new id and leaves the
    // first in place, hence two entries in A's book. The key check below compares these two.
    ASSERT_FALSE(again_a.empty());
    EXPECT_EQ(contacts(a).size(), 2u);
    // The argument order matters: the new pairing comes first, the earlier one to check it against
    // second. Both ids are from A's book, since the call runs on A. The raw reply is returned
    // because some of the calls are meant to be refused.
    const auto check = [&](const std::string& fresh, const std::string& earlier) {
        return call_port(*lib, b::calls::DodiVoviru_contact_key_check::id,
                         encode_args(wallet(a), fresh, earlier, kOnline));
    };
    EXPECT_EQ(ok<b::KeyCheckStart>(check(again_a, at_a)), b::KeyCheckStart::sent);
    // B has not collected in between, so the first check is still open. Asking again reports
    // `sent` once more and is not an error.
    EXPECT_EQ(ok<b::KeyCheckStart>(check(again_a, at_a)), b::KeyCheckStart::sent) << "still waiting for its answer";
    // A contact cannot be checked against itself. The id exists, as the listing showed, yet the
    // reply is `contactNotFound`, so an application cannot read that kind as proof that the id is
    // unknown.
    const auto self = check(at_a, at_a);
    ASSERT_EQ(self.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(self.error().kind, b::WalletErrorKind::contactNotFound);
    EXPECT_EQ(self.error().message, "no such contact");
    // Text that is not an id at all is a different case from an id without a contact: it gives
    // `invalidArgument`. The numeric code has to be the one `wallet_error_code` gives for that
    // kind.
    const auto bad = check("xyz", at_a);
    ASSERT_EQ(bad.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(bad.error().kind, b::WalletErrorKind::invalidArgument);
    EXPECT_EQ(bad.error().code, b::wallet_error_code(b::WalletErrorKind::invalidArgument));
    // An enumeration index out of range fails the decoding, before any body.
    const auto undecodable = call_port(*lib, b::calls::DodiVoviru_contact_key_check::id,
                                       encode_args(wallet(a), again_a, at_a, std::int32_t{7}));
    // The 7 is encoded as a bare integer in the place of the relay mode. The test asks for any tag
    // but success and does not read an error value, so it makes no demand on how a decoding
    // failure is described.
    EXPECT_NE(undecodable.tag, KORVO_TAG_SUCCESS);

    // Unpairing tells B through the relay and removes the contact on A.
    EXPECT_TRUE(
        ok<bool>(call_port(*lib, b::calls::DodiVoviru_contact_unpair::id, encode_args(wallet(a), again_a, kOnline))));
    // Unpairing has already taken the contact out of A's book. Removing it once more is answered
    // with `false` and not with an error, so callers can tell "nothing there" from a failed call.
    EXPECT_FALSE(ok<bool>(call_port(*lib, b::calls::DodiVoviru_contact_remove::id, encode_args(wallet(a), again_a))));
    const auto left = contacts(a);
    // Just the second pairing is gone. The first one, with the same wallet on the other side, must
    // survive, because contacts are told apart by id and not by who is behind them.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].contact_id, at_a);
    // B hears it on its next collection, sealed in B's mailbox like any
    // contact's notice: the pairing stays in B's book, marked as removed by
    // the other side; the first pairing is untouched.
    ok<b::ContactCollectReport>(
        call_port(*lib, b::calls::DodiVoviru_contacts_collect::id,
                  encode_args(wallet(wb), b::CollectTrigger::foreground, kOnline, b::Opt<b::List<b::Text>>{})));
    // Looks a contact up in B's book by id, which is needed here because B's two contacts both
    // come from A and carry the same name.
    const auto view_at_b = [&](const std::string& id) {
        return ok<b::ContactView>(call_port(*lib, b::calls::DodiVoviru_contact::id, encode_args(wallet(wb), id)));
    };
    EXPECT_TRUE(view_at_b(again_b).unpaired) << "B never heard that A removed the pairing";
    EXPECT_FALSE(view_at_b(at_b).unpaired);

    // Locked, the listing says so; the call after a lock is not cancelled.
    call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(wallet(wb)));
    // A locked wallet answers with an error and not with an empty list, so an application can tell
    // "locked" from "no contacts".
    const auto locked = call_port(*lib, b::calls::DodiVoviru_contacts::id, encode_args(wallet(wb)));
    ASSERT_EQ(locked.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(locked.error().kind, b::WalletErrorKind::locked);
    EXPECT_EQ(locked.error().message, "wallet is locked");
}

/// A name of this computer's hosts file, other than "localhost", whose
/// addresses are all loopback; none when the file names none.
std::optional<std::string> loopback_alias() {
    // If the file cannot be opened, the first read fails, the loop does not run and the result is
    // empty, as for a file without a fitting name.
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string address, name;
        if (!(fields >> address) || (!address.starts_with("127.") && address != "::1")) continue;
        while (fields >> name) {
            // A name with other characters, such as an underscore, is passed over, so that what
            // the test sees refused is a host name of ordinary form. The cast is needed because
            // `isalnum` is undefined for negative char values.
            const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
            });
            // At least one letter is required, so an entry made of digits and dots is not taken
            // for a name: "devbox" is returned, "10.1" is not. The first name that fits ends the
            // search.
            if (plain && name != "localhost" && !name.ends_with(".localhost") &&
                std::any_of(name.begin(), name.end(),
                            [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
                return name;
        }
    }
    // Callers must cope with having no alias. The test below then runs with its two numeric
    // addresses alone.
    return std::nullopt;
}

// A contact relay is reached only by a public name: one that resolves to
// this computer, or an address written as a number, is refused before
// anything is stored or sent. The wallet's own relay on loopback stays.
TEST_F(ContactBridge, AnInvitationNamingARelayOnThisComputerIsRefused) {
    Relay relay;
    ASSERT_NE(relay.port(), 0) << "the relay stand-in did not start";
    Node node;
    ASSERT_NE(node.port(), 0);
    // One wallet is enough, since the refusal has to come from the inviting side itself, before
    // anybody else is involved.
    const auto a = create(relay_config(dirs->path / "local-a", node.url(), relay.port()), 95, std::nullopt);
    ASSERT_TRUE(a);
    // The same invitation as `invite` makes, but with the home relay named. The raw reply is
    // returned because most of these calls must fail, which `ok` would count against the test.
    const auto invite_on = [&](const std::string& home) {
        return call_port(
            *lib, b::calls::DodiVoviru_pairing_invite::id,
            encode_args(wallet(a), std::string("Ann"), b::ContactKind::person, b::InviteExpiry::oneHour, false, kOnline,
                        b::List<b::Text>{}, b::Opt<b::Text>(home), b::PairingClass::contact));
    };
    std::vector<std::string> local = {"0x7f000001", "0x7f.1"};
    // This case depends on the computer the test runs on: it is added when the hosts file has a
    // suitable name and left out otherwise.
    if (auto alias = loopback_alias()) local.push_back(*alias);
    for (const auto& home : local) {
        // Puts the address into failure messages, which would otherwise not say which round of the
        // loop went wrong.
        SCOPED_TRACE(home);
        const auto refused = invite_on(home);
        EXPECT_EQ(refused.tag, KORVO_TAG_ERROR);
        // The error value is read just when the reply is an error, because the check above does
        // not stop the loop.
        if (refused.tag == KORVO_TAG_ERROR) {
            EXPECT_EQ(refused.error().message, "relay address is not a domain with an optional port");
        }
    }
    // A refused invitation must leave no trace: were the pairing stored before the address is
    // checked, it would be listed here as waiting for an answer.
    EXPECT_TRUE(ok<std::vector<b::PendingPairingView>>(
                    call_port(*lib, b::calls::DodiVoviru_pairings_pending::id, encode_args(wallet(a))))
                    .empty());
    // The counterpart of the refusals: the same call on the same wallet succeeds when the address
    // is the one `relay_config` set as its relay. A rule that turned down loopback without this
    // exception would break the other tests, which run on it.
    EXPECT_EQ(invite_on("127.0.0.1:" + std::to_string(relay.port())).tag, KORVO_TAG_SUCCESS) << "its own relay";
    // The handle goes back to the library in the pointer form it expects. The test does not use it
    // after this.
    lib->lower_wallet(reinterpret_cast<const void*>(a));
}

// B's short words do not match: its refusal reaches A through A's pairing
// mailbox, and A's collection reports the failed pairing and tells the
// application why in the event's own field.
TEST_F(ContactBridge, AMismatchOfTheShortWordsFailsThePairingOnTheOtherSide) {
    Relay relay;
    ASSERT_NE(relay.port(), 0) << "the relay stand-in did not start";
    Node node;
    ASSERT_NE(node.port(), 0);
    const auto a = create(relay_config(dirs->path / "mismatch-a", node.url(), relay.port()), 91, std::nullopt);
    const auto wb = create(relay_config(dirs->path / "mismatch-b", node.url(), relay.port()), 92, std::nullopt);
    ASSERT_TRUE(a && wb);
    const auto [at_a, at_b] = pair_by_link(a, wb);
    ASSERT_FALSE(at_a.empty());
    // The event port is opened and subscribed before B refuses the words and A collects.
    // Subscribing later could miss the event that the loop below waits for.
    const auto events = Runtime::get().open_port();
    ASSERT_EQ(
        call_port(*lib, b::calls::DodiVoviru_events::id, encode_args(wallet(a), b::Sink<b::WalletEvent>{events})).tag,
        KORVO_TAG_SUCCESS);

    EXPECT_EQ(call_port(*lib, b::calls::DodiVoviru_pairing_sas::id,
                        encode_args(wallet(wb), at_b, b::SasDecision::mismatch, kOnline))
                  .tag,
              KORVO_TAG_SUCCESS);
    // On the side that says "mismatch" the contact goes at once, with no collection in between.
    EXPECT_TRUE(contacts(wb).empty());
    // A knows nothing of the refusal until it collects. The report and the event checked below
    // both come from this one call.
    const auto report = ok<b::ContactCollectReport>(
        call_port(*lib, b::calls::DodiVoviru_contacts_collect::id,
                  encode_args(wallet(a), b::CollectTrigger::pull, kOnline, b::Opt<b::List<b::Text>>{})));
    ASSERT_EQ(report.failed_pairings.size(), 1u);
    EXPECT_EQ(report.failed_pairings[0].pairing_id, at_a) << "named by the contact the pairing made";
    // Words that did not match there: the pairing may have been changed on the way.
    EXPECT_EQ(report.failed_pairings[0].reason, b::PairingFailureReason::changedOnTheWay);
    EXPECT_TRUE(contacts(a).empty());

    std::optional<b::WalletEvent> failed;
    // Reads past events of other kinds until the failed pairing comes. Ten seconds without a
    // message, or a message that is not a success, ends the loop with `failed` still empty, and
    // the assertion after it reports that. So the wait has a limit even if the event is not sent.
    while (auto m = Runtime::get().next(events, std::chrono::seconds(10))) {
        auto r = split(*m);
        if (r.tag != KORVO_TAG_SUCCESS) break;
        if (auto e = r.value<b::WalletEvent>(); e.kind == b::WalletEventKind::pairingFailed) {
            // Copied out, because the message and its decoded event end with this round of the
            // loop.
            failed = e;
            break;
        }
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->contact_id, b::Opt<b::Text>(at_a));
    EXPECT_EQ(failed->pairing_failure, b::Opt<b::PairingFailureReason>(b::PairingFailureReason::changedOnTheWay));
    EXPECT_FALSE(failed->stage.has_value()) << "the reason no longer travels as text";
    lib->lower_wallet(reinterpret_cast<const void*>(a));
    lib->lower_wallet(reinterpret_cast<const void*>(wb));
}

// Pairings that can no longer complete, seen through the bridge: A's
// invitation nobody answered, and a pairing with B whose confirmation never
// went out. The sweep of A's next collection ends both an hour past their
// deadlines and names the reasons. The hours are made to pass in A's
// database while A is locked: the invitation's expiry moved back ten days,
// and the marker of the confirmation that went out taken away.
TEST_F(ContactBridge, PairingsPastTheirDeadlinesFailAsExpiredAndNotConfirmed) {
    Relay relay;
    ASSERT_NE(relay.port(), 0) << "the relay stand-in did not start";
    Node node;
    ASSERT_NE(node.port(), 0);
    // Kept in a variable because the same folder is needed three times: to create the wallet, to
    // edit its database and to open it again.
    const auto dir_a = dirs->path / "sweep-a";
    const auto a = create(relay_config(dir_a, node.url(), relay.port()), 93, std::nullopt);
    const auto wb = create(relay_config(dirs->path / "sweep-b", node.url(), relay.port()), 94, std::nullopt);
    ASSERT_TRUE(a && wb);
    const auto [b_at_a, a_at_b] = pair_by_link(a, wb);
    ASSERT_FALSE(b_at_a.empty());
    // Made after the pairing on purpose: `pair_by_link` expects a single pairing in progress and
    // would fail with this invitation already open.
    const auto unanswered = invite(a, "Ann");
    ASSERT_FALSE(unanswered.contact_id.empty());
    ASSERT_EQ(contacts(a).size(), 1u) << "the invitation's placeholder is not listed";
    // Nothing is due yet: the next collection ends no pairing.
    const auto collect = [&](std::uint64_t w) {
        return ok<b::ContactCollectReport>(
            call_port(*lib, b::calls::DodiVoviru_contacts_collect::id,
                      encode_args(wallet(w), b::CollectTrigger::pull, kOnline, b::Opt<b::List<b::Text>>{})));
    };
    // The base for the comparison: with deadlines still ahead nothing fails, so the failures found
    // later come from the edit of the database.
    EXPECT_TRUE(collect(a).failed_pairings.empty());

    // The order matters. The wallet is locked and its handle given up before the file is opened
    // from outside, so the edit does not run beside an open wallet that still works on its own
    // view of the rows.
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(wallet(a))).tag, KORVO_TAG_SUCCESS);
    lib->lower_wallet(reinterpret_cast<const void*>(a));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_a / "wallet.sqlite3").c_str(), &db), SQLITE_OK);
        char* fault = nullptr;
        // Ten days are 864,000 seconds, and the number taken off is a thousand million times that,
        // so this column counts nanoseconds. An invitation that was good for an hour then lies
        // nine days and 23 hours in the past, well beyond the extra hour. The update has no
        // condition and moves the finished pairing as well; what sets that one apart is the
        // deleted marker.
        const int rc = sqlite3_exec(db,
                                    "UPDATE pairings SET expires_at = expires_at - 864000000000000;"
                                    "DELETE FROM settings WHERE key LIKE 'contact.confirmout.%';",
                                    nullptr, nullptr, &fault);
        EXPECT_EQ(rc, SQLITE_OK) << (fault ? fault : "");
        // The message belongs to SQLite and is freed after it has been printed. When there was no
        // error the pointer is still null, which `sqlite3_free` accepts.
        sqlite3_free(fault);
        // SQLite counts the rows of the latest changing statement, here the DELETE. With the two
        // statements the other way round this would count the moved pairings instead. It also
        // guards against a renamed key, with which the DELETE would match nothing and still
        // succeed.
        EXPECT_EQ(sqlite3_changes(db), 1) << "one marker: the confirmation A handed over";
        sqlite3_close(db);
    }
    // Opens the same folder under the store number and password from the creation: `create` built
    // the password from 93, so it has to be spelled "correct-horse-93" here. The handle from
    // before was given up, and the calls on A below use the new one.
    const auto reopened = call_port(*lib, b::calls::DodiVoviru_open::id,
                                    encode_args(borrow_runtime(), relay_config(dir_a, node.url(), relay.port()),
                                                borrow_store(new_store(93)), std::string("correct-horse-93")));
    ASSERT_EQ(reopened.tag, KORVO_TAG_SUCCESS) << text_of(reopened);
    const auto again = reopened.value<b::NewWallet>().id;
    // A new subscription on the reopened wallet, made before the collection that ends the
    // pairings, so that both announcements reach it.
    const auto events = Runtime::get().open_port();
    ASSERT_EQ(
        call_port(*lib, b::calls::DodiVoviru_events::id, encode_args(wallet(again), b::Sink<b::WalletEvent>{events}))
            .tag,
        KORVO_TAG_SUCCESS);

    const auto report = collect(again);
    // Keyed by pairing id, so the order in which the report lists the failures does not matter to
    // the comparison.
    std::map<std::string, b::PairingFailureReason> failed;
    for (const auto& f : report.failed_pairings) failed[f.pairing_id] = f.reason;
    // Two endings with two reasons. The invitation had no answer and is `expired`. The pairing
    // with B had been completed and listed as a contact, but without the marker the wallet takes
    // its confirmation as not sent, hence `notConfirmed`.
    EXPECT_EQ(failed,
              (std::map<std::string, b::PairingFailureReason>{{unanswered.contact_id, b::PairingFailureReason::expired},
                                                              {b_at_a, b::PairingFailureReason::notConfirmed}}));
    EXPECT_TRUE(contacts(again).empty()) << "B's contact went with its unconfirmed pairing";
    EXPECT_TRUE(ok<std::vector<b::PendingPairingView>>(
                    call_port(*lib, b::calls::DodiVoviru_pairings_pending::id, encode_args(wallet(again))))
                    .empty());

    // Collects until two different ids have been announced. A repeated event for the same id
    // overwrites its entry and does not raise the count.
    std::map<std::string, b::PairingFailureReason> announced;
    while (announced.size() < 2) {
        auto m = Runtime::get().next(events, std::chrono::seconds(10));
        // A timeout leaves the map short, and the comparison below then shows which ending was not
        // announced.
        if (!m) break;
        auto r = split(*m);
        if (r.tag != KORVO_TAG_SUCCESS) break;
        // Both optional fields are checked before they are read. An event without them is passed
        // over and would show up as a missing entry.
        if (auto e = r.value<b::WalletEvent>();
            e.kind == b::WalletEventKind::pairingFailed && e.contact_id && e.pairing_failure)
            announced[*e.contact_id] = *e.pairing_failure;
    }
    EXPECT_EQ(announced, failed) << "each ending announced with its reason";
    // Swept once: the next collection has nothing more to end.
    EXPECT_TRUE(collect(again).failed_pairings.empty());
    lib->lower_wallet(reinterpret_cast<const void*>(again));
    lib->lower_wallet(reinterpret_cast<const void*>(wb));
}

// B types the five words A's invitation was offered under; the invitation is
// found on the meeting relay, previewed and accepted.
TEST_F(ContactBridge, PairByWordsFoundOnTheMeetingRelay) {
    Relay relay;
    ASSERT_NE(relay.port(), 0) << "the relay stand-in did not start";
    Node node;
    ASSERT_NE(node.port(), 0);
    const auto a = create(relay_config(dirs->path / "words-a", node.url(), relay.port()), 83, std::nullopt);
    const auto wb = create(relay_config(dirs->path / "words-b", node.url(), relay.port()), 84, std::nullopt);
    ASSERT_TRUE(a && wb);
    const b::List<b::Text> meeting{"127.0.0.1:" + std::to_string(relay.port())};
    // Called directly because `invite` offers no words. Seven days are asked for on purpose, to
    // show below that the words shorten them.
    const auto inv = ok<b::PairingInvite>(
        call_port(*lib, b::calls::DodiVoviru_pairing_invite::id,
                  encode_args(wallet(a), std::string("Ann"), b::ContactKind::person, b::InviteExpiry::sevenDays, true,
                              kOnline, meeting, b::Opt<b::Text>{}, b::PairingClass::contact)));
    ASSERT_EQ(inv.sas.size(), 5u);
    const auto pending = ok<std::vector<b::PendingPairingView>>(
        call_port(*lib, b::calls::DodiVoviru_pairings_pending::id, encode_args(wallet(a))));
    ASSERT_EQ(pending.size(), 1u);
    // The times are in milliseconds: 10 × 60 × 1,000 = 600,000. The seven days asked for would
    // have been 604,800,000, so offering words overrides the chosen expiry.
    EXPECT_EQ(pending[0].expires_at - pending[0].created_at, 600'000) << "words keep an invitation ten minutes";

    b::List<b::Text> words;
    // Two blanks in front and one behind, as careless typing might leave them. The search further
    // down has to find the invitation all the same.
    for (const auto& e : inv.sas) words.push_back("  " + e.word + " ");
    // The words are right and the relay is up, so the mode is the sole reason for the refusal.
    const auto offline = call_port(*lib, b::calls::DodiVoviru_pairing_find_words::id,
                                   encode_args(wallet(wb), words, b::ContactRelayMode::offline, meeting));
    ASSERT_EQ(offline.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(offline.error().kind, b::WalletErrorKind::contactsOffline);
    // Takes the first four of the five words; the assertion on five above makes the iterator
    // arithmetic valid. Too few words count as invalid, which is kept apart from being offline.
    const auto four =
        call_port(*lib, b::calls::DodiVoviru_pairing_find_words::id,
                  encode_args(wallet(wb), b::List<b::Text>(words.begin(), words.begin() + 4), kOnline, meeting));
    ASSERT_EQ(four.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(four.error().kind, b::WalletErrorKind::invalidPairingWords);
    EXPECT_EQ(four.error().message, "pairing words are not valid");

    const auto found = ok<b::FoundInvite>(
        call_port(*lib, b::calls::DodiVoviru_pairing_find_words::id, encode_args(wallet(wb), words, kOnline, meeting)));
    // The search gives back the very link A was given, so from here the pairing goes on as it
    // would with a link passed by hand.
    EXPECT_EQ(found.link, inv.link);
    EXPECT_EQ(found.preview.name, "Ann");
    EXPECT_EQ(found.preview.expires_at, inv.expires_at);
    // The steps of `pair_by_link` are written out because that helper makes an invitation of its
    // own and would not use the one found by the words.
    const auto answer = ok<b::PairingAnswer>(
        call_port(*lib, b::calls::DodiVoviru_pairing_accept::id,
                  encode_args(wallet(wb), found.link, std::string("Bea"), false, kOnline, b::PairingClass::contact)));
    EXPECT_TRUE(answer.posted);
    const auto confirm = ok<b::PairingLinkResult>(call_port(*lib, b::calls::DodiVoviru_pairing_enter_link::id,
                                                            encode_args(wallet(a), answer.reply_link, kOnline)));
    ASSERT_EQ(confirm.outcome, b::PairingLinkOutcome::confirm);
    const auto paired =
        ok<b::PairingLinkResult>(call_port(*lib, b::calls::DodiVoviru_pairing_enter_link::id,
                                           encode_args(wallet(wb), confirm.link.value_or(""), kOnline)));
    EXPECT_EQ(paired.outcome, b::PairingLinkOutcome::paired);
    // The sizes are asserted before the first contact of either list is read.
    ASSERT_EQ(contacts(a).size(), 1u);
    ASSERT_EQ(contacts(wb).size(), 1u);
    EXPECT_EQ(contacts(a)[0].claimed_name, "Bea");
    EXPECT_EQ(contacts(a)[0].sas, contacts(wb)[0].sas);
}

// A pays its contact B through the contact mailboxes: the sealed slate goes
// out through A's outbox, B's collection receives it and queues its answer,
// A's collection finalizes and posts. Then B pays part of it back with its
// relay switched off at first, and the queued slate goes out on the next
// delivery run.
TEST_F(ContactBridge, PayAPairedContactAndBePaidBackThroughTheMailboxes) {
    Relay relay;
    ASSERT_NE(relay.port(), 0) << "the relay stand-in did not start";
    Node node;
    ASSERT_NE(node.port(), 0);
    // The rewards go to A, which is restored from the phrase the node pays. Forty blocks have to
    // leave it something to spend, as checked below before the payment. B is a new wallet and
    // starts with nothing, which makes its later balances exact.
    ASSERT_TRUE(node.mine(40));
    const auto dir_a = dirs->path / "pay-a";
    const auto a = create(relay_config(dir_a, node.url(), relay.port()), 85, b::Opt<b::Text>(kPhrase));
    const auto wb = create(relay_config(dirs->path / "pay-b", node.url(), relay.port()), 86, std::nullopt);
    ASSERT_TRUE(a && wb);
    ASSERT_TRUE(scan_and_refresh(a));
    ASSERT_TRUE(scan_and_refresh(wb));
    // Taken before the first payment, as the base for the sum checked after the payment has been
    // mined.
    const auto before = summary(a).spendable;
    ASSERT_GT(before, 0u);
    const auto [b_at_a, a_at_b] = pair_by_link(a, wb);
    ASSERT_FALSE(b_at_a.empty());

    // Returns the raw reply, since the first sends are meant to be refused. The contact id must
    // come from the book of the wallet `w`.
    const auto send = [&](std::uint64_t w, const std::string& to, b::u64 amount, b::ContactRelayMode mode) {
        return call_port(
            *lib, b::calls::DodiVoviru_contact_send::id,
            encode_args(wallet(w), to, amount, b::u64{1}, b::Opt<b::Text>("for the bike"), b::Opt<b::SendOptions>{},
                        b::Opt<b::SlatePurpose>(b::SlatePurpose::payment), mode));
    };
    const auto collect = [&](std::uint64_t w) {
        return ok<b::ContactCollectReport>(
            call_port(*lib, b::calls::DodiVoviru_contacts_collect::id,
                      encode_args(wallet(w), b::CollectTrigger::foreground, kOnline, b::Opt<b::List<b::Text>>{})));
    };
    const auto outbox = [&](std::uint64_t w, const std::string& id) {
        return ok<std::vector<b::OutboxEntryView>>(
            call_port(*lib, b::calls::DodiVoviru_contact_outbox::id, encode_args(wallet(w), id)));
    };

    // Refusals before anything is built.
    const auto unknown = send(a, std::string(32, '7'), 1'000, kOnline);
    ASSERT_EQ(unknown.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(unknown.error().kind, b::WalletErrorKind::contactNotFound);
    EXPECT_EQ(unknown.error().message, "no such contact");
    const auto malformed = send(a, "not-an-id", 1'000, kOnline);
    ASSERT_EQ(malformed.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(malformed.error().message, "not a contact id");
    // Shows that the refusals came before inputs were chosen. Locked inputs left behind here would
    // also spoil the balances checked later.
    EXPECT_EQ(summary(a).locked, 0u) << "no inputs were locked by the refused sends";

    // The payment's lines in the log ring: its post runs in the post's own
    // span, and the relay post inside it in the relay mailbox's.
    const auto logs = dirs->path / "pay-logs";
    // Opened before the payment so that its lines are caught, and in a folder of its own so that
    // the first file has a known name.
    ASSERT_EQ(call_port(*lib, b::calls::KorvoRuntime_open_log_ring::id,
                        encode_args(borrow_runtime(), logs.string(), b::u64{1 << 20}))
                  .tag,
              KORVO_TAG_SUCCESS);
    // A coin is 100,000,000 units, as 6,000,000,000 are the 60 coins of a reward; so this is 3.3
    // coins.
    const b::u64 amount = 330'000'000;
    const auto sent = send(a, b_at_a, amount, kOnline);
    ASSERT_EQ(sent.tag, KORVO_TAG_SUCCESS) << text_of(sent);
    {
        std::ifstream ring(logs / "korvo.0.log");
        // Keeps the last line that holds each message. A message that was not logged reads as an
        // empty line below, so its check fails and prints nothing after the failure.
        std::map<std::string, std::string> seen;
        for (std::string line; std::getline(ring, line);) {
            for (const char* m : {": slate created", ": slate sealed for a contact", ": murabox message posted"})
                if (line.find(m) != std::string::npos) seen[m] = line;
        }
        EXPECT_NE(seen[": slate created"].find(" korvo_wallet::send:send: "), std::string::npos)
            << seen[": slate created"];
        EXPECT_NE(seen[": slate sealed for a contact"].find(" korvo_wallet_contacts::sealed:contact_post_slate: "),
                  std::string::npos)
            << seen[": slate sealed for a contact"];
        // The two span names in a row, the outer one first, show that the relay post ran inside
        // the sending of the slate and not beside it.
        EXPECT_NE(seen[": murabox message posted"].find(":contact_post_slate:murabox_mailbox_post: "),
                  std::string::npos)
            << seen[": murabox message posted"];
    }
    const auto tx = sent.value<b::SentTx>();
    EXPECT_EQ(tx.amount, amount);
    EXPECT_EQ(tx.slate_id.size(), 36u);
    for (const auto& f : fs::directory_iterator(dir_a))
        EXPECT_FALSE(f.path().filename().string().starts_with(".korvo-")) << "the slate file is gone: " << f.path();
    auto queued = outbox(a, b_at_a);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].slate_id, tx.slate_id);
    EXPECT_EQ(queued[0].contact_id, b_at_a);
    EXPECT_EQ(queued[0].stage, b::SlateStage::s1);
    EXPECT_EQ(queued[0].state, b::OutboxState::delivered) << "online, the entry went out at once";
    EXPECT_EQ(queued[0].attempts, 1u);
    EXPECT_TRUE(queued[0].delivered_at.has_value());
    EXPECT_FALSE(queued[0].overdue) << "delivered just now";

    // B takes the slate and answers it; A finalizes and posts the answer.
    const auto at_b = collect(wb);
    // A lower bound, because the collection may bring other messages from the relay besides the
    // slate. The outbox count after it is exact: B had one answer to send.
    EXPECT_GE(at_b.messages, 1u);
    EXPECT_EQ(at_b.outbox, 1u) << "B's answer went out with the collection's outbox run";
    const auto at_a = collect(a);
    EXPECT_GE(at_a.messages, 1u);
    // There is no finalizing call in this test: A's collection took the answer, completed the
    // transaction and posted it. The blocks are mined after this, as the transaction has to reach
    // the node first.
    EXPECT_EQ(transaction(a, tx.tx_id).status, b::TxStatus::posted);
    ASSERT_TRUE(node.mine(10));
    ASSERT_TRUE(refresh(a));
    ASSERT_TRUE(refresh(wb));
    // The amount to the unit: B receives 330,000,000 and the fee is not taken from it.
    EXPECT_EQ(summary(wb).spendable, amount);
    // A's phrase is the miner's: the ten blocks add whole rewards of 60 coins
    // on top, found by the scan after each refresh, and the reward of the
    // block that holds the payment pays its fee back.
    const auto after = summary(a).total;
    // The numbers are unsigned, so without this check a sum that came out too low would wrap round
    // in the next line to a huge value and be reported confusingly.
    ASSERT_GE(after, before - amount);
    // Asks for a whole number of rewards and not for a fixed one. Ten rewards make a difference of
    // 60,000,000,000, which leaves no remainder. Since `before` counts what was spendable and
    // `after` the total, rewards that were not yet spendable then are in the difference too, and
    // they are whole as well.
    EXPECT_EQ((after - (before - amount)) % 6'000'000'000ull, 0u);  // whole rewards of 60 coins
    EXPECT_EQ(transaction(a, tx.tx_id).status, b::TxStatus::confirmed);
    EXPECT_EQ(ok<b::Opt<b::Text>>(
                  call_port(*lib, b::calls::DodiVoviru_contact_of_transaction::id, encode_args(wallet(a), tx.tx_id))),
              b::Opt<b::Text>(b_at_a));

    // B pays back with its relay switched off: the slate waits in its outbox.
    const b::u64 back = 110'000'000;
    // With the relay switched off the send still succeeds: the payment is built and its slate is
    // queued. That differs from an outbox run in `offline` mode, which is refused below.
    const auto returned = send(wb, a_at_b, back, b::ContactRelayMode::muraboxOff);
    ASSERT_EQ(returned.tag, KORVO_TAG_SUCCESS) << text_of(returned);
    const auto back_tx = returned.value<b::SentTx>();
    auto waiting = outbox(wb, a_at_b);
    // The newest entry is the last one. B's outbox is not new at this point, as its answer to A's
    // payment went through it, so the checks look at the end of the list and not at its size.
    ASSERT_FALSE(waiting.empty());
    EXPECT_EQ(waiting.back().slate_id, back_tx.slate_id);
    EXPECT_EQ(waiting.back().state, b::OutboxState::queued);
    EXPECT_EQ(waiting.back().attempts, 0u);
    const auto off = call_port(*lib, b::calls::DodiVoviru_contacts_outbox_deliver::id,
                               encode_args(wallet(wb), b::ContactRelayMode::offline));
    ASSERT_EQ(off.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(off.error().kind, b::WalletErrorKind::contactsOffline);
    EXPECT_EQ(off.error().message, "the wallet is offline");
    // Exactly one delivery: the earlier answer is already out and is not sent again by an ordinary
    // run.
    const auto run = ok<b::OutboxReport>(
        call_port(*lib, b::calls::DodiVoviru_contacts_outbox_deliver::id, encode_args(wallet(wb), kOnline)));
    EXPECT_EQ(run.delivered, 1u);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(outbox(wb, a_at_b).back().state, b::OutboxState::delivered);
    // Sent again by hand: the same entry goes out once more and stays
    // delivered; A's collection takes the copy as the envelope it already
    // has, so the payment goes on once.
    const auto entry = outbox(wb, a_at_b).back();
    // Refused, and it must leave the entry alone. The attempts are compared across this call too,
    // so a refusal that counted as an attempt would be noticed below.
    const auto offline_resend = call_port(*lib, b::calls::DodiVoviru_contact_outbox_resend::id,
                                          encode_args(wallet(wb), entry.id, b::ContactRelayMode::offline));
    ASSERT_EQ(offline_resend.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(offline_resend.error().kind, b::WalletErrorKind::contactsOffline);
    const auto resent =
        call_port(*lib, b::calls::DodiVoviru_contact_outbox_resend::id, encode_args(wallet(wb), entry.id, kOnline));
    ASSERT_EQ(resent.tag, KORVO_TAG_SUCCESS) << text_of(resent);
    const auto after_resend = outbox(wb, a_at_b).back();
    EXPECT_EQ(after_resend.id, entry.id);
    EXPECT_EQ(after_resend.state, b::OutboxState::delivered);
    // One more attempt than in `entry`. Both resends lie between the two readings, and just the
    // one that went online may count.
    EXPECT_EQ(after_resend.attempts, entry.attempts + 1);

    // The order follows the payment: A takes the slate and sends its answer, then B takes the
    // answer, finalizes and posts. Were B to collect first, the answer would not be there yet.
    EXPECT_GE(collect(a).messages, 1u);
    EXPECT_GE(collect(wb).messages, 1u);
    EXPECT_EQ(transaction(wb, back_tx.tx_id).status, b::TxStatus::posted);
    ASSERT_TRUE(node.mine(10));
    ASSERT_TRUE(refresh(a));
    ASSERT_TRUE(refresh(wb));
    // B gets no rewards, so its sum can be checked to the unit: 330,000,000 − 110,000,000 =
    // 220,000,000, less the fee, which B pays this time as the sender.
    EXPECT_EQ(summary(wb).total, amount - back - back_tx.fee);
    EXPECT_EQ(transaction(wb, back_tx.tx_id).status, b::TxStatus::confirmed);

    // A pays B's plain relay address too: a relay payment between the paired
    // wallets, not made through the contact.
    const auto b_address =
        ok<b::Text>(call_port(*lib, b::calls::DodiVoviru_murabox_address::id, encode_args(wallet(wb))));
    // This payment is made for the table below: its receiver is the wallet behind the contact, yet
    // the row must show no contact, because the payment was addressed to the plain relay address.
    // B does not need to collect it.
    const auto relayed = call_port(
        *lib, b::calls::DodiVoviru_send_murabox::id,
        encode_args(wallet(a), b::u64{20'000'000}, b::u64{1}, b_address, b::Opt<b::Text>{}, b::Opt<b::SendOptions>{}));
    ASSERT_EQ(relayed.tag, KORVO_TAG_SUCCESS) << text_of(relayed);
    const auto relay_tx = relayed.value<b::SentTx>();

    // The contacts of every row in one call, as each row's own call tells them.
    const auto at_a_rows = row_contacts(a);
    // Both snapshots are taken after the last payment and are not refreshed. The table refers to
    // them and to rows inside them, so they have to stay as they are until the loop ends.
    const auto at_b_rows = row_contacts(wb);
    // The slate id alone does not say which side of a payment is meant, so the direction is part
    // of the search. The result points into `at` and is null when no row fits.
    const auto by_slate = [](const RowContacts& at, const std::string& slate, b::TxDirection d) {
        return at.row(
            [&](const b::TransactionDetails& t) { return t.slate_id == b::Opt<b::Text>(slate) && t.direction == d; });
    };
    // One reward is enough for the case, and the first one found serves. Asking for the origin and
    // the coinbase mark together keeps a payment from being taken for a reward.
    const auto reward = at_a_rows.row(
        [](const b::TransactionDetails& t) { return t.origin == b::TxOrigin::foundByScan && t.coinbase; });
    const struct {
        const char* what;
        const RowContacts& at;
        const b::TransactionDetails* row;
        b::Opt<b::Text> contact;
    } cases[] = {
        {"a payment to a contact", at_a_rows, by_slate(at_a_rows, tx.slate_id, b::TxDirection::outgoing), b_at_a},
        {"a payment from a contact", at_b_rows, by_slate(at_b_rows, tx.slate_id, b::TxDirection::incoming), a_at_b},
        {"a payment back from the contact", at_a_rows, by_slate(at_a_rows, back_tx.slate_id, b::TxDirection::incoming),
         b_at_a},
        {"a mining reward, without a contact", at_a_rows, reward, std::nullopt},
        {"a relay payment to the paired wallet's address", at_a_rows,
         by_slate(at_a_rows, relay_tx.slate_id, b::TxDirection::outgoing), std::nullopt},
    };
    for (const auto& c : cases) {
        // A missing row must stop the test here, as the next line reads through the pointer.
        ASSERT_NE(c.row, nullptr) << c.what;
        // The lookup cannot miss: `row_contacts` asked for the id of each row it holds, and this
        // row comes from the same snapshot.
        EXPECT_EQ(c.at.contact.at(c.row->tx_id), c.contact) << c.what;
    }
    lib->lower_wallet(reinterpret_cast<const void*>(a));
    lib->lower_wallet(reinterpret_cast<const void*>(wb));
}

// B asks its contact A for a payment; A finds the invoice parked, pays it
// and B's collection finalizes it. A second invoice A declines. Then A's
// contact book is exported, B removed from it and the document imported
// again.
TEST_F(ContactBridge, ContactInvoicesIssuedPaidDeclinedAndTheBookExportedAndImported) {
    Relay relay;
    ASSERT_NE(relay.port(), 0) << "the relay stand-in did not start";
    Node node;
    ASSERT_NE(node.port(), 0);
    // Here the party that has the rewards is the payer of the invoices. B, who issues them, needs
    // no money of its own.
    ASSERT_TRUE(node.mine(40));
    const auto a = create(relay_config(dirs->path / "inv-a", node.url(), relay.port()), 87, b::Opt<b::Text>(kPhrase));
    const auto wb = create(relay_config(dirs->path / "inv-b", node.url(), relay.port()), 88, std::nullopt);
    ASSERT_TRUE(a && wb);
    ASSERT_TRUE(scan_and_refresh(a));
    ASSERT_TRUE(scan_and_refresh(wb));
    const auto [b_at_a, a_at_b] = pair_by_link(a, wb);
    ASSERT_FALSE(b_at_a.empty());
    // A checked the words with B and lets B send it invoices: both said
    // they match, and A took B's answer.
    for (const auto& [w, id] : {std::pair{a, b_at_a}, std::pair{wb, a_at_b}})
        ASSERT_EQ(call_port(*lib, b::calls::DodiVoviru_pairing_sas::id,
                            encode_args(wallet(w), id, b::SasDecision::match, kOnline))
                      .tag,
                  KORVO_TAG_SUCCESS);
    // A collects once to take B's "match". B does not collect, as this test needs the check
    // complete on A's side, where the invoices arrive.
    ok<b::ContactCollectReport>(
        call_port(*lib, b::calls::DodiVoviru_contacts_collect::id,
                  encode_args(wallet(a), b::CollectTrigger::foreground, kOnline, b::Opt<b::List<b::Text>>{})));
    // The permission is set in the book of the wallet that receives the invoices, for the contact
    // that may send them; B has nothing to set.
    ASSERT_EQ(
        call_port(*lib, b::calls::DodiVoviru_contact_set_allow_invoices::id, encode_args(wallet(a), b_at_a, true)).tag,
        KORVO_TAG_SUCCESS);

    const auto collect = [&](std::uint64_t w) {
        return ok<b::ContactCollectReport>(
            call_port(*lib, b::calls::DodiVoviru_contacts_collect::id,
                      encode_args(wallet(w), b::CollectTrigger::foreground, kOnline, b::Opt<b::List<b::Text>>{})));
    };
    // Issues from B to A. Text, reference and expiry are different values on purpose, because they
    // come back below under other field names and a mix-up has to show.
    const auto issue = [&](b::u64 amount, const std::string& reference) {
        return call_port(*lib, b::calls::DodiVoviru_contact_issue_invoice::id,
                         encode_args(wallet(wb), a_at_b, amount, b::Opt<b::Text>("rent"), b::SlatePurpose::request,
                                     b::Opt<b::Text>(reference), b::Opt<b::u64>(1'900'000'000), kOnline));
    };
    const auto invoices = [&] {
        return ok<std::vector<b::ContactInvoiceView>>(
            call_port(*lib, b::calls::DodiVoviru_contact_invoices::id, encode_args(wallet(a))));
    };
    // `approved` is the amount the payer agreed to. It is passed separately from the slate id so
    // that the library can compare it with the amount in the invoice.
    const auto pay = [&](const std::string& slate_id, b::u64 approved) {
        return call_port(*lib, b::calls::DodiVoviru_contact_pay_invoice::id,
                         encode_args(wallet(a), slate_id, approved, b::u64{1}, b::Opt<b::Text>{},
                                     b::Opt<b::SendOptions>{}, kOnline));
    };

    const b::u64 amount = 250'000'000;
    const auto events = Runtime::get().open_port();
    ASSERT_EQ(
        call_port(*lib, b::calls::DodiVoviru_events::id, encode_args(wallet(a), b::Sink<b::WalletEvent>{events})).tag,
        KORVO_TAG_SUCCESS);
    const auto issued_reply = issue(amount, "march");
    ASSERT_EQ(issued_reply.tag, KORVO_TAG_SUCCESS) << text_of(issued_reply);
    const auto issued = issued_reply.value<b::IssuedInvoice>();
    EXPECT_EQ(issued.amount, amount);
    EXPECT_GE(collect(a).messages, 1u);
    // The invoice's event carries what the invoice came with, each in its field.
    std::optional<b::WalletEvent> arrived;
    // Skips other events until the invoice arrives, and gives up after ten seconds without a
    // message. The assertion after the loop then fails.
    while (auto m = Runtime::get().next(events, std::chrono::seconds(10))) {
        auto r = split(*m);
        if (r.tag != KORVO_TAG_SUCCESS) break;
        if (auto e = r.value<b::WalletEvent>(); e.kind == b::WalletEventKind::invoiceFromContact) {
            arrived = e;
            break;
        }
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->contact_id, b::Opt<b::Text>(b_at_a));
    EXPECT_EQ(arrived->slate_id, b::Opt<b::Text>(issued.slate_id));
    EXPECT_EQ(arrived->amount, b::Opt<b::u64>(amount));
    EXPECT_EQ(arrived->purpose, b::Opt<b::SlatePurpose>(b::SlatePurpose::request));
    // The event uses general fields: `note` holds the reference, `number` the expiry and `note2`
    // the message. The listing below has the same values under their own names.
    EXPECT_EQ(arrived->note, b::Opt<b::Text>("march"));
    EXPECT_EQ(arrived->number, b::Opt<b::u64>(1'900'000'000));
    EXPECT_EQ(arrived->note2, b::Opt<b::Text>("rent"));
    // The fields that do not belong to this kind of event must stay empty, so that an application
    // can go by which ones are set.
    EXPECT_FALSE(arrived->stage || arrived->via || arrived->height || arrived->kernel_excess);
    auto listed = invoices();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].slate_id, issued.slate_id);
    EXPECT_EQ(listed[0].contact_id, b_at_a);
    EXPECT_EQ(listed[0].amount, amount);
    EXPECT_EQ(listed[0].reference, b::Opt<b::Text>("march"));
    EXPECT_EQ(listed[0].expires, b::Opt<b::u64>(1'900'000'000));
    EXPECT_EQ(listed[0].message, b::Opt<b::Text>("rent"));
    EXPECT_EQ(listed[0].purpose, b::Opt<b::SlatePurpose>(b::SlatePurpose::request)) << "issued as a request";
    EXPECT_TRUE(listed[0].look_alikes.empty());

    // Argument faults first, then the amount that differs.
    for (const auto* bad :
         {"not-a-slate", " 0a0a0a0a-0a0a-0a0a-0a0a-0a0a0a0a0a0a", "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a"}) {
        // A wrong word, an id with a blank in front and one without hyphens. The last two differ
        // from a proper id by their spelling alone, so the check neither trims nor accepts the
        // short form. The amount is right, which leaves the id as the cause.
        const auto r = pay(bad, amount);
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR) << bad;
        EXPECT_EQ(r.error().kind, b::WalletErrorKind::invalidArgument) << bad;
        EXPECT_EQ(r.error().message, "not a slate id") << bad;
    }
    // One unit too many, 250,000,001 against 250,000,000, is already refused. The invoice stays
    // open after that, as the next call pays it.
    const auto differs = pay(issued.slate_id, amount + 1);
    ASSERT_EQ(differs.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(differs.error().kind, b::WalletErrorKind::amountMismatch) << differs.error().message;
    const auto paid_reply = pay(issued.slate_id, amount);
    ASSERT_EQ(paid_reply.tag, KORVO_TAG_SUCCESS) << text_of(paid_reply);
    const auto paid = paid_reply.value<b::PaidInvoice>();
    EXPECT_EQ(paid.amount, amount);
    EXPECT_EQ(paid.slate_id, issued.slate_id);
    EXPECT_TRUE(invoices().empty()) << "a paid invoice is no longer listed";

    // The issuer finalizes an invoice: B's collection takes A's payment, completes the transaction
    // and posts it.
    EXPECT_GE(collect(wb).messages, 1u);
    EXPECT_EQ(transaction(wb, issued.tx_id).status, b::TxStatus::posted);
    ASSERT_TRUE(node.mine(10));
    ASSERT_TRUE(refresh(a));
    ASSERT_TRUE(refresh(wb));
    // B gets the full amount it asked for; the fee does not come out of it.
    EXPECT_EQ(summary(wb).spendable, amount);
    EXPECT_EQ(transaction(a, paid.tx_id).status, b::TxStatus::confirmed);

    // The second invoice is declined: gone from the listing, B is told.
    const auto second = issue(90'000'000, "april");
    ASSERT_EQ(second.tag, KORVO_TAG_SUCCESS) << text_of(second);
    EXPECT_GE(collect(a).messages, 1u);
    listed = invoices();
    // One entry again, which must be the new invoice, as the paid one has left the list.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].reference, b::Opt<b::Text>("april"));
    EXPECT_EQ(
        call_port(*lib, b::calls::DodiVoviru_contact_decline_invoice::id, encode_args(wallet(a), listed[0].slate_id))
            .tag,
        KORVO_TAG_SUCCESS);
    EXPECT_TRUE(invoices().empty());
    // `listed` is a copy taken before the invoice was declined, so its slate id can still be used
    // when the listing itself is empty.
    const auto again =
        call_port(*lib, b::calls::DodiVoviru_contact_decline_invoice::id, encode_args(wallet(a), listed[0].slate_id));
    EXPECT_EQ(again.tag, KORVO_TAG_ERROR) << "declined once, it waits no longer";

    // The invoices' rows in the contacts the list asks for in one call.
    const auto at_a_rows = row_contacts(a);
    // B has not collected since A declined, so this is B's row as it was issued. The row must lead
    // to the contact whether or not the invoice gets paid.
    const auto at_b_rows = row_contacts(wb);
    // The replies of the calls above gave the transaction ids, so these cases need no search by
    // slate and direction.
    const struct {
        const char* what;
        const RowContacts& at;
        b::u32 id;
        b::Opt<b::Text> contact;
    } cases[] = {
        {"an invoice issued to a contact, paid", at_b_rows, issued.tx_id, a_at_b},
        {"an invoice issued to a contact, declined", at_b_rows, second.value<b::IssuedInvoice>().tx_id, a_at_b},
        {"the payment of a contact's invoice", at_a_rows, paid.tx_id, b_at_a},
    };
    for (const auto& c : cases) {
        // `at` throws for a missing id, which would end the test without naming the case; this
        // check does name it.
        ASSERT_TRUE(c.at.contact.contains(c.id)) << c.what;
        EXPECT_EQ(c.at.contact.at(c.id), c.contact) << c.what;
    }

    // The contact book: exported, B removed, imported again.
    const auto doc = ok<std::string>(call_port(*lib, b::calls::DodiVoviru_contacts_export::id, encode_args(wallet(a))));
    ASSERT_NE(doc.find(b_at_a), std::string::npos);
    // Importing over a book that already has the contact changes nothing: it is counted as known
    // and not doubled.
    const auto known = ok<b::ContactImportSummary>(
        call_port(*lib, b::calls::DodiVoviru_contacts_import::id, encode_args(wallet(a), doc)));
    EXPECT_EQ(known.imported, 0u);
    EXPECT_EQ(known.known, 1u) << "B is in the book already";
    EXPECT_TRUE(ok<bool>(call_port(*lib, b::calls::DodiVoviru_contact_remove::id, encode_args(wallet(a), b_at_a))));
    EXPECT_TRUE(contacts(a).empty());
    // The same document as before, now into a book without B. The contact comes back under its old
    // id, so rows that refer to that id still lead to it.
    const auto back = ok<b::ContactImportSummary>(
        call_port(*lib, b::calls::DodiVoviru_contacts_import::id, encode_args(wallet(a), doc)));
    EXPECT_EQ(back.imported, 1u);
    EXPECT_EQ(back.skipped, 0u);
    const auto restored = contacts(a);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].contact_id, b_at_a);
    EXPECT_TRUE(restored[0].imported) << "marked as imported from a backup";
    // Into B's wallet the document fits nowhere: its own cards are A's.
    const auto foreign = ok<b::ContactImportSummary>(
        call_port(*lib, b::calls::DodiVoviru_contacts_import::id, encode_args(wallet(wb), doc)));
    // A document that does not fit is no error: the call succeeds and reports nothing imported.
    // Text that cannot be read, tried next, does fail, so callers have to look at the counts and
    // the tag alike.
    EXPECT_EQ(foreign.imported, 0u);
    const auto garbage =
        call_port(*lib, b::calls::DodiVoviru_contacts_import::id, encode_args(wallet(a), std::string("{not json")));
    EXPECT_EQ(garbage.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(contacts(a).size(), 1u) << "a document that does not read changes nothing";
    lib->lower_wallet(reinterpret_cast<const void*>(a));
    lib->lower_wallet(reinterpret_cast<const void*>(wb));
}

// Sealed texts handed over by hand between two paired wallets, the relay
// never carrying them: A seals a payment, B opens and receives it and A
// finalizes B's sealed answer; then B seals an invoice, A pays it and B
// finalizes A's sealed payment. Texts for the wrong step are refused.
TEST_F(ContactBridge, SealedTextsBetweenTwoPairedWallets) {
    Relay relay;
    ASSERT_NE(relay.port(), 0) << "the relay stand-in did not start";
    Node node;
    ASSERT_NE(node.port(), 0);
    ASSERT_TRUE(node.mine(40));
    const auto a = create(relay_config(dirs->path / "seal-a", node.url(), relay.port()), 89, b::Opt<b::Text>(kPhrase));
    const auto wb = create(relay_config(dirs->path / "seal-b", node.url(), relay.port()), 90, std::nullopt);
    ASSERT_TRUE(a && wb);
    ASSERT_TRUE(scan_and_refresh(a));
    ASSERT_TRUE(scan_and_refresh(wb));
    const auto [b_at_a, a_at_b] = pair_by_link(a, wb);
    ASSERT_FALSE(b_at_a.empty());
    // Sealing starts from a transaction of the wallet `w`, not from a slate text, so `tx` must be
    // that wallet's own id for it. The tests that follow rely on an empty result for a failed
    // call.
    const auto seal = [&](std::uint64_t w, const std::string& to, b::u32 tx, b::SlatePurpose purpose) {
        return ok<std::string>(call_port(*lib, b::calls::DodiVoviru_contact_seal_slate::id,
                                         encode_args(wallet(w), to, tx, b::Opt<b::SlatePurpose>(purpose))));
    };
    // Opening is a look at the text and nothing more: the same text can still be received or paid
    // afterwards, as both halves of this test do.
    const auto open = [&](std::uint64_t w, const std::string& text) {
        return call_port(*lib, b::calls::DodiVoviru_sealed_open::id, encode_args(wallet(w), text));
    };

    // A's payment, made while its relay is off so that only the sealed text carries it.
    const b::u64 amount = 210'000'000;
    // The send also puts the slate into A's outbox, where it stays, since no delivery run or
    // collection follows in this test.
    const auto sent =
        call_port(*lib, b::calls::DodiVoviru_contact_send::id,
                  encode_args(wallet(a), b_at_a, amount, b::u64{1}, b::Opt<b::Text>{}, b::Opt<b::SendOptions>{},
                              b::Opt<b::SlatePurpose>(b::SlatePurpose::payment), b::ContactRelayMode::muraboxOff));
    ASSERT_EQ(sent.tag, KORVO_TAG_SUCCESS) << text_of(sent);
    const auto tx = sent.value<b::SentTx>();
    const auto s1 = seal(a, b_at_a, tx.tx_id, b::SlatePurpose::payment);
    ASSERT_FALSE(s1.empty());

    const auto viewed = open(wb, s1);
    ASSERT_EQ(viewed.tag, KORVO_TAG_SUCCESS) << text_of(viewed);
    const auto view = viewed.value<b::SealedSlateView>();
    // The view names the sender by the id B's own book has for it, so the sealed text is matched
    // to a contact without being told which one.
    EXPECT_EQ(view.contact_id, b::Opt<b::Text>(a_at_b));
    EXPECT_EQ(view.stage, b::SlateStage::s1);
    EXPECT_EQ(view.slate_id, tx.slate_id);
    EXPECT_EQ(view.amount, amount);
    EXPECT_EQ(view.purpose, b::Opt<b::SlatePurpose>(b::SlatePurpose::payment));
    // The sender cannot open what it sealed for B; a payment is no answer to finalize.
    EXPECT_EQ(open(a, s1).tag, KORVO_TAG_ERROR);
    // The refused finalizing must not use up the text: the next step receives the same `s1`.
    EXPECT_EQ(call_port(*lib, b::calls::DodiVoviru_sealed_finalize::id, encode_args(wallet(wb), s1)).tag,
              KORVO_TAG_ERROR);

    const auto received =
        call_port(*lib, b::calls::DodiVoviru_sealed_receive::id, encode_args(wallet(wb), s1, b::Opt<b::Text>{}));
    ASSERT_EQ(received.tag, KORVO_TAG_SUCCESS) << text_of(received);
    const auto answer = received.value<b::SealedTx>();
    EXPECT_EQ(answer.slate_id, tx.slate_id);
    EXPECT_EQ(answer.amount, amount);
    // B's answer comes back sealed in the reply. It has to be handed to A, because the transaction
    // cannot be finished on B's side.
    ASSERT_FALSE(answer.reply.empty());
    const auto answer_view = open(a, answer.reply);
    ASSERT_EQ(answer_view.tag, KORVO_TAG_SUCCESS) << text_of(answer_view);
    EXPECT_EQ(answer_view.value<b::SealedSlateView>().stage, b::SlateStage::s2);
    // Finalizing also posts: the status is `posted` with no further call, and the blocks mined
    // next can then confirm the payment.
    const auto finalized =
        call_port(*lib, b::calls::DodiVoviru_sealed_finalize::id, encode_args(wallet(a), answer.reply));
    ASSERT_EQ(finalized.tag, KORVO_TAG_SUCCESS) << text_of(finalized);
    EXPECT_EQ(finalized.value<b::FinalizedTx>().tx_id, tx.tx_id);
    EXPECT_EQ(transaction(a, tx.tx_id).status, b::TxStatus::posted);
    ASSERT_TRUE(node.mine(10));
    ASSERT_TRUE(refresh(a));
    ASSERT_TRUE(refresh(wb));
    EXPECT_EQ(summary(wb).spendable, amount);

    // B's invoice to A, sealed; A pays it by the sealed text.
    const b::u64 asked = 70'000'000;
    // A plain invoice slate, not tied to a contact. It is the sealing in the next step that
    // directs it to A.
    const auto invoice = call_port(*lib, b::calls::DodiVoviru_issue_invoice_slate::id,
                                   encode_args(wallet(wb), asked, b::Opt<b::Text>("lamp")));
    ASSERT_EQ(invoice.tag, KORVO_TAG_SUCCESS) << text_of(invoice);
    const auto inv = invoice.value<b::Slate>();
    const auto i1 = seal(wb, a_at_b, inv.tx_id, b::SlatePurpose::request);
    ASSERT_FALSE(i1.empty());
    const auto i1_view = open(a, i1);
    ASSERT_EQ(i1_view.tag, KORVO_TAG_SUCCESS) << text_of(i1_view);
    EXPECT_EQ(i1_view.value<b::SealedSlateView>().stage, b::SlateStage::i1);
    EXPECT_EQ(i1_view.value<b::SealedSlateView>().purpose, b::Opt<b::SlatePurpose>(b::SlatePurpose::request));
    // An invoice is not received as a payment.
    EXPECT_EQ(
        call_port(*lib, b::calls::DodiVoviru_sealed_receive::id, encode_args(wallet(a), i1, b::Opt<b::Text>{})).tag,
        KORVO_TAG_ERROR);
    // `asked` is passed as the amount A approves, next to the sealed invoice that carries the
    // amount itself.
    const auto paid =
        call_port(*lib, b::calls::DodiVoviru_sealed_pay::id,
                  encode_args(wallet(a), i1, asked, b::u64{1}, b::Opt<b::Text>{}, b::Opt<b::SendOptions>{}));
    ASSERT_EQ(paid.tag, KORVO_TAG_SUCCESS) << text_of(paid);
    const auto payment = paid.value<b::SealedTx>();
    EXPECT_EQ(payment.amount, asked);
    // The roles are turned round compared with the payment above: here the wallet that gets the
    // money finalizes, as it made the first slate.
    const auto closed =
        call_port(*lib, b::calls::DodiVoviru_sealed_finalize::id, encode_args(wallet(wb), payment.reply));
    ASSERT_EQ(closed.tag, KORVO_TAG_SUCCESS) << text_of(closed);
    EXPECT_EQ(closed.value<b::FinalizedTx>().tx_id, inv.tx_id);
    EXPECT_EQ(transaction(wb, inv.tx_id).status, b::TxStatus::posted);
    ASSERT_TRUE(node.mine(10));
    ASSERT_TRUE(refresh(a));
    ASSERT_TRUE(refresh(wb));
    // 210,000,000 + 70,000,000 = 280,000,000: both sums arrive in full, since B is the receiver in
    // both and pays no fee.
    EXPECT_EQ(summary(wb).spendable, amount + asked);
    EXPECT_EQ(transaction(a, payment.tx_id).status, b::TxStatus::confirmed);
    lib->lower_wallet(reinterpret_cast<const void*>(a));
    lib->lower_wallet(reinterpret_cast<const void*>(wb));
}

// A slate file carries this wallet's one-time reply key: the receiver,
// unpaired, seals its answer to that key, and only the sender opens and
// finalizes it.
TEST_F(ContactBridge, ASlateFileIsAnsweredSealedToItsReplyKey) {
    Relay relay;
    ASSERT_NE(relay.port(), 0) << "the relay stand-in did not start";
    Node node;
    ASSERT_NE(node.port(), 0);
    ASSERT_TRUE(node.mine(40));
    const auto a =
        create(relay_config(dirs->path / "marker-a", node.url(), relay.port()), 97, b::Opt<b::Text>(kPhrase));
    const auto wb = create(relay_config(dirs->path / "marker-b", node.url(), relay.port()), 98, std::nullopt);
    // The two wallets are deliberately not paired, so the answer can be sealed with nothing but
    // the key that the file carries.
    ASSERT_TRUE(a && wb);
    ASSERT_TRUE(scan_and_refresh(a));
    ASSERT_TRUE(scan_and_refresh(wb));

    // The file goes into A's own folder, which exists since the wallet was created there. B reads
    // it from the same path, in place of a file that has been handed over.
    const auto file = dirs->path / "marker-a" / "payment.tx";
    const b::u64 amount = 130'000'000;
    const auto filed = call_port(
        *lib, b::calls::DodiVoviru_send_file::id,
        encode_args(wallet(a), amount, b::u64{1}, file.string(), b::Opt<b::Text>{}, b::Opt<b::SendOptions>{}));
    ASSERT_EQ(filed.tag, KORVO_TAG_SUCCESS) << text_of(filed);
    const auto tx = filed.value<b::SentTx>();
    std::ifstream in(file);
    // The extra brackets round the first iterator are needed: without them the line would declare
    // a function and not a string.
    const std::string s1((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Looks for the start of the entry, up to the opening quote of the key. The key itself is new
    // for each file and cannot be compared with a fixed text.
    EXPECT_NE(s1.find("\"korvo\":{\"version\":1,\"reply\":\""), std::string::npos) << s1;

    const auto received =
        call_port(*lib, b::calls::DodiVoviru_receive_file::id, encode_args(wallet(wb), file.string()));
    ASSERT_EQ(received.tag, KORVO_TAG_SUCCESS) << text_of(received);
    const auto answer = received.value<b::ReceivedSlate>().reply;
    // Takes both texts: the slate file, for the key to seal to, and B's unsealed answer, as what
    // is to be sealed.
    const auto sealed_reply =
        call_port(*lib, b::calls::DodiVoviru_sealed_answer_to_marker::id, encode_args(wallet(wb), s1, answer));
    ASSERT_EQ(sealed_reply.tag, KORVO_TAG_SUCCESS) << text_of(sealed_reply);
    const auto sealed = sealed_reply.value<b::Opt<b::Text>>();
    // Success with an empty value is possible too, so the tag alone does not show that something
    // was sealed. The value is read through the optional right after this.
    ASSERT_TRUE(sealed.has_value()) << "the file carried no reply key";
    // B cannot open what it sealed to A's key.
    EXPECT_EQ(call_port(*lib, b::calls::DodiVoviru_sealed_finalize::id, encode_args(wallet(wb), *sealed)).tag,
              KORVO_TAG_ERROR);
    // A finds the transaction this answer belongs to without a contact to go by. The id returned
    // must be the one from the sending.
    const auto finalized = call_port(*lib, b::calls::DodiVoviru_sealed_finalize::id, encode_args(wallet(a), *sealed));
    ASSERT_EQ(finalized.tag, KORVO_TAG_SUCCESS) << text_of(finalized);
    EXPECT_EQ(finalized.value<b::FinalizedTx>().tx_id, tx.tx_id);
    EXPECT_EQ(transaction(a, tx.tx_id).status, b::TxStatus::posted);
    lib->lower_wallet(reinterpret_cast<const void*>(a));
    lib->lower_wallet(reinterpret_cast<const void*>(wb));
}

// Two installations of one wallet (the same phrase) pair privately through
// the relay: the invitation and its answer, then each side's collection
// takes the reply and the confirmation from the pairing mailboxes. Neither
// lists the other among its contacts nor its pairings in progress; both list
// the private pairing with the same short words. Verified, they hand each
// other payloads through their private mailboxes; a slate is refused.
TEST_F(ContactBridge, TwoInstallationsPairPrivatelyAndHandEachOtherPayloads) {
    Relay relay;
    ASSERT_NE(relay.port(), 0) << "the relay stand-in did not start";
    Node node;
    ASSERT_NE(node.port(), 0);
    // Both wallets are restored from the same phrase and differ in folder and store number. No
    // block is mined, because no money moves in this test.
    const auto a =
        create(relay_config(dirs->path / "private-a", node.url(), relay.port()), 95, b::Opt<b::Text>(kPhrase));
    const auto wb =
        create(relay_config(dirs->path / "private-b", node.url(), relay.port()), 96, b::Opt<b::Text>(kPhrase));
    ASSERT_TRUE(a && wb);
    const auto collect = [&](std::uint64_t w) {
        return ok<b::ContactCollectReport>(
            call_port(*lib, b::calls::DodiVoviru_contacts_collect::id,
                      encode_args(wallet(w), b::CollectTrigger::foreground, kOnline, b::Opt<b::List<b::Text>>{})));
    };
    // Private pairings have a listing of their own, which also shows them while they are in
    // progress. The ordinary lists of contacts and pending pairings must stay empty.
    const auto private_pairings = [&](std::uint64_t w) {
        return ok<std::vector<b::ContactView>>(
            call_port(*lib, b::calls::DodiVoviru_private_pairings::id, encode_args(wallet(w))));
    };
    const auto payloads = [&](std::uint64_t w) {
        return ok<std::vector<b::ContactPayloadView>>(
            call_port(*lib, b::calls::DodiVoviru_contact_payloads::id, encode_args(wallet(w))));
    };
    // The payload is sent as raw bytes, so the text is copied byte by byte and compared in the
    // same way on arrival.
    const auto post = [&](std::uint64_t w, const std::string& to, const std::string& text) {
        return call_port(*lib, b::calls::DodiVoviru_contact_post_payload::id,
                         encode_args(wallet(w), to, b::Bytes(text.begin(), text.end()), kOnline));
    };

    // Written out because `invite` makes invitations of the contact class.
    const auto inv = ok<b::PairingInvite>(
        call_port(*lib, b::calls::DodiVoviru_pairing_invite::id,
                  encode_args(wallet(a), std::string("Desk"), b::ContactKind::person, b::InviteExpiry::oneHour, false,
                              kOnline, b::List<b::Text>{}, b::Opt<b::Text>{}, b::PairingClass::privatePairing)));
    ASSERT_FALSE(inv.link.empty());
    const auto preview = ok<b::InvitePreview>(
        call_port(*lib, b::calls::DodiVoviru_pairing_preview::id, encode_args(wallet(wb), inv.link)));
    EXPECT_EQ(preview.pairing_class, b::PairingClass::privatePairing);
    // Accepting under the wrong class must be refused without spending the invitation, since the
    // same link is accepted with the right class directly afterwards.
    const auto as_contact =
        call_port(*lib, b::calls::DodiVoviru_pairing_accept::id,
                  encode_args(wallet(wb), inv.link, std::string("Laptop"), false, kOnline, b::PairingClass::contact));
    ASSERT_EQ(as_contact.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(as_contact.error().kind, b::WalletErrorKind::wrongPairingClass);
    EXPECT_EQ(as_contact.error().message, "the pairing is of another class");
    const auto answer = ok<b::PairingAnswer>(call_port(
        *lib, b::calls::DodiVoviru_pairing_accept::id,
        encode_args(wallet(wb), inv.link, std::string("Laptop"), false, kOnline, b::PairingClass::privatePairing)));
    EXPECT_TRUE(answer.posted) << "the reply went to the desk's pairing mailbox on the relay";
    for (auto w : {a, wb}) {
        EXPECT_TRUE(ok<std::vector<b::PendingPairingView>>(
                        call_port(*lib, b::calls::DodiVoviru_pairings_pending::id, encode_args(wallet(w))))
                        .empty());
        // Each side has its private pairing from the start, before the confirmation. The state,
        // checked next for A, tells it from a finished one.
        ASSERT_EQ(private_pairings(w).size(), 1u);
    }
    EXPECT_EQ(private_pairings(a)[0].state, b::PairingState::pendingInvite);

    // A has to collect first: it takes B's reply and posts the confirmation that B's collection
    // needs. The other way round, B would find nothing to take.
    EXPECT_EQ(collect(a).pairings, 1u) << "the reply taken, the confirmation posted";
    EXPECT_EQ(collect(wb).pairings, 1u) << "the confirmation taken";
    const auto at_a = private_pairings(a), at_b = private_pairings(wb);
    ASSERT_EQ(at_a.size(), 1u);
    ASSERT_EQ(at_b.size(), 1u);
    const auto b_at_a = at_a[0].contact_id, a_at_b = at_b[0].contact_id;
    // As with contacts, the id given with the invitation stays the id of the finished pairing.
    EXPECT_EQ(b_at_a, inv.contact_id);
    EXPECT_EQ(at_a[0].claimed_name, b::Opt<b::Text>("Laptop"));
    EXPECT_EQ(at_b[0].claimed_name, b::Opt<b::Text>("Desk"));
    EXPECT_EQ(at_a[0].state, b::PairingState::paired);
    EXPECT_EQ(at_b[0].state, b::PairingState::paired);
    ASSERT_EQ(at_a[0].sas.size(), 4u);
    EXPECT_EQ(at_a[0].sas, at_b[0].sas) << "both screens show the same private short words";
    EXPECT_TRUE(contacts(a).empty()) << "a private pairing is no contact of the book";

    // Only paired, a payload is refused; verified, it goes.
    const auto early = post(a, b_at_a, "too early");
    ASSERT_EQ(early.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(early.error().message, "the contact is not verified");
    for (const auto& [w, id] : {std::pair{a, b_at_a}, std::pair{wb, a_at_b}})
        EXPECT_EQ(call_port(*lib, b::calls::DodiVoviru_pairing_sas::id,
                            encode_args(wallet(w), id, b::SasDecision::match, kOnline))
                      .tag,
                  KORVO_TAG_SUCCESS);
    const auto slate =
        call_port(*lib, b::calls::DodiVoviru_contact_send::id,
                  encode_args(wallet(a), b_at_a, b::u64{1'000}, b::u64{1}, b::Opt<b::Text>{}, b::Opt<b::SendOptions>{},
                              b::Opt<b::SlatePurpose>(b::SlatePurpose::payment), kOnline));
    // The wallets hold no coins here, so the message about the class shows that this refusal does
    // not wait on the balance.
    ASSERT_EQ(slate.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(slate.error().message, "the pairing is of another class");

    const auto sent = post(a, b_at_a, "hello laptop");
    ASSERT_EQ(sent.tag, KORVO_TAG_SUCCESS) << text_of(sent);
    EXPECT_EQ(sent.value<std::string>().size(), 32u);
    // Called for its effect: the payload is fetched from the mailbox and kept in B's wallet until
    // it is acknowledged.
    collect(wb);
    auto kept = payloads(wb);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].contact_id, a_at_b);
    // The sender's reply and the receiver's listing give the payload the same id, so both sides
    // can refer to one message.
    EXPECT_EQ(kept[0].payload_id, sent.value<std::string>());
    EXPECT_EQ(std::string(kept[0].payload.begin(), kept[0].payload.end()), "hello laptop");

    const auto back = post(wb, a_at_b, "hello desk");
    ASSERT_EQ(back.tag, KORVO_TAG_SUCCESS) << text_of(back);
    collect(a);
    const auto at_desk = payloads(a);
    ASSERT_EQ(at_desk.size(), 1u);
    EXPECT_EQ(at_desk[0].contact_id, b_at_a);
    EXPECT_EQ(std::string(at_desk[0].payload.begin(), at_desk[0].payload.end()), "hello desk");
    // The result is the number of payloads acknowledged. `kept` is a copy from before, and its id
    // is what the call needs; afterwards the payload is no longer listed.
    EXPECT_EQ(ok<b::u32>(call_port(*lib, b::calls::DodiVoviru_contact_payloads_ack::id,
                                   encode_args(wallet(wb), b::List<b::Text>{kept[0].payload_id}))),
              1u);
    EXPECT_TRUE(payloads(wb).empty());
    lib->lower_wallet(reinterpret_cast<const void*>(a));
    lib->lower_wallet(reinterpret_cast<const void*>(wb));
}

}  // namespace
}  // namespace bridge_e2e
