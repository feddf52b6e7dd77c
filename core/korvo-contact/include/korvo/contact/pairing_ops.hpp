#pragma once
// The pairing operations of an open wallet: making an invite, answering it,
// entering a pasted pairing text, pairing in person, the short-code
// decision, and the handling of pairing replies, confirms and refusals that
// arrive in pairing mailboxes. Store work runs on the blocking pool, relay
// traffic in the calling task.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "korvo/contact/pairing_error.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/contact/relay.hpp"
#include "korvo/contact/words.hpp"
#include "korvo/wallet/events.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::contact {

namespace asio = boost::asio;

/// Posting to and draining pairing mailboxes on a relay.
class PairingRelay {
  public:
    virtual ~PairingRelay() = default;
    /// Posts one text to a mailbox, from an identity of this wallet.
    virtual asio::awaitable<std::expected<void, std::string>> post(const transport::RelayEndpoint& relay,
                                                                   const transport::RelayIdentity& from,
                                                                   const transport::RelayAddress& to,
                                                                   std::string text) = 0;
    /// Hands each message of the mailboxes to `handle` (with the mailbox's
    /// position); a message it answers true for is acknowledged, the others
    /// stay on the relay. `limit` shortens the relay's own drain limit. A
    /// drain cut by its limit before a mailbox answered at all fails.
    using Handler = std::function<asio::awaitable<bool>(std::size_t box, std::string text)>;
    using Limit = std::optional<std::chrono::milliseconds>;
    virtual asio::awaitable<std::expected<void, std::string>> take(const transport::RelayEndpoint& relay,
                                                                   std::vector<transport::RelayIdentity> boxes,
                                                                   Handler handle, Limit limit = std::nullopt) = 0;
    /// Whether an invitation may name the relay, asked before anything is
    /// stored: an unknown relay (`public_only`) whose name answers an
    /// address that is not public (this computer, a private network) may
    /// not. Over Tor nothing is looked up, and a name without an answer is
    /// left to its connection, which checks the address it connects to.
    virtual asio::awaitable<bool> relay_name_allowed(const transport::RelayEndpoint&) { co_return true; }
};

/// What a contact call may use of the relays.
struct ContactRelayContext {
    relay::RelayContext relays;   // own relay, meeting relays, allowed relays
    std::uint8_t unavailable{0};  // 0 online, 1 offline, 2 murabox switched off
    std::shared_ptr<PairingRelay> relay;
    transport::RelayNetwork network{transport::RelayNetwork::Mainnet};  // what the relay client serves
};

/// The open wallet as the pairing operations use it.
struct PairingWallet {
    std::shared_ptr<const wallet::WalletEnv> env;
    pairing::WalletKeys keys;
    std::uint32_t account{0};
    std::function<void(wallet::WalletEvent)> emit;
    /// Held while pairing messages are handled (mail collection, a pasted text).
    std::shared_ptr<wallet::AsyncLock> contacts_lock = std::make_shared<wallet::AsyncLock>();
    /// Whole seconds of the wallet clock, 0 when negative.
    std::int64_t now() const;
};

