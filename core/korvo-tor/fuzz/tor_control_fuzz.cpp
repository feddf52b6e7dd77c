// Fuzzes the readers of what Tor sends: reply lines, event lines, key=value
// arguments, bootstrap reports, the control port file, output lines, and
// onion address texts. The first byte picks the reader; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvo/tor/control.hpp"
#include "korvo/tor/onion.hpp"
#include "korvo/tor/process.hpp"

using namespace korvo::tor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 6) {
        case 0: {
            ReplyAssembler a;
            std::string_view rest = text;
            while (!rest.empty()) {
                auto lf = rest.find('\n');
                if (!a.push(rest.substr(0, lf))) break;
                if (lf == std::string_view::npos) break;
                rest.remove_prefix(lf + 1);
            }
            break;
        }
        case 1: (void)control::parse_event(text); break;
        case 2: (void)control::parse_bootstrap_phase(text); break;
        case 3: (void)torrc::control_port_file_parse(text); break;
        case 4: (void)process::problem_line(text); break;
        case 5: {
            auto a = OnionAddress::parse(text);
            // A parsed address reads back as itself.
            if (a && !(OnionAddress::parse(a->text()) == a)) __builtin_trap();
            break;
        }
    }
    return 0;
}
