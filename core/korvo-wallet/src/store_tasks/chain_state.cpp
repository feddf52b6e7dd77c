/*
 * Keeps the wallet's view of the chain as short text settings, judges node tips and chain points
 * against the clock, and sorts outputs into balances. Each stored value has a parser and, mostly,
 * a formatter that must agree on the layout. Text that does not parse counts as absent, while a
 * store failure is passed on as an error. The chain part supplies the tip height; the balance part
 * combines it with the minimum confirmations to classify outputs and add them up per account.
 */
#include "korvo/wallet/chain_state.hpp"

#include <fmt/format.h>

#include <limits>

#include "korvo/bridge/maturity.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/saturating.hpp"
#include "korvo/crypto/text.hpp"
#include "korvo/wallet/chain_constants.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::chain {

namespace {

using korvo::crypto::sat_add;

/// now - then in seconds, 0 when negative, saturating.
std::uint64_t since(std::int64_t now, std::int64_t then) noexcept {
    // Both values are converted before subtracting, so the result is right across zero: now 5 and
    // then -3 give 8, with no signed overflow.
    if (now <= then) return 0;
    // The difference of two signed 64-bit values always fits 64 bits unsigned.
    return static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(then);
}

bool all_digits(std::string_view t) noexcept {
    // Without this an empty text would pass as a number, and parse_i64 would read a lone "-" as 0.
    if (t.empty()) return false;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Does not merge spaces: "a  b" gives "a", "" and "b", and an empty text gives one empty part. A
// doubled space therefore changes the part count, which the parsers below check. The parts are
// views into text and must not outlive it.
std::vector<std::string_view> split_spaces(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto pos = text.find(' ', start);
        out.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return out;
}

void warn(std::string_view target, std::string_view message) { log_event(store::LogLevel::Warn, target, message); }
}  // namespace

std::optional<std::uint64_t> parse_u64(std::string_view t) noexcept { return crypto::parse_plus_digits(t); }

std::optional<std::int64_t> parse_i64(std::string_view t) noexcept {
    bool neg = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        neg = t.front() == '-';
        t.remove_prefix(1);
    }
    if (!all_digits(t)) return std::nullopt;
    // The negative range reaches one further than the positive one, so the limit depends on the
    // sign: 2^63 with a minus, 2^63 - 1 without.
    const std::uint64_t limit = neg ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    std::uint64_t v = 0;
    for (char c : t) {
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so v never wraps. Without a minus, 922337203685477580 followed
        // by 7 passes, as (limit - 7) / 10 is that same number; followed by 8 the quotient is one
        // less and the text is refused.
        if (v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    // The magnitude 2^63 has no positive int64 counterpart to negate, so it is mapped to the
    // minimum directly.
    if (neg)
        return v == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
    return static_cast<std::int64_t>(v);
}

// Splits at the first space only: "100 1700000000" gives height 100 and that time. A further space
// stays in the time part and makes parse_i64 refuse it.
std::optional<ChainPoint> parse_point(std::string_view text) noexcept {
    auto pos = text.find(' ');
    if (pos == std::string_view::npos) return std::nullopt;
    auto h = parse_u64(text.substr(0, pos));
    auto t = parse_i64(text.substr(pos + 1));
    if (!h || !t) return std::nullopt;
    return ChainPoint{*h, *t};
}

std::string format_point(const ChainPoint& p) { return fmt::format("{} {}", p.height, p.time); }

store::StoreResult<std::optional<ChainPoint>> read_reference_point(store::StoreOps& s, std::string_view key) {
    auto v = s.get_setting(key);
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::optional<ChainPoint>{};
    auto p = parse_point(**v);
    // The unreadable text stays in the store; the caller sees an empty optional, just as for a key
    // that was never set, and only the log tells the two apart.
    if (!p) warn("korvo_wallet::chain", "chain reference unreadable");
    return p;
}

store::StoreResult<ChainReference> load_reference(store::StoreOps& s) {
    ChainReference r;
    auto f = read_reference_point(s, kFirstKey);
    if (!f) return std::unexpected(f.error());
    auto c = read_reference_point(s, kReferenceKey);
    if (!c) return std::unexpected(c.error());
    auto p = read_reference_point(s, kPendingKey);
    if (!p) return std::unexpected(p.error());
    r.first = *f;
    r.reference = *c;
    r.pending = *p;
    return r;
}

store::StoreResult<std::optional<std::uint64_t>> last_confirmed_height(store::StoreOps& s) {
    auto v = s.get_setting(kLastConfirmedKey);
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::optional<std::uint64_t>{};
    auto h = parse_u64(**v);
    if (!h) warn("korvo_wallet::refresh", "last confirmed height unreadable");
    return h;
}

// Takes the higher of the last confirmed height and the reference point's height: 500 and 480 give
// 500. With neither stored the tip is 0, which is not reported as an error.
store::StoreResult<std::uint64_t> tip_from_reference(store::StoreOps& s) {
    auto l = last_confirmed_height(s);
    if (!l) return std::unexpected(l.error());
    auto r = read_reference_point(s, kReferenceKey);
    if (!r) return std::unexpected(r.error());
    std::uint64_t tip = l->value_or(0);
    if (*r && (*r)->height > tip) tip = (*r)->height;
    return tip;
}

namespace {
struct NetworkConstants {
    std::int64_t base_time;
    std::uint64_t added_height;
    std::uint64_t v7_height;
};
// Any network other than Zevadev gets the second set.
NetworkConstants constants(Network n) noexcept {
    if (n == Network::Zevadev) return {1565370278, 1440, 25800};
    return {1791011820, 3738613, 9000000};
}
}  // namespace

// Allows one block a minute and a sixteenth more: 9600 seconds give 160 + 10 = 170. Both divisions
// round down, and a now at or before then gives 0.
std::uint64_t most_blocks_in(std::int64_t then, std::int64_t now) noexcept {
    const std::uint64_t elapsed = since(now, then);
    return sat_add(elapsed / 60, elapsed / 960);
}

// The bound from the clock alone, needing no stored point. On Zevadev, 9600 seconds after
// base_time, it is 170 + 1440 = 1610; before base_time it stays at added_height.
std::uint64_t clock_height_limit(Network network, std::int64_t now) noexcept {
    const auto c = constants(network);
    return sat_add(most_blocks_in(c.base_time, now), c.added_height);
}

// Refuses a tip above the lower of two bounds: the clock's, and the one that follows from a stored
// point. The first point is preferred over the reference, and with neither stored only the clock
// counts. A tip equal to the limit passes. Nothing is written here.
std::expected<void, errors::ImplausibleNodeData> plausible_tip_check(Network network, const ChainReference& ref,
                                                                     std::uint64_t tip, std::int64_t now) noexcept {
    std::uint64_t limit = clock_height_limit(network, now);
    const auto& point = ref.first ? ref.first : ref.reference;
    if (point) {
        const std::uint64_t point_limit =
            sat_add(sat_add(point->height, chain_constants::kBlocksPerDay), most_blocks_in(point->time, now));
        // A point can only tighten the clock bound, not loosen it.
        if (point_limit < limit) limit = point_limit;
    }
    if (tip > limit) {
        // The refusal names the tip the wallet keeps, so that nobody reads it as a wallet that holds nothing.
        std::optional<std::uint64_t> held;
        if (ref.reference) held = ref.reference->height;
        return std::unexpected(errors::ImplausibleNodeData{
            .kind = errors::ImplausibleNodeData::Kind::TipTooHigh, .value = tip, .against = limit, .held = held});
    }
    return {};
}

// The change applies from v7_height itself: on Zevadev height 25799 gives 6 and 25800 gives 7.
std::uint16_t header_version_at(Network network, std::uint64_t height) noexcept {
    return height >= constants(network).v7_height ? 7 : 6;
}

namespace {
/// The highest tip a point allows at `now`: a day's blocks above it and as
/// many as the clock allows since its time.
std::uint64_t point_limit(const ChainPoint& p, std::int64_t now) noexcept {
    return sat_add(sat_add(p.height, chain_constants::kBlocksPerDay), most_blocks_in(p.time, now));
}
/// The bound without rounding, times 960: it grows by 17 a second for every
/// point alike, so two points compare the same way at every time.
__extension__ using i128 = __int128;
// One second adds 1/60 + 1/960 = 17/960 blocks, hence the factors. The lower key is the stricter
// point, even with a greater height: height 100 at time 0 gives 96000, height 110 at time 600
// gives 105600 - 10200 = 95400. The products can exceed 64 bits, so 128 are used.
i128 growth_key(const ChainPoint& p) noexcept { return i128(p.height) * 960 - i128(p.time) * 17; }
}  // namespace

// True when the offered point is strictly stricter than the own one, or when there is no own one.
// The rounded limits alone could order two points differently from one second to the next, so the
// unrounded key has to agree. A tie in either comparison keeps the own point.
bool bounds_lower(const ChainPoint& offered, const std::optional<ChainPoint>& own, std::int64_t now) noexcept {
    if (!own) return true;
    return point_limit(offered, now) < point_limit(*own, now) && growth_key(offered) < growth_key(*own);
}

// Takes over an offered point only if it tightens the bound used by plausible_tip_check. The
// point's own plausibility is tested before the store is touched. A result of false means the
// point was acceptable but not stricter, and nothing was written; true means it replaced the first
// point, while the reference and pending points stay as they were.
std::expected<bool, errors::WalletError> adopt_first_point(store::StoreOps& s, Network network,
                                                           const ChainPoint& offered, std::int64_t now) {
    using errors::ImplausibleNodeData;
    // A point dated exactly now is accepted. For a later one the error tells in against how many
    // seconds it lies ahead.
    if (offered.time > now) {
        return std::unexpected(errors::WalletError::implausible({.kind = ImplausibleNodeData::Kind::PointInFuture,
                                                                 .value = offered.height,
                                                                 .against = since(offered.time, now)}));
    }
    // The limit is taken at the point's own time, not at now, so an old point cannot claim a
    // height that only later became possible.
    if (const auto limit = clock_height_limit(network, offered.time); offered.height > limit) {
        return std::unexpected(errors::WalletError::implausible(
            {.kind = ImplausibleNodeData::Kind::PointAboveClock, .value = offered.height, .against = limit}));
    }
    auto ref = load_reference(s);
    if (!ref) return std::unexpected(errors::WalletError(ref.error()));
    // Compares with the same point that plausible_tip_check would use: the first one, else the
    // reference.
    if (!bounds_lower(offered, ref->first ? ref->first : ref->reference, now)) return false;
    if (auto w = s.set_setting(kFirstKey, format_point(offered)); !w)
        return std::unexpected(errors::WalletError(w.error()));
    log_event(store::LogLevel::Info, "korvo_wallet::chain", "first chain point taken from a linked copy",
              {{"height", std::to_string(offered.height)}});
    return true;
}

// Expects height, 64 hex digits and two numbers, separated by single spaces, the order that
// format_last_scanned writes. Anything else gives no value instead of a partly filled block.
std::optional<LastScannedBlock> parse_last_scanned(std::string_view text) noexcept {
    auto parts = split_spaces(text);
    if (parts.size() != 4) return std::nullopt;
    auto h = parse_u64(parts[0]);
    auto a = parse_u64(parts[2]);
    auto b = parse_u64(parts[3]);
    // The length test has to come before the loop, which reads 64 characters without checking
    // bounds.
    if (!h || !a || !b || parts[1].size() != 64) return std::nullopt;
    LastScannedBlock out{*h, {}, *a, *b};
    for (std::size_t i = 0; i < 32; ++i) {
        // Accepts lowercase digits only, so a hash with uppercase letters is refused. Two digits
        // make one byte: "1f" gives 1 * 16 + 15 = 31.
        auto nib = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int hi = nib(parts[1][2 * i]);
        const int lo = nib(parts[1][2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.hash[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

std::string format_last_scanned(const LastScannedBlock& b) {
    return fmt::format("{} {} {} {}", b.height, crypto::to_hex(crypto::ByteView(b.hash.data(), b.hash.size())), b.a,
                       b.b);
}

store::StoreResult<std::optional<LastScannedBlock>> last_scanned_block(store::StoreOps& s) {
    auto v = s.get_setting(kLastScannedKey);
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::optional<LastScannedBlock>{};
    auto b = parse_last_scanned(**v);
    if (!b) warn("korvo_wallet::scan", "last scanned block unreadable");
    return b;
}

std::optional<ScanCheckpoint> parse_checkpoint(std::string_view text) noexcept {
    auto parts = split_spaces(text);
    // The fifth part is optional, but if present it must be exactly "recheck"; its presence alone
    // sets the flag.
    if (parts.size() != 4 && !(parts.size() == 5 && parts[4] == "recheck")) return std::nullopt;
    auto s = parse_u64(parts[0]);
    auto f = parse_u64(parts[1]);
    auto n = parse_u64(parts[2]);
    if (!s || !f || !n) return std::nullopt;
    // An unknown word is refused rather than read as one of the two, since it decides whether
    // unconfirmed entries are deleted.
    if (parts[3] != "delete_unconfirmed" && parts[3] != "keep_unconfirmed") return std::nullopt;
    return ScanCheckpoint{*s, *f, *n, parts[3] == "delete_unconfirmed", parts.size() == 5};
}

std::string format_checkpoint(const ScanCheckpoint& c) {
    // The recheck word brings its own leading space, so a checkpoint without it ends cleanly after
    // four parts and parses again.
    return fmt::format("{} {} {} {}{}", c.start_height, c.first_index, c.next_index,
                       c.delete_unconfirmed ? "delete_unconfirmed" : "keep_unconfirmed", c.recheck ? " recheck" : "");
}

// Gathers what a scan needs to decide where to start. An unreadable checkpoint or last scanned
// block only leaves its field empty, after a warning, while the first store error ends the call.
store::StoreResult<ScanStartState> load_checkpoint(store::StoreOps& s) {
    ScanStartState out;
    auto c = s.get_setting(kCheckpointKey);
    if (!c) return std::unexpected(c.error());
    if (*c) {
        out.checkpoint = parse_checkpoint(**c);
        if (!out.checkpoint) warn("korvo_wallet::scan", "scan checkpoint unreadable");
    }
    auto l = last_scanned_block(s);
    if (!l) return std::unexpected(l.error());
    out.last_scanned = *l;
    auto g = s.get_setting(kGenesisCompletedKey);
    if (!g) return std::unexpected(g.error());
    // Only the presence of the setting counts; its text is not looked at.
    out.genesis_completed = g->has_value();
    auto r = load_reference(s);
    if (!r) return std::unexpected(r.error());
    out.reference = *r;
    return out;
}

}  // namespace korvo::wallet::chain

namespace korvo::wallet::balance {

std::string_view category_name(OutputCategory c) noexcept {
    switch (c) {
        case OutputCategory::Spendable: return "spendable";
        case OutputCategory::AwaitingConfirmation: return "awaitingConfirmation";
        case OutputCategory::AwaitingFinalization: return "awaitingFinalization";
        case OutputCategory::Immature: return "immature";
        case OutputCategory::Locked: return "locked";
        case OutputCategory::UnpaidInvoice: return "unpaidInvoice";
        case OutputCategory::None: return "none";
    }
    return "none";
}

std::optional<std::uint64_t> parse_minimum_confirmations(std::string_view text) noexcept {
    auto v = chain::parse_u64(text);
    // Accepts 1 to 30, both included; 0 and 31 are treated like text that is no number.
    if (!v || *v < 1 || *v > 30) return std::nullopt;
    return v;
}

store::StoreResult<std::uint64_t> read_minimum_confirmations(store::StoreOps& s) {
    auto v = s.get_setting(kMinimumConfirmationsKey);
    if (!v) return std::unexpected(v.error());
    if (!*v) return kDefaultMinimumConfirmations;
    return parse_minimum_confirmations(**v).value_or(kDefaultMinimumConfirmations);
}

// The stored setting acts as a floor that a request can raise but not lower: 3 requested with 10
// stored gives 10. An absent or unreadable setting counts as 1 here, not as
// kDefaultMinimumConfirmations as in read_minimum_confirmations.
store::StoreResult<std::uint64_t> apply_minimum_confirmations(store::StoreOps& s, std::uint64_t requested) {
    auto v = s.get_setting(kMinimumConfirmationsKey);
    if (!v) return std::unexpected(v.error());
    std::uint64_t stored = 1;
    if (*v) stored = parse_minimum_confirmations(**v).value_or(1);
    return std::max<std::uint64_t>({requested, stored, 1});
}

// The block that holds the output counts as the first confirmation: height 100 gives 1 at tip 100
// and 6 at tip 105. A tip below the output gives 0, and the largest difference is returned without
// the extra 1, which would wrap to 0.
std::uint64_t confirmations(std::uint64_t output_height, std::uint64_t tip) noexcept {
    if (tip < output_height) return 0;
    const std::uint64_t d = tip - output_height;
    return d == std::numeric_limits<std::uint64_t>::max() ? d : d + 1;
}

// Finds the transactions whose unconfirmed outputs belong to an invoice this wallet issued:
// incoming, in state Received, with an I1 slate stored. The ids are passed to classify, which
// keeps such outputs apart from those awaiting finalization.
store::StoreResult<std::set<std::uint32_t>> unpaid_invoice_txs(store::StoreOps& s,
                                                               const std::vector<store::WalletOutputRecord>& outputs) {
    std::set<std::uint32_t> seen;
    std::set<std::uint32_t> out;
    for (const auto& o : outputs) {
        if (o.status != store::OutputStatus::Unconfirmed || !o.tx_id) continue;
        // A transaction with several outputs is looked up once, whether or not it turned out to be
        // an invoice.
        if (!seen.insert(*o.tx_id).second) continue;
        auto tx = s.get_transaction(*o.tx_id);
        if (!tx) return std::unexpected(tx.error());
        if (!*tx) continue;
        const auto& t = **tx;
        if (t.direction != store::TxDirection::Incoming || t.state != store::TxStatus::Received || !t.slate_id)
            continue;
        // Only whether the invoice is stored: its bytes stay on the disk.
        auto issued = s.has_slate(*t.slate_id, store::SlateStage::I1);
        if (!issued) return std::unexpected(issued.error());
        if (*issued) out.insert(t.id);
    }
    return out;
}

// Depends only on its arguments, so tip, minimum and unpaid should come from the same store state
// as the output.
OutputCategory classify(const store::WalletOutputRecord& o, std::uint64_t tip, std::uint64_t minimum,
                        const std::set<std::uint32_t>& unpaid) noexcept {
    switch (o.status) {
        case store::OutputStatus::Unconfirmed:
            if (is_coinbase(o)) return OutputCategory::None;
            if (o.tx_id && unpaid.contains(*o.tx_id)) return OutputCategory::UnpaidInvoice;
            return OutputCategory::AwaitingFinalization;
        case store::OutputStatus::Unspent:
            // The coinbase lock is tested before the confirmations, so a locked coinbase output
            // counts as Immature however many confirmations it has.
            if (is_coinbase(o) && bridge::locked_at_tip(o.lock_height, tip)) return OutputCategory::Immature;
            // With a minimum of 10, an output at height 100 has 9 confirmations at tip 108 and
            // still waits; at tip 109 it has 10 and is spendable.
            return confirmations(o.height, tip) < minimum ? OutputCategory::AwaitingConfirmation
                                                          : OutputCategory::Spendable;
        case store::OutputStatus::Locked: return OutputCategory::Locked;
        case store::OutputStatus::Spent: return OutputCategory::None;
    }
    return OutputCategory::None;
}

std::expected<AccountBalance, errors::WalletError> output_totals(std::uint32_t account,
                                                                 const std::vector<store::WalletOutputRecord>& outputs,
                                                                 std::uint64_t tip, std::uint64_t minimum,
                                                                 const std::set<std::uint32_t>& unpaid) {
    AccountBalance b;
    b.tip_height = tip;
    b.minimum_confirmations = minimum;
    b.account = account;
    // Tests against the room left before adding, so a sum that would wrap leaves the target
    // unchanged and returns false.
    auto add = [](std::uint64_t& to, std::uint64_t v) {
        if (to > std::numeric_limits<std::uint64_t>::max() - v) return false;
        to += v;
        return true;
    };
    for (const auto& o : outputs) {
        std::uint64_t* slot = nullptr;
        bool counted = true;
        switch (classify(o, tip, minimum, unpaid)) {
            case OutputCategory::Spendable: slot = &b.spendable; break;
            case OutputCategory::AwaitingConfirmation: slot = &b.awaiting_confirmation; break;
            case OutputCategory::AwaitingFinalization:
                slot = &b.awaiting_finalization;
                // This amount is shown in its own field but kept out of the total. Spendable 5,
                // locked 3 and awaiting finalization 2 give a total of 8.
                counted = false;
                break;
            case OutputCategory::Immature: slot = &b.immature; break;
            case OutputCategory::Locked: slot = &b.locked; break;
            case OutputCategory::UnpaidInvoice:
            case OutputCategory::None: break;
        }
        // Unpaid invoices and outputs of category None add to no field at all.
        if (!slot) continue;
        // An overflow in a single field or in the total fails the whole account, so no half-added
        // balance gets out.
        if (!add(*slot, o.amount) || (counted && !add(b.total, o.amount))) {
            return std::unexpected(errors::WalletError::balance(errors::AmountError::Overflow));
        }
    }
    return b;
}

// Reads the tip and the minimum once, so that all accounts are measured alike. An account without
// outputs still gets an entry with zero amounts, and an error in one account fails the whole call.
std::expected<std::vector<AccountBalance>, errors::WalletError> balances(store::StoreOps& s) {
    using errors::lift;
    auto tip = lift(chain::tip_from_reference(s));
    if (!tip) return std::unexpected(tip.error());
    auto minimum = lift(read_minimum_confirmations(s));
    if (!minimum) return std::unexpected(minimum.error());
    auto accounts = lift(s.list_accounts());
    if (!accounts) return std::unexpected(accounts.error());
    std::vector<AccountBalance> out;
    // Spent outputs count nowhere: they are not read.
    for (const auto& a : *accounts) {
        auto outputs = lift(s.list_live_outputs(a.idx));
        if (!outputs) return std::unexpected(outputs.error());
        auto unpaid = lift(unpaid_invoice_txs(s, *outputs));
        if (!unpaid) return std::unexpected(unpaid.error());
        auto b = output_totals(a.idx, *outputs, *tip, *minimum, *unpaid);
        if (!b) return std::unexpected(b.error());
        out.push_back(*b);
    }
    return out;
}

}  // namespace korvo::wallet::balance
