/*
 * Reads the current keys and values of a LevelDB folder straight from its files, without the
 * LevelDB library. CURRENT leads to the MANIFEST, whose edits tell which tables and logs are live;
 * if that fails, every table and log in the folder is read. Both kinds of file feed put, which
 * keeps the version with the highest sequence number for each key, and finish then leaves out the
 * deleted keys. Errors become problem texts, mostly per file or per block, so damage in one place
 * leaves the rest readable. The byte count and the stop flag are shared by all files of one
 * reader, and finish comes last because it moves the results out.
 */
#include "legacy/leveldb.hpp"

#include "legacy/format_error.hpp"
#include "legacy/snappy.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <system_error>
#include <unordered_map>

namespace korvo::app::legacy {

using detail::Cursor;
using detail::fail;
using detail::FormatError;
using detail::u32;
using detail::u64;

namespace {

constexpr std::uint32_t kMaskDelta = 0xA282EAD8U;
// Log records are framed in blocks of this size, counted from the start of the file. Each fragment
// has a header of 7 bytes: 4 for the checksum, 2 for the length and 1 for the type.
constexpr std::size_t kLogBlock = 32768;
constexpr std::size_t kLogHeader = 7;
// Limit for a record joined from several fragments; a larger one is dropped.
constexpr std::uint64_t kMaxRecord = 67'108'864;
constexpr std::size_t kMaxManifestRecords = 100'000;
constexpr std::size_t kMaxIndexEntries = 1'000'000;
// CURRENT holds a single file name, so a larger file is rejected before it is read.
constexpr std::size_t kMaxCurrentBytes = 256;

// Built on the first call and then shared. The constant is the bit-reversed CRC-32C polynomial,
// which fits the right shifts here and in crc32c.
const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1U) ? (c >> 1) ^ 0x82F63B78U : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// LevelDB stores checksums masked, so the computed one is masked too before the comparison.
bool checksumMatches(std::uint32_t stored, std::string_view data) { return maskCrc(crc32c(data)) == stored; }

// A file-system error with its own message (kept apart from format errors
// only for the wording; both become problems the same way).
class FileError : public std::runtime_error {
  public:
    explicit FileError(const std::string& message) : std::runtime_error(message) {}
};

// The newest known state of a key. No value means the key was deleted; that state is kept so that
// an older value read later cannot bring the key back.
struct Version {
    std::uint64_t sequence = 0;
    std::optional<std::string> value;
};

// The state after replaying the MANIFEST: live table numbers by level, and which logs still
// matter. A prevLogNumber of -1 matches no file.
struct Live {
    std::uint64_t logNumber = 0;
    std::int64_t prevLogNumber = -1;
    std::map<std::uint64_t, std::set<std::uint64_t>> levels;
    std::vector<std::uint64_t> files() const {
        std::vector<std::uint64_t> all;
        for (const auto& [level, numbers] : levels) all.insert(all.end(), numbers.begin(), numbers.end());
        return all;
    }
};

// Holds the state of one read. Files may be fed in any order, because sequence numbers and not
// reading order decide between versions of a key.
class Reader {
  public:
    Reader(std::filesystem::path folder, LevelDbLimits limits) : folder_(std::move(folder)), limits_(limits) {}

    void run();
    void readTableBytes(std::string_view bytes, const std::string& name) {
        guard(name, [&] { table(bytes, name); });
    }
    void readLogBytes(std::string_view bytes, const std::string& name) {
        guard(name, [&] { log(bytes, name); });
    }
    LevelDbSnapshot finish();
    void problem(std::string text) { problems_.push_back(std::move(text)); }

  private:
    std::optional<Live> manifest(const std::set<std::string>& names);
    void applyEdit(std::string_view record, Live& live);
    void logRecords(std::string_view bytes, const std::string& name,
                    const std::function<bool(std::string_view)>& onRecord);
    void log(std::string_view bytes, const std::string& name);
    void applyBatch(std::string_view record, const std::string& name);
    void put(std::string_view key, std::uint64_t sequence, std::optional<std::string_view> value);
    void table(std::string_view bytes, const std::string& name);
    std::string block(std::string_view file, std::uint64_t offset, std::uint64_t size);
    template <typename F>
    void blockEntries(std::string_view block, F&& onEntry);
    std::string readFile(const std::string& name);
    std::filesystem::path p(const std::string& name) const { return folder_ / name; }
    template <typename F>
    void guard(const std::string& name, F&& body);

