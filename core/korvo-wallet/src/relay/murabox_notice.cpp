// Relay notices after cancel and release: the due rules, the proven-peer
// check, the post through the relay side and the answered marks.
#include "korvo/wallet/murabox_notice.hpp"

#include "korvo/wallet/contact_notice_slot.hpp"

#include "inbox_internal.hpp"

#include <string>
#include <utility>

#include "korvo/store/extra_lookups.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/db_tasks/peer_support.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/invoices.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/tx_kernels.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet::murabox_notice {

namespace asio = boost::asio;
using errors::lift;
using errors::WalletError;
using store::SlateStage;
using store::TxDirection;

namespace {

constexpr std::string_view kTarget = "korvo_wallet::murabox_notice";
template <typename T>
using Result = std::expected<T, WalletError>;

void log_slate(store::LogLevel level, std::string_view message, const store::SlateId& id,
               std::optional<std::string> error = std::nullopt) {
    std::vector<store::LogField> fields{{"slate_id", transport::slate_id_text(id)}};
    if (error) fields.push_back({"error", std::move(*error)});
    log_event(level, kTarget, message, std::move(fields));
}
void log_tx(std::string_view message, TxId id, const WalletError& error) {
    log_event(store::LogLevel::Warn, kTarget, message, {{"tx_id", std::to_string(id)}, {"error", error.chain()}});
}

/// Runs a due rule on the transaction when it exists and has a slate id:
/// the only ones a notice can be about.
template <typename Rule>
Result<std::optional<NoticeDue>> about_slate(store::StoreTx& s, TxId id, Rule rule) {
    auto tx = lift(s.get_transaction(id));
    if (!tx) return std::unexpected(tx.error());
    // A missing transaction is an empty result and not an error, which notify() reports as NotDue.
    if (!*tx || !(*tx)->slate_id) return std::optional<NoticeDue>{};
    return rule(**tx, *(*tx)->slate_id);
}

Result<bool> linked_to_contact(store::StoreTx& s, const store::SlateId& id) {
    auto contact = lift(store::extra::contact_of_slate(s, id));
    if (!contact) return std::unexpected(contact.error());
    return contact->has_value();
}

Result<bool> stored(store::StoreTx& s, const store::SlateId& id, SlateStage stage) {
    auto row = lift(s.get_slate(id, stage));
    if (!row) return std::unexpected(row.error());
    return row->has_value();
}

/// One due rule in a read transaction of the open wallet.
template <typename Rule>
asio::awaitable<Result<std::optional<NoticeDue>>> due(Wallet& w, Rule rule) {
    // The wallet must be open to judge the rule; if it is not, the error goes back and notify()
    // reports NotSent.
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    auto step = [rule = std::move(rule)](const WalletEnv& e) -> Result<std::optional<NoticeDue>> {
        return in_store_transaction(e, false, rule);
    };
    co_return co_await run_store_job((*open)->env, std::move(step));
}

/// Sends a due notice of the kind and records it with `mark`.
template <typename Rule, typename Mark>
asio::awaitable<NoticeOutcome> notify(Wallet& w, TxId id, RelayNoticeKind kind, Rule rule, Mark mark,
                                      std::string_view not_recorded) {
    // Works in three separate steps: a store read that decides, the sending, and a store write
    // that marks. No store transaction is held open while the relay is awaited. A mark that fails
    // after the sending can leave the notice due again.
    auto found = co_await due(w, std::move(rule));
    if (!found) {
        log_tx("notice not sent", id, found.error());
        co_return NoticeOutcome::NotSent;
    }
    if (!*found) co_return NoticeOutcome::NotDue;
    RelayNotice notice{kind, (*found)->slate_id, std::nullopt};
    std::string destination = std::move((*found)->destination);
    auto sending = send_notice_fate(w, std::move(destination), notice);
    // Only Sent leaves the switch; the other fates return from it, so nothing below can mark a
    // notice that did not go out.
    switch (co_await std::move(sending)) {
        case SendFate::Sent: break;
        case SendFate::Withheld: co_return NoticeOutcome::Withheld;
        case SendFate::Refused: co_return NoticeOutcome::Refused;
        case SendFate::Failed: co_return NoticeOutcome::NotSent;
    }
    // The open state is asked for again because the wallet may have been locked while the notice
    // was on its way. The result stays Sent even if the mark fails, since the notice is already
    // out.
    auto open = w.open_state();
    if (!open) {
        log_tx(not_recorded, id, open.error());
        co_return NoticeOutcome::Sent;
    }
    auto step = [id, mark](const WalletEnv& e) { return mark(e, id); };
    auto recorded = co_await run_store_job((*open)->env, std::move(step));
    if (!recorded) log_tx(not_recorded, id, recorded.error());
    co_return NoticeOutcome::Sent;
}

}  // namespace

