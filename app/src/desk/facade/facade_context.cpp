#include "facade_context.hpp"

#include <utility>

#include "korvo_desk_wallet_local.hpp"

namespace korvo::app::desk::facade {

FacadeContext::FacadeContext(DeskWalletInputs inputs)
    : in_(std::move(inputs)), korvo_(in_.service.korvo.get()), store_(in_.secrets) {}

DeskTask<core::SessionPtr> FacadeContext::open() {
    if (!session_) co_return fail<core::SessionPtr>(refusals::walletLocked);
    co_return core::SessionPtr(session_);
}

}  // namespace korvo::app::desk::facade