    std::filesystem::path folder_;
    LevelDbLimits limits_;
    std::vector<std::string> problems_;
    // Maps a key to its position in versions_, so lookups are quick while the output keeps the
    // order in which keys were first met.
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::pair<std::string, Version>> versions_;
    std::uint64_t bytesRead_ = 0;
    // Set when the key limit is reached; the log, block and file loops check it and end early.
    bool stopped_ = false;
};

// Turns an exception from one file into a problem text. Keys stored before the error stay in the
// result.
template <typename F>
void Reader::guard(const std::string& name, F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        problem("leveldb " + name + ": " + e.what());
    }
}

std::string Reader::readFile(const std::string& name) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p(name), ec);
    if (ec) throw FileError(ec.message());
    // Both limits are checked before any memory is reserved. A file that would pass the total is
    // not counted, so a smaller one after it may still be read.
    if (size > limits_.maxFileBytes)
        throw FileError(std::to_string(size) + " bytes, larger than " + std::to_string(limits_.maxFileBytes));
    if (bytesRead_ + size > limits_.maxTotalBytes) throw FileError("the read limit was reached");
    bytesRead_ += size;
    std::ifstream in(p(name), std::ios::binary);
    if (!in) throw FileError("could not be opened");
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A file that shrank since its size was taken is read as far as it goes.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void Reader::run() {
    std::vector<std::string> listed;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder_, ec);
    // Without a listing there is nothing to read; the exception ends run and readLevelDb records
    // it.
    if (ec) throw FileError(ec.message());
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (listed.size() >= limits_.maxFiles) {
            problem("leveldb: more than " + std::to_string(limits_.maxFiles) + " files; the rest were not looked at");
            break;
        }
        std::error_code typeError;
        // symlink_status does not follow links, so a link to a table or log is left out.
        if (it->symlink_status(typeError).type() == std::filesystem::file_type::regular)
            listed.push_back(it->path().filename().string());
    }
    // A failed increment also moves the iterator to the end, so the error has to be checked after
    // the loop.
    if (ec) throw FileError(ec.message());

    // Twelve digits at most keep the number well inside the range of stoull.
    static const std::regex fileName(R"(^(\d{1,12})\.(ldb|sst|log)$)");
    std::map<std::uint64_t, std::string> tables;
    std::map<std::uint64_t, std::string> logs;
    for (const auto& name : listed) {
        std::smatch m;
        if (!std::regex_match(name, m, fileName)) continue;
        const auto number = std::stoull(m[1].str());
        (m[2].str() == "log" ? logs : tables)[number] = name;
    }

    const std::set<std::string> names(listed.begin(), listed.end());
    std::vector<std::string> tableOrder;
    std::vector<std::string> logOrder;
    if (const auto live = manifest(names)) {
        auto numbers = live->files();
        std::sort(numbers.begin(), numbers.end());
        for (const auto n : numbers) {
            const auto t = tables.find(n);
            // A missing table is reported and the others are still read.
            if (t == tables.end())
                problem("leveldb: table " + std::to_string(n) + " is missing");
            else
                tableOrder.push_back(t->second);
        }
        for (const auto& [n, name] : logs)
            if (n >= live->logNumber || static_cast<std::int64_t>(n) == live->prevLogNumber) logOrder.push_back(name);
    } else {
        problem("leveldb: the MANIFEST could not be read; every table and log in the folder was read");
        for (const auto& [n, name] : tables) tableOrder.push_back(name);
        for (const auto& [n, name] : logs) logOrder.push_back(name);
    }

    std::size_t filesRead = 0;
    const auto readAll = [&](const std::vector<std::string>& order, bool isTable) {
        for (const auto& name : order) {
            // The file limit covers tables and logs together, since both calls share filesRead.
            if (stopped_ || filesRead + 1 > limits_.maxFiles) return;
            ++filesRead;
            guard(name, [&] {
                const std::string bytes = readFile(name);
                if (isTable)
                    table(bytes, name);
                else
                    log(bytes, name);
            });
        }
    };
    readAll(tableOrder, true);
    readAll(logOrder, false);
}

