#pragma once
// The shown lists `KorvoDeskWallet` builds off the UI thread: the rows of the
// activity screens with the entries they came from, the last build and what
// it was built from, and the outputs screen's rows.
#include <cstdint>
#include <memory>
#include <vector>

#include "korvo_desk_wallet.hpp"

namespace korvo::app::desk::facade {

/// The shown list: the entries, and their rows.
struct KorvoDeskWallet::RowsReady {
    std::vector<core::TxEntry> entries;
    std::vector<Tx> rows;
};

/// The last build of the shown list, and what it was built from.
struct KorvoDeskWallet::ShownBuild {
    EntriesPtr live;
    std::int64_t tip{0};
    std::optional<std::int64_t> counted;
    std::int64_t minConf{0};
    std::optional<devices::DeviceBook> book;
    std::shared_ptr<Gate> built{std::make_shared<Gate>()};
    RowsPtr rows;
};

/// The outputs screen's rows of the open wallet, and what they were built from.
struct KorvoDeskWallet::OutputsReady {
    std::vector<core::WalletOutput> core;
    std::int64_t minConf{0};
    std::vector<Output> rows;
};

}  // namespace korvo::app::desk::facade
