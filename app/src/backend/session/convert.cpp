/*
 * Turns the core's records into the application's models, and the application's send options,
 * transaction keys and onion routes into the forms the core takes. The functions keep no state, so
 * a result depends on the arguments alone. korvoTxEntry is the largest: it draws on the small
 * helpers at the top, on korvoMessages and on importedDetail, and it fills some fields from others
 * set a few lines earlier, so its order counts. Transaction times come in as milliseconds and
 * leave as seconds. Several converters fill their result by position, which ties them to the field
 * order of both records.
 */
#include "session/convert.hpp"

#include <algorithm>

namespace korvo::app::core {

namespace {

// Keeps "no value" apart from an empty string: an absent optional stays absent, while a present
// but empty one becomes a present, empty QString.
template <typename T>
std::optional<QString> text(const std::optional<T>& s) {
    if (!s) return std::nullopt;
    return QString::fromStdString(*s);
}

QStringList texts(const std::vector<std::string>& v) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(v.size()));
    for (const auto& s : v) out.push_back(QString::fromStdString(s));
    return out;
}

// An absent time stays absent instead of becoming 0, which would read as a real moment in 1970.
// For example 1999 ms gives 1 and -1500 ms gives -1.
std::optional<std::int64_t> seconds(const std::optional<std::int64_t>& ms) {
    if (!ms) return std::nullopt;
    return *ms / 1000;  // truncated toward zero
}

// Cancelled and expired count alike for the kind of an entry; korvoTxEntry keeps them apart
// through cancelReason.
bool ended(wire::TxStatus s) { return s == wire::TxStatus::cancelled || s == wire::TxStatus::expired; }

}  // namespace

// Keeps the order of the messages. A role other than receiver is taken as the sender's.
std::vector<SlateMessage> korvoMessages(const std::vector<wire::SlateMessage>& messages) {
    std::vector<SlateMessage> out;
    out.reserve(messages.size());
    for (const auto& m : messages)
        out.push_back({m.role == wire::SlateRole::receiver ? SlateRole::receiver : SlateRole::sender,
                       QString::fromStdString(m.text)});
    return out;
}

// The chain check is looked at before the status, so its two special outcomes win whatever state
// the transaction is in. After that the four statuses before confirmation get the "not finished"
// sentence, and confirmed, cancelled and expired ones name the older wallet's number: a source_id
// of 17 ends in "transaction 17."
QString importedDetail(const wire::TransactionDetails& d, const wire::ImportedTx& imported) {
    if (imported.chain_check == wire::ChainCheck::cancelledButOnChain)
        return QStringLiteral("The older wallet had cancelled this, but the blockchain has it, so the funds count.");
    if (imported.chain_check == wire::ChainCheck::unspentNotOnChain)
        return QStringLiteral(
            "The older wallet showed these funds as unspent, but the blockchain does not have them, so they are not in "
            "the balance.");
    switch (d.status) {
        case wire::TxStatus::sent:
        case wire::TxStatus::received:
        case wire::TxStatus::finalized:
        case wire::TxStatus::posted:
            return QStringLiteral(
                "Started in the older wallet and not finished there. Finish or cancel it in the older wallet; "
                "cancelling it here only hides it.");
        default:
            return QStringLiteral("Imported from the older wallet, where it was transaction %1.")
                .arg(imported.source_id);
    }
}

