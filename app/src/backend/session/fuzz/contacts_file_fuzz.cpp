// The contacts file a user imports (an export "mura-cash-contacts" or a book
// file "contacts.json"), as the contacts page reads it: the reader, then the
// plan of its import into a small book on both chains. A file that reads is
// written out again as an export, which must read back.
#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "session/contacts_file.hpp"

using namespace korvo::app::core;

namespace {

// Relay addresses of this chain start "main-", those of the other chain "test-".
const korvo::app::history::AddressChecks& checks() {
    static const korvo::app::history::AddressChecks c{
        [](const QString& a) { return a.startsWith(QLatin1String("main-")) && a.contains(QLatin1Char('@')); },
        [](const QString& a) { return a.endsWith(QLatin1String(".onion")); },
        [](const QString& a) { return a.startsWith(QLatin1String("http")); },
    };
    return c;
}

bool otherChain(const QString& a) { return a.startsWith(QLatin1String("test-")); }

// The longest input (contacts_file.options). Its export is at most about
// two and a half times as long (two blanks a level and a line a member, for
// the shortest members), well within what the reader takes.
constexpr std::size_t kLongestInput = 1'048'576;
static_assert(3 * kLongestInput <= static_cast<std::size_t>(kContactsFileMaxBytes));

const std::vector<ContactFields>& book() {
    static const std::vector<ContactFields> b = [] {
        std::vector<ContactFields> out;
        ContactFields ann;
        ann.id = QStringLiteral("a1");
        ann.name = QStringLiteral("Ann");
        ann.murabox = QStringLiteral("main-ann@relay.example");
        out.push_back(ann);
        ContactFields bob;
        bob.id = QStringLiteral("b2");
        bob.name = QStringLiteral("Bob");
        bob.http = QStringLiteral("http://10.0.0.2:3415");
        bob.note = QStringLiteral("from work");
        out.push_back(bob);
        return out;
    }();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kLongestInput) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto file = readContactsFile(bytes);
    if (!file) return 0;
    // Nothing after a NUL is ever left unread: a file holding one is refused.
    if (bytes.contains('\0')) std::abort();
    for (const char* network : {"mainnet", "zevadev"})
        (void)planContactsFile(*file, book(), checks(), QString::fromLatin1(network), otherChain);

    std::vector<ContactFields> rows;
    for (const auto& row : file->rows) {
        ContactFields c;
        c.name = row.name;
        c.murabox = row.murabox;
        c.http = row.http;
        c.tor = row.tor;
        c.note = row.note;
        rows.push_back(std::move(c));
    }
    const QByteArray again =
        encodeContactsFile(rows, file->network.value_or(QStringLiteral("mainnet")), QDateTime::fromSecsSinceEpoch(0));
    const auto reread = readContactsFile(again);
    // An export with at least one named contact is a contacts file.
    if (!reread && reread.error().problem != ContactsFileProblem::empty) std::abort();
    return 0;
}
