/*
 * Keeps the address book of a folder in memory and in its contacts.json. Opening reads and parses
 * the file on a pool thread, and a process-wide table lets openings of the same path share one
 * store. A change waits for its turn, works on copies of the contacts and seeded ids on a worker,
 * and writes the result beside the file before renaming it into place. Only after that is the list
 * in memory replaced, so a refused or failed change leaves it as it was. An adapter offers the
 * same store to the history code through that code's address-book interface.
 */
#include "session/contact_store.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <coroutine>
#include <cstdio>
#include <cstring>
#include <map>

#include <qcoro/qcorofuture.h>

#include "files/owner_files.hpp"
#include "files/queue_turn.hpp"
#include "history/contact_plan.hpp"
#include "log/app_log.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::core {
namespace {

using history::Json;

WalletError ioError(QString message) { return WalletError{WalletErrorKind::io, std::move(message)}; }
WalletError invalidError(QString message) { return WalletError{WalletErrorKind::invalidArgument, std::move(message)}; }

// Returns the trimmed text, unlike textOf, which only tests the trimmed text and returns it as
// written. A field holding just spaces becomes none, and toJson then leaves its member out.
std::optional<QString> blankIsNone(const std::optional<QString>& t) {
    if (!t) return std::nullopt;
    QString s = t->trimmed();
    if (s.isEmpty()) return std::nullopt;
    return s;
}

/// A member that is a text with something besides white space, as written.
std::optional<QString> textOf(const Json& object, const char* name) {
    auto it = object.find(name);
    // A member of another type counts as absent, so a number under "note" costs the contact its
    // note and not the whole entry.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    QString s = QString::fromStdString(it->get<std::string>());
    if (s.trimmed().isEmpty()) return std::nullopt;
    return s;
}

// The history's cleaning gives an empty text where nothing is left; here that becomes none, so a
// stored note is never empty.
std::optional<QString> cleanNote(const std::optional<QString>& note) {
    QString clean = history::cleanContactNote(note);
    if (clean.isEmpty()) return std::nullopt;
    return clean;
}

QString orNull(const std::optional<QString>& t) { return t ? *t : QStringLiteral("null"); }

/// What the pool thread found at the path.
struct FileRead {
    std::vector<ContactFields> contacts;
    std::set<QString> seeded;
    // The document's version is above 1. Its contacts can still be listed, but applyBoth refuses
    // every change, so the newer file is not overwritten.
    bool newer{false};
    bool movedAside{false};
    // When this is set, open makes no store and the other fields go unused.
    std::optional<WalletError> failure;
};

/// The contacts of a document, or none when its shape is not the book's.
std::optional<FileRead> parseBook(const QByteArray& bytes) {
    // Refused too deep or holding a NUL, read in time linear in its size.
    const auto parsed = history::parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // None here, and for the shape checks below, means that the file is not a book at all, and
    // readBook then moves it aside. Problems inside single entries do not lead to this.
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& doc = *parsed;
    auto version = doc.find("version");
    auto contacts = doc.find("contacts");
    if (version == doc.end() || !version->is_number_integer()) return std::nullopt;
    if (contacts == doc.end() || !contacts->is_array()) return std::nullopt;
    FileRead read;
    // The parser stores whole numbers from zero up as unsigned and negative ones as signed, so
    // each is read in its own type. A version of 18446744073709551615 therefore counts as newer
    // instead of wrapping to -1, and a negative one does not count as newer.
    read.newer = version->is_number_unsigned() ? version->get<std::uint64_t>() > 1 : version->get<std::int64_t>() > 1;
    for (const Json& entry : *contacts) {
        // An entry without a usable id and name is passed over and the rest are still read.
        if (auto c = ContactFields::fromJson(entry)) read.contacts.push_back(std::move(*c));
    }
    // The list is optional because encodeBook leaves it out when no id is seeded.
    if (auto seeded = doc.find("seeded"); seeded != doc.end() && seeded->is_array()) {
        for (const Json& id : *seeded)
            if (id.is_string()) read.seeded.insert(QString::fromStdString(id.get<std::string>()));
    }
    return read;
}

/// Reads the file; an unreadable one is moved aside and reads as empty.
FileRead readBook(const QString& path) {
    FileRead read;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // No file at all is a new, empty book. A file that exists but does not open is a failure,
        // and so is a link whose target is gone, for which exists() answers false; hence the
        // second test.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            read.failure = ioError(QStringLiteral("reading ") + path + QStringLiteral(": ") + f.errorString());
        return read;
    }
    // A file this large is no book the app wrote: it is left where it is,
    // unread, and the opening fails.
    if (f.size() > kContactBookMaxBytes) {
        read.failure = ioError(QStringLiteral("reading ") + path + QStringLiteral(": the file is larger than ") +
                               QString::number(kContactBookMaxBytes / (1024 * 1024)) + QStringLiteral(" MiB"));
        return read;
    }
    const QByteArray bytes = f.readAll();
    // readAll returns what it got and does not report a failure itself, so the error state has to
    // be asked for. It is taken before close(), which can reset it.
    const bool failed = f.error() != QFileDevice::NoError;
    const QString why = f.errorString();
    f.close();
    if (failed) {
        read.failure = ioError(QStringLiteral("reading ") + path + QStringLiteral(": ") + why);
        return read;
    }
    // From here on the bytes were read in full, so what does not parse is a matter of content and
    // not of the disk.
    if (auto parsed = parseBook(bytes)) return std::move(*parsed);
    read.movedAside = true;
    // The time in milliseconds keeps several such files apart, as in
    // contacts.json.corrupt-1700000000000.
    const QString aside = path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        read.failure = ioError(QStringLiteral("moving ") + path + QStringLiteral(": ") +
                               QString::fromLocal8Bit(std::strerror(errno)));
    }
    return read;
}

