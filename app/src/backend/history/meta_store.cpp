#include "history/meta_store.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorofuture.h>

#include "files/owner_files.hpp"
#include "log/app_log.hpp"

namespace korvo::app::history {
namespace {

std::map<QString, std::set<MetaStore*>>& registry() {
    static std::map<QString, std::set<MetaStore*>> open;
    return open;
}

QString describe(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

MetaStoreError closedError() { return MetaStoreError{QStringLiteral("the wallet is closed or was deleted")}; }

/// A journal smaller than this is never folded, however small the document.
constexpr std::size_t kJournalFloor = 64 * 1024;

/// `path` + ".corrupt-" + the time: where a file that is not read is kept.
QString asideOf(const QString& path) {
    return path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
}

/// Moves a file aside; a file that is not there is not an error.
std::expected<void, MetaStoreError> moveAside(const QString& path) {
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(asideOf(path)).constData()) != 0 &&
        errno != ENOENT)
        return std::unexpected(
            MetaStoreError{QStringLiteral("moving ") + path + QStringLiteral(": ") + describe(errno)});
    return {};
}

/// Writes `bytes` into the journal at `path` from byte `from` (a journal
/// started anew over any file there when `from` is 0) and flushes it. A write
/// that fails is taken back; `broken` tells that even that failed.
std::expected<void, QString> writeJournal(const QString& path, std::size_t from, const std::string& bytes,
                                          bool& broken) {
    const QByteArray p = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (from == 0 ? O_TRUNC : 0);
    const int fd = ::open(p.constData(), flags, 0600);
    if (fd < 0) return std::unexpected(describe(errno));
    std::size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fdatasync(fd) != 0) err = errno;
    if (err != 0) {
        if (::ftruncate(fd, static_cast<off_t>(from)) != 0 || ::fdatasync(fd) != 0) broken = true;
        ::close(fd);
        return std::unexpected(describe(err));
    }
    if (::close(fd) != 0) return std::unexpected(describe(errno));
    if (from == 0) platform::syncFolder(QFileInfo(path).absolutePath());
    return {};
}

/// The length of a file; none when it cannot be told.
std::optional<std::size_t> lengthOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return static_cast<std::size_t>(st.st_size);
}

/// The revisions of every store of the run, so no two documents share one.
std::uint64_t nextRevision() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace

QString MetaStore::fileOf(const QString& walletFolder) {
    return QDir(walletFolder).absoluteFilePath(QStringLiteral("qvk_meta.json"));
}

QString MetaStore::tmpOf(const QString& sidecarPath) { return sidecarPath.chopped(5) + QStringLiteral(".tmp"); }

QString MetaStore::journalOf(const QString& sidecarPath) { return sidecarPath.chopped(5) + QStringLiteral(".journal"); }

MetaStore::MetaStore(QString path, Meta meta)
    : path_(std::move(path)),
      meta_(std::make_shared<Meta>(std::move(meta))),
      revision_(nextRevision()),
      disk_(std::make_shared<Disk>()) {
    registry()[path_].insert(this);
}

MetaStore::~MetaStore() { close(); }

void MetaStore::refuseWrites() {
    closed_ = true;
    disk_->closed = true;
}

QString MetaStore::queueKey() const {
    return QStringLiteral("meta:") + QString::number(reinterpret_cast<quintptr>(this), 16);
}

QCoro::Task<void> MetaStore::onWorker(std::function<void()> job) {
    QFuture<void> running = QtConcurrent::run(std::move(job));
    co_await running;
}

std::expected<std::unique_ptr<MetaStore>, MetaStoreError> MetaStore::open(const QString& walletFolder) {
    const QString path = fileOf(walletFolder);
    QFile f(path);
    Meta meta;
    Disk disk;
    bool readJournalToo = true;
    if (!f.open(QIODevice::ReadOnly)) {
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            return std::unexpected(
                MetaStoreError{QStringLiteral("reading ") + path + QStringLiteral(": ") + f.errorString()});
        }
    } else {
        const QByteArray bytes = f.readAll();
        f.close();
        const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        QString reason;
        auto parsed = parseJson(text);
        if (!parsed) {
            reason = parsed.error();
        } else if (auto read = metaFromJson(*parsed)) {
            meta = std::move(*read);
        } else {
            reason = QStringLiteral("wrong shape: ") + read.error().message;
        }
        if (!reason.isEmpty()) {
            platform::logWarn(QStringLiteral("history"), QStringLiteral("qvk_meta.json is unreadable (") + reason +
                                                             QStringLiteral("); moved aside"));
            if (auto moved = moveAside(path); !moved) return std::unexpected(moved.error());
            meta = Meta{};
            // The journal extends a document that is gone: kept aside with it.
            if (auto moved = moveAside(journalOf(path)); !moved) return std::unexpected(moved.error());
            readJournalToo = false;
        } else {
            disk.digest = documentDigest(text, true);
            disk.documentBytes = text.size();
            // A newer version's document comes with a journal only it reads.
            readJournalToo = meta.version <= 1;
        }
    }
    bool newer = false;
    if (readJournalToo) {
        if (auto replayed = replayJournal(path, meta, disk, newer); !replayed) return std::unexpected(replayed.error());
    }
    auto store = std::unique_ptr<MetaStore>(new MetaStore(path, std::move(meta)));
    store->disk_->digest = disk.digest;
    store->disk_->documentBytes = disk.documentBytes;
    store->disk_->journalBytes = disk.journalBytes;
    store->disk_->journalBroken = disk.journalBroken;
    store->newerJournal_ = newer;
    return store;
}

