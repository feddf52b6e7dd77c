// Nothing in an older wallet's database is taken on trust: an output counts
// only when this wallet's keys reproduce its commitment, and each proved
// output is then assigned to at most one older transaction.
#include <algorithm>
#include <limits>

#include "korvo/crypto/saturating.hpp"
#include "korvo/wallet/legacy_history.hpp"

namespace korvo::wallet::legacy_history {

namespace {

using store::legacy::LegacyOutput;
using store::legacy::LegacyOutputStatus;
using store::legacy::LegacyTransaction;
using store::legacy::LegacyTxType;

// A lower rank is proved earlier, which matters once the list is longer than the limit in
// prove_outputs.
int status_rank(LegacyOutputStatus s) noexcept {
    switch (s) {
        case LegacyOutputStatus::Unspent:
        case LegacyOutputStatus::Locked: return 0;
        case LegacyOutputStatus::Unconfirmed: return 1;
        case LegacyOutputStatus::Spent: return 2;
        case LegacyOutputStatus::Deleted: return 3;
    }
    return 3;
}

bool received_kind(LegacyTxType t) noexcept {
    return t == LegacyTxType::ConfirmedCoinbase || t == LegacyTxType::TxReceived ||
           t == LegacyTxType::TxReceivedCancelled || t == LegacyTxType::TxReceivedMempool;
}

bool cancelled_kind(LegacyTxType t) noexcept {
    return t == LegacyTxType::TxReceivedCancelled || t == LegacyTxType::TxSentCancelled;
}

using crypto::sat_inc;

}  // namespace

// Accepts only an identifier of depth 2 with zeros after its first level: 3, 0, 0, 0 gives account
// 3, while 3, 1, 0, 0 gives nothing.
std::optional<std::uint32_t> account_of_parent(const keychain::Identifier& id) noexcept {
    if (id.depth() != 2 || id.path(1) != 0 || id.path(2) != 0 || id.path(3) != 0) return std::nullopt;
    return id.path(0);
}

ProvedOutputs prove_outputs(const keychain::Keychain& keys, const std::vector<LegacyOutput>& outputs) {
    std::vector<std::size_t> order(outputs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return status_rank(outputs[a].status) < status_rank(outputs[b].status);
    });
    // The sort above puts deleted and spent outputs at the end, so the cut hits those first.
    // Outputs that are cut off are not counted as unproved.
    if (order.size() > kMaxProvedOutputs) order.resize(kMaxProvedOutputs);
    ProvedOutputs out;
    for (const auto pos : order) {
        const auto& o = outputs[pos];
        // Without a commitment there is nothing to compare, so the row is neither proved nor
        // counted.
        if (!o.commit) continue;
        // The reader gives only identifiers of four levels at most.
        auto c = keys.commit(o.value, o.key_id, keychain::SwitchType::Regular);
        // A key that cannot be derived counts the same as a commitment that differs.
        if (!c || c->bytes() != *o.commit) {
            out.unproved = sat_inc(out.unproved);
            continue;
        }
        out.positions.insert(pos);
    }
    return out;
}

// Works in three steps: the links the older wallet stored, then a match by value for what is left,
// then a height for each transaction.
OutputAssignment assign_outputs(const History& history, const ProvedOutputs& proved) {
    const auto& outputs = history.outputs;
    std::map<TxKey, const LegacyTransaction*> index;
    // The index points into `history`, which must outlive it. If two transactions share an account
    // and id, the later one wins.
    for (const auto& t : history.transactions)
        if (auto a = account_of_parent(t.parent_key_id)) index[{*a, t.id}] = &t;

    struct Unlinked {
        std::size_t pos;
        std::optional<std::uint32_t> claimed_by;
    };
    std::vector<Unlinked> unlinked;
    std::map<TxKey, std::vector<std::size_t>> links;
    for (const auto pos : proved.positions) {
        if (pos >= outputs.size()) continue;
        const auto& o = outputs[pos];
        auto a = account_of_parent(o.root_key_id);
        if (!a) continue;
        if (o.tx_log_entry && index.contains({*a, *o.tx_log_entry}))
            links[{*a, *o.tx_log_entry}].push_back(pos);
        else
            unlinked.push_back({pos, std::nullopt});
    }

    OutputAssignment out;
    for (auto& [key, positions] : links) {
        const auto& t = *index.at(key);
        if (received_kind(t.type)) {
            // All outputs linked to a receive are accepted, without comparing their sum.
            for (auto p : positions) out.positions[p] = key;
            continue;
        }
        std::stable_sort(positions.begin(), positions.end(),
                         [&](std::size_t a, std::size_t b) { return outputs[a].n_child > outputs[b].n_child; });
        // For other kinds, only the newest children can match, and they must add up to the
        // credited amount exactly. With output_count 1 and 50 credited, child 9 worth 50 is
        // assigned, while child 4 worth 120 goes on to the value match.
        const std::size_t take = std::min<std::size_t>(t.output_count, positions.size());
        std::uint64_t sum = 0;
        bool overflow = false;
        for (std::size_t i = 0; i < take; ++i) {
            const auto v = outputs[positions[i]].value;
            // Tested before the addition, because a wrapped sum could equal the credited amount by
            // chance.
            if (v > std::numeric_limits<std::uint64_t>::max() - sum) overflow = true;
            sum += v;
        }
        const bool match = t.output_count != 0 && !overflow && sum == t.amount_credited;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if (match && i < take)
                out.positions[positions[i]] = key;
            else
                unlinked.push_back({positions[i], t.id});
        }
    }

    std::set<TxKey> used;
    for (const auto& [pos, key] : out.positions) used.insert(key);
    // Older children choose first, and the search below goes through ids upwards, so equal values
    // pair up in order of age.
    std::stable_sort(unlinked.begin(), unlinked.end(), [&](const Unlinked& a, const Unlinked& b) {
        return outputs[a.pos].n_child < outputs[b.pos].n_child;
    });
    for (const auto& u : unlinked) {
        const auto& o = outputs[u.pos];
        const auto a = *account_of_parent(o.root_key_id);
        for (auto it = index.lower_bound({a, 0}); it != index.end() && it->first.first == a; ++it) {
            const auto& t = *it->second;
            // An output that a transaction claimed without a match may only go to one with a
            // smaller id. Ids rise within an account, so the search can stop here.
            if (u.claimed_by && t.id >= *u.claimed_by) break;
            if (t.output_count != 1 || t.amount_credited != o.value || cancelled_kind(t.type)) continue;
            // In this step a transaction takes at most one output, and none if its links already
            // matched.
            if (used.contains(it->first)) continue;
            out.positions[u.pos] = it->first;
            used.insert(it->first);
            break;
        }
    }

    for (const auto& [pos, key] : out.positions) {
        const auto& o = outputs[pos];
        // Unconfirmed and deleted outputs give no height. Among the others, the highest one counts
        // for the transaction.
        if (o.status != LegacyOutputStatus::Unspent && o.status != LegacyOutputStatus::Locked &&
            o.status != LegacyOutputStatus::Spent)
            continue;
        auto [it, fresh] = out.heights.try_emplace(key, o.height);
        if (!fresh) it->second = std::max(it->second, o.height);
    }
    return out;
}

}  // namespace korvo::wallet::legacy_history