/// Writes the bytes beside the path, makes them owner-only and renames them
/// into place; on any failure the temporary file goes and the file stays.
std::expected<void, QString> writeBook(const QString& path, const QByteArray& bytes) {
    // The temporary file lies in the same folder because rename() cannot move a file across file
    // systems.
    const QString tmp = path + QStringLiteral(".tmp");
    auto fail = [&tmp](const QString& message) -> std::expected<void, QString> {
        QFile::remove(tmp);  // a failure to tidy up changes nothing for the caller
        return std::unexpected(message);
    };
    // The helpers name the step and the file before the system's own reason.
    auto reason = [](const QString& message) { return message.section(QStringLiteral(": "), -1); };
    const QString folder = QFileInfo(path).absolutePath();
    if (auto made = platform::makeOwnerFolder(folder); !made) return fail(reason(made.error()));
    // reason keeps what follows the last ": ", so "writing /a/contacts.json.tmp: No space left on
    // device" becomes "No space left on device". applyBoth puts its own "writing" and the book's
    // path in front, which would otherwise appear twice.
    if (auto w = platform::writeOwnerFile(tmp, bytes, platform::Exclusive::no); !w) return fail(reason(w.error()));
    // A temporary file left by an earlier run keeps its old mode through
    // O_CREAT; the book is always owner-only.
    if (!QFile::setPermissions(tmp, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(QStringLiteral("chmod failed"));
    // rename() replaces an existing book in one step, so a reader finds either the old or the new
    // one; QFile::rename would refuse an existing target. The text for errno is built as the
    // argument, before fail removes the temporary file and may change errno.
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The new book is already in place here, so nothing from this point on turns the write into a
    // failure.
    platform::syncFolder(folder);
    return {};
}

/// The book's document, without spaces or line breaks.
std::expected<QByteArray, QString> encodeBook(const std::vector<ContactFields>& contacts,
                                              const std::set<QString>& seeded) {
    Json doc = Json::object();
    doc["version"] = 1;
    Json entries = Json::array();
    // The order of the list is the order in the file, which list() later falls back on for equal
    // names.
    for (const ContactFields& c : contacts) entries.push_back(c.toJson());
    doc["contacts"] = std::move(entries);
    if (!seeded.empty()) {
        Json ids = Json::array();
        for (const QString& id : seeded) ids.push_back(id.toStdString());
        doc["seeded"] = std::move(ids);
    }
    try {
        // The strict handler throws on text that is not valid UTF-8 instead of replacing it; the
        // catch turns that into an error, and nothing gets written.
        const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::strict);
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(QString::fromUtf8(e.what()));
    }
}

/// One opening of a path: running until `done`, then the store or the failure.
struct Opening {
    bool done{false};
    // Set only when the opening succeeded. The store stays at one address on the heap, which its
    // StoreBook needs because it holds a reference to it.
    std::unique_ptr<ContactStore> store;
    std::optional<WalletError> failure;
    // Callers suspended until the read is done; open resumes each of them once.
    std::vector<std::coroutine_handle<>> waiting;
};

// Suspends a caller of open while another one reads the same path. It holds only a reference, so
// the awaiting coroutine has to keep the Opening alive, as open does with its own shared_ptr.
struct OpeningDone {
    Opening& opening;
    bool await_ready() const noexcept { return opening.done; }
    void await_suspend(std::coroutine_handle<> h) { opening.waiting.push_back(h); }
    void await_resume() const noexcept {}
};

/// Absolute path of a contacts.json to its opening, for the process's life.
std::map<QString, std::shared_ptr<Opening>>& openings() {
    // No lock guards the table, so open has to be called from one thread. An entry leaves it only
    // when its opening fails.
    static std::map<QString, std::shared_ptr<Opening>> table;
    return table;
}

// Kinds other than invalidArgument all arrive as io; the message is kept in both cases.
history::HistoryError toHistory(const WalletError& e) {
    return e.kind == WalletErrorKind::invalidArgument ? history::HistoryError::invalid(e.message)
                                                      : history::HistoryError::io(e.message);
}

/// The store behind the history's address-book interface.
class StoreBook final : public history::ContactBook {
  public:
    explicit StoreBook(ContactStore& store) : store_(store) {}

    std::vector<history::ContactRec> list() const override {
        const auto all = store_.list();
        return {all.begin(), all.end()};
    }
    QCoro::Task<history::HistoryResult<history::ContactRec>> save(history::ContactRec contact) override {
        auto task = store_.save(ContactFields{std::move(contact)});
        auto saved = co_await std::move(task);
        if (!saved) co_return std::unexpected(toHistory(saved.error()));
        history::ContactRec rec = *saved;
        co_return rec;
    }
    QCoro::Task<history::HistoryResult<bool>> remove(QString id) override {
        auto task = store_.remove(std::move(id));
        auto removed = co_await std::move(task);
        if (!removed) co_return std::unexpected(toHistory(removed.error()));
        co_return *removed;
    }
    bool seeded(const QString& id) const override { return store_.seeded().contains(id); }
    QCoro::Task<history::HistoryResult<bool>> markSeeded(QString id) override {
        auto task = store_.markSeeded(std::move(id));
        auto marked = co_await std::move(task);
        if (!marked) co_return std::unexpected(toHistory(marked.error()));
        co_return *marked;
    }
    QCoro::Task<history::HistoryResult<int>> update(
        std::function<int(std::vector<history::ContactRec>&)> change) override {
        // The step holds change by reference. That works because change is a parameter in this
        // coroutine's frame, and the frame lasts until the awaited update is done.
        std::function<ContactResult<int>(std::vector<ContactFields>&)> step =
            [&change](std::vector<ContactFields>& list) -> ContactResult<int> {
            // The history's change works on plain records, so the list is copied into them and
            // rebuilt from the result. The number it returns is passed on as it is and cannot
            // refuse the change.
            std::vector<history::ContactRec> recs(list.begin(), list.end());
            const int result = change(recs);
            list.clear();
            for (auto& r : recs) list.push_back(ContactFields{std::move(r)});
            return result;
        };
        auto task = store_.update<int>(std::move(step));
        auto done = co_await std::move(task);
        if (!done) co_return std::unexpected(toHistory(done.error()));
        co_return *done;
    }

  private:
    ContactStore& store_;
};

}  // namespace

