#pragma once
// The application's one address book: "contacts.json" in the data folder,
// shared by every wallet and chain. One store per file for the life of the
// process; changes run one after another on a copy of the list and reach the
// file (atomically, owner-only) only when the list really changed.
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <qcoro/qcorotask.h>

#include "history/meta.hpp"
#include "history/wallet_history.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::core {

/// One contact as the address book keeps it: the history's contact record
/// with the book's own file form.
struct ContactFields : history::ContactRec {
    /// One contact of the file, or none unless the value is an object with
    /// non-blank texts "id" and "name". An address or the note counts only as
    /// a non-blank text and is kept exactly as written.
    static std::optional<ContactFields> fromJson(const history::Json& value);
    /// "id", "name", then each present address and the note, in that order.
    history::Json toJson() const;

    struct Changes {
        std::optional<QString> id;
        std::optional<QString> murabox;
        std::optional<QString> http;
        std::optional<QString> tor;
        std::optional<QString> note;
    };
    /// A copy with every given value replaced; the name always stays.
    ContactFields copyWith(const Changes& changes) const;
    /// "ContactFields(<id>, <name>, murabox: …, http: …, tor: …, note: …)",
    /// an absent value as "null".
    QString debugText() const;
    bool operator==(const ContactFields&) const = default;
};

/// A contact's name on one line, without control, invisible or direction
/// characters, runs of blanks made one, trimmed.
QString cleanContactName(const QString& name);

/// A book file above this size is not read: its opening fails. No change
/// makes the book larger: it is refused before the file is touched.
inline constexpr qint64 kContactBookMaxBytes = 16 * 1024 * 1024;
/// The most contacts a book within its size can hold: the smallest entry the
/// book writes is 53 bytes (a 32-digit id, a one-letter name, the comma).
inline constexpr qint64 kContactBookMaxContacts = kContactBookMaxBytes / 53;

/// The refusal of a change that would make the book larger than its limit
/// (an invalidArgument error with these words), and whether an error is it.
QString contactBookFullMessage();
bool contactBookFull(const WalletError& error);

template <class T>
using ContactResult = std::expected<T, WalletError>;

/// The contacts the application brings into every wallet: the maker's
/// donation contact ("tessel") when the settings give a donation address.
std::vector<history::SeedContact> bundledSeedContacts();

class ContactStore;

/// An opened store; a store lives to the end of the process.
class OpenedContacts {
  public:
    OpenedContacts() = default;
    explicit OpenedContacts(ContactStore& store) : store_(&store) {}
    ContactStore& operator*() const noexcept { return *store_; }
    ContactStore* operator->() const noexcept { return store_; }
    ContactStore* get() const noexcept { return store_; }

  private:
    ContactStore* store_{nullptr};
};

class ContactStore {
  public:
    /// The store of "<folder>/contacts.json" once the file is read. The same
    /// path gives the same store, also while its first opening still reads;
    /// a failed opening is forgotten, so the next one tries again.
    static QCoro::Task<ContactResult<OpenedContacts>> open(QString folder);
    static QString fileOf(const QString& folder);

    ContactStore(const ContactStore&) = delete;
    ContactStore& operator=(const ContactStore&) = delete;

    const QString& path() const noexcept { return path_; }
    /// The file was written by a newer version of the app: every change fails.
    bool readOnly() const noexcept { return newer_; }
    /// The seed contacts this book has taken once (the file's "seeded").
    const std::set<QString>& seeded() const noexcept { return seeded_; }
    /// Records that the book took the seed; whether it was new.
    QCoro::Task<ContactResult<bool>> markSeeded(QString id);
    /// The list in stored order (the file's order).
    const std::vector<ContactFields>& contacts() const noexcept { return contacts_; }
    /// A new list ordered by the lower-cased names, UTF-16 code unit by code
    /// unit; the last completed change, never a queued one.
    std::vector<ContactFields> list() const;

    /// Trims the contact, cleans its name (one line) and note of control,
    /// invisible and direction characters (a blank name fails), replaces the stored contact
    /// with its id in place or, when it has no id, appends it under a new one.
    QCoro::Task<ContactResult<ContactFields>> save(ContactFields contact);
    /// Removes every contact with the id; whether there was one.
    QCoro::Task<ContactResult<bool>> remove(QString id);

    /// Runs `change` on a copy of the list once every earlier change has
    /// ended; the copy becomes the list once it is on disk (nothing is written
    /// when it equals the list). A failed change leaves file and list alone,
    /// and so does one that would make the book larger than its limit
    /// (`contactBookFull`). The change, the encoding and the write run on a
    /// worker thread: `change` touches nothing but the list it is given.
    template <class T>
    QCoro::Task<ContactResult<T>> update(std::function<ContactResult<T>(std::vector<ContactFields>&)> change) {
        std::optional<T> out;
        std::function<std::optional<WalletError>(std::vector<ContactFields>&)> step =
            [&change, &out](std::vector<ContactFields>& list) -> std::optional<WalletError> {
            auto r = change(list);
            if (!r) return r.error();
            out.emplace(std::move(*r));
            return std::nullopt;
        };
        auto task = apply(std::move(step));
        auto done = co_await std::move(task);
        if (!done) co_return std::unexpected(done.error());
        T value = std::move(*out);
        co_return value;
    }

    /// The store as the wallet history's address book.
    history::ContactBook& book() noexcept { return *book_; }

  private:
    ContactStore(QString path, std::vector<ContactFields> contacts, std::set<QString> seeded, bool newer);
    QCoro::Task<ContactResult<void>> apply(
        std::function<std::optional<WalletError>(std::vector<ContactFields>&)> change);
    QCoro::Task<ContactResult<void>> applyBoth(
        std::function<std::optional<WalletError>(std::vector<ContactFields>&, std::set<QString>&)> change);

    QString path_;
    std::vector<ContactFields> contacts_;
    std::set<QString> seeded_;
    bool newer_{false};
    std::unique_ptr<history::ContactBook> book_;
};

}  // namespace korvo::app::core