std::expected<void, MetaStoreError> MetaStore::replayJournal(const QString& path, Meta& meta, Disk& disk, bool& newer) {
    const QString journal = journalOf(path);
    QFile f(journal);
    if (!f.open(QIODevice::ReadOnly)) {
        if (QFileInfo::exists(journal) || QFileInfo(journal).isSymLink())
            return std::unexpected(
                MetaStoreError{QStringLiteral("reading ") + journal + QStringLiteral(": ") + f.errorString()});
        return {};
    }
    const QByteArray bytes = f.readAll();
    f.close();
    const JournalRead read =
        readJournal(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), disk.digest);
    using State = JournalRead::State;
    switch (read.state) {
        case State::newer: newer = true; return {};
        case State::foreign:
            platform::logWarn(QStringLiteral("history"), QStringLiteral("qvk_meta.journal is not read (") +
                                                             read.reason + QStringLiteral("); moved aside"));
            return moveAside(journal);
        case State::damagedTail: {
            platform::logWarn(QStringLiteral("history"), QStringLiteral("qvk_meta.journal is damaged (") + read.reason +
                                                             QStringLiteral("); the lines before it are kept"));
            // The whole file is kept aside before its tail is cut off.
            if (auto kept = platform::writeOwnerFile(asideOf(journal), bytes, platform::Exclusive::yes); !kept)
                return std::unexpected(MetaStoreError{QStringLiteral("moving ") + journal + QStringLiteral(": ") +
                                                      kept.error().section(QStringLiteral(": "), -1)});
            if (::truncate(QFile::encodeName(journal).constData(), static_cast<off_t>(read.goodBytes)) == 0) {
                disk.journalBytes = read.goodBytes;
            } else {
                // Nothing is appended after the damage: the next change writes the whole document.
                disk.journalBytes = static_cast<std::size_t>(bytes.size());
                disk.journalBroken = true;
            }
            break;
        }
        case State::whole: disk.journalBytes = static_cast<std::size_t>(bytes.size()); break;
    }
    for (const MetaEdits& edits : read.edits) applyEdits(meta, edits);
    return {};
}

std::optional<MetaStoreError> MetaStore::refusal() const {
    if (closed_) return closedError();
    if (meta_->version > 1 || newerJournal_) {
        return MetaStoreError{path_ + QStringLiteral(" was written by a newer version of the app; update the app to "
                                                     "change notes, contacts or history")};
    }
    return std::nullopt;
}

QCoro::Task<std::expected<void, MetaStoreError>> MetaStore::commit(Meta next) {
    auto doc = std::make_shared<Meta>(std::move(next));
    // What the worker found: written, equal to what is on disk, or a failure.
    enum class Outcome { written, equal, closed, failed };
    Outcome outcome = Outcome::failed;
    QString failure;
    // The frame waits for the worker, so the job may write into it; it takes
    // nothing of the store but what the store shares with it.
    auto writing = onWorker([&outcome, &failure, doc, before = meta_, disk = disk_, path = path_] {
        // Made in the room the last text before it left, so a large
        // document does not take fresh memory on every change.
        std::string& text = disk->next;
        if (auto made = encodeMetaInto(*doc, text); !made) {
            failure = made.error();
            return;
        }
        const std::lock_guard hold(disk->writing);
        if (!disk->written) {
            if (auto was = encodeMeta(*before)) disk->written = std::move(*was);
        }
        if (disk->written && *disk->written == text) {
            outcome = Outcome::equal;
            return;
        }
        // A store closed while the change ran (the wallet was deleted) never
        // writes its files again.
        if (disk->closed) {
            outcome = Outcome::closed;
            return;
        }
        const QByteArray bytes = QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
        if (auto w = platform::writeFileAtomically(path, bytes, tmpOf(path)); !w) {
            failure = w.error().section(QStringLiteral(": "), -1);
            return;
        }
        // The document now holds every change of the journal: the journal goes.
        // One that cannot be removed names the document before this one, so
        // it is never read again, and the next edit starts it anew.
        disk->digest = documentDigest(text, true);
        disk->documentBytes = text.size();
        if (disk->journalBytes > 0 || disk->journalBroken) {
            ::unlink(QFile::encodeName(journalOf(path)).constData());
            disk->journalBytes = 0;
            disk->journalBroken = false;
        }
        if (!disk->written) disk->written.emplace();
        std::swap(*disk->written, text);
        outcome = Outcome::written;
    });
    co_await writing;
    switch (outcome) {
        case Outcome::equal: co_return std::expected<void, MetaStoreError>{};
        case Outcome::closed: co_return std::unexpected(closedError());
        case Outcome::failed:
            co_return std::unexpected(
                MetaStoreError{QStringLiteral("writing ") + path_ + QStringLiteral(": ") + failure});
        case Outcome::written: break;
    }
    // The document it replaces is freed on a worker (unless a reader still
    // holds it): a large one takes long to free.
    std::shared_ptr<const Meta> old = std::exchange(meta_, std::move(doc));
    revision_ = nextRevision();
    QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
    co_return std::expected<void, MetaStoreError>{};
}

