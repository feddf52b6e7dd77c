// The readers of the files a user hands in or the application keeps, each
// at 1, 4 and 16 times one input: a contacts file (one contact of many keys,
// and the import's plan of an export into a book holding the same
// contacts), the contact book, the wallet list (many keys, many wallets), a
// history export and the sidecar's journal (many keys, many lines). Each is
// linear in its input: the time at 16 times stays within 20 times the time
// at 1 (the complexity lines report the fit). 80,000 keys took 12 s to read
// and 16,000 contacts 32 s to plan when the readers grew with the square.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include <qcoro/qcorotask.h>

#include "history/meta_journal.hpp"
#include "history/payload.hpp"
#include "session/contact_store.hpp"
#include "session/contacts_file.hpp"
#include "session/wallet_registry.hpp"

using namespace korvo::app;

namespace {

/// The input at 1 times: keys of one object, or entries.
constexpr int kKeys = 5'000;
constexpr int kEntries = 1'000;

/// `count` members "k0": 0, "k1": 1, … with a comma before each.
std::string manyKeys(int count) {
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * 12);
    for (int i = 0; i < count; ++i) out += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    return out;
}

QByteArray bytesOf(const std::string& s) { return QByteArray::fromStdString(s); }

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

/// Runs at 1, 4 and 16 times `base`, with the fit of a straight line.
template <int base>
void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(base)->Arg(4 * base)->Arg(16 * base)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

void keysCounter(benchmark::State& state, int n) {
    state.SetComplexityN(n);
    state.counters["input"] = n;
}

void BM_ContactsFileKeys(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QByteArray bytes =
        bytesOf(R"({"format":"mura-cash-contacts","version":1,"contacts":[{"name":"Ann")" + manyKeys(n) + "}]}");
    for (auto _ : state) {
        auto read = core::readContactsFile(bytes);
        if (!read) state.SkipWithError("the file did not read");
        benchmark::DoNotOptimize(read);
    }
    keysCounter(state, n);
}
BENCHMARK(BM_ContactsFileKeys)->Apply(sizes<kKeys>);

std::vector<core::ContactFields> book(int n) {
    std::vector<core::ContactFields> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        core::ContactFields c;
        c.id = QStringLiteral("id%1").arg(i);
        c.name = QStringLiteral("Contact %1").arg(i);
        c.murabox = QStringLiteral("main-%1@relay.example").arg(i);
        c.http = QStringLiteral("https://pay%1.example").arg(i);
        c.note = QStringLiteral("note %1").arg(i);
        out.push_back(std::move(c));
    }
    return out;
}

// An export of n contacts read and planned into the book it came from: every
// row finds its owner, the plan's worst case.
void BM_ContactsFilePlan(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto held = book(n);
    const QByteArray bytes =
        core::encodeContactsFile(held, QStringLiteral("mainnet"), QDateTime::fromSecsSinceEpoch(0));
    const history::AddressChecks checks{
        [](const QString& a) { return a.startsWith(QLatin1String("main-")); },
        [](const QString& a) { return a.endsWith(QLatin1String(".onion")); },
        [](const QString& a) { return a.startsWith(QLatin1String("https://")); },
    };
    for (auto _ : state) {
        auto read = core::readContactsFile(bytes);
        if (!read) {
            state.SkipWithError("the file did not read");
            break;
        }
        auto plan = core::planContactsFile(*read, held, checks, QStringLiteral("mainnet"), {});
        if (!plan || plan->same() != n) state.SkipWithError("the plan does not find the book's contacts");
        benchmark::DoNotOptimize(plan);
    }
    keysCounter(state, n);
}
BENCHMARK(BM_ContactsFilePlan)->Apply(sizes<kEntries>);

// The book opened from its file, one contact of n keys: each opening in a
// folder of its own (a path's store lives as long as the process).
void BM_ContactBookKeys(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QByteArray bytes =
        bytesOf(R"({"version":1,"contacts":[{"id":"a","name":"Ann")" + manyKeys(n) + R"(}],"seeded":[]})");
    QTemporaryDir root;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = root.filePath(QString::number(round++));
        const bool placed = QDir().mkpath(folder) && writeFile(core::ContactStore::fileOf(folder), bytes);
        state.ResumeTiming();
        if (!placed) {
            state.SkipWithError("the book could not be written");
            break;
        }
        auto opened = QCoro::waitFor(core::ContactStore::open(folder));
        if (!opened || (*opened)->contacts().size() != 1) state.SkipWithError("the book did not read");
    }
    keysCounter(state, n);
}
BENCHMARK(BM_ContactBookKeys)->Apply(sizes<kKeys>);

