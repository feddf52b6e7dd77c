/*
 * Turns enum values and times into the forms the database holds, and times back again. Enums are
 * stored as the texts listed here, times as signed 64-bit counts of nanoseconds since the epoch.
 * Going to nanoseconds can overflow and so returns an error, while the way back cannot fail.
 * Writers can run check_times over a record first and then convert the same times without looking
 * at each result.
 */
#include "korvo/store/codec.hpp"

#include <array>
#include <limits>

namespace korvo::store {

namespace {
constexpr std::int64_t kNanosPerSec = 1'000'000'000;

}  // namespace

// Each use defines the text table of one enum. The array is static, so the returned span stays
// valid after the call.
#define KORVO_TEXTS(E, ...)                                        \
    template <>                                                    \
    std::span<const std::string_view> enum_texts<E>() noexcept {   \
        static constexpr std::string_view texts[] = {__VA_ARGS__}; \
        return texts;                                              \
    }

// These texts end up in stored rows, and some also stand literally in SQL, such as 'queued' and
// 'delivered' in the contact outbox queries. Changing one means changing those places and the rows
// already written.
KORVO_TEXTS(TxDirection, "outgoing", "incoming")
KORVO_TEXTS(TxStatus, "sent", "received", "finalized", "posted", "confirmed", "cancelled", "expired")
KORVO_TEXTS(OutputStatus, "unconfirmed", "unspent", "locked", "spent")
KORVO_TEXTS(SlateStage, "S1", "S2", "S3", "I1", "I2", "I3")
KORVO_TEXTS(ContactKind, "person", "shop", "exchange")
KORVO_TEXTS(ContactState, "pending-invite", "pending-reply", "paired", "verified", "keys-changed")
KORVO_TEXTS(SealState, "on", "off", "degraded")
KORVO_TEXTS(PairingRole, "inviter", "invitee")
KORVO_TEXTS(PairingState, "pending-invite", "pending-reply")
KORVO_TEXTS(ContactOutboxState, "queued", "delivered", "stuck")
KORVO_TEXTS(PendingInvoiceStatus, "parked", "paid", "declined")
KORVO_TEXTS(ImportedTxKind, "coinbase", "received", "sent", "received-cancelled", "sent-cancelled", "sent-mempool",
            "received-mempool", "sent-created")
KORVO_TEXTS(ChainCheck, "unchecked", "on-chain", "cancelled-but-on-chain", "unspent-not-on-chain")
KORVO_TEXTS(ImportedOutputStatus, "unconfirmed", "unspent", "locked", "spent", "deleted")
KORVO_TEXTS(InboxStatus, "received", "processed", "rejected", "acknowledged")
KORVO_TEXTS(OutboxStatus, "pending", "delivered")
KORVO_TEXTS(WatchPhase, "kernel", "outputs")
KORVO_TEXTS(ScanDuring, "restore", "rescan")
#undef KORVO_TEXTS

std::expected<std::int64_t, StoreError> time_to_nanos(const Timestamp& t) {
    // Computed without an intermediate overflow: the earliest storable time has
    // seconds whose product alone would not fit.
    std::int64_t secs = t.secs;
    std::int64_t nanos = t.nanos;
    // For example, 3 s and 1,500,000,000 ns become 4 s and 500,000,000 ns.
    secs += nanos / kNanosPerSec;  // a nanosecond field of a second or more carries over
    nanos %= kNanosPerSec;
    std::int64_t out = 0;
    // Whole seconds take this path even before the epoch. Otherwise -2 s and 250,000,000 ns goes
    // below as -1,000,000,000 less 750,000,000, which is -1,750,000,000.
    if (secs >= 0 || nanos == 0) {
        if (__builtin_mul_overflow(secs, kNanosPerSec, &out) || __builtin_add_overflow(out, nanos, &out)) {
            return std::unexpected(StoreError::out_of_range("timestamp"));
        }
        return out;
    }
    // Before the epoch: (secs + 1) seconds, less the rest of the second.
    if (__builtin_mul_overflow(secs + 1, kNanosPerSec, &out) ||
        __builtin_sub_overflow(out, kNanosPerSec - nanos, &out)) {
        return std::unexpected(StoreError::out_of_range("timestamp"));
    }
    return out;
}

std::expected<std::optional<std::int64_t>, StoreError> time_to_nanos(const std::optional<Timestamp>& t) {
    // An absent time is a success without a value, not an error.
    if (!t) return std::optional<std::int64_t>{};
    auto n = time_to_nanos(*t);
    if (!n) return std::unexpected(n.error());
    return std::optional<std::int64_t>{*n};
}

Timestamp time_from_nanos(std::int64_t nanos) noexcept {
    std::int64_t secs = nanos / kNanosPerSec;
    std::int64_t rem = nanos % kNanosPerSec;
    // Division rounds toward zero, so -1,750,000,000 first gives -1 s and -750,000,000 ns; the
    // step down makes it -2 s and 250,000,000 ns. The nanoseconds thus always lie between 0 and
    // 999,999,999.
    if (rem < 0) {
        rem += kNanosPerSec;
        secs -= 1;
    }
    return Timestamp{secs, static_cast<std::uint32_t>(rem)};
}

std::expected<void, StoreError> check_contact_slot(std::uint32_t slot) {
    // The maximum itself is still a valid slot.
    if (slot > kMaxContactSlot) return std::unexpected(StoreError::out_of_range("slot"));
    return {};
}

std::expected<void, StoreError> check_times(std::initializer_list<std::optional<Timestamp>> times) {
    // Absent times pass; the first one that does not fit ends the check with its error.
    for (const auto& t : times) {
        if (!t) continue;
        if (auto n = time_to_nanos(*t); !n) return std::unexpected(n.error());
    }
    return {};
}

}  // namespace korvo::store
