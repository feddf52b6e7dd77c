#pragma once
// A wallet service without a core for the facade's tests: it opens and
// creates nothing, and holds only the wallet folders named in `holding`.
#include <QSet>
#include <QString>

#include "session/wallet_service.hpp"

namespace korvo::app::desk::facade::test_support {

class NoCore : public core::WalletService {
  public:
    QSet<QString> holding;
    QCoro::Task<core::AppResult<core::SessionPtr>> open(core::WalletConfig, QString) override {
        co_return std::unexpected(core::AppError::of(core::WalletError{core::WalletErrorKind::wrongPassword, {}}));
    }
    QCoro::Task<core::AppResult<core::SessionPtr>> create(core::WalletConfig, QString,
                                                          std::optional<QString>) override {
        co_return std::unexpected(core::AppError::of(core::WalletError{core::WalletErrorKind::io, "no core"}));
    }
    QCoro::Task<core::AppResult<void>> deleteWallet(core::WalletConfig) override { co_return core::AppResult<void>{}; }
    QCoro::Task<core::AppResult<void>> resetPassword(core::WalletConfig, QString, QString) override {
        co_return std::unexpected(core::AppError::of(core::WalletError{core::WalletErrorKind::walletNotFound, {}}));
    }
    QCoro::Task<core::AppResult<bool>> walletExists(core::WalletConfig config) override {
        co_return holding.contains(config.dataDir);
    }
};

}  // namespace korvo::app::desk::facade::test_support
