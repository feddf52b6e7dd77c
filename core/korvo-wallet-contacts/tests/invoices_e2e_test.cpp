// Invoices between two paired wallets on the node stand-in: B invoices A,
// which allows B's invoices; A parks and pays; B finalizes and posts. The
// decline and withdraw paths, and the refusals of issue and pay.
#ifdef KORVO_MURA_BIN
#include <gtest/gtest.h>

#include "korvo/transport/fields.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/contact_edits.hpp"
#include "korvo/wallet/contact_invoices.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "korvo/wallet_contacts/answers.hpp"
#include "korvo/wallet_contacts/invoices.hpp"
#include "korvo/wallet_contacts/notice_hook.hpp"
#include "korvo/wallet_contacts/outbox.hpp"
#include "korvo/wallet_contacts/sealed.hpp"
#include "onchain_fixture.hpp"

namespace korvo::wallet_contacts::testing {
namespace {

using wallet::WalletEventKind;
using wallet::ops_testing::state_of;
using wallet::ops_testing::total_of;

struct Invoices : OnChain {
    void SetUp() override {
        OnChain::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(wallet::db_tasks::set_contact_allow_invoices(a->env(), b_at_a.id, true));
    }
    IssuedInvoice issue(std::uint64_t amount, std::optional<std::string> reference = std::nullopt) {
        IssueInvoiceRequest r;
        r.contact = a_at_b.id;
        r.amount = amount;
        r.reference = std::move(reference);
        auto got = env.run(contact_issue_invoice(env.ctx, *b->cw, r));
        EXPECT_TRUE(got) << got.error().message();
        return got ? *got : IssuedInvoice{};
    }
    store::SlateId slate_of(const IssuedInvoice& i) { return transport::parse_slate_id(i.slate_id).value(); }
    std::size_t parked_at_a() { return wallet::db_tasks::read_contact_invoices(a->env()).value().size(); }
    std::size_t transactions(TestWallet& t) { return wallet::db_tasks::read_transactions(t.env(), 0).value().size(); }
};

TEST_F(Invoices, IssuedParkedPaidFinalizedAndConfirmed) {
    const std::uint64_t a_before = total_of(*a->w);
    auto issued = issue(70'000'000, "rent for May");
    EXPECT_EQ(issued.amount, 70'000'000u);
    EXPECT_EQ(env.relay->held(), 1u);

    EXPECT_EQ(collect(*a).messages, 1u);
    std::vector<wallet::WalletEvent> arrived;
    for (auto& e : a->take_events())
        if (e.kind == decltype(e.kind)(WalletEventKind::InvoiceFromContact)) arrived.push_back(std::move(e));
    ASSERT_EQ(arrived.size(), 1u);
    // Purpose, reference, expiry and message each travel in their own field.
    EXPECT_EQ(arrived[0].slate_id, issued.slate_id);
    EXPECT_EQ(arrived[0].amount, 70'000'000u);
    EXPECT_EQ(arrived[0].note, "rent for May");
    EXPECT_TRUE(arrived[0].slate_purpose.has_value());
    EXPECT_FALSE(arrived[0].stage || arrived[0].via || arrived[0].height || arrived[0].kernel_excess);
    ASSERT_EQ(parked_at_a(), 1u);
    const auto parked = wallet::db_tasks::read_contact_invoices(a->env()).value();
    const auto* entry = std::get_if<wallet::db_tasks::ContactInvoice>(&parked.at(0));
    ASSERT_NE(entry, nullptr);
    const std::string sender = entry->invoice.row.sender_address;

    PayContactInvoiceRequest pay;
    pay.slate_id = slate_of(issued);
    pay.expected_amount = 70'000'000;
    auto paid = env.run(contact_pay_invoice(env.ctx, *a->cw, pay));
    ASSERT_TRUE(paid) << paid.error().message();
    EXPECT_EQ(paid->slate_id, issued.slate_id);
    // The payment's counterparty is the address the invoice came from.
    EXPECT_FALSE(sender.starts_with("contact:"));
    EXPECT_EQ(wallet::db_tasks::read_counterparty(a->env(), paid->tx_id).value(), sender);
    EXPECT_EQ(paid->amount, 70'000'000u);
    EXPECT_EQ(parked_at_a(), 0u);
    // Paying it again: it is no longer parked.
    auto twice = env.run(contact_pay_invoice(env.ctx, *a->cw, pay));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().kind(), ContactsErrorKind::Invoice);