// Only the id and the name are required. Members not named here are not carried into the result.
std::optional<ContactFields> ContactFields::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto id = textOf(value, "id");
    auto name = textOf(value, "name");
    if (!id || !name) return std::nullopt;
    ContactFields c;
    c.id = *id;
    c.name = *name;
    c.murabox = textOf(value, "murabox");
    c.http = textOf(value, "http");
    c.tor = textOf(value, "tor");
    c.note = textOf(value, "note");
    return c;
}

// Absent fields are left out and not written as null, and fromJson reads a missing member back as
// none.
Json ContactFields::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    if (murabox) j["murabox"] = murabox->toStdString();
    if (http) j["http"] = http->toStdString();
    if (tor) j["tor"] = tor->toStdString();
    if (note) j["note"] = note->toStdString();
    return j;
}

ContactFields ContactFields::copyWith(const Changes& changes) const {
    ContactFields c = *this;
    if (changes.id) c.id = *changes.id;
    if (changes.murabox) c.murabox = changes.murabox;
    if (changes.http) c.http = changes.http;
    if (changes.tor) c.tor = changes.tor;
    if (changes.note) c.note = changes.note;
    return c;
}

QString ContactFields::debugText() const {
    return QStringLiteral("ContactFields(") + id + QStringLiteral(", ") + name + QStringLiteral(", murabox: ") +
           orNull(murabox) + QStringLiteral(", http: ") + orNull(http) + QStringLiteral(", tor: ") + orNull(tor) +
           QStringLiteral(", note: ") + orNull(note) + QLatin1Char(')');
}

