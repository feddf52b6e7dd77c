#pragma once
// The contacts export file ("mura-cash-contacts"): writing a book's contacts
// out, reading such a file (or a book file "contacts.json") back, and the
// plan of what an import would add to the book, change in it and leave out.
// The file holds names, notes and addresses only: no ids, keys or pairings.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "history/contact_plan.hpp"
#include "session/contact_store.hpp"

namespace korvo::app::core {

/// Files above this size are refused before they are parsed: twice the
/// largest book, so that the export of any book the application keeps (two
/// blanks per level, no ids) reads back.
inline constexpr qsizetype kContactsFileMaxBytes = 2 * kContactBookMaxBytes;

enum class ContactsFileProblem { notFile, damaged, newer, empty, otherNetwork };

struct ContactsFileError {
    ContactsFileProblem problem;
    /// The sentence shown to the user.
    QString text() const;
    bool operator==(const ContactsFileError&) const = default;
};

/// A file as read.
struct ContactsFile {
    std::vector<history::GuiContactRow> rows;
    /// The file's network; none when a book file does not say.
    std::optional<QString> network;
    /// Positions of the rows whose object had none of "murabox", "http", "tor".
    std::vector<std::size_t> nameOnly;
};

struct ContactsImportPlan {
    /// Contacts to add (the new name-only ones at the end) and existing
    /// contacts in their completed form.
    history::GuiContactPlan merge;
    int alreadySaved{0};
    int leftOut{0};
    int otherNetworkRows{0};

    bool hasChanges() const { return !merge.adds.empty() || !merge.updates.empty(); }
    /// New contacts.
    int added() const { return int(merge.adds.size()); }
    /// Existing contacts that gain an address or a note.
    int changed() const { return int(merge.updates.size()); }
    /// Rows already in the book, with nothing new to bring.
    int same() const { return merge.already + alreadySaved; }
};

/// The contacts, in their order, whose name is not blank after trimming.
std::vector<ContactFields> exportableContacts(const std::vector<ContactFields>& contacts);

/// The file text (UTF-8 JSON, two blanks per level) for the exportable
/// contacts; "network" is written only for a network other than "mainnet".
QByteArray encodeContactsFile(const std::vector<ContactFields>& contacts, const QString& network,
                              const QDateTime& time);

/// "mura-cash-contacts-YYYY-MM-DD.json" for the local date of `time`.
QString contactsExportFileName(const QDateTime& time);

/// The file's rows; a refusal names its problem. Bounded in size before it
/// is parsed; one bad element refuses the whole file.
std::expected<ContactsFile, ContactsFileError> readContactsFile(const QByteArray& bytes);

/// What importing `file` into `book` would do. `onOtherChain` tells whether
/// a relay address is valid on the other chain.
std::expected<ContactsImportPlan, ContactsFileError> planContactsFile(
    const ContactsFile& file, const std::vector<ContactFields>& book, const history::AddressChecks& checks,
    const QString& network, const std::function<bool(const QString&)>& onOtherChain);

/// An import's change of a book's list: each of `fills` names a stored
/// contact by id that gains only the address kinds and the blank note it
/// lacks (its name and every value it has stay; a contact gone meanwhile is
/// skipped); each of `adds` is appended under an id from `newId`, cleaned as
/// a save cleans a contact (one without a name is left out). Linear in the
/// list and the import. The number of contacts added or changed.
int importIntoContacts(std::vector<history::ContactRec>& list, const std::vector<history::ContactRec>& adds,
                       const std::vector<history::ContactRec>& fills, const std::function<QString()>& newId);

/// Applies the plan in one change of the store (`importIntoContacts`): the
/// new contacts and the filled ones reach the file together, or, on a
/// failure or past the book's limit, not at all.
QCoro::Task<ContactResult<int>> applyContactsImport(ContactStore& store, ContactsImportPlan plan);

}  // namespace korvo::app::core
