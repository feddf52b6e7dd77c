#pragma once
// Transactions in the JSON of the foreign API, both ways.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "korvo/crypto/tx.hpp"

namespace mura {

std::expected<korvo::crypto::tx::Transaction, std::string> transaction_from_json(const nlohmann::json& j);
nlohmann::json transaction_to_json(const korvo::crypto::tx::Transaction& t);
nlohmann::json kernel_to_json(const korvo::crypto::tx::Kernel& k);

}  // namespace mura