std::vector<history::SeedContact> bundledSeedContacts() {
    auto s = settings::hostSettings();
    // Without settings, or with a missing or blank donation address, there is nothing to seed and
    // the list is empty.
    if (!s) return {};
    const auto donation = s->config().optionalText(QStringLiteral("support.donation"));
    if (!donation || donation->trimmed().isEmpty()) return {};
    return {history::SeedContact{QStringLiteral("tessel"), QStringLiteral("Tessel"), donation->trimmed(),
                                 QStringLiteral("Donations support development of this wallet.")}};
}

QString contactBookFullMessage() {
    return QStringLiteral("the address book would pass ") + QString::number(kContactBookMaxBytes / (1024 * 1024)) +
           QStringLiteral(" MiB: nothing was saved");
}

// Recognises the error by its exact text, since invalidArgument also covers a missing name or an
// unknown id. The error therefore has to be made with contactBookFullMessage(), as applyBoth does.
bool contactBookFull(const WalletError& error) {
    return error.kind == WalletErrorKind::invalidArgument && error.message == contactBookFullMessage();
}

QString cleanContactName(const QString& name) {
    QString line = name;
    // A name has to stay on one line, so "Ann\nLee" goes into the cleaning as "Ann Lee". Each
    // break becomes one space, and "\r\n" becomes two.
    for (QChar& ch : line)
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) ch = QLatin1Char(' ');
    return history::cleanContactNote(line);
}

QString ContactStore::fileOf(const QString& folder) {
    // The absolute, tidied path is the key of the openings table and part of the queue's key.
    // "/a/b/" and "/a/./b" both give "/a/b/contacts.json", so they reach the same store.
    return QDir::cleanPath(QDir(folder).absoluteFilePath(QStringLiteral("contacts.json")));
}

// StoreBook only keeps the reference it is given here, so it may be made while the store is still
// under construction. It also means that the store must not move afterwards.
ContactStore::ContactStore(QString path, std::vector<ContactFields> contacts, std::set<QString> seeded, bool newer)
    : path_(std::move(path)),
      contacts_(std::move(contacts)),
      seeded_(std::move(seeded)),
      newer_(newer),
      book_(std::make_unique<StoreBook>(*this)) {}