// Decides whether the peer of a cancelled outgoing payment should be told. An S1 must be stored,
// and with needs_final_slate an S3 too. A mark from an earlier answered notice ends it. An error
// means that the store failed; any unmet condition is an empty result.
Result<std::optional<NoticeDue>> cancelled_notice_due(store::StoreTx& s, TxId id, bool needs_final_slate) {
    using R = std::optional<NoticeDue>;
    return about_slate(s, id, [&](const store::TxRecord& t, const store::SlateId& slate) -> Result<R> {
        auto linked = linked_to_contact(s, slate);
        if (!linked) return std::unexpected(linked.error());
        if (t.direction != TxDirection::Outgoing || t.state != store::TxStatus::Cancelled) return R{};
        // The transport is tested only without a contact link, as a linked slate has the contact's
        // mailbox to go to.
        if (!*linked && t.transport != std::optional<std::string>("murabox")) return R{};
        auto s1 = stored(s, slate, SlateStage::S1);
        if (!s1) return std::unexpected(s1.error());
        if (!*s1) return R{};
        if (needs_final_slate) {
            auto s3 = stored(s, slate, SlateStage::S3);
            if (!s3) return std::unexpected(s3.error());
            if (!*s3) return R{};
        }
        auto marks = lift(s.get_tx_marks(id));
        if (!marks) return std::unexpected(marks.error());
        if (marks->cancelled_answered) return R{};
        auto cp = lift(s.transaction_counterparty(id));
        if (!cp) return std::unexpected(cp.error());
        // A stored counterparty is preferred as the destination. Without one, a linked slate is
        // due with an empty destination, which works because send_notice_fate() looks at the
        // contact link before the destination. With neither there is nobody to tell.
        if (*cp) return R{NoticeDue{slate, std::move(**cp)}};
        if (*linked) return R{NoticeDue{slate, std::string{}}};
        return R{};
    });
}

// Decides by the stored slates: an I1 shows that the invoice was issued, and a missing I3 shows
// that it was not completed. The transport counts only for a slate without a contact link, as with
// cancelled payments.
Result<std::optional<NoticeDue>> withdrawn_notice_due(store::StoreTx& s, TxId id) {
    using R = std::optional<NoticeDue>;
    return about_slate(s, id, [&](const store::TxRecord& t, const store::SlateId& slate) -> Result<R> {
        if (t.direction != TxDirection::Incoming) return R{};
        auto linked = linked_to_contact(s, slate);
        if (!linked) return std::unexpected(linked.error());
        if (!*linked && t.transport != std::optional<std::string>("murabox")) return R{};
        auto i1 = stored(s, slate, SlateStage::I1);
        if (!i1) return std::unexpected(i1.error());
        if (!*i1) return R{};
        auto i3 = stored(s, slate, SlateStage::I3);
        if (!i3) return std::unexpected(i3.error());
        // Once an I3 is stored the invoice was completed, and a withdrawal would be untrue.
        if (*i3) return R{};
        auto cp = lift(s.transaction_counterparty(id));
        if (!cp) return std::unexpected(cp.error());
        if (*cp) return R{NoticeDue{slate, std::move(**cp)}};
        // A contact's invoice names no address: its mailbox is the destination.
        if (*linked) return R{NoticeDue{slate, std::string{}}};
        return R{};
    });
}

