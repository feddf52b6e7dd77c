// One LevelDB file's bytes read as a table (footer, index and data blocks,
// their checksums and Snappy) and as a log (fragments and write batches).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "legacy/leveldb.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    (void)korvo::app::legacy::readLevelDbTable(in);
    (void)korvo::app::legacy::readLevelDbLog(in);
    return 0;
}
