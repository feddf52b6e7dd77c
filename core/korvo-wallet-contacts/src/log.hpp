/*
 * Gives the module's sources a short way to log: debug, info and warn each fix the level and pass
 * target, message and fields to log, which hands them to wallet::log_event.
 */
#pragma once
// Log events of the contact exchange, under the module's target.
#include <string>
#include <string_view>
#include <vector>

#include "korvo/store/log.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet_contacts::detail {

// Each target is the module's name followed by one part of it, so that log lines can be told apart
// by the work they come from.
inline constexpr std::string_view kCollect = "korvo_wallet_contacts::collect";
inline constexpr std::string_view kInvoices = "korvo_wallet_contacts::invoices";
inline constexpr std::string_view kSealed = "korvo_wallet_contacts::sealed";
inline constexpr std::string_view kOutbox = "korvo_wallet_contacts::outbox";
inline constexpr std::string_view kManage = "korvo_wallet_contacts::manage";
inline constexpr std::string_view kPayload = "korvo_wallet_contacts::payload";
inline constexpr std::string_view kKeycheck = "korvo_wallet_contacts::keycheck";
inline constexpr std::string_view kNotice = "korvo_wallet_contacts::murabox_notice";

// The fields are taken by value and moved along, so a caller's temporary list is not copied on the
// way. Leaving them out logs the bare message.
inline void log(store::LogLevel level, std::string_view target, std::string_view message,
                std::vector<store::LogField> fields = {}) {
    wallet::log_event(level, target, message, std::move(fields));
}
inline void debug(std::string_view target, std::string_view m, std::vector<store::LogField> f = {}) {
    log(store::LogLevel::Debug, target, m, std::move(f));
}
inline void info(std::string_view target, std::string_view m, std::vector<store::LogField> f = {}) {
    log(store::LogLevel::Info, target, m, std::move(f));
}
inline void warn(std::string_view target, std::string_view m, std::vector<store::LogField> f = {}) {
    log(store::LogLevel::Warn, target, m, std::move(f));
}

}  // namespace korvo::wallet_contacts::detail
