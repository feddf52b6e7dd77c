// The history files as the application reads them: a wallet's sidecar (its
// JSON, then its records), the history export file a user imports, and the
// contacts file a user imports with the plan of its import into a small
// address book. The first byte picks the file; the rest is its bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "history/meta.hpp"
#include "history/payload.hpp"
#include "session/contacts_file.hpp"

using namespace korvo::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;
    switch (data[0] % 3) {
        case 0: {
            auto json = history::parseJson(std::string_view(text, n));
            if (!json) break;
            auto meta = history::metaFromJson(*json);
            // What is read is written back and reads again.
            if (meta) {
                auto again = history::encodeMeta(*meta);
                if (again) {
                    auto reread = history::parseJson(*again);
                    if (!reread || !history::metaFromJson(*reread)) __builtin_trap();
                }
            }
            break;
        }
        case 1: {
            auto payload = history::HistoryPayload::decode(QByteArray(text, static_cast<qsizetype>(n)));
            if (payload) (void)history::HistoryPayload::decode(payload->encode());
            break;
        }
        default: {
            auto file = readContactsFile(QByteArray(text, static_cast<qsizetype>(n)));
            if (!file) break;
            std::vector<ContactFields> book;
            if (auto first = ContactFields::fromJson(history::Json{{"id", 1}, {"name", "Ann"}})) book.push_back(*first);
            history::AddressChecks checks;
            checks.murabox = [](const QString& a) { return a.contains(QLatin1Char('@')); };
            checks.onion = [](const QString& a) { return a.endsWith(QLatin1String(".onion")); };
            checks.http = [](const QString& a) { return a.startsWith(QLatin1String("http")); };
            for (const char* network : {"mainnet", "zevadev"})
                (void)planContactsFile(*file, book, checks, QString::fromLatin1(network),
                                       [](const QString& a) { return a.size() % 2 == 0; });
            break;
        }
    }
    return 0;
}