    EXPECT_EQ(collect(*b).messages, 1u);
    EXPECT_EQ(b->count(WalletEventKind::InvoiceFinalized), 1u);
    EXPECT_EQ(state_of(*b->w, issued.tx_id), store::TxStatus::Posted);
    EXPECT_EQ(pool_size(node), 1u);
    EXPECT_EQ(collect(*a).messages, 1u);  // the posted notice
    EXPECT_EQ(collect(*b).messages, 0u);

    ASSERT_EQ(node.mine(1), 6u);
    ASSERT_TRUE(env.run(wallet::refresh::refresh(*a->w)));
    ASSERT_TRUE(env.run(wallet::refresh::refresh(*b->w)));
    EXPECT_EQ(state_of(*b->w, issued.tx_id), store::TxStatus::Confirmed);
    EXPECT_EQ(state_of(*a->w, paid->tx_id), store::TxStatus::Confirmed);
    EXPECT_EQ(total_of(*b->w), 70'000'000u);
    EXPECT_EQ(total_of(*a->w), a_before - 70'000'000u - paid->fee);
}

TEST_F(Invoices, DeclinedInvoiceTellsTheIssuerAndWithdrawnOneLeavesThePayer) {
    const auto a_txs = transactions(*a);
    auto declined = issue(10'000'000);
    auto withdrawn = issue(20'000'000);
    EXPECT_EQ(collect(*a).messages, 2u);
    ASSERT_EQ(parked_at_a(), 2u);

    ASSERT_TRUE(env.run(contact_decline_invoice(*a->cw, slate_of(declined))));
    EXPECT_EQ(parked_at_a(), 1u);
    auto again = env.run(contact_decline_invoice(*a->cw, slate_of(declined)));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "invoice was not handled");
    ASSERT_TRUE(env.run(wallet_contacts::contacts_collect_only(env.ctx, *a->cw, CollectTrigger::Pull, std::nullopt)));
    EXPECT_EQ(collect(*b).messages, 1u);
    EXPECT_EQ(b->count(WalletEventKind::InvoiceDeclined), 1u);

    // B withdraws its second invoice: the wallet's notice sender hands the
    // "withdrawn" notice to the contacts, which queue it for A.
    wallet::murabox_notice::RelayNotice n{wallet::murabox_notice::RelayNoticeKind::Withdrawn, slate_of(withdrawn),
                                          std::nullopt};
    ASSERT_TRUE(env.run(invoices::queue_notice_for_contact(*b->cw, a_at_b.id, store::SlateStage::I1, n)));
    ASSERT_TRUE(env.run(outbox::deliver_due(env.ctx, *b->cw, false)));
    EXPECT_EQ(collect(*a).messages, 1u);
    EXPECT_EQ(a->count(WalletEventKind::InvoiceWithdrawn), 1u);
    EXPECT_EQ(parked_at_a(), 0u);
    PayContactInvoiceRequest pay;
    pay.slate_id = slate_of(withdrawn);
    pay.expected_amount = 20'000'000;
    auto gone = env.run(contact_pay_invoice(env.ctx, *a->cw, pay));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), ContactsErrorKind::Invoice);
    EXPECT_EQ(transactions(*a), a_txs);  // nothing was paid
}