QCoro::Task<ContactResult<OpenedContacts>> ContactStore::open(QString folder) {
    const QString path = fileOf(folder);
    auto& table = openings();
    if (auto it = table.find(path); it != table.end()) {
        // This copy of the pointer keeps the opening alive while the caller waits, because a
        // failed opening is erased from the table.
        const std::shared_ptr<Opening> opening = it->second;
        OpeningDone done{*opening};
        co_await done;
        if (opening->store) co_return OpenedContacts(*opening->store);
        co_return std::unexpected(*opening->failure);
    }
    const auto opening = std::make_shared<Opening>();
    // The entry has to be in the table before the first co_await below. Otherwise a second call
    // during the read would find nothing and make a second store for the same file.
    table.emplace(path, opening);
    QFuture<FileRead> reading = QtConcurrent::run([path] { return readBook(path); });
    FileRead read = co_await reading;
    if (read.movedAside)
        platform::logWarn(QStringLiteral("contacts"), QStringLiteral("contacts.json is unreadable; moved aside"));
    if (read.failure) {
        opening->failure = read.failure;
        // Those already waiting receive this failure; a later call finds no entry and reads the
        // file afresh.
        table.erase(path);
    } else {
        opening->store.reset(new ContactStore(path, std::move(read.contacts), std::move(read.seeded), read.newer));
    }
    // Set once the store or the failure is in place, because a caller that comes from now on does
    // not suspend and reads one of them at once.
    opening->done = true;
    // Those who came while the file was read go on from the event loop.
    for (std::coroutine_handle<> h : std::exchange(opening->waiting, {}))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    if (opening->store) co_return OpenedContacts(*opening->store);
    co_return std::unexpected(*opening->failure);
}

std::vector<ContactFields> ContactStore::list() const {
    // Each name is lowered once and not at every comparison. The pointers go into contacts_, which
    // does not change during this call.
    std::vector<std::pair<QString, const ContactFields*>> keyed;
    keyed.reserve(contacts_.size());
    for (const ContactFields& c : contacts_) keyed.emplace_back(c.name.toLower(), &c);
    // Lower case puts "bob" before "Carol", which plain comparison would reverse. The stable sort
    // keeps contacts whose names differ only in case, such as "Ann" and "ann", in the book's
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ContactFields> out;
    out.reserve(keyed.size());
    for (const auto& k : keyed) out.push_back(*k.second);
    return out;
}

QCoro::Task<ContactResult<ContactFields>> ContactStore::save(ContactFields contact) {
    ContactFields clean;
    clean.name = cleanContactName(contact.name);
    // The name is tested after cleaning, so one made only of line breaks or spaces is refused too,
    // before any turn is waited for.
    if (clean.name.isEmpty()) co_return std::unexpected(invalidError(QStringLiteral("the contact needs a name")));
    clean.id = contact.id.trimmed();
    clean.murabox = blankIsNone(contact.murabox);
    clean.http = blankIsNone(contact.http);
    clean.tor = blankIsNone(contact.tor);
    clean.note = cleanNote(contact.note);
    // A blank id asks for a new contact. This is noted before the random id is filled in, because
    // afterwards the two cases look the same.
    const bool isNew = clean.id.isEmpty();
    if (isNew) clean.id = history::randomHexId();
    std::function<ContactResult<ContactFields>(std::vector<ContactFields>&)> change =
        [clean, isNew](std::vector<ContactFields>& list) -> ContactResult<ContactFields> {
        // The search runs inside the change, on the list that is being changed, and not on the one
        // seen when save was called.
        auto it = std::find_if(list.begin(), list.end(), [&](const ContactFields& c) { return c.id == clean.id; });
        if (it != list.end()) {
            *it = clean;
        } else if (isNew) {
            list.push_back(clean);
        } else {
            // A given id that is not in the list is refused, so saving an edit does not bring back
            // a contact that was removed in the meantime.
            return std::unexpected(invalidError(QStringLiteral("no contact with id ") + clean.id));
        }
        return clean;
    };
    auto task = update<ContactFields>(std::move(change));
    auto saved = co_await std::move(task);
    co_return saved;
}

QCoro::Task<ContactResult<bool>> ContactStore::remove(QString id) {
    std::function<ContactResult<bool>(std::vector<ContactFields>&)> change =
        [id](std::vector<ContactFields>& list) -> ContactResult<bool> {
        // The result is false when no contact has the id. The list is then unchanged, which is not
        // an error.
        return std::erase_if(list, [&](const ContactFields& c) { return c.id == id; }) > 0;
    };
    auto task = update<bool>(std::move(change));
    auto removed = co_await std::move(task);
    co_return removed;
}