// Returns the live files, or nothing after recording a problem, which makes run fall back to all
// files.
std::optional<Live> Reader::manifest(const std::set<std::string>& names) {
    if (!names.contains("CURRENT")) {
        problem("leveldb: no CURRENT file");
        return std::nullopt;
    }
    try {
        std::error_code ec;
        const auto size = std::filesystem::file_size(p("CURRENT"), ec);
        if (ec) throw FileError(ec.message());
        if (size > kMaxCurrentBytes) fail("CURRENT is too large");
        std::ifstream in(p("CURRENT"), std::ios::binary);
        if (!in) throw FileError("CURRENT could not be opened");
        std::string current(static_cast<std::size_t>(size), '\0');
        in.read(current.data(), static_cast<std::streamsize>(size));
        current.resize(static_cast<std::size_t>(in.gcount()));
        const auto first = current.find_first_not_of(" \t\r\n\f\v");
        const auto last = current.find_last_not_of(" \t\r\n\f\v");
        current = first == std::string::npos ? std::string() : current.substr(first, last - first + 1);
        static const std::regex manifestName(R"(^MANIFEST-\d{1,12}$)");
        // The pattern allows no path separator and the name must be among the listed regular
        // files, so CURRENT cannot lead out of the folder or to a link.
        if (!std::regex_match(current, manifestName) || !names.contains(current))
            fail("CURRENT names no MANIFEST here");

        const std::string bytes = readFile(current);
        Live live;
        std::size_t records = 0;
        // Replays the edits in file order. If a record is damaged, logRecords reports it and
        // stops, and the edits before it still count.
        logRecords(bytes, current, [&](std::string_view record) {
            if (++records > kMaxManifestRecords) fail("too many MANIFEST records");
            applyEdit(record, live);
            return true;
        });
        // Without this an empty MANIFEST would look like a database with no tables, and the
        // fallback would not run.
        if (records == 0) fail("the MANIFEST is empty");
        return live;
    } catch (const std::exception& e) {
        problem(std::string("leveldb MANIFEST: ") + e.what());
        return std::nullopt;
    }
}

// Applies one edit record. Fields carry no overall length, so even those not needed here must be
// read in full to reach the next tag.
void Reader::applyEdit(std::string_view record, Live& live) {
    Cursor c(record);
    while (!c.atEnd()) {
        const auto tag = c.varint();
        switch (tag) {
            case 1: c.lengthPrefixed(); break;
            case 2: live.logNumber = c.varint(); break;
            // The next file number and the last sequence are not needed for reading.
            case 3:
            case 4: c.varint(); break;
            case 5:
                c.varint();
                c.lengthPrefixed();
                break;
            case 6: {
                const auto level = c.varint();
                const auto number = c.varint();
                // Removes the number from this level alone. A table moved from level 1 to 2 is
                // written as a removal from 1 and an addition to 2, and stays live.
                if (const auto l = live.levels.find(level); l != live.levels.end()) l->second.erase(number);
                break;
            }
            case 7: {
                const auto level = c.varint();
                const auto number = c.varint();
                // The file size and the smallest and largest key are skipped, because whole tables
                // are read anyway.
                c.varint();
                c.lengthPrefixed();
                c.lengthPrefixed();
                if (level > 20) fail("bad level in MANIFEST");
                live.levels[level].insert(number);
                break;
            }
            case 9: live.prevLogNumber = static_cast<std::int64_t>(c.varint()); break;
            // The length of an unknown field cannot be known, so the rest of the record could not
            // be read correctly. The exception makes the whole MANIFEST count as unreadable.
            default: fail("unknown MANIFEST tag " + std::to_string(tag));
        }
    }
}