// The withdrawn event tells the payer whether coins came free: an invoice B
// withdraws after A paid it (B never got the payment) gives the payment up and
// its event carries the cancelled status; one withdrawn before A answered
// carries none, as nothing of A's was locked.
TEST_F(Invoices, AWithdrawnInvoiceThatWasPaidFreesThePaymentAndSaysSo) {
    auto withdrawn_of = [](TestWallet& t) {
        std::vector<wallet::WalletEvent> out;
        for (auto& e : t.take_events())
            if (e.kind == decltype(e.kind)(WalletEventKind::InvoiceWithdrawn)) out.push_back(std::move(e));
        return out;
    };
    auto withdraw = [&](const IssuedInvoice& i) {
        wallet::murabox_notice::RelayNotice n{wallet::murabox_notice::RelayNoticeKind::Withdrawn, slate_of(i),
                                              std::nullopt};
        ASSERT_TRUE(env.run(invoices::queue_notice_for_contact(*b->cw, a_at_b.id, store::SlateStage::I1, n)));
        ASSERT_TRUE(env.run(outbox::deliver_due(env.ctx, *b->cw, false)));
    };
    const std::uint64_t a_before = total_of(*a->w);
    auto paid_one = issue(15'000'000);
    auto open_one = issue(25'000'000);
    EXPECT_EQ(collect(*a).messages, 2u);
    PayContactInvoiceRequest pay;
    pay.slate_id = slate_of(paid_one);
    pay.expected_amount = 15'000'000;
    auto paid = env.run(contact_pay_invoice(env.ctx, *a->cw, pay));
    ASSERT_TRUE(paid) << paid.error().message();
    env.relay->clear();  // the payment never reaches B
    EXPECT_EQ(state_of(*a->w, paid->tx_id), store::TxStatus::Sent);
    a->take_events();

    withdraw(paid_one);
    EXPECT_EQ(collect(*a).messages, 1u);
    EXPECT_EQ(state_of(*a->w, paid->tx_id), store::TxStatus::Cancelled);
    EXPECT_EQ(total_of(*a->w), a_before);
    auto told = withdrawn_of(*a);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].contact_id, contact_event(WalletEventKind::InvoiceWithdrawn, b_at_a.id).contact_id);
    EXPECT_EQ(told[0].tx_id, paid->tx_id);
    EXPECT_EQ(told[0].status, store::TxStatus::Cancelled);

    withdraw(open_one);
    EXPECT_EQ(collect(*a).messages, 1u);
    told = withdrawn_of(*a);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].status, std::nullopt);
    EXPECT_EQ(parked_at_a(), 0u);
}

// An invoice from a contact A does not take invoices from is not parked:
// B is told it was declined rather than left waiting for a payer who never
// sees it, and A's user is told the contact's invoices are off.
TEST_F(Invoices, AnInvoiceFromAContactNotAllowedIsDeclinedAndToldOnBothSides) {
    const struct {
        const char* name;
        store::ContactState state;
        bool allow;
    } cases[] = {
        {"verified, invoices off", store::ContactState::Verified, false},
        {"paired, not verified", store::ContactState::Paired, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = a->read([&](store::StoreTx& s) { return sc::get_contact(s, b_at_a.id); }).value().value();
        rec.state = c.state;
        rec.allow_invoices = c.allow;
        ASSERT_TRUE(a->write([&](store::StoreTx& s) { return sc::put_contact(s, rec); }));
        const auto a_txs = transactions(*a);
        auto issued = issue(5'000'000);
        EXPECT_EQ(collect(*a).messages, 1u);
        EXPECT_EQ(parked_at_a(), 0u);
        EXPECT_EQ(transactions(*a), a_txs);
        EXPECT_FALSE(a->setting("contact.invoice." + issued.slate_id));
        std::vector<wallet::WalletEvent> refused;
        for (auto& e : a->take_events()) {
            EXPECT_NE(e.kind, decltype(e.kind)(WalletEventKind::InvoiceFromContact));
            if (e.kind == decltype(e.kind)(WalletEventKind::InvoiceFromContactRefused)) refused.push_back(e);
        }
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].contact_id, id_text(b_at_a.id));
        EXPECT_EQ(refused[0].slate_id, issued.slate_id);
        EXPECT_EQ(refused[0].amount, 5'000'000u);
        // The record the application reads keeps the kind and its fields.
        auto bridged = wallet::to_bridge(refused[0]);
        ASSERT_TRUE(bridged);
        EXPECT_EQ(*bridged, refused[0]);
        ASSERT_TRUE(env.run(outbox::deliver_due(env.ctx, *a->cw, false)));
        EXPECT_EQ(collect(*b).messages, 1u);
        EXPECT_EQ(b->count(WalletEventKind::InvoiceDeclined), 1u);
    }
}