namespace pairing {

enum class InviteExpiry : std::uint8_t { OneHour = 0, OneDay = 1, SevenDays = 2 };
inline constexpr std::int64_t kWordsLifetime = 600;
/// How long the words search drains one meeting relay.
inline constexpr std::chrono::milliseconds kWordsDrainLimit{std::chrono::seconds(20)};
std::int64_t lifetime_of(InviteExpiry e) noexcept;

struct InviteArgs {
    std::string name;
    std::uint8_t kind{0};
    InviteExpiry expiry{InviteExpiry::OneHour};
    bool words{false};
    std::optional<std::string> home_relay;
    bool private_class{false};
};
struct PairingInvite {
    std::string pairing_id;
    std::string link;
    std::int64_t expires_ms{0};
    std::vector<words::WordRow> words;
    std::string contact_id;  // the id of the contact made for the pairing
};
asio::awaitable<std::expected<PairingInvite, PairingError>> pairing_invite(const PairingWallet& w,
                                                                           const ContactRelayContext& ctx,
                                                                           InviteArgs args);

/// The decoded invite of a link, refused 600 s after its expiry.
std::expected<InviteBody, PairingError> open_invite_text(const PairingWallet& w, std::string_view link);

struct PairingAnswer {
    std::string pairing_id;
    std::string reply_link;
    bool posted{false};
    std::string contact_id;  // the id of the contact made for the pairing
};
asio::awaitable<std::expected<PairingAnswer, PairingError>> pairing_accept(const PairingWallet& w,
                                                                           const ContactRelayContext& ctx,
                                                                           std::string link, std::string name,
                                                                           bool offline, bool private_class);

struct ReplyResult {
    enum class Kind : std::uint8_t { TakenWithText, Taken, AlreadyPaired, Ignored, Refused };
    Kind kind{Kind::Ignored};
    store::ContactId contact_id{};
    std::string link;                    // TakenWithText: the pair-confirm link
    std::optional<std::uint8_t> reason;  // Refused: the refusal's reason
};
/// A message in the inviter's pairing mailbox (or a pasted reply): a pairing
/// reply, or the invitee's refusal after a failed comparison (`Refused`).
asio::awaitable<std::expected<ReplyResult, PairingError>> handle_reply(const PairingWallet& w,
                                                                       const ContactRelayContext& ctx,
                                                                       const store::PairingId& id, Bytes bytes,
                                                                       bool hand_over);

enum class ConfirmResult : std::uint8_t { Paired, NotPaired, Ignored };
struct ConfirmOutcome {
    ConfirmResult result{ConfirmResult::Ignored};
    store::ContactId contact_id{};
    std::optional<std::uint8_t> reason;  // NotPaired: why the pairing failed, when it did
};
asio::awaitable<std::expected<ConfirmOutcome, PairingError>> handle_confirm(const PairingWallet& w,
                                                                            const store::PairingId& id, Bytes bytes);

struct LinkResult {
    enum class Outcome : std::uint8_t { Confirm = 0, Paired = 1, Ignored = 2 };
    Outcome outcome{Outcome::Ignored};
    std::optional<std::string> first;
    std::optional<std::string> second;
};
asio::awaitable<std::expected<LinkResult, PairingError>> pairing_enter_link(const PairingWallet& w,
                                                                            const ContactRelayContext& ctx,
                                                                            std::string text);

asio::awaitable<std::expected<void, PairingError>> pairing_sas(const PairingWallet& w, const ContactRelayContext& ctx,
                                                               const store::ContactId& id, SasDecision decision);

asio::awaitable<std::expected<ShownCard, PairingError>> pairing_show_card(const PairingWallet& w,
                                                                          const ContactRelayContext& ctx,
                                                                          std::string name, std::uint8_t kind,
                                                                          std::optional<std::string> home_relay);
asio::awaitable<std::expected<sc::ContactRecord, PairingError>> pairing_scan_card(const PairingWallet& w,
                                                                                  const ContactRelayContext& ctx,
                                                                                  const store::ContactId& id,
                                                                                  std::string text);

/// The windows a words finder tries at `now`: the current one, the one
/// before (an invite made a little earlier, or by a clock behind ours) and
/// the one after (a clock ahead of ours).
std::vector<std::uint64_t> finder_windows(std::uint64_t now);
/// Stretches the words for every window of `finder_windows` on the blocking
/// pool, at most two at a time.
asio::awaitable<std::expected<std::vector<crypto::SecretBytes<32>>, PairingError>> stretch_candidate_keys(
    const PairingWallet& w, const words::WordBytes& bytes, std::vector<std::uint64_t> windows);
/// Finds the invite offered under these words on the meeting relays; its
/// `pair` link.
asio::awaitable<std::expected<std::string, PairingError>> pairing_find_words(const PairingWallet& w,
                                                                             const ContactRelayContext& ctx,
                                                                             std::vector<std::string> words);

/// What one pass over the pairing mailboxes took: the messages handled, the
/// pairings those messages made fail, in the order they failed, the
/// messages left for a later pass, and the relays (as "host:port") whose
/// drain failed or was cut.
struct PairingMail {
    std::size_t handled{0};
    std::vector<SettledPairing> failed;
    std::size_t kept{0};
    std::vector<std::string> failed_relays;
};
/// Drains the mailboxes of every pairing row, a few relays side by side,
/// and hands what they hold to the reply or confirm handling one at a time,
/// under the contacts lock. A message whose handling failed stays for the
/// next pass and holds back none of the others; a relay that fails is
/// logged, named and skipped. No drain runs past `until` (whole seconds of
/// the wallet clock); one that would start after it is left for the next pass.
asio::awaitable<std::expected<PairingMail, PairingError>> collect_pairing_mail(
    const PairingWallet& w, const ContactRelayContext& ctx, std::optional<std::int64_t> until = std::nullopt);

}  // namespace pairing
}  // namespace korvo::contact