QCoro::Task<ContactResult<bool>> ContactStore::markSeeded(QString id) {
    bool added = false;
    std::function<std::optional<WalletError>(std::vector<ContactFields>&, std::set<QString>&)> change =
        [&id, &added](std::vector<ContactFields>&, std::set<QString>& seeded) -> std::optional<WalletError> {
        // For an id already in the set, insert reports false and the set stays equal, so applyBoth
        // writes nothing. The worker sets added through a reference into this coroutine's frame,
        // and it is read only after the await.
        added = seeded.insert(id).second;
        return std::nullopt;
    };
    auto task = applyBoth(std::move(change));
    auto done = co_await std::move(task);
    if (!done) co_return std::unexpected(done.error());
    co_return added;
}

QCoro::Task<ContactResult<void>> ContactStore::apply(
    std::function<std::optional<WalletError>(std::vector<ContactFields>&)> change) {
    // Changes that concern only the contacts leave the seeded ids alone; both go through the same
    // turn and the same write.
    std::function<std::optional<WalletError>(std::vector<ContactFields>&, std::set<QString>&)> both =
        [&change](std::vector<ContactFields>& list, std::set<QString>&) { return change(list); };
    auto task = applyBoth(std::move(both));
    auto done = co_await std::move(task);
    co_return done;
}

QCoro::Task<ContactResult<void>> ContactStore::applyBoth(
    std::function<std::optional<WalletError>(std::vector<ContactFields>&, std::set<QString>&)> change) {
    // The path is part of the key, so changes to one book follow each other while those to other
    // books need not wait.
    const QString key = QStringLiteral("contacts:") + path_;
    auto waiting = platform::QueueTurn::wait(key);
    co_await waiting;
    // Held until this coroutine ends, on the early returns as well. Each change therefore starts
    // from the result of the one before it, and neither overwrites the other.
    const platform::QueueTurn turn(key);
    if (newer_) {
        co_return std::unexpected(ioError(
            path_ + QStringLiteral(" was written by a newer version of the app; update the app to change contacts")));
    }
    // The change, the encoding and the write run on a worker: a change of
    // tens of thousands of contacts (an import) keeps the window answering.
    // The list stays as it is meanwhile: only a change that holds the turn
    // replaces it, and only here, once the worker is done.
    struct Changed {
        std::optional<WalletError> failure;
        // The change left everything equal: no file is written and the caller gets success.
        bool same{false};
        std::vector<ContactFields> contacts;
        std::set<QString> seeded;
    };
    // The worker uses the store through this pointer, so the store has to outlive it. The openings
    // table sees to that, as it keeps an opened store for the life of the process.
    const ContactStore* self = this;
    QFuture<Changed> changing = QtConcurrent::run([self, &change]() -> Changed {
        Changed out;
        // The change gets copies, so whatever it did before refusing is simply thrown away. The
        // worker only reads the members, and list() may read them at the same time.
        out.contacts = self->contacts_;
        out.seeded = self->seeded_;
        if (auto refused = change(out.contacts, out.seeded)) {
            out.failure = std::move(refused);
            return out;
        }
        if (out.contacts == self->contacts_ && out.seeded == self->seeded_) {
            out.same = true;
            return out;
        }
        auto bytes = encodeBook(out.contacts, out.seeded);
        if (!bytes) {
            out.failure = ioError(QStringLiteral("writing ") + self->path_ + QStringLiteral(": ") + bytes.error());
            return out;
        }
        // A book past its limit would not open again: refused before the
        // file is touched, the book as it was.
        if (bytes->size() > kContactBookMaxBytes) {
            // A book of exactly kContactBookMaxBytes still passes, matching the check in readBook.
            // This is the error contactBookFull recognises.
            out.failure = invalidError(contactBookFullMessage());
            return out;
        }
        if (auto written = writeBook(self->path_, *bytes); !written)
            out.failure = ioError(QStringLiteral("writing ") + self->path_ + QStringLiteral(": ") + written.error());
        return out;
    });
    Changed done = co_await changing;
    if (done.failure) co_return std::unexpected(std::move(*done.failure));
    if (done.same) co_return {};
    // Back in the coroutine with the file in place: memory follows the disk and never runs ahead
    // of it. Both parts are replaced with no suspension in between, so no other coroutine on this
    // thread sees new contacts with old seeded ids.
    contacts_ = std::move(done.contacts);
    seeded_ = std::move(done.seeded);
    co_return {};
}

}  // namespace korvo::app::core
