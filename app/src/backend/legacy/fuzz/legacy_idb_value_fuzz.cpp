// A stored IndexedDB value: the wrappers, headers and serialized value, with
// a walk over what it decodes to that visits each list and map once.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "legacy/indexeddb.hpp"

namespace {

std::size_t walk(const korvo::app::legacy::IdbValue& root) {
    std::set<const void*> seen;
    std::vector<korvo::app::legacy::IdbValue> todo{root};
    std::size_t bytes = 0;
    while (!todo.empty()) {
        const auto v = todo.back();
        todo.pop_back();
        if (const auto* t = v.text()) bytes += t->size();
        if (const auto* l = v.list(); l && seen.insert(l).second)
            for (const auto& item : l->items) todo.push_back(item);
        if (const auto* m = v.map(); m && seen.insert(m).second)
            for (const auto& [name, item] : m->entries) {
                bytes += name.size();
                todo.push_back(item);
            }
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    if (const auto decoded = korvo::app::legacy::decodeIdbValue(in)) (void)walk(decoded->value);
    return 0;
}
