// Reading a large older-GUI address book: the LevelDB reader alone and with
// the IndexedDB decoding, beside plyvel iterating the same folder (its time
// and peak memory as counters). The folder (about 50 MB on disk, 100 MB of
// values before compression) is written once, before any timing, by
// the test-data script into a temporary folder.
#include "legacy/indexeddb.hpp"
#include "legacy/leveldb.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The temporary folder goes when the program ends.
struct Written {
    fs::path root;
    fs::path book;
    Written() {
        std::string pattern = (fs::temp_directory_path() / "korvo-legacy-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        book = root / "book";
        const std::string command =
            std::string(KORVO_SYSTEM_PYTHON) + " " + KORVO_LEGACY_FIXTURES + " --bench " + book.string() + " 100";
        if (std::system(command.c_str()) != 0) std::abort();
    }
    ~Written() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

const fs::path& folder() {
    static const Written written;
    return written.book;
}

double peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss);
}

double folderBytes() {
    double total = 0;
    for (const auto& e : fs::directory_iterator(folder()))
        if (e.is_regular_file()) total += static_cast<double>(e.file_size());
    return total;
}

void LevelDbRead(benchmark::State& state) {
    std::size_t keys = 0;
    (void)folder();
    for (auto _ : state) {
        const auto snapshot = korvo::app::legacy::readLevelDb(folder());
        keys = snapshot.values.size();
        benchmark::DoNotOptimize(keys);
    }
    state.counters["keys"] = static_cast<double>(keys);
    state.counters["folder_MB"] = folderBytes() / 1e6;
    state.counters["peak_MB"] = peakKb() / 1024;
}
BENCHMARK(LevelDbRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void IndexedDbRead(benchmark::State& state) {
    std::size_t records = 0;
    (void)folder();
    for (auto _ : state) {
        const auto read = korvo::app::legacy::readIdbStores(folder(), {"Addressbook"});
        records = read.stores.contains("Addressbook") ? read.stores.at("Addressbook").size() : 0;
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_MB"] = peakKb() / 1024;
}
BENCHMARK(IndexedDbRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// plyvel in a process of its own: its own measure of the iteration.
void PlyvelIterate(benchmark::State& state) {
    double seconds = 0;
    double peak = 0;
    double keys = 0;
    (void)folder();
    for (auto _ : state) {
        const std::string command =
            std::string(KORVO_SYSTEM_PYTHON) + " " + KORVO_LEGACY_FIXTURES + " --iterate " + folder().string();
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr || std::fscanf(pipe, "%lf %lf %lf", &seconds, &peak, &keys) != 3) std::abort();
        ::pclose(pipe);
    }
    state.counters["plyvel_ms"] = seconds * 1000;
    state.counters["plyvel_peak_MB"] = peak / 1024;
    state.counters["keys"] = keys;
}
BENCHMARK(PlyvelIterate)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