// Takes the log framing apart and passes on whole records, joining fragments where needed. Tables'
// MANIFEST and write logs share this format. Reading ends when onRecord returns false or at the
// first damage, as the position of later records is then uncertain.
void Reader::logRecords(std::string_view bytes, const std::string& name,
                        const std::function<bool(std::string_view)>& onRecord) {
    std::size_t pos = 0;
    std::optional<std::string> assembling;
    while (pos < bytes.size()) {
        const std::size_t inBlock = kLogBlock - pos % kLogBlock;
        // A header never crosses a block border. At position 32765 just 3 bytes of the block are
        // left, so reading goes on at 32768.
        if (inBlock < kLogHeader) {
            pos += inBlock;
            continue;
        }
        // Fewer bytes than a header at the end of the file are taken as the end, without a
        // problem.
        if (bytes.size() - pos < kLogHeader) return;
        const std::uint32_t checksum = u32(bytes, pos);
        // Little-endian, low byte first: the bytes 0x34 0x12 mean a length of 0x1234, or 4660.
        const std::size_t length = static_cast<std::uint8_t>(bytes[pos + 4]) |
                                   (static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[pos + 5])) << 8);
        const auto type = static_cast<std::uint8_t>(bytes[pos + 6]);
        // An all-zero header marks space that was reserved but not written, so the rest of the
        // block is skipped.
        if (checksum == 0 && length == 0 && type == 0) {
            pos += inBlock;
            continue;
        }
        const std::string at = std::to_string(pos);
        // A fragment has to fit in both its block and the file. The subtractions cannot wrap,
        // because a full header was found to fit in each just before.
        if (length > inBlock - kLogHeader || length > bytes.size() - pos - kLogHeader) {
            problem("leveldb " + name + ": a record is cut off at byte " + at + "; the rest was not read");
            return;
        }
        const std::string_view data = bytes.substr(pos + kLogHeader, length);
        // The checksum covers the type byte and the data, hence the start at byte 6 and one byte
        // more than the length.
        if (!checksumMatches(checksum, bytes.substr(pos + 6, length + 1))) {
            problem("leveldb " + name + ": a damaged record at byte " + at + "; the rest was not read");
            return;
        }
        switch (type) {
            // Type 1 is a complete record; 2, 3 and 4 are the first, middle and last fragments. A
            // new start discards an unfinished record, such as one left by an interrupted write.
            case 1:
                assembling.reset();
                if (!onRecord(data)) return;
                break;
            case 2: assembling = std::string(data); break;
            case 3:
                // A middle or last fragment without a first one is skipped. This also discards the
                // remainder of a record that was dropped for its size.
                if (assembling) {
                    assembling->append(data);
                    if (assembling->size() > kMaxRecord) assembling.reset();
                }
                break;
            case 4:
                if (assembling) {
                    assembling->append(data);
                    // Moved out before the callback, so that assembling is already empty for the
                    // next record.
                    const std::string record = std::move(*assembling);
                    assembling.reset();
                    if (record.size() <= kMaxRecord && !onRecord(record)) return;
                }
                break;
            default:
                problem("leveldb " + name + ": an unknown record type " + std::to_string(type) +
                        "; the rest was not read");
                return;
        }
        pos += kLogHeader + length;
    }
}

void Reader::log(std::string_view bytes, const std::string& name) {
    logRecords(bytes, name, [&](std::string_view record) {
        applyBatch(record, name);
        return !stopped_;
    });
}

// A batch starts with an 8-byte sequence number and a 4-byte count. Entry i gets sequence + i,
// deletions included: a batch at 100 with three entries uses 100, 101 and 102.
void Reader::applyBatch(std::string_view record, const std::string& name) {
    if (record.size() < 12) {
        problem("leveldb " + name + ": a short write batch");
        return;
    }
    const std::uint64_t sequence = u64(record, 0);
    const std::uint32_t count = u32(record, 8);
    Cursor c(record.substr(12));
    try {
        for (std::uint32_t i = 0; i < count && !c.atEnd(); ++i) {
            const auto tag = c.byte();
            const std::string_view key = c.lengthPrefixed();
            if (tag == 1)
                put(key, sequence + i, c.lengthPrefixed());
            else if (tag == 0)
                put(key, sequence + i, std::nullopt);
            else
                fail("an unknown batch tag " + std::to_string(tag));
        }
    } catch (const FormatError& e) {
        problem("leveldb " + name + ": " + e.what());
    }
}

