// The scan a refresh runs once the wallet's first full scan is done: from a
// little before the last scanned block, or from where another wallet's open
// spend of this wallet's outputs began when that is earlier. The first scan
// of a wallet whose phrase was made here, before it holds any transaction,
// starts a little before the tip the node had when the wallet was made:
// nothing earlier can pay it, and everything after may have, however long
// the wallet stayed closed. Without that height, or on a node whose chain
// does not reach it, it scans the whole chain.
#include <algorithm>
#include <limits>

#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet::refresh {

boost::asio::awaitable<std::expected<std::variant<scan::ScanResult, NotScanned>, scan::ScanError>> refresh_scan(
    Wallet& w, std::shared_ptr<scan::CancelFlag> cancel) {
    SpanGuard span(operation_span(w, "refresh_scan"));
    using Out = std::variant<scan::ScanResult, NotScanned>;
    auto open = w.open_state();
    if (!open) co_return std::unexpected(scan::ScanError(open.error()));
    auto env = (*open)->env;
    struct Due {
        bool due{false};
        std::optional<std::uint64_t> lowest_after;
        std::optional<chain::LastScannedBlock> last;
        bool first_of_new{false};
        std::optional<std::uint64_t> made_at;
    };
    auto due = co_await run_store_job(env, [](const WalletEnv& e) -> std::expected<Due, errors::WalletError> {
        return in_store_transaction(e, false, [&](store::StoreTx& tx) -> std::expected<Due, errors::WalletError> {
            Due d;
            auto genesis = errors::lift(tx.get_setting(chain::kGenesisCompletedKey));
            if (!genesis) return std::unexpected(genesis.error());
            auto restore = errors::lift(tx.get_setting(db_tasks::kRestoreScanRequiredKey));
            if (!restore) return std::unexpected(restore.error());
            d.due = genesis->has_value() && !restore->has_value();
            auto spends = errors::lift(tx.list_other_wallet_spends());
            if (!spends) return std::unexpected(spends.error());
            for (const auto& [id, sp] : *spends) {
                if (!sp.open) continue;
                d.lowest_after = d.lowest_after ? std::min(*d.lowest_after, sp.after_height) : sp.after_height;
            }
            auto last = errors::lift(chain::last_scanned_block(tx));
            if (!last) return std::unexpected(last.error());
            d.last = *last;
            if (d.last) return d;
            auto made_new = errors::lift(tx.get_setting(chain::kMadeNewKey));
            if (!made_new) return std::unexpected(made_new.error());
            if (!made_new->has_value()) return d;
            // A transaction made before the first scan (a file payment
            // received offline) may have gone into any block since: then
            // the whole chain is scanned as before.
            auto accounts = errors::lift(tx.list_accounts());
            if (!accounts) return std::unexpected(accounts.error());
            for (const auto& a : *accounts) {
                auto txs = errors::lift(tx.list_transactions(a.idx));
                if (!txs) return std::unexpected(txs.error());
                if (!txs->empty()) return d;
            }
            d.first_of_new = true;
            auto made_at = errors::lift(tx.get_setting(chain::kMadeAtHeightKey));
            if (!made_at) return std::unexpected(made_at.error());
            if (*made_at) d.made_at = chain::parse_u64(**made_at);
            return d;
        });
    });
    if (!due) co_return std::unexpected(scan::ScanError(due.error()));
    if (!due->due) co_return Out{NotScanned{}};
    auto options = scan::default_options(env->network);
    if (due->lowest_after && due->last) {
        const auto back = due->last->height > 100 ? due->last->height - 100 : 0;
        const auto after = *due->lowest_after == std::numeric_limits<std::uint64_t>::max() ? *due->lowest_after
                                                                                           : *due->lowest_after + 1;
        options.start = scan::ScanStart::FromHeight;
        options.start_height = std::min(back, after);
    } else if (due->first_of_new && due->made_at) {
        options.start = scan::ScanStart::FromCreation;
        options.start_height = *due->made_at;
    } else if (due->first_of_new) {
        options.start = scan::ScanStart::Genesis;
    }
    if (!cancel) cancel = scan::new_cancel_flag();
    auto r = co_await scan::scan(w, options, cancel);
    if (!r) co_return std::unexpected(r.error());
    co_return Out{*r};
}

}  // namespace korvo::wallet::refresh
