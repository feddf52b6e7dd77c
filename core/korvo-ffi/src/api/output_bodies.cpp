// Bodies of output management: the self-sends that split, consolidate or
// spend chosen outputs to the wallet itself, and their estimates.
#include <algorithm>
#include <cctype>
#include <limits>

#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "api/open_wallet.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/estimate.hpp"
#include "korvo/wallet/self_send.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::ffi::glue {

namespace {

template <typename T>
using Result = std::expected<T, bridge::WalletError>;
using Kind = bridge::WalletErrorKind;

/// A split makes 2 to 10 outputs; checked before the node or the store is asked.
std::expected<void, bridge::WalletError> split_count(b::u32 outputs) {
    if (outputs < 2 || outputs > 10)
        return std::unexpected(
            boundary::wallet_error_static(Kind::invalidArgument, "a split makes from 2 to 10 outputs"));
    return {};
}

/// The record the application reads: the sending half, the receiving half,
/// the value moved, the fee, the inputs spent and the new outputs.
Result<b::SelfSentTx> self_sent_of(const wallet::SelfSentTx& t) {
    if (t.change_outputs >= std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(boundary::wallet_error_static(Kind::other, "self-send out of range"));
    // The record's second and fifth fields carry the receiving half and the
    // inputs (the application reads them so); the sixth counts every new output.
    return b::SelfSentTx{t.tx_id, t.partner_tx_id, t.amount, t.fee, t.inputs, t.change_outputs + 1};
}

b::FeeEstimate estimate_of(const wallet::FeeEstimate& e) {
    return b::FeeEstimate{e.amount, e.fee, e.inputs, e.change, e.locked, e.change_outputs};
}

boost::asio::awaitable<Result<b::SelfSentTx>> self_send(session::Session& s, std::uint64_t outputs,
                                                        std::uint64_t min_conf) {
    auto r = co_await wallet::self_send(s.wallet(), outputs, min_conf);
    if (!r) co_return std::unexpected(boundary::from_self_send(r.error()));
    co_return self_sent_of(*r);
}

boost::asio::awaitable<Result<b::FeeEstimate>> estimate_self_send(session::Session& s, std::uint64_t outputs,
                                                                  std::uint64_t min_conf) {
    wallet::SendParams p;
    p.minimum_confirmations = min_conf;
    auto e = co_await wallet::estimate_self_send(s.wallet(), p, outputs);
    if (!e) co_return std::unexpected(boundary::from_send(e.error()));
    co_return estimate_of(*e);
}

/// The caller's commitment texts matched, in order, against the wallet's
/// outputs: white space trimmed, then equal to the lowercase hex of one.
Result<std::vector<store::CommitmentBytes>> match_commitments(const std::vector<wallet::db_tasks::OutputView>& rows,
                                                              const b::List<b::Text>& texts) {
    std::vector<store::CommitmentBytes> out;
    out.reserve(texts.size());
    for (const auto& text : texts) {
        std::string_view t = text;
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
            const auto& c = r.output.commitment;
            return crypto::to_hex(crypto::ByteView(c.data(), c.size())) == t;
        });
        if (it == rows.end())
            return std::unexpected(boundary::wallet_error_new(
                Kind::invalidArgument, "commitment " + std::string(t) + " is not an output of this wallet"));
        out.push_back(it->output.commitment);
    }
    return out;
}

}  // namespace

BodyResult<b::calls::DodiVoviru_split_outputs> Body<b::calls::DodiVoviru_split_outputs>::run(WalletArg w,
                                                                                             b::u32 outputs,
                                                                                             b::u64 min_conf) {
    if (auto ok = split_count(outputs); !ok) co_return std::unexpected(ok.error());
    co_return co_await self_send(*w, outputs, min_conf);
}

BodyResult<b::calls::DodiVoviru_consolidate_outputs> Body<b::calls::DodiVoviru_consolidate_outputs>::run(
    WalletArg w, b::u64 min_conf) {
    co_return co_await self_send(*w, 0, min_conf);
}

BodyResult<b::calls::DodiVoviru_estimate_split> Body<b::calls::DodiVoviru_estimate_split>::run(WalletArg w,
                                                                                               b::u32 outputs,
                                                                                               b::u64 min_conf) {
    if (auto ok = split_count(outputs); !ok) co_return std::unexpected(ok.error());
    co_return co_await estimate_self_send(*w, outputs, min_conf);
}

BodyResult<b::calls::DodiVoviru_estimate_consolidate> Body<b::calls::DodiVoviru_estimate_consolidate>::run(
    WalletArg w, b::u64 min_conf) {
    co_return co_await estimate_self_send(*w, 0, min_conf);
}

BodyResult<b::calls::DodiVoviru_spend_outputs_to_self> Body<b::calls::DodiVoviru_spend_outputs_to_self>::run(
    WalletArg w, b::List<b::Text> commitments, b::u64 min_conf) {
    auto st = open_state(*w);
    if (!st) co_return std::unexpected(st.error());
    auto rows = co_await wallet::run_store_job(
        (*st)->env, [](const wallet::WalletEnv& env) { return wallet::db_tasks::read_outputs(env, 0); });
    if (!rows) co_return std::unexpected(boundary::from_wallet(rows.error()));
    auto named = match_commitments(*rows, commitments);
    if (!named) co_return std::unexpected(named.error());
    auto r = co_await wallet::spend_outputs_to_self(w->wallet(), std::move(*named), min_conf);
    if (!r) co_return std::unexpected(boundary::from_self_send(r.error()));
    co_return self_sent_of(*r);
}

}  // namespace korvo::ffi::glue
