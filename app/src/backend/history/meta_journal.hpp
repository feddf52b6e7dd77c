#pragma once
// The sidecar's journal ("qvk_meta.journal" beside "qvk_meta.json"): changes
// of single keyed entries (a row's label and details, its note), one line
// each, appended and flushed, so an edit costs what its entries cost and not
// what the whole document costs. The first line names the document the
// journal extends (a digest of its bytes); a journal found beside another
// document is not read. A line cut short by a crash ends the journal there:
// the lines before it still count.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/meta.hpp"

namespace korvo::app::history {

/// Single entries a change sets (a value) or removes (none), by section.
struct MetaEdits {
    std::map<QString, std::optional<ManualRec>> manual;
    std::map<QString, std::optional<QString>> notes;
    bool empty() const { return manual.empty() && notes.empty(); }
    bool operator==(const MetaEdits&) const = default;
};

/// Leaves out every edit that would leave `meta` as it is.
void dropUnchanged(MetaEdits& edits, const Meta& meta);
void applyEdits(Meta& meta, const MetaEdits& edits);

/// The digest a journal names its document by: of the document's bytes, or
/// empty when there is no document file.
QString documentDigest(std::string_view documentBytes, bool exists);

/// The journal's first line for the document of `digest`, with its newline.
std::string journalHeader(const QString& digest);
/// One change as a line, with its newline; fails on a value without a JSON form.
std::expected<std::string, QString> journalLine(const MetaEdits& edits);

/// What a journal's bytes hold for the document of `digest`.
struct JournalRead {
    enum class State {
        /// Every line read (no bytes at all included).
        whole,
        /// A line cut short or unreadable: `edits` are the lines before it,
        /// `goodBytes` their length with the first line.
        damagedTail,
        /// The first line is unreadable or names another document: nothing counts.
        foreign,
        /// Written by a newer version: left as it is, not read.
        newer,
    };
    State state{State::whole};
    std::vector<MetaEdits> edits;
    std::size_t goodBytes{0};
    /// Why it was not read whole, for the log.
    QString reason;
};

JournalRead readJournal(std::string_view bytes, const QString& digest);

}  // namespace korvo::app::history
