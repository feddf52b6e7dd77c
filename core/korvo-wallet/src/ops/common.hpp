#pragma once
// Steps that several operations share: the node tip checked against the
// wallet's chain reference, slate id texts, stage words.
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>

#include "korvo/node/client.hpp"
#include "korvo/store/types.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/transport/slate.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet::ops {

/// The node's tip and the highest plausible height the reference agrees with.
struct CheckedTip {
    std::uint64_t tip{0};
    std::uint64_t limit{0};
};
struct TipFailure {
    bool node{false};  // true: the node call failed (`text` is its chain)
    std::string text;
    WalletError wallet;  // else: the reference check's error
};
boost::asio::awaitable<std::expected<CheckedTip, TipFailure>> checked_tip(const Wallet& w, const OpenWallet& open);

/// How often a secret key is drawn before the random source counts as broken.
inline constexpr int kKeyDraws = 4;
inline constexpr std::string_view kNoKeyDrawn = "random source gave no valid secret key in 4 draws";
/// A secret key of 32 random bytes, drawn at most `kKeyDraws` times.
std::optional<crypto::SecretKey> draw_key(crypto::RandomSource& rng);
/// The new slate's material, drawn under the random source's lock before any
/// transaction: a version-4 UUID, then the offset, the nonce and the message nonce.
struct SlateMaterial {
    store::SlateId id{};
    crypto::SecretKey offset, nonce, message_nonce;
};
std::optional<SlateMaterial> draw_slate_material(LockedRandom& rng);

/// What a slate-file failure says after "slate file failed": the file
/// error's text and the system's own.
std::string file_cause(const transport::TransportError& e);
/// The words a write that failed gives for why nothing went out: "the disk
/// is full" for a full disk or quota, else `otherwise`.
std::string not_written_reason(const transport::TransportError& e, std::string_view otherwise);
/// What a full disk is told as, in the errors and to the desktop.
inline constexpr std::string_view kDiskFull = "the disk is full";

std::string slate_id_text(const store::SlateId& id);
std::string stage_text(transport::SlateStage s);
store::SlateStage store_stage(transport::SlateStage s) noexcept;
transport::SlateStage slate_stage(store::SlateStage s) noexcept;

}  // namespace korvo::wallet::ops
