// The demonstration's payments: the canned transactions and outputs, a send with the
// facade's refusals, a transaction cancelled or sent again, the balance, the user's
// labels, and the estimates of a send.
#include <QDateTime>

#include <algorithm>

#include "fake_pairing.hpp"
#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"
#include "payments_api.hpp"
#include "send_checks.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

void MockDeskWallet::ensureTxs() {
    if (txs_) return;
    auto contact = [this](const char* id) { return contactById(id); };
    auto addressOf = [](const Contact& c) { return c.murabox ? c.murabox : c.tor ? c.tor : c.http; };
    auto row = [](std::int64_t id, TxDirection d, TxState s, TxMethod m, double amount, double fee, QDateTime time,
                  std::int64_t conf, std::optional<std::int64_t> height) {
        Tx t;
        t.fallbackId = id;
        t.direction = d;
        t.state = s;
        t.method = m;
        t.amount = coins(amount);
        t.fee = coins(fee);
        t.time = std::move(time);
        t.confirmations = conf;
        t.height = height;
        t.confirmationsNeeded = 6;
        return t;
    };
    auto slate = [](int n) {
        return QStringLiteral("3e4f5a6b-7c8d-4e9f-a0b1-c2d3e4f5%1").arg(n, 4, 10, QLatin1Char('0'));
    };
    auto from = [&](Tx t, const char* id) {
        const Contact c = contact(id);
        t.counterparty = addressOf(c);
        t.contactName = c.name;
        return t;
    };
    std::vector<Tx> v;
    using D = TxDirection;
    using S = TxState;
    using M = TxMethod;
    Tx t = from(row(39, D::received, S::confirming, M::murabox, 25, 0, ago(0, 0, 18), 4, 2'914'410), "c1");
    t.slateId = slate(39);
    t.message = QStringLiteral("Lunch, thanks");
    v.push_back(t);
    t = row(38, D::sent, S::waitingRecipient, M::file, 12.5, 0.007, ago(0, 3), 0, std::nullopt);
    t.slateId = slate(38);
    t.counterparty = t.slateId.left(8) + ".tx";
    t.undelivered = false;
    v.push_back(t);
    t = from(row(37, D::sent, S::posted, M::murabox, 3.2, 0.006, ago(0, 5), 0, std::nullopt), "c5");
    t.slateId = slate(37);
    v.push_back(t);
    t = from(row(36, D::received, S::confirmed, M::murabox, 148.73215, 0, ago(1, 2), 1440, 2'913'020), "c2");
    t.slateId = slate(36);
    t.hasProof = true;
    v.push_back(t);
    t = row(35, D::sent, S::confirmed, M::http, 40, 0.008, ago(2, 6), 2810, 2'911'600);
    t.slateId = slate(35);
    t.counterparty = contact("c4").http;
    t.contactName = contact("c4").name;
    t.label = QStringLiteral("Rent, October");
    t.manualFields = {ManualField::label};
    t.editedAt = ago(2);
    t.hasProof = true;
    v.push_back(t);
    t = from(row(34, D::sent, S::cancelled, M::murabox, 5, 0.006, ago(3), 0, std::nullopt), "c3");
    t.slateId = slate(34);
    v.push_back(t);
    t = row(101, D::received, S::confirmed, M::murabox, 2, 0, ago(4), 620, 2'913'794);
    t.coinbase = true;
    v.push_back(t);
    t = row(102, D::received, S::confirmed, M::murabox, 7.5, 0, ago(4, 6), 900, 2'913'500);
    t.restored = true;
    t.foundDuring = FoundDuring::restore;
    v.push_back(t);
    t = row(33, D::received, S::confirmed, M::tor, 0.5, 0, ago(5), 5700, 2'908'700);
    t.slateId = slate(33);
    t.counterparty = QStringLiteral("http://") + mockOnion("senderonion");
    v.push_back(t);
    t = from(row(103, D::received, S::confirmed, M::murabox, 4.25, 0, ago(6), 8600, 2'905'800), "c2");
    t.contactName.reset();
    t.restored = true;
    t.foundDuring = FoundDuring::rescan;
    t.label = QStringLiteral("Pool payout, March");
    t.note = QStringLiteral("Weekly payout from the pool.");
    t.transport = QStringLiteral("murabox");
    t.manualFields = {ManualField::label, ManualField::counterparty, ManualField::transport, ManualField::note};
    t.editedAt = ago(1);
    v.push_back(t);
    t = row(104, D::received, S::confirmed, M::murabox, 1.1, 0, ago(7), 10'000, 2'904'400);
    t.restored = true;
    t.foundDuring = FoundDuring::rescan;
    t.timeIsBlockTime = false;
    v.push_back(t);
    t = row(105, D::received, S::confirmed, M::murabox, 0.8, 0, ago(8), 11'400, 2'903'000);
    t.restored = true;
    v.push_back(t);
    t = row(32, D::received, S::confirmed, M::file, 1000, 0, ago(9), 11'500, 2'902'900);
    t.slateId = slate(32);
    t.counterparty = QStringLiteral("receive_1000.slate.json");
    v.push_back(t);
    t = from(row(31, D::sent, S::confirmed, M::murabox, 250, 0.012, ago(14), 18'700, 2'895'700), "c3");
    t.slateId = slate(31);
    t.hasProof = true;
    t.label = QStringLiteral("Exchange top-up");
    t.manualFields = {ManualField::label};
    t.editedAt = ago(9);
    v.push_back(t);
    t = from(row(30, D::received, S::confirmed, M::murabox, 132.1, 0, ago(21), 28'800, 2'885'600), "c2");
    t.slateId = slate(30);
    v.push_back(t);
    t = row(-106, D::received, S::confirmed, M::murabox, 12.5, 0, ago(22), 0, std::nullopt);
    t.fromBackup = true;
    v.push_back(t);
    for (int k = 0; k < 18; ++k) {
        const bool sent = k % 2 == 1;
        Tx g = from(row(29 - k, sent ? D::sent : D::received, S::confirmed, k % 3 == 0 ? M::file : M::murabox,
                        10 + 7.25 * k, sent ? 0.006 : 0, ago(25 + 4 * k), 30'000 + 5'760 * k, 2'880'000 - 5'760 * k),
                    sent ? "c1" : "c2");
        g.slateId = QStringLiteral("4b5c6d7e-80%1-4a2b-3c4d-5e6f708192a3").arg(k + 10);
        v.push_back(g);
    }
    for (auto& x : v)
        if (x.height) x.timeIsBlockTime = x.fallbackId != 104;
    txs_ = std::move(v);
}

DeskTask<SendResult> MockDeskWallet::send(SendRequest request) {
    ++running_;
    struct Done {
        int& n;
        ~Done() { --n; }
    } done{running_};
    co_await wait(4);
    if (auto refused = sendRefusal(request, SendTor{settings_.tor, settings_.tor})) co_return std::unexpected(*refused);
    const QString recipient = request.address.value_or(QString());
    // A recipient that does not answer: the payment is made and kept, as the core keeps it, and
    // waits in Activity to be sent again or cancelled.
    const bool unanswered = request.method != TxMethod::file && recipient.contains(QLatin1String("offline"));
    ensureTxs();
    Tx t;
    t.fallbackId = nextId_++;
    slateRandom_ = slateRandom_ * 1103515245u + 12345u;
    t.slateId =
        QStringLiteral("f0e1d2c3-b4a5-4697-8879-%1a0b1c2").arg((slateRandom_ >> 8) % 999'999, 6, 10, QLatin1Char('0'));
    t.direction = TxDirection::sent;
    const bool waits = request.method == TxMethod::file || request.method == TxMethod::murabox;
    t.state = waits || unanswered ? TxState::waitingRecipient : TxState::posted;
    t.method = request.method;
    t.amount = request.amount;
    t.message = request.message && !request.message->isEmpty() ? request.message : std::nullopt;
    t.fee = kSendFee;
    t.time = clock_->now();
    t.confirmationsNeeded = 6;
    t.counterparty = recipient.isEmpty() ? std::nullopt : std::optional<QString>(recipient);
    t.undelivered = unanswered;
    t.pairingId = request.pairingId;
    txs_->insert(txs_->begin(), t);
    if (request.pairingId && request.method != TxMethod::file)
        pairingService().noteSlate(t.slateId,
                                   PairingSlate{*request.pairingId, core::PairingSlatePurpose::payment, std::nullopt});
    emit changes();
    if (unanswered) co_return std::unexpected(sendNotDelivered());
    if (request.method == TxMethod::file) co_return SendResult(SendFileReady{t, t.slateId.left(8) + ".tx"});
    co_return SendResult(SendDone{t});
}

DeskTask<void> MockDeskWallet::cancelTx(std::int64_t id) {
    co_await wait(1);
    ensureTxs();
    for (auto& t : *txs_)
        if (t.fallbackId == id) {
            Tx c;
            c.fallbackId = t.fallbackId;
            c.slateId = t.slateId;
            c.direction = t.direction;
            c.method = t.method;
            c.amount = t.amount;
            c.fee = t.fee;
            c.time = t.time;
            c.counterparty = t.counterparty;
            c.contactName = t.contactName;
            c.message = t.message;
            c.state = TxState::cancelled;
            c.confirmationsNeeded = 6;
            t = c;
            break;
        }
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::repostTx(std::int64_t) {
    co_await wait(1);
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::resendTx(std::int64_t) {
    co_await wait(1);
    co_return DeskResult<void>();
}

DeskTask<std::vector<Tx>> MockDeskWallet::transactions() {
    co_await wait(0.5);
    ensureTxs();
    std::vector<Tx> list;
    for (const Tx& t : *txs_) list.push_back(t.withConfirmationsNeeded(minConfirmations_));
    std::stable_sort(list.begin(), list.end(), [](const Tx& a, const Tx& b) { return a.time > b.time; });
    co_return list;
}

DeskTask<Balance> MockDeskWallet::balance() {
    co_await wait(0.3);
    const std::int64_t c = minConfirmations_ <= 4 ? 2'500'000'000 : 0;
    const InvoiceProto& p = proto();
    Balance b;
    b.spendable = 128'473'215'000 + c + p.spendDelta(minConfirmations_);
    b.awaitingConfirmation = 2'500'000'000 - c + p.confirmingDelta(minConfirmations_);
    b.locked = 1'571'300'000 + p.lockDelta();
    b.awaitingFinalization = 1'250'000'000;
    b.immature = 200'000'000;
    b.minConfirmations = minConfirmations_;
    co_return b;
}

DeskTask<void> MockDeskWallet::setTxLabel(QString key, std::optional<QString> label) {
    co_await wait(0.3);
    const QString text = label.value_or(QString()).trimmed();
    if (text.size() > 60) co_return std::unexpected(DeskError::of(QStringLiteral("The label is too long")));
    ensureTxs();
    for (auto& t : *txs_)
        if (t.key() == key) {
            Tx::Manual m;
            m.label = text;
            m.editedAtUnix = nowUnix();
            t = t.withManual(m);
            co_return DeskResult<void>();
        }
    co_return std::unexpected(DeskError::of(QStringLiteral("No such payment")));
}

DeskTask<void> MockDeskWallet::setTxDetails(QString key, QString counterparty, QString note, QString transport) {
    co_await wait(0.3);
    ensureTxs();
    auto it = std::find_if(txs_->begin(), txs_->end(), [&](const Tx& t) { return t.key() == key && t.restored; });
    if (it == txs_->end())
        co_return std::unexpected(DeskError::of(QStringLiteral("Only a payment found by a scan takes details")));
    const QString word = transport.trimmed();
    if (!word.isEmpty() && !txMethodOf(word))
        co_return std::unexpected(DeskError::of(QStringLiteral("Unknown method ") + word));
    Tx::Manual m;
    m.counterparty = counterparty.trimmed();
    m.transport = word;
    m.note = note.trimmed();
    m.editedAtUnix = nowUnix();
    *it = it->withManual(m);
    co_return DeskResult<void>();
}

void MockDeskWallet::ensureOutputs() {
    if (outputs_) return;
    struct Row {
        OutputStatus status;
        double value;
        std::optional<std::int64_t> height;
        std::int64_t conf;
    };
    const Row rows[] = {
        {OutputStatus::confirming, 25, 2'914'410, 4},        {OutputStatus::unconfirmed, 12.5, std::nullopt, 0},
        {OutputStatus::locked, 15.713, 2'911'600, 2810},     {OutputStatus::immature, 2, 2'913'794, 620},
        {OutputStatus::unspent, 148.73215, 2'913'020, 1394}, {OutputStatus::unspent, 7.5, 2'913'500, 914},
        {OutputStatus::unspent, 0.5, 2'908'700, 5714},       {OutputStatus::unspent, 1000, 2'902'900, 11'514},
        {OutputStatus::spent, 40.008, 2'900'100, 14'314}};
    std::vector<Output> v;
    for (int i = 0; i < 9; ++i) {
        Output o;
        o.commitment = mockCommitment(i + 1);
        o.value = coins(rows[i].value);
        o.status = rows[i].status;
        o.height = rows[i].height;
        o.confirmations = rows[i].conf;
        o.confirmationsNeeded = 6;
        o.categoryKnown = true;
        o.awaitingFinalization = i == 1;
        if (i == 3) o.lockHeight = 2'915'234;
        v.push_back(o);
    }
    for (int k = 0; k < 16; ++k) {
        Output o;
        o.commitment = mockCommitment(k + 10);
        o.value = coins(8 + 3.5 * k);
        o.status = k % 5 == 4 ? OutputStatus::spent : OutputStatus::unspent;
        o.height = 2'880'000 - 5'760 * k;
        o.confirmations = 34'414 + 5'760 * k;
        o.confirmationsNeeded = 6;
        o.categoryKnown = true;
        v.push_back(o);
    }
    outputs_ = std::move(v);
}

std::vector<Output> MockDeskWallet::counted() const {
    std::vector<Output> list = *outputs_;
    for (Output& o : list) {
        o.confirmationsNeeded = minConfirmations_;
        if ((o.status == OutputStatus::unspent || o.status == OutputStatus::confirming) && o.height)
            o.status = o.confirmations < minConfirmations_ ? OutputStatus::confirming : OutputStatus::unspent;
    }
    return list;
}

DeskTask<std::vector<Output>> MockDeskWallet::outputs() {
    co_await wait(0.5);
    ensureOutputs();
    co_return counted();
}

DeskTask<SendEstimate> MockDeskWallet::estimateSend(std::int64_t amount, std::optional<SendOptions> options) {
    co_await wait(0.5);
    const std::int64_t spendable = spendableNow();
    SendEstimate e;
    e.fee = kSendFee;
    e.amount = options && options->sendAll ? spendable - kSendFee : amount;
    if (e.amount <= 0 || e.amount + e.fee > spendable) {
        DeskError err = DeskError::of(QStringLiteral("Not enough MURA"));
        err.kind = DeskErrorKind::insufficientFunds;
        co_return std::unexpected(err);
    }
    e.inputs = options && options->sendAll ? 7 : 1;
    e.changeOutputs = options && options->sendAll ? 0 : (options ? options->changeOutputs : 1);
    // The demonstration spends one output of a fifth of the balance or more.
    e.locked = options && options->sendAll ? spendable : std::max(spendable / 5, e.amount + e.fee);
    e.change = e.locked - e.amount - e.fee;
    if (e.change == 0) e.changeOutputs = 0;
    co_return e;
}

DeskTask<SendEstimate> MockDeskWallet::estimateMax() {
    auto estimating = estimateSend(0, SendOptions{true, 0});
    co_return co_await estimating;
}

}  // namespace korvo::app::desk