// Builds the entry in one pass over the core's record. `sending` can only hold back resendable,
// and `pairingId` is passed through untouched, since the record itself is not asked for a pairing.
TxEntry korvoTxEntry(const wire::TransactionDetails& d, bool sending, std::optional<QString> pairingId) {
    TxEntry e;
    const bool outgoing = d.direction == wire::TxDirection::outgoing;
    e.key = kTxKeyPrefix + QString::number(d.tx_id);
    e.txId = d.tx_id;
    e.slateId = text(d.slate_id);
    // Coinbase is tested before the direction and the status, so a cancelled coinbase keeps the
    // kind coinbase and shows its end in e.status alone. An imported transaction can be a coinbase
    // by its imported kind even when d.coinbase is false.
    if (d.coinbase || (d.imported && d.imported->kind == wire::ImportedTxKind::coinbase))
        e.kind = TxKind::coinbase;
    else if (outgoing)
        e.kind = ended(d.status) ? TxKind::sentCancelled : TxKind::sent;
    else
        e.kind = ended(d.status) ? TxKind::receivedCancelled : TxKind::received;
    // Seven core statuses fold into four here. What the folding loses is kept in other fields:
    // unfinalized and unposted tell the stages before confirmation apart, and cancelReason marks
    // an expiry.
    switch (d.status) {
        case wire::TxStatus::sent: e.status = TxStatus::awaitingRecipient; break;
        case wire::TxStatus::received:
        case wire::TxStatus::finalized:
        case wire::TxStatus::posted: e.status = TxStatus::awaitingConfirmation; break;
        case wire::TxStatus::confirmed: e.status = TxStatus::confirmed; break;
        case wire::TxStatus::cancelled:
        case wire::TxStatus::expired: e.status = TxStatus::cancelled; break;
    }
    // An imported receipt counts as restored only when it has no slate id; with one, it is treated
    // as a transaction the wallet took part in.
    e.source = (d.origin == wire::TxOrigin::foundByScan ||
                (d.imported && d.imported->kind == wire::ImportedTxKind::received && !d.slate_id))
                   ? TxSource::restored
                   : TxSource::wallet;
    e.createdAt = d.created_at / 1000;
    e.confirmedAt = seconds(d.confirmed_at);
    // Needs createdAt and confirmedAt from the two lines above. An entry created at second 100 and
    // confirmed at 160 is shown at 160; while unconfirmed it is shown at 100.
    e.shownAt = e.confirmedAt.value_or(e.createdAt);
    e.confirmed = e.status == TxStatus::confirmed;
    e.confirmedHeight = d.confirmation_height;
    e.amountCredited = d.amount_credited;
    e.amountDebited = d.amount_debited;
    e.fee = d.fee;
    e.inputCount = d.imported ? d.imported->input_count : 0;
    e.outputCount = d.imported ? d.imported->output_count : 0;
    e.kernelExcess = text(d.kernel_excess);
    e.counterparty = text(d.counterparty);
    e.transport = text(d.transport);
    e.ttlCutoffHeight = d.ttl_cutoff_height;
    e.outputCommitments = texts(d.change_commitments);
    e.messages = korvoMessages(d.messages);
    e.unfinalized = d.status == wire::TxStatus::sent || d.status == wire::TxStatus::received;
    e.unposted = d.status == wire::TxStatus::finalized;
    // An absent transport becomes an empty string, which matches none of the three names compared
    // below.
    const auto t = d.transport.value_or(std::string());
    e.resendable = d.resend_blocked && !sending && outgoing && d.status == wire::TxStatus::sent &&
                   (t == "murabox" || t == "http" || t == "tor");
    if (d.imported) e.statusDetail = importedDetail(d, *d.imported);
    e.ttlExpired = d.releasable;
    if (d.status == wire::TxStatus::expired) e.cancelReason = CancelReason::expiry;
    e.flow = d.flow == wire::TxFlow::invoice ? TxFlow::invoice : TxFlow::payment;
    if (d.found)
        e.foundDuring = d.found->during == wire::FoundDuring::rescan ? TxFoundDuring::rescan : TxFoundDuring::restore;
    // A transaction that was not found by a scan has no doubt about its date, so it gets true; a
    // found one takes the core's word on whether a block dated it.
    e.foundConfirmed = d.found ? d.found->dated_by_block : true;
    e.senderPostedAt = seconds(d.sender_posted_at);
    e.senderCancelledAt = seconds(d.sender_cancelled_at);
    e.pairingId = std::move(pairingId);
    e.origin = d.origin == wire::TxOrigin::otherWallet ? TxOrigin::otherWallet : TxOrigin::thisWallet;
    e.inputCommitments = texts(d.spent_commitments);
    e.unverified = d.other_wallet_open;
    return e;
}

// Reverses the key built in korvoTxEntry: "l:42" gives 42. A key without the prefix, with nothing
// after it, with a sign such as "l:-1", or above 4294967295 fails the parse and ends in the error.
std::expected<std::uint32_t, WalletError> korvoTxId(const QString& key) {
    if (key.startsWith(kTxKeyPrefix)) {
        bool ok = false;
        const auto id = key.mid(kTxKeyPrefix.size()).toUInt(&ok);
        if (ok) return id;
    }
    return std::unexpected(
        WalletError{WalletErrorKind::invalidArgument, QStringLiteral("not a KORVO transaction key: ") + key});
}

WalletOutput korvoWalletOutput(const wire::WalletOutput& o) {
    WalletOutput w;
    w.commitment = QString::fromStdString(o.commitment);
    w.value = o.value;
    // The cast goes by number, so both enums must list their statuses in the same order; a status
    // inserted in one of them would shift the meaning without a compile error. The category below
    // depends on the same rule.
    w.status = static_cast<WalletOutputStatus>(static_cast<int>(o.status));
    if (o.category) w.category = static_cast<OutputCategory>(static_cast<int>(*o.category));
    w.coinbase = o.coinbase;
    w.height = o.height;
    w.lockHeight = o.lock_height;
    w.mmrIndex = o.mmr_index;
    w.confirmations = o.confirmations;
    if (o.tx_id) w.txId = *o.tx_id;
    return w;
}

// Filled by position: change_outputs stands before outputs, and a swap of two fields of the same
// type would still compile.
SelfSentTx korvoSelfSentTx(const wire::SelfSentTx& t) {
    return {t.tx_id, t.inputs, t.amount, t.fee, t.change_outputs, t.outputs};
}