// B withdraws an invoice by cancelling its transaction, as the application
// does: the wallet's own withdrawn notice travels to A's mailbox although a
// contact's invoice names no address, and A no longer holds it to pay.
TEST_F(Invoices, CancelledInvoiceOfAContactReachesThePayerAsWithdrawn) {
    ASSERT_TRUE(b->w->install_contact_notice_sender(std::make_shared<const ContactNoticeHook>()));
    const auto a_txs = transactions(*a);
    auto issued = issue(30'000'000);
    EXPECT_EQ(collect(*a).messages, 1u);
    ASSERT_EQ(parked_at_a(), 1u);

    ASSERT_TRUE(env.run(wallet::cancel::cancel(*b->w, issued.tx_id)));
    EXPECT_EQ(state_of(*b->w, issued.tx_id), store::TxStatus::Cancelled);
    ASSERT_TRUE(env.run(outbox::deliver_due(env.ctx, *b->cw, false)));
    EXPECT_EQ(collect(*a).messages, 1u);
    EXPECT_EQ(a->count(WalletEventKind::InvoiceWithdrawn), 1u);
    EXPECT_EQ(parked_at_a(), 0u);
    EXPECT_EQ(transactions(*a), a_txs);

    // Cancelling again tells nobody twice.
    ASSERT_TRUE(env.run(wallet::cancel::cancel(*b->w, issued.tx_id)));
    ASSERT_TRUE(env.run(outbox::deliver_due(env.ctx, *b->cw, false)));
    EXPECT_EQ(collect(*a).messages, 0u);
}

