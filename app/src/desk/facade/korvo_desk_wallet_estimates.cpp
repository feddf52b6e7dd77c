// The fee of a send as the wallet estimates it: for an amount with the
// send's options, and for the most the wallet can send.
#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"

namespace korvo::app::desk::facade {

namespace {

// Narrows the core's estimate to the signed types the desktop uses. The core's outputCount lands
// in changeOutputs, so a reader of the result takes it as the number of change outputs.
SendEstimate estimateOf(const core::FeeEstimate& e) {
    SendEstimate s;
    s.amount = static_cast<std::int64_t>(e.amount);
    s.fee = static_cast<std::int64_t>(e.fee);
    s.inputs = static_cast<int>(e.inputCount);
    s.change = static_cast<std::int64_t>(e.change);
    s.changeOutputs = static_cast<int>(e.outputCount);
    s.locked = static_cast<std::int64_t>(e.lockedAmount);
    return s;
}

DeskError estimateError(const core::AppError& error) { return deskError(error); }

}  // namespace

// An amount of zero or less is refused before the wallet is asked for, so that refusal comes back
// the same with or without an open wallet.
DeskTask<SendEstimate> KorvoDeskWallet::estimateSend(std::int64_t amount, std::optional<SendOptions> options) {
    if (amount <= 0) co_return std::unexpected(deskFailure(Refusal{&::AppLocalizations::deskErrAmountNotAbove0}));
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    // Lives in the coroutine's frame, so it covers the wait for the core below and ends on each
    // way out.
    OpGuard guard{this};
    // Stays empty when the caller gave no options, and the core then gets none. Otherwise sendAll
    // picks the "all" strategy and a plain send picks "smallest".
    std::optional<core::SendOptions> coreOptions;
    if (options)
        coreOptions =
            core::SendOptions{options->sendAll ? core::SelectionStrategy::all : core::SelectionStrategy::smallest,
                              options->changeOutputs};
    auto estimating =
        (*session)->estimateFee(static_cast<core::Amount>(amount), static_cast<std::uint64_t>(minConf()), coreOptions);
    auto e = co_await estimating;
    if (!e) co_return std::unexpected(estimateError(e.error()));
    co_return estimateOf(*e);
}

// Takes no amount: the amount in the result is the one the core found.
DeskTask<SendEstimate> KorvoDeskWallet::estimateMax() {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    auto estimating = (*session)->estimateMax(static_cast<std::uint64_t>(minConf()));
    auto e = co_await estimating;
    if (!e) co_return std::unexpected(estimateError(e.error()));
    co_return estimateOf(*e);
}

}  // namespace korvo::app::desk::facade