// Stores a version of a key unless a newer one is known. With equal sequence numbers the one read
// later replaces the earlier.
void Reader::put(std::string_view key, std::uint64_t sequence, std::optional<std::string_view> value) {
    const std::string k(key);
    const auto found = index_.find(k);
    if (found != index_.end()) {
        Version& v = versions_[found->second].second;
        if (v.sequence > sequence) return;
        v.sequence = sequence;
        v.value = value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
        return;
    }
    // Counts distinct keys, deleted ones included. Known keys are handled above and can still be
    // updated at the limit.
    if (versions_.size() >= limits_.maxKeys) {
        if (!stopped_)
            problem("leveldb: more than " + std::to_string(limits_.maxKeys) + " keys; the rest were not read");
        stopped_ = true;
        return;
    }
    // The size before the push is the position of the new element, so these two steps must stay in
    // this order.
    index_.emplace(k, versions_.size());
    versions_.push_back({k, Version{sequence, value ? std::optional<std::string>(std::string(*value)) : std::nullopt}});
}

// Returns the unpacked contents of one block. Five bytes follow the stored data: the compression
// type and a 4-byte checksum.
std::string Reader::block(std::string_view file, std::uint64_t offset, std::uint64_t size) {
    // Offset and size come from the file, so they are checked by subtraction, which cannot
    // overflow as a sum could. In a file of 100 bytes, offset 60 with size 35 just fits and size
    // 36 fails.
    if (offset > file.size() || size > file.size() - offset || file.size() - offset - size < 5)
        fail("a block outside the file");
    const std::string_view data = file.substr(offset, size);
    const auto type = static_cast<std::uint8_t>(file[offset + size]);
    const std::uint32_t stored = u32(file, offset + size + 1);
    // Checked over the stored bytes and the type byte, before anything is decompressed.
    if (!checksumMatches(stored, file.substr(offset, size + 1))) fail("a damaged block (checksum)");
    if (type == 0) return std::string(data);
    if (type == 1) {
        auto out = snappyDecompress(data, limits_.maxFileBytes);
        if (!out) fail(out.error());
        return std::move(*out);
    }
    fail("compression " + std::to_string(type) + " is not supported");
}

template <typename F>
void Reader::blockEntries(std::string_view block, F&& onEntry) {
    if (block.size() < 4) fail("a short block");
    // The count of restart points, held in 64 bits so that four times it cannot wrap.
    const std::uint64_t restarts = u32(block, block.size() - 4);
    if (block.size() - 4 < 4 * restarts) fail("a bad block");
    // The restart points serve searches inside a block. Entries are read here from first to last,
    // so that array is just cut off.
    const std::size_t end = block.size() - 4 - static_cast<std::size_t>(4 * restarts);
    Cursor c(block.substr(0, end));
    std::string key;
    while (!c.atEnd()) {
        const auto shared = c.varint();
        const auto unshared = c.varint();
        const auto valueLength = c.varint();
        if (shared > key.size()) fail("a bad key prefix");
        const std::string_view tail = c.take(unshared);
        const std::string_view value = c.take(valueLength);
        // Keys are stored as a shared prefix with the key before plus a new tail. After "apple",
        // an entry with shared 4 and the tail "y" gives "apply".
        key.resize(static_cast<std::size_t>(shared));
        key.append(tail);
        // The key view points into a string that the next entry overwrites, so a callback has to
        // copy what it keeps.
        if (!onEntry(std::string_view(key), value)) return;
    }
}

