// The older wallet's records: every converter over the same bytes, as a
// text and as a blob; a row is taken or skipped, never more.
#include <cstddef>
#include <cstdint>
#include <string>

#include "korvo/store/legacy.hpp"

using namespace korvo::store::legacy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const Value& v : {Value(text), Value(Blob(data, data + size))}) {
        (void)convert_account(v);
        (void)convert_transaction(v);
        (void)convert_output(v);
        (void)convert_derivation_counter(v, v);
        (void)convert_derivation_counter(v, Value(std::string("7")));
    }
    return 0;
}
