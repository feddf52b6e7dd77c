// The contacts import of the contacts page, plan and confirm, at 1,000 and
// 16,000 contacts: a book of N contacts and a file of N (half of them new,
// half giving a stored contact an address it lacks) is read and planned on a
// worker, then the plan goes into the book in one change, written once. The
// time should grow with N (16 times the contacts: at most 20 times the
// time); "ui_ms" is the CPU time the calling thread (the window's, in the
// application) spent on it, which stays near nothing at any N.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <ctime>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "session/contact_store.hpp"
#include "session/contacts_file.hpp"

namespace {

using namespace korvo::app;
using core::ContactFields;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QString relayOf(int i) { return QStringLiteral("main-%1@relay.example").arg(i, 8, 10, QLatin1Char('0')); }

/// The book file: N contacts with a relay address each.
QByteArray bookOf(int n) {
    QByteArray out = R"({"version":1,"contacts":[)";
    for (int i = 0; i < n; ++i) {
        if (i > 0) out += ',';
        out += QStringLiteral(R"({"id":"%1","name":"Stored %2","murabox":"%3"})")
                   .arg(QString::number(0x10000000 + i, 16).repeated(4), QString::number(i), relayOf(i))
                   .toUtf8();
    }
    return out + "]}";
}

/// The export file: N/2 stored contacts with an HTTP address, N/2 new ones.
QByteArray fileOf(int n) {
    QByteArray out = R"({"format":"mura-cash-contacts","version":1,"contacts":[)";
    for (int i = 0; i < n; ++i) {
        if (i > 0) out += ',';
        if (i % 2 == 0)
            out += QStringLiteral(R"({"name":"Stored %1","murabox":"%2","http":"https://pay%1.example"})")
                       .arg(QString::number(i), relayOf(i))
                       .toUtf8();
        else
            out += QStringLiteral(R"({"name":"New %1","murabox":"%2","note":"from the file"})")
                       .arg(QString::number(i), relayOf(n + i))
                       .toUtf8();
    }
    return out + "]}";
}

QCoro::Task<bool> planAndConfirm(core::ContactStore& store, QByteArray file) {
    history::AddressChecks checks;
    checks.murabox = [](const QString& a) { return a.startsWith(QStringLiteral("main-")); };
    checks.onion = [](const QString&) { return false; };
    checks.http = [](const QString& a) { return a.startsWith(QStringLiteral("https://")); };
    const std::vector<ContactFields> book = store.contacts();
    QFuture<std::optional<core::ContactsImportPlan>> planning = QtConcurrent::run([file, book, checks]() {
        std::optional<core::ContactsImportPlan> out;
        auto read = core::readContactsFile(file);
        if (!read) return out;
        auto planned = core::planContactsFile(*read, book, checks, QStringLiteral("mainnet"), {});
        if (planned) out = std::move(*planned);
        return out;
    });
    auto plan = co_await planning;
    if (!plan || !plan->hasChanges()) co_return false;
    // As the open wallet's session applies it: one change of the book's
    // list, through the history's address-book interface.
    std::function<int(std::vector<history::ContactRec>&)> change = [&plan](std::vector<history::ContactRec>& list) {
        return core::importIntoContacts(list, plan->merge.adds, plan->merge.updates,
                                        [] { return history::randomHexId(); });
    };
    auto applying = store.book().update(std::move(change));
    auto applied = co_await std::move(applying);
    co_return applied.has_value() && *applied == plan->added() + plan->changed();
}

void BM_ContactsImport(benchmark::State& state) {
    const int n = int(state.range(0));
    const QByteArray book = bookOf(n);
    const QByteArray file = fileOf(n);
    double uiMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        {
            QFile f(dir.filePath(QStringLiteral("contacts.json")));
            if (!f.open(QIODevice::WriteOnly) || f.write(book) != book.size()) {
                state.SkipWithError("the book was not written");
                return;
            }
        }
        auto opened = QCoro::waitFor(core::ContactStore::open(dir.path()));
        if (!opened) {
            state.SkipWithError("the book did not open");
            return;
        }
        state.ResumeTiming();
        const double before = threadCpuMs();
        const bool ok = QCoro::waitFor(planAndConfirm(**opened, file));
        uiMs += threadCpuMs() - before;
        if (!ok) {
            state.SkipWithError("the import did not go through");
            return;
        }
        benchmark::DoNotOptimize((*opened)->contacts().size());
    }
    state.counters["ui_ms"] = benchmark::Counter(uiMs / double(state.iterations()));
    state.SetComplexityN(n);
}
BENCHMARK(BM_ContactsImport)->Arg(1'000)->Arg(16'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
