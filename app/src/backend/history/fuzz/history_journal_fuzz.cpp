// A wallet's history journal as the sidecar's store replays it: the header
// line, then one change a line. The input is the journal's bytes, read for a
// document without a file (whose digest is empty, the seeds' header names
// it). Every change read is written as a line again, which must read back,
// and is applied to an empty sidecar.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "history/meta_journal.hpp"

using namespace korvo::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString digest = history::documentDigest({}, false);
    const history::JournalRead read =
        history::readJournal(std::string_view(reinterpret_cast<const char*>(data), size), digest);
    if (read.goodBytes > size) __builtin_trap();
    // A line holding a NUL is no good edit.
    if (std::string_view(reinterpret_cast<const char*>(data), read.goodBytes).find('\0') != std::string_view::npos)
        __builtin_trap();
    history::Meta meta;
    for (const history::MetaEdits& edits : read.edits) {
        const auto line = history::journalLine(edits);
        if (line) {
            const auto again = history::readJournal(history::journalHeader(digest) + *line, digest);
            if (again.state != history::JournalRead::State::whole || again.edits.size() != 1) __builtin_trap();
        }
        history::applyEdits(meta, edits);
    }
    return 0;
}