QCoro::Task<std::expected<void, MetaStoreError>> MetaStore::record(MetaEdits edits) {
    dropUnchanged(edits, *meta_);
    if (edits.empty()) co_return std::expected<void, MetaStoreError>{};
    auto line = journalLine(edits);
    if (!line)
        co_return std::unexpected(
            MetaStoreError{QStringLiteral("writing ") + path_ + QStringLiteral(": ") + line.error()});
    enum class Outcome { appended, fold, closed, failed };
    Outcome outcome = Outcome::failed;
    QString failure;
    // The frame waits for the worker, so the job may write into it.
    auto appending = onWorker([&outcome, &failure, &line, disk = disk_, path = path_] {
        const std::lock_guard hold(disk->writing);
        if (disk->closed) {
            outcome = Outcome::closed;
            return;
        }
        // A journal past its bound (as long as the document, and never less
        // than the floor) is folded into the document by a whole write.
        // So does one whose length is not what this store left (changed or
        // removed by another hand): a line written after it would not be read.
        const std::size_t bound = std::max(kJournalFloor, disk->documentBytes);
        if (disk->journalBroken || disk->journalBytes + line->size() > bound ||
            (disk->journalBytes > 0 && lengthOf(journalOf(path)) != disk->journalBytes)) {
            outcome = Outcome::fold;
            return;
        }
        const std::size_t from = disk->journalBytes;
        const std::string bytes = from == 0 ? journalHeader(disk->digest) + *line : *line;
        if (auto w = writeJournal(journalOf(path), from, bytes, disk->journalBroken); !w) {
            failure = w.error();
            return;
        }
        disk->journalBytes = from + bytes.size();
        // The document file alone no longer tells what is on disk.
        disk->written.reset();
        outcome = Outcome::appended;
    });
    co_await appending;
    switch (outcome) {
        case Outcome::closed: co_return std::unexpected(closedError());
        case Outcome::failed:
            co_return std::unexpected(
                MetaStoreError{QStringLiteral("writing ") + journalOf(path_) + QStringLiteral(": ") + failure});
        case Outcome::fold: {
            std::optional<Meta> copy;
            auto copying = onWorker([&copy, doc = snapshot()] { copy.emplace(*doc); });
            co_await copying;
            applyEdits(*copy, edits);
            auto writing = commit(std::move(*copy));
            auto written = co_await std::move(writing);
            co_return written;
        }
        case Outcome::appended: break;
    }
    if (meta_.use_count() == 1) {
        // No reader holds the document: the entries change in place. The
        // fence orders this after the last reader's reads, which ended
        // before it let go of the document.
        std::atomic_thread_fence(std::memory_order_acquire);
        applyEdits(*meta_, edits);
    } else {
        // A reader on another thread keeps the document it took.
        std::optional<Meta> copy;
        auto copying = onWorker([&copy, doc = snapshot()] { copy.emplace(*doc); });
        co_await copying;
        applyEdits(*copy, edits);
        meta_ = std::make_shared<Meta>(std::move(*copy));
    }
    revision_ = nextRevision();
    co_return std::expected<void, MetaStoreError>{};
}

void MetaStore::close() {
    refuseWrites();
    auto it = registry().find(path_);
    if (it != registry().end()) it->second.erase(this);
}

std::expected<void, MetaStoreError> MetaStore::deleteFiles(const QString& walletFolder) {
    const QString path = fileOf(walletFolder);
    if (auto it = registry().find(path); it != registry().end()) {
        for (MetaStore* s : it->second) {
            s->refuseWrites();
            // Waits for a write already under way, which would bring the
            // file back after it was deleted.
            const std::lock_guard ended(s->disk_->writing);
        }
        registry().erase(it);
    }
    const QFileInfo info(path);
    const QDir dir(info.absolutePath());
    if (!dir.exists()) return {};
    QStringList copies;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(QStringLiteral("qvk_meta.json.corrupt-")) ||
            name.startsWith(QStringLiteral("qvk_meta.journal.corrupt-")))
            copies.append(dir.filePath(name));
    }
    QStringList files{path, tmpOf(path), journalOf(path)};
    files += copies;
    for (const QString& file : files) {
        if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT)
            return std::unexpected(
                MetaStoreError{QStringLiteral("deleting ") + file + QStringLiteral(": ") + describe(errno)});
    }
    return {};
}

}  // namespace korvo::app::history