// Reads from the back: the footer gives the index block, and each index entry gives the place of a
// data block. A bad footer or index loses the whole table, a bad data block loses just itself.
void Reader::table(std::string_view bytes, const std::string& name) {
    constexpr std::size_t kFooter = 48;
    if (bytes.size() < kFooter || u32(bytes, bytes.size() - 8) != 0x8B80FB57U ||
        u32(bytes, bytes.size() - 4) != 0xDB477524U)
        fail("not a table (no footer)");
    // The footer is 48 bytes: 40 for two padded block positions and 8 for the magic number checked
    // above.
    Cursor footer(bytes.substr(bytes.size() - kFooter, 40));
    // The first position belongs to the metaindex block, which is not needed; it is read to get
    // past it.
    footer.varint();
    footer.varint();
    const auto indexOffset = footer.varint();
    const auto indexSize = footer.varint();
    const std::string index = block(bytes, indexOffset, indexSize);
    std::size_t entries = 0;
    // The index keys are ignored because all blocks are read in turn.
    blockEntries(index, [&](std::string_view, std::string_view handle) {
        if (++entries > kMaxIndexEntries) fail("too many blocks");
        Cursor h(handle);
        const auto offset = h.varint();
        const auto size = h.varint();
        try {
            const std::string data = block(bytes, offset, size);
            blockEntries(data, [&](std::string_view key, std::string_view value) {
                // A stored key ends in 8 bytes that hold the sequence number shifted left by 8,
                // with the type in the low byte. A trailer of 0x0501 means sequence 5 and type 1,
                // a value; type 0 is a deletion.
                if (key.size() < 8) fail("a short key");
                const std::uint64_t trailer = u64(key, key.size() - 8);
                const auto type = static_cast<std::uint8_t>(trailer & 0xFF);
                const std::string_view user = key.substr(0, key.size() - 8);
                if (type == 1)
                    put(user, trailer >> 8, value);
                else if (type == 0)
                    put(user, trailer >> 8, std::nullopt);
                return !stopped_;
            });
        } catch (const FormatError& e) {
            problem("leveldb " + name + ": a block at " + std::to_string(offset) + ": " + e.what());
        }
        return !stopped_;
    });
}

// Deletions have done their work by now and are left out. Values and problems are moved, so the
// reader is spent afterwards.
LevelDbSnapshot Reader::finish() {
    LevelDbSnapshot out;
    for (auto& [key, version] : versions_)
        if (version.value) out.values.emplace_back(key, std::move(*version.value));
    out.problems = std::move(problems_);
    return out;
}

}  // namespace

std::uint32_t crc32c(std::string_view data, std::uint32_t crc) {
    const auto& table = crcTable();
    // Inverting at the start and the end lets calls be chained: passing the result for one piece
    // as crc continues with the next piece.
    crc = ~crc;
    for (const char ch : data) crc = table[(crc ^ static_cast<std::uint8_t>(ch)) & 0xFFU] ^ (crc >> 8);
    return ~crc;
}

// Rotates right by 15 bits and adds the constant modulo 2^32. For 0x00008000 the rotation gives 1
// and the result is 0xA282EAD9.
std::uint32_t maskCrc(std::uint32_t crc) { return ((crc >> 15) | (crc << 17)) + kMaskDelta; }

LevelDbSnapshot readLevelDb(const std::filesystem::path& folder, const LevelDbLimits& limits) {
    Reader reader(folder, limits);
    try {
        reader.run();
    } catch (const std::exception& e) {
        // Reached when the folder itself cannot be listed. The caller still gets a snapshot, with
        // the reason among its problems.
        reader.problem("leveldb " + folder.string() + ": " + e.what());
    }
    return reader.finish();
}

LevelDbSnapshot readLevelDbTable(std::string_view bytes) {
    // No folder is needed, since parsing a table from memory opens no files. The file name below
    // appears in problem texts alone.
    Reader reader({}, {});
    reader.readTableBytes(bytes, "000001.ldb");
    return reader.finish();
}

LevelDbSnapshot readLevelDbLog(std::string_view bytes) {
    Reader reader({}, {});
    reader.readLogBytes(bytes, "000001.log");
    return reader.finish();
}

}  // namespace korvo::app::legacy
