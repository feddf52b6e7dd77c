#pragma once
// Column codecs: the stored text of every enumerated value, times as signed
// 64-bit nanoseconds, and the range checks that run before a write.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "korvo/store/error.hpp"
#include "korvo/store/types.hpp"

namespace korvo::store {

/// The stored texts of an enumeration, indexed by its value.
template <typename E>
std::span<const std::string_view> enum_texts() noexcept;

#define KORVO_STORE_ENUM_TEXTS(E) \
    template <>                   \
    std::span<const std::string_view> enum_texts<E>() noexcept;
KORVO_STORE_ENUM_TEXTS(TxDirection)
KORVO_STORE_ENUM_TEXTS(TxStatus)
KORVO_STORE_ENUM_TEXTS(OutputStatus)
KORVO_STORE_ENUM_TEXTS(SlateStage)
KORVO_STORE_ENUM_TEXTS(ContactKind)
KORVO_STORE_ENUM_TEXTS(ContactState)
KORVO_STORE_ENUM_TEXTS(SealState)
KORVO_STORE_ENUM_TEXTS(PairingRole)
KORVO_STORE_ENUM_TEXTS(PairingState)
KORVO_STORE_ENUM_TEXTS(ContactOutboxState)
KORVO_STORE_ENUM_TEXTS(PendingInvoiceStatus)
KORVO_STORE_ENUM_TEXTS(ImportedTxKind)
KORVO_STORE_ENUM_TEXTS(ChainCheck)
KORVO_STORE_ENUM_TEXTS(ImportedOutputStatus)
KORVO_STORE_ENUM_TEXTS(InboxStatus)
KORVO_STORE_ENUM_TEXTS(OutboxStatus)
KORVO_STORE_ENUM_TEXTS(WatchPhase)
KORVO_STORE_ENUM_TEXTS(ScanDuring)
#undef KORVO_STORE_ENUM_TEXTS

/// The stored text of a value (always succeeds).
template <typename E>
std::string_view to_text(E value) noexcept {
    auto texts = enum_texts<E>();
    auto i = static_cast<std::size_t>(value);
    return i < texts.size() ? texts[i] : std::string_view{};
}

/// The value of a stored text; any other text, also another letter case, is
/// `Corrupt` naming the record kind and field.
template <typename E>
std::expected<E, StoreError> from_text(std::string_view text, RecordKind record, std::string_view field) {
    auto texts = enum_texts<E>();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) return static_cast<E>(i);
    }
    return std::unexpected(StoreError::corrupt(record, field));
}

/// seconds x 1,000,000,000 + nanoseconds; `OutOfRange("timestamp")` when the
/// count does not fit a signed 64-bit integer.
std::expected<std::int64_t, StoreError> time_to_nanos(const Timestamp& t);
std::expected<std::optional<std::int64_t>, StoreError> time_to_nanos(const std::optional<Timestamp>& t);
/// Splits a stored count with floor division, so the nanoseconds stay in
/// 0..999,999,999 also before 1970 (-1 is one nanosecond before the epoch).
Timestamp time_from_nanos(std::int64_t nanos) noexcept;

/// Greatest slot number a contact may hold.
inline constexpr std::uint32_t kMaxContactSlot = 131071;
/// `OutOfRange("slot")` for a slot above 131071.
std::expected<void, StoreError> check_contact_slot(std::uint32_t slot);
/// `OutOfRange("timestamp")` unless every given time is storable.
std::expected<void, StoreError> check_times(std::initializer_list<std::optional<Timestamp>> times);

}  // namespace korvo::store