// Tries the contact's mailbox first, then the address, and posts to an address only when the peer
// has proven support. Withheld means that this side kept the notice back, Refused that the relay
// side turned it down for good, and Failed that it did not go for another reason.
asio::awaitable<SendFate> send_notice_fate(Wallet& w, std::string destination, RelayNotice notice) {
    // Copied up front, because the notice is moved into the sender or the poster while later log
    // lines still need the id.
    const auto slate = notice.slate_id;
    // A slate linked to a paired contact goes to the contact's mailbox,
    // through the sender the contacts layer installed; without one,
    // contacts are off.
    if (auto open = w.open_state()) {
        auto step = [slate](const WalletEnv& e) { return db_tasks::read_notice_contact(e, slate); };
        auto contact = co_await run_store_job((*open)->env, std::move(step));
        if (contact && *contact) {
            auto sender = w.contact_notice_sender();
            if (!sender) {
                log_slate(store::LogLevel::Warn, "notice for a contact not queued, contacts are off", slate);
                co_return SendFate::Withheld;
            }
            auto queueing = sender->queue_contact_notice(w.shared_from_this(), **contact, std::move(notice));
            auto queued = co_await std::move(queueing);
            if (!queued) {
                log_slate(store::LogLevel::Warn, "notice not queued", slate, std::string(queued.error()->what()));
                co_return SendFate::Withheld;
            }
            // For a contact, Sent means that the notice was queued, not that it was delivered.
            co_return SendFate::Sent;
        }
    }
    // The destination and the peer are judged before the poster is looked
    // for: a wallet without a relay still says why a notice would not go.
    auto relay = w.context().notice_relay;
    // The key serves to look up the peer's support, while the post below uses the destination as
    // it was given.
    auto key = relay ? relay->peer_key(destination, w.config().network)
                     : inbox::canonical_key(destination, w.config().network);
    if (!key) {
        log_slate(store::LogLevel::Debug, "notice not sent to a destination that is no address", slate);
        co_return SendFate::Failed;
    }
    auto open = w.open_state();
    if (!open) {
        log_slate(store::LogLevel::Warn, "notice not sent", slate, open.error().chain());
        co_return SendFate::Failed;
    }
    auto lookup = [k = std::move(*key)](const WalletEnv& e) { return db_tasks::read_peer_capability(e, k); };
    auto proven = co_await run_store_job((*open)->env, std::move(lookup));
    if (!proven) {
        log_slate(store::LogLevel::Warn, "notice not sent", slate, proven.error().chain());
        co_return SendFate::Failed;
    }
    // Support must have been recorded earlier; record_notice() does so when a notice from that
    // peer fits a transaction or invoice. A peer without such a record is sent nothing.
    if (!*proven) {
        log_slate(store::LogLevel::Debug, "notice withheld from a peer not proven to run korvo", slate);
        co_return SendFate::Withheld;
    }
    // From here on the relay pointer is used, so this test has to stay before the post.
    if (!relay) {
        log_slate(store::LogLevel::Warn, "notice not sent", slate);
        co_return SendFate::Failed;
    }
    auto posting = relay->post(std::move(destination), std::move(notice));
    auto posted = co_await std::move(posting);
    if (!posted) {
        log_slate(store::LogLevel::Warn, "notice not sent", slate, posted.error().chain());
        using K = transport::TransportError::Kind;
        const auto& e = posted.error();
        // These errors would come back on another try: a location that is not supported, a
        // destination that is not known, or a backend that says its refusal is final. Any other
        // error, including a backend error without that flag, gives Failed.
        const bool for_good = e.kind == K::UnsupportedLocation || e.kind == K::UnknownDestination ||
                              (e.kind == K::Backend && e.refused_for_good);
        co_return for_good ? SendFate::Refused : SendFate::Failed;
    }
    log_slate(store::LogLevel::Info, "notice sent", slate);
    co_return SendFate::Sent;
}

// Folds Withheld, Refused and Failed into false. A caller that has to tell a final refusal from a
// passing failure needs send_notice_fate().
asio::awaitable<bool> send_notice(Wallet& w, std::string destination, RelayNotice notice) {
    auto sending = send_notice_fate(w, std::move(destination), std::move(notice));
    co_return co_await std::move(sending) == SendFate::Sent;
}

asio::awaitable<NoticeOutcome> notify_cancelled(Wallet& w, TxId id, bool needs_final_slate) {
    // The rule captures copies, because it is moved into a store job and runs there later.
    auto rule = [id, needs_final_slate](store::StoreTx& s) { return cancelled_notice_due(s, id, needs_final_slate); };
    auto run = notify(w, id, RelayNoticeKind::Cancelled, std::move(rule), &db_tasks::mark_cancelled_answered,
                      "cancelled notice not recorded");
    co_return co_await std::move(run);
}

asio::awaitable<NoticeOutcome> notify_withdrawn(Wallet& w, TxId id) {
    auto rule = [id](store::StoreTx& s) { return withdrawn_notice_due(s, id); };
    auto run = notify(w, id, RelayNoticeKind::Withdrawn, std::move(rule), &db_tasks::mark_withdrawn_answered,
                      "withdrawn notice not recorded");
    co_return co_await std::move(run);
}

}  // namespace korvo::wallet::murabox_notice

namespace korvo::wallet::notices {

// Tells whether an incoming I2 pays an invoice that was cancelled here and whose withdrawal is
// still unanswered. Anything that does not fit gives false, and errors are kept for store
// failures.
std::expected<bool, errors::WalletError> withdrawn_payment(store::StoreTx& s, TxId id,
                                                           const transport::Slate& incoming) {
    auto tx = errors::lift(s.get_transaction(id));
    if (!tx) return std::unexpected(tx.error());
    // The transaction must carry the same slate id as the incoming slate, so an id that belongs to
    // another exchange gives false.
    if (!*tx || (*tx)->state != store::TxStatus::Cancelled || (*tx)->slate_id != std::optional(incoming.id))
        return false;
    auto marks = errors::lift(s.get_tx_marks(id));
    if (!marks) return std::unexpected(marks.error());
    // After the withdrawal has been answered once, further copies of the payment give false.
    if (marks->withdrawn_answered) return false;
    auto issued = errors::lift(tx_kernels::stored_slate(s, incoming.id, store::SlateStage::I1));
    if (!issued) return std::unexpected(issued.error());
    // The issued I1 has to be in the store, as the payment is checked against it, and the incoming
    // slate must be at stage I2 before it is verified.
    if (!*issued || incoming.stage != transport::SlateStage::I2) return false;
    // A payment that fails verification gives false and not an error, so a slate that merely
    // carries the right id does not count as a payment.
    return invoice::verify_payment(**issued, incoming).has_value();
}

}  // namespace korvo::wallet::notices