// A notice speaks for its sender only: a third contact C of both cannot
// cancel A's payment that B received, nor withdraw B's invoice parked at A.
TEST_F(Invoices, NoticesChangeOnlyWhatIsLinkedToTheContactThatSentThem) {
    auto c = env.wallet(node.wallet_client());
    auto [c_at_a, a_at_c] = env.pair(*a, *c);
    auto [c_at_b, b_at_c] = env.pair(*b, *c);
    using NK = wallet::murabox_notice::RelayNoticeKind;
    auto notice_from = [&](TestWallet& from, const store::ContactId& to, NK kind, const store::SlateId& slate,
                           store::SlateStage stage) {
        wallet::murabox_notice::RelayNotice n{kind, slate, std::nullopt};
        ASSERT_TRUE(env.run(invoices::queue_notice_for_contact(*from.cw, to, stage, n)));
        ASSERT_TRUE(env.run(outbox::deliver_due(env.ctx, *from.cw, false)));
    };
    auto saw = [](TestWallet& t, WalletEventKind k) {
        std::size_t n = 0;
        for (const auto& e : t.take_events()) n += e.kind == decltype(e.kind)(k);
        return n;
    };

    wallet::SendParams params;
    params.amount = 40'000'000;
    params.time_to_live = 1440;
    auto sent = env.run(wallet::send(*a->w, params, wallet::SlateTarget::export_to("file", files.path / "n.slate")));
    ASSERT_TRUE(sent) << sent.error().chain();
    ASSERT_TRUE(env.run(contact_post_slate(env.ctx, *a->cw, b_at_a.id, sent->tx_id, std::nullopt)));
    auto issued = issue(5'000'000);
    EXPECT_EQ(collect(*a).messages, 1u);
    ASSERT_EQ(parked_at_a(), 1u);
    EXPECT_EQ(collect(*b).messages, 1u);  // B received the payment
    env.relay->clear();                   // and its answer is lost: the payment stays open
    a->take_events();
    b->take_events();

    notice_from(*c, b_at_c.id, NK::Cancelled, sent->slate_id, store::SlateStage::S1);
    notice_from(*c, a_at_c.id, NK::Withdrawn, slate_of(issued), store::SlateStage::I1);
    EXPECT_EQ(collect(*b).messages, 1u);
    EXPECT_EQ(collect(*a).messages, 1u);
    EXPECT_EQ(saw(*b, WalletEventKind::PaymentCancelled), 0u);
    EXPECT_EQ(saw(*a, WalletEventKind::InvoiceWithdrawn), 0u);
    EXPECT_EQ(parked_at_a(), 1u);

    // From the contacts they belong to, both take effect.
    notice_from(*a, b_at_a.id, NK::Cancelled, sent->slate_id, store::SlateStage::S1);
    notice_from(*b, a_at_b.id, NK::Withdrawn, slate_of(issued), store::SlateStage::I1);
    collect(*b);
    collect(*a);
    EXPECT_EQ(saw(*b, WalletEventKind::PaymentCancelled), 1u);
    EXPECT_EQ(saw(*a, WalletEventKind::InvoiceWithdrawn), 1u);
    EXPECT_EQ(parked_at_a(), 0u);
}

TEST_F(Invoices, RefusalsOfIssueAndPay) {
    const auto before = transactions(*b);
    // References are display texts of 1 to 64 bytes; a refused one makes no invoice.
    struct Row {
        std::string reference;
        bool ok;
    };
    for (const Row& r : std::vector<Row>{{std::string(64, 'r'), true},
                                         {std::string(65, 'r'), false},
                                         {"", false},
                                         {"soft\xC2\xADhyphen", false},
                                         {"line\xE2\x80\xA8sep", false}}) {
        IssueInvoiceRequest req;
        req.contact = a_at_b.id;
        req.amount = 1'000'000;
        req.reference = r.reference;
        auto got = env.run(contact_issue_invoice(env.ctx, *b->cw, req));
        EXPECT_EQ(got.has_value(), r.ok) << r.reference.size();
        if (!got) {
            EXPECT_EQ(got.error().message(), "name is not allowed");
        }
    }
    EXPECT_EQ(transactions(*b), before + 1);

    IssueInvoiceRequest unknown;
    unknown.contact.fill(0x77);
    unknown.amount = 1'000'000;
    auto nobody = env.run(contact_issue_invoice(env.ctx, *b->cw, unknown));
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().message(), "no such contact");

    // A parked invoice from a contact A stopped allowing is not paid.
    auto issued = issue(3'000'000);
    collect(*a);
    ASSERT_EQ(parked_at_a(), 2u);
    auto rec = a->read([&](store::StoreTx& s) { return sc::get_contact(s, b_at_a.id); }).value().value();
    rec.allow_invoices = false;
    ASSERT_TRUE(a->write([&](store::StoreTx& s) { return sc::put_contact(s, rec); }));
    PayContactInvoiceRequest pay;
    pay.slate_id = slate_of(issued);
    pay.expected_amount = 3'000'000;
    auto refused = env.run(contact_pay_invoice(env.ctx, *a->cw, pay));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the contact is not verified");
    pay.slate_id.fill(0x42);
    auto never = env.run(contact_pay_invoice(env.ctx, *a->cw, pay));
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().message(), "invoice was not handled");
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing
#endif
