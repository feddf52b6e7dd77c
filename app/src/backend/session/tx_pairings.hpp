#pragma once
// The contact behind each of the wallet's transactions, kept with the open
// wallet so that a list read asks the core only for the rows it has not
// answered for yet.
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace korvo::app::core {

/// The core's answers to "which contact is behind this transaction". A
/// finished transaction's answer holds for good. An unfinished one may be
/// linked (or linked anew) later, and the wallet's events tell of it: its
/// answer is kept only while they arrive, and not at all when something was
/// forgotten while the core was asked.
class TxPairings {
  public:
    /// The kept answer for `id` (a contact or none); nothing when the core must be asked.
    std::optional<std::optional<QString>> find(std::uint32_t id) const {
        const auto it = kept_.constFind(id);
        if (it == kept_.constEnd()) return std::nullopt;
        return *it;
    }
    /// Taken before the core is asked; handed back to `keep` with its
    /// answer, or to `unanswered` when there is none.
    std::uint64_t asking() noexcept {
        ++asking_;
        return epoch_;
    }
    /// Keeps the core's answer for `id`, asked at `asked`, unless an event
    /// told of the transaction (or of them all) since.
    void keep(std::uint32_t id, std::optional<QString> contact, bool finished, std::uint64_t asked) {
        keepOne(id, std::move(contact), finished, asked);
        answered();
    }
    /// One row's answer of a question asked for many at once.
    struct Answer {
        std::uint32_t id{0};
        std::optional<QString> contact;
        bool finished{false};
    };
    /// Keeps the core's answers to one question begun with `asking` for many
    /// transactions, as `keep` keeps each.
    void keepAll(std::vector<Answer> answers, std::uint64_t asked) {
        for (auto& a : answers) keepOne(a.id, std::move(a.contact), a.finished, asked);
        answered();
    }
    /// The core gave no answer to a question begun with `asking`.
    void unanswered() { answered(); }
    /// A transaction this wallet made with `contact` itself (a send, an invoice).
    void made(std::uint32_t id, QString contact) {
        open_.remove(id);
        kept_.insert(id, std::move(contact));
    }
    /// The transaction is seen finished: its kept answer holds from now on.
    void finished(std::uint32_t id) { open_.remove(id); }
    /// Whether the wallet's events arrive; when they stop, no open row's answer is kept.
    void setHearing(bool on) {
        hearing_ = on;
        if (!on) forgetOpen();
    }
    /// An event told of the transaction `id`: its open answer is asked anew,
    /// and one the core gives to a question already under way is not kept.
    void forgetOne(std::uint32_t id) {
        if (asking_ > 0) toldWhileAsked_.insert(id);
        if (open_.remove(id)) kept_.remove(id);
    }
    /// An event may have linked any transaction: every open answer is asked anew.
    void forgetOpen() {
        ++epoch_;
        for (const std::uint32_t id : std::as_const(open_)) kept_.remove(id);
        open_.clear();
    }
    /// The wallet is locked or closed: nothing is kept.
    void clear() {
        clearedAt_ = ++epoch_;
        kept_.clear();
        open_.clear();
    }

  private:
    void keepOne(std::uint32_t id, std::optional<QString> contact, bool finished, std::uint64_t asked) {
        const bool told = asked != epoch_ || toldWhileAsked_.contains(id);
        if (asked < clearedAt_) return;
        if (finished) {
            open_.remove(id);
            kept_.insert(id, std::move(contact));
        } else if (hearing_ && !told) {
            open_.insert(id);
            kept_.insert(id, std::move(contact));
        }
    }
    void answered() {
        if (asking_ > 0 && --asking_ == 0) toldWhileAsked_.clear();
    }

    QHash<std::uint32_t, std::optional<QString>> kept_;
    /// The unfinished transactions among them whose answer the core gave.
    QSet<std::uint32_t> open_;
    /// Counts the forgettings of all, so that an answer asked before one is not kept.
    std::uint64_t epoch_{0};
    /// The forgetting the last clearing was; no answer asked before it is kept.
    std::uint64_t clearedAt_{0};
    /// Questions to the core under way, and the transactions events told of meanwhile.
    std::uint32_t asking_{0};
    QSet<std::uint32_t> toldWhileAsked_;
    bool hearing_{false};
};

}  // namespace korvo::app::core