// Both ends of an exchange fold onto one stage, for example i2 and i3 onto requestAnswer. The
// switch has no default, which lets the compiler warn about an enumerator left out; the return
// after it serves values outside the enum.
SlateStage korvoSlateStage(wire::SlateStage s) {
    switch (s) {
        case wire::SlateStage::s1: return SlateStage::send;
        case wire::SlateStage::s2:
        case wire::SlateStage::s3: return SlateStage::response;
        case wire::SlateStage::i1: return SlateStage::request;
        case wire::SlateStage::i2:
        case wire::SlateStage::i3: return SlateStage::requestAnswer;
    }
    return SlateStage::send;
}

SlateInfo korvoSlateInfo(const wire::SlateInfo& s) {
    return {QString::fromStdString(s.id), s.amount, s.fee, korvoSlateStage(s.stage), korvoMessages(s.messages)};
}

FeeEstimate korvoFeeEstimate(const wire::FeeEstimate& e) {
    return {e.amount, e.fee, e.inputs, e.change, e.locked, e.change_outputs};
}

wire::SendOptions korvoSendOptions(const SendOptions& options, const QSet<QString>& held) {
    wire::SendOptions o;
    // A QSet iterates in no fixed order, so the held commitments are sorted to hand the core the
    // same list for the same set.
    QStringList sorted(held.begin(), held.end());
    sorted.sort();
    for (const auto& c : sorted) o.excluded.push_back(c.toStdString());
    if (options.strategy == SelectionStrategy::all) {
        o.strategy = wire::SelectionStrategy::all;
        // Spending everything fixes the change outputs at 1; options.changeOutputs is not read in
        // this branch.
        o.change_outputs = 1;
    } else {
        o.strategy = wire::SelectionStrategy::smallest;
        // Clamped before narrowing, since a plain cast would wrap: -1 becomes 0 and 5000000000
        // becomes 4294967295.
        o.change_outputs = static_cast<std::uint32_t>(std::clamp<std::int64_t>(options.changeOutputs, 0, UINT32_MAX));
    }
    return o;
}

ReceivedSlate korvoReceivedSlate(const wire::ReceivedSlate& r) {
    return {QString::fromStdString(r.slate_id), QString::fromStdString(r.reply), r.receive_flag};
}

NodeTip korvoNodeTip(const wire::NodeTip& t) {
    return NodeTip{t.height, QString::fromStdString(t.node_version), t.ready_for_txs, t.tip_time};
}

WalletSummary korvoSummary(const wire::WalletSummary& s) {
    // The core's record carries its tip height first, the last confirmed
    // height second and whether a restore scan is due last; the minimum
    // confirmations are the wallet's setting (read by the session) and a
    // summary from the core is always a fresh one.
    WalletSummary w;
    w.lastConfirmedHeight = s.tip_height;
    w.total = s.total;
    w.currentlySpendable = s.spendable;
    w.awaitingConfirmation = s.awaiting_confirmation;
    w.awaitingFinalization = s.awaiting_finalization;
    w.immature = s.immature;
    w.locked = s.locked;
    w.refreshed = true;
    return w;
}

RefreshProgress korvoRefreshProgress(const wire::RefreshProgress& p) {
    // The summary starts out absent and stays so for steps that bring none, so a reader can tell
    // "no new balance" from a balance of zero.
    RefreshProgress r{p.percent, QString::fromStdString(p.step), std::nullopt};
    if (p.summary) r.summary = korvoSummary(*p.summary);
    return r;
}

ScanProgress korvoScanProgress(const wire::ScanProgress& p) {
    ScanProgress s;
    if (p.percent) s.percent = *p.percent;
    s.step = QString::fromStdString(p.step);
    s.flag = p.done;
    if (p.result) {
        ScanResult r;
        r.flag = p.result->resumed;
        // The counts are told apart by position alone: 0 recognised, 1 restored, 2 revived, 3
        // locked_released, 4 deleted. Whoever reads r.counts relies on this order.
        const std::uint64_t c[5] = {p.result->recognised, p.result->restored, p.result->revived,
                                    p.result->locked_released, p.result->deleted};
        for (int i = 0; i < 5; ++i) r.counts[i] = static_cast<std::int64_t>(c[i]);
        s.result = r;
    }
    return s;
}

// Routes without TLS are dropped silently, so the result may be shorter than the input or empty.
// Both ports are narrowed to 16 bits and must already lie within 0 to 65535.
wire::List<wire::OnionRoute> korvoOnionRoutes(const std::vector<settings::OnionRoute>& routes) {
    wire::List<wire::OnionRoute> out;
    for (const auto& r : routes) {
        if (!r.tls) continue;
        out.push_back({r.host.toStdString(), static_cast<std::uint16_t>(r.port), r.onion.toStdString(),
                       static_cast<std::uint16_t>(r.onionPort)});
    }
    return out;
}

}  // namespace korvo::app::core
