#pragma once
// Posts stalled transactions again and resends unanswered invoice answers,
// on schedules of growing waits, after each successful tip check.
#include <QString>

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "records/models.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::desk::transfer {

/// What a run does to the wallet; the facade passes its session.
class StallActions {
  public:
    virtual ~StallActions() = default;
    /// An error text for a wallet failure; none on success.
    virtual QCoro::Task<std::optional<QString>> repost(QString key) = 0;
    virtual QCoro::Task<std::optional<QString>> resendAnswer(QString slateId) = 0;
};

struct StallWaits {
    std::vector<std::chrono::minutes> repost;  ///< the last repeats; never empty
    std::vector<std::chrono::minutes> answer;  ///< used up means no more resends
};
/// The waits of the app configuration; an empty repost list is refused here,
/// where the configuration is read, instead of failing on a later run.
std::expected<StallWaits, QString> stallWaits(std::vector<std::chrono::minutes> repost,
                                              std::vector<std::chrono::minutes> answer);

/// The waits of `payments.repost_waits_min` and `payments.answer_resend_waits_min`.
std::expected<StallWaits, QString> stallWaitsOf(const settings::AppConfig& config);

bool awaitsChain(const core::TxEntry& tx);
/// A row a stall retry may act on: one waiting for the chain or an unanswered invoice payment.
bool mayStall(const core::TxEntry& tx);
/// An invoice this wallet paid, still unanswered 20 minutes after it was made.
bool invoicePaymentStalled(const core::TxEntry& tx, std::int64_t nowMicros);

class StallRetry {
  public:
    explicit StallRetry(StallWaits waits);
    void nodeBack() { nodeBack_ = true; }
    /// True when at least one post or resend went through. `now` in seconds.
    /// `txs` may be the `mayStall` rows alone: the others are passed over, and
    /// a row's schedule starts again once it is missing from a run.
    QCoro::Task<bool> run(StallActions& actions, std::vector<core::TxEntry> txs, std::int64_t now);
    bool busy() const { return busy_; }

  private:
    struct Tries {
        int count{0};
        std::int64_t last{0};
    };
    bool due(const QString& key, std::int64_t since, std::int64_t now, const std::vector<std::chrono::minutes>& waits,
             bool keepLast) const;

    StallWaits waits_;
    bool busy_{false};
    bool nodeBack_{false};
    std::map<QString, std::int64_t> firstSeen_;
    std::map<QString, Tries> tries_;
};

}  // namespace korvo::app::desk::transfer