std::string walletEntry(int i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i + 1);
    return std::string(R"({"id":")") + id + R"(","label":"Wallet )" + std::to_string(i) +
           R"(","chain":"mainnet","dataDir":"/w/)" + id + R"(","createdAt":"2026-01-02T03:04:05.000Z"})";
}

/// The wallet list read by `load` from `doc`, `rounds` times; whether each
/// read found `entries` wallets.
void timeWalletList(benchmark::State& state, const std::string& doc, std::size_t entries) {
    QTemporaryDir root;
    if (!writeFile(root.filePath(QStringLiteral("wallets.json")), bytesOf(doc))) {
        state.SkipWithError("the list could not be written");
        return;
    }
    core::WalletRegistry registry(root.path());
    for (auto _ : state) {
        auto loaded = QCoro::waitFor(registry.load());
        if (!loaded || registry.list().size() != entries) state.SkipWithError("the list did not read");
    }
}

// One entry this version does not know, of n keys (kept to be written back).
void BM_WalletListKeys(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    timeWalletList(
        state,
        R"({"version":1,"lastUsedId":null,"wallets":[)" + walletEntry(0) + R"(,{"future":true)" + manyKeys(n) + "}]}",
        1);
    keysCounter(state, n);
}
BENCHMARK(BM_WalletListKeys)->Apply(sizes<kKeys>);

// n wallets, each found once.
void BM_WalletListEntries(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::string doc = R"({"version":1,"lastUsedId":null,"wallets":[)";
    for (int i = 0; i < n; ++i) doc += (i ? "," : "") + walletEntry(i);
    timeWalletList(state, doc + "]}", static_cast<std::size_t>(n));
    keysCounter(state, n);
}
BENCHMARK(BM_WalletListEntries)->Apply(sizes<kEntries>);

// A history export whose desktop settings hold n keys (kept in their order).
void BM_HistoryExportKeys(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QByteArray bytes = bytesOf(R"({"format":"qvk-history","version":2,"chain":"mainnet","wallet_fp":"ab",)"
                                     R"("exported_at_unix":1,"app_version":"1","txs":[],"contacts":[],)"
                                     R"("settings":{"theme":"dark")" +
                                     manyKeys(n) + "}}");
    for (auto _ : state) {
        auto read = history::HistoryPayload::decode(bytes);
        if (!read || !read->settings || read->settings->size() != static_cast<std::size_t>(n) + 1)
            state.SkipWithError("the export did not read");
        benchmark::DoNotOptimize(read);
    }
    keysCounter(state, n);
}
BENCHMARK(BM_HistoryExportKeys)->Apply(sizes<kKeys>);

/// A journal over the document of digest "d": `lines` lines of `notes` notes each.
std::string journal(int lines, int notes) {
    std::string out = history::journalHeader(QStringLiteral("d"));
    int next = 0;
    for (int l = 0; l < lines; ++l) {
        out += R"({"set":{"notes":{)";
        for (int i = 0; i < notes; ++i, ++next)
            out += (i ? ",\"" : "\"") + std::to_string(next) + "\":\"note " + std::to_string(next) + "\"";
        out += "}}}\n";
    }
    return out;
}

void timeJournal(benchmark::State& state, const std::string& bytes, std::size_t lines) {
    for (auto _ : state) {
        auto read = history::readJournal(bytes, QStringLiteral("d"));
        if (read.state != history::JournalRead::State::whole || read.edits.size() != lines)
            state.SkipWithError("the journal did not read");
        benchmark::DoNotOptimize(read);
    }
}

// One line of n notes.
void BM_JournalKeys(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    timeJournal(state, journal(1, n), 1);
    keysCounter(state, n);
}
BENCHMARK(BM_JournalKeys)->Apply(sizes<kKeys>);

// n lines of one note.
void BM_JournalLines(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    timeJournal(state, journal(n, 1), static_cast<std::size_t>(n));
    keysCounter(state, n);
}
BENCHMARK(BM_JournalLines)->Apply(sizes<kKeys>);

}  // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the process from one round to the next, as in
    // an application that has run a while: otherwise the C library hands the
    // blocks of the larger inputs back to the kernel after each round and the
    // next round's page faults, which the smaller inputs never meet, weigh on
    // the ratio as much as the readers do.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    QCoreApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
