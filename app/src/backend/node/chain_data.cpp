/*
 * Finds, inspects, moves and deletes folders of node chain data. planMove gathers paths, sizes and
 * problems without moving chain data; placeChainData then carries the plan out, by a rename on one
 * volume or by a verified copy through a ".partial" folder. A marker file inside the copy names
 * its source, so that a later call can resume, finish or abandon the move. The operations that
 * move or delete data share one busy flag for the process and fail at once while it is taken.
 * Folders that belong to other node installations are listed as finds but refused as source or
 * target.
 */
#include "chain_data.hpp"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include <qcoro/qcorofuture.h>

namespace korvo::app::node {
namespace fs = std::filesystem;
namespace {

fs::path P(const QString& s) { return fs::path(s.toStdString()); }
QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Drops trailing slashes so that paths can be compared as text: "/data//" becomes "/data". A lone
// "/" and a drive root such as "C:/" keep theirs, because without it they would name something
// else.
QString trimSlashes(QString t) {
    while (t.size() > 1 && t.endsWith(QLatin1Char('/')) && !t.endsWith(QLatin1String(":/"))) t.chop(1);
    return t;
}

bool isDir(const QString& p) {
    std::error_code ec;
    return fs::is_directory(P(p), ec);
}

// A missing file, one longer than `limit` bytes, malformed JSON and JSON that is not an object all
// give none, so callers treat a damaged settings file like an absent one. The size is checked
// before the read to keep a huge file out of memory.
std::optional<QJsonObject> readJsonObject(const QString& path, qint64 limit) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > limit) return std::nullopt;
    const auto doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
}

DataFolderException failure(DataFolderFailure f, QString m, std::vector<MoveProblem> problems = {}) {
    return {f, std::move(m), std::move(problems)};
}

QString problemList(const std::vector<MoveProblem>& ps) {
    QStringList names;
    for (auto p : ps) names << moveProblemName(p);
    return names.join(QStringLiteral(", "));
}

/// One chain-data operation at a time in this process.
class Exclusive {
  public:
    // The exchange tests and sets the flag in one step, so of two threads that arrive together
    // just one gets the guard. The other gets none at once and does not wait. The flag is cleared
    // when the guard that holds it is destroyed, so callers keep it in a local variable for their
    // whole run.
    static std::optional<Exclusive> take() {
        if (busy().exchange(true)) return std::nullopt;
        return Exclusive();
    }
    // The moved-from guard gives up `held_`; otherwise its destructor would clear the flag while
    // the new guard still relies on it.
    Exclusive(Exclusive&& o) noexcept : held_(std::exchange(o.held_, false)) {}
    ~Exclusive() {
        if (held_) busy() = false;
    }

  private:
    Exclusive() : held_(true) {}
    static std::atomic<bool>& busy() {
        static std::atomic<bool> b{false};
        return b;
    }
    bool held_;
};

DataFolderException busyError() {
    return failure(DataFolderFailure::busy,
                   QStringLiteral("another chain-data operation is running; wait for it to end"));
}

constexpr const char* kMarker = ".mura-wallet-copy";

// Tells whether `folder` carries the marker of a copy made from `source`. The recorded path is
// compared as text, trailing slashes aside, with no links resolved, so callers must pass the
// source spelled as copyInto received it, which is the canonical path held in the plan.
bool markerOf(const QString& folder, const QString& op, const QString& source) {
    const QString m = folder + QLatin1Char('/') + QLatin1String(kMarker);
    std::error_code ec;
    // The status of the entry itself is read, so a link that stands in for the marker is not
    // accepted.
    if (!fs::is_regular_file(fs::symlink_status(P(m), ec))) return false;
    const auto o = readJsonObject(m, 65536);
    return o && o->value(QStringLiteral("op")).toString() == op && o->value(QStringLiteral("from")).isString() &&
           samePath(o->value(QStringLiteral("from")).toString(), source);
}

// Both sides are made canonical first, so a link that leads to another installation's folder is
// recognised too. The folders of all three chains are checked, whichever chain the caller works
// on.
bool isForeign(const QString& path, const LegacyRoots& roots) {
    const QString c = trimSlashes(canonicalPath(path));
    for (Chain chain : {Chain::mainnet, Chain::zevadev, Chain::daridoz})
        for (const auto& loc : foreignChainDataPaths(chain, roots))
            if (trimSlashes(canonicalPath(loc.path)) == c) return true;
    return false;
}

// An unknown lock state is the caller's choice: moves pass true and go ahead, while
// deleteChainData passes false and refuses. A lock known to be held stops both.
std::expected<void, DataFolderException> requireFree(const QString& folder, bool allowUnknown) {
    switch (probeChainLock(folder)) {
        case FolderLock::locked:
            return std::unexpected(
                failure(DataFolderFailure::locked, QStringLiteral("a node is running on ") + folder));
        case FolderLock::unknown:
            if (!allowUnknown)
                return std::unexpected(failure(DataFolderFailure::lockUnknown,
                                               QStringLiteral("cannot tell whether a node is running on ") + folder));
            return {};
        case FolderLock::free: return {};
    }
    return {};
}

std::expected<void, DataFolderException> deleteTree(const QString& path) {
    std::error_code ec;
    fs::remove_all(P(path), ec);
    if (ec)
        return std::unexpected(
            failure(DataFolderFailure::io,
                    QStringLiteral("could not delete %1: %2 ").arg(path, QString::fromStdString(ec.message()))));
    return {};
}

// Clears what an interrupted copy left beside the target. Just a real folder with a regular marker
// file in it is deleted; anything else under that name may be the user's own and gives
// partialNotOurs. No partial folder at all is a success.
std::expected<void, DataFolderException> removeOurPartial(const QString& target) {
    const QString partial = target + QStringLiteral(".partial");
    std::error_code ec;
    const auto st = fs::symlink_status(P(partial), ec);
    if (!fs::exists(st)) return {};
    if (fs::is_directory(st) &&
        fs::is_regular_file(fs::symlink_status(P(partial + QLatin1Char('/') + QLatin1String(kMarker)), ec))) {
        fs::remove_all(P(partial), ec);
        return {};
    }
    return std::unexpected(
        failure(DataFolderFailure::partialNotOurs,
                partial + QStringLiteral(" exists and was not made by this app; move it away first")));
}

// Reads in chunks of 1 MiB, so large files do not fill memory. On failure the digest is empty and
// `*size` stays untouched, whereas an empty file gives size 0 and a full SHA-256 digest, so the
// two can be told apart.
QByteArray fileDigest(const QString& path, std::int64_t* size) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    std::int64_t n = 0;
    while (true) {
        const QByteArray chunk = f.read(1 << 20);
        if (chunk.isEmpty()) break;
        n += chunk.size();
        h.addData(chunk);
    }
    if (f.error() != QFileDevice::NoError) return {};
    if (size) *size = n;
    return h.result();
}

struct Tree {
    QStringList folders;
    std::vector<std::pair<QString, std::int64_t>> files;  // relative path, size
    std::int64_t total{0};
};

// Walks the tree with a stack of its own instead of recursion. Paths are stored relative to
// `source`, and a folder is recorded before anything inside it. One link anywhere fails the whole
// listing, because a copied link could still point into the source that is deleted afterwards.
std::expected<Tree, DataFolderException> listTree(const QString& source, bool skipLocks) {
    Tree t;
    std::vector<fs::path> stack{P(source)};
    const fs::path root = P(source);
    while (!stack.empty()) {
        const fs::path dir = stack.back();
        stack.pop_back();
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const auto st = it->symlink_status(ec);
            const QString rel = Q(fs::relative(it->path(), root));
            if (fs::is_symlink(st))
                return std::unexpected(
                    failure(DataFolderFailure::symlink,
                            Q(it->path()) + QStringLiteral(" is a link; chain data with links is not copied")));
            if (fs::is_directory(st)) {
                t.folders << rel;
                stack.push_back(it->path());
            } else if (fs::is_regular_file(st)) {
                // "mura.lock" is compared by its relative path and so skipped at the top level
                // alone, "lock.mdb" at any depth. copyInto lists source and copy with the same
                // setting, which keeps the two file counts comparable.
                if (skipLocks && (rel == QLatin1String("mura.lock") || it->path().filename() == "lock.mdb")) continue;
                const auto size = static_cast<std::int64_t>(fs::file_size(it->path(), ec));
                t.files.emplace_back(rel, ec ? 0 : size);
                t.total += ec ? 0 : size;
            }
        }
        if (ec)
            return std::unexpected(
                failure(DataFolderFailure::io, QStringLiteral("copy failed: ") + QString::fromStdString(ec.message())));
    }
    return t;
}

/// Copies source into target through target.partial; every file is hashed
/// while it is copied and the copy read back and compared before the
/// partial folder becomes the target.
std::expected<void, DataFolderException> copyInto(const QString& source, const QString& target,
                                                  const std::function<bool()>& cancelled, const Progress& progress) {
    // The listing taken here is the reference for the verification below; a source file whose size
    // changes after this point makes the copy fail.
    auto tree = listTree(source, true);
    if (!tree) return std::unexpected(tree.error());
    const QString partial = target + QStringLiteral(".partial");
    const auto body = [&]() -> std::expected<void, DataFolderException> {
        std::error_code ec;
        fs::create_directories(P(partial), ec);
        if (!ec) fs::permissions(P(partial), fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec)
            return std::unexpected(
                failure(DataFolderFailure::io, QStringLiteral("copy failed: ") + QString::fromStdString(ec.message())));
        {
            // The marker is written before any chain data, so a copy cut off later is recognised
            // by removeOurPartial and can be cleared. It travels along with the final rename and
            // from then on tells that the target is a complete, verified copy of `from`.
            QFile marker(partial + QLatin1Char('/') + QLatin1String(kMarker));
            if (!marker.open(QIODevice::WriteOnly) ||
                !marker.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                return std::unexpected(
                    failure(DataFolderFailure::io, QStringLiteral("copy failed: ") + marker.errorString()));
            QJsonObject m{{QStringLiteral("op"), QStringLiteral("move")}, {QStringLiteral("from"), source}};
            marker.write(QJsonDocument(m).toJson(QJsonDocument::Compact));
            if (!marker.flush())
                return std::unexpected(
                    failure(DataFolderFailure::io, QStringLiteral("copy failed: ") + marker.errorString()));
        }
        // The copy is the owner's alone, as the node keeps its chain data.
        for (const QString& d : tree->folders) {
            fs::create_directories(P(partial + QLatin1Char('/') + d), ec);
            if (!ec)
                fs::permissions(P(partial + QLatin1Char('/') + d), fs::perms::owner_all, fs::perm_options::replace, ec);
            if (ec)
                return std::unexpected(failure(DataFolderFailure::io,
                                               QStringLiteral("copy failed: ") + QString::fromStdString(ec.message())));
        }
        std::int64_t done = 0;
        std::map<QString, QByteArray> digests;
        for (const auto& [rel, size] : tree->files) {
            QFile in(source + QLatin1Char('/') + rel);
            QFile out(partial + QLatin1Char('/') + rel);
            if (!in.open(QIODevice::ReadOnly))
                return std::unexpected(
                    failure(DataFolderFailure::io, QStringLiteral("copy failed: ") + in.errorString()));
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                return std::unexpected(
                    failure(DataFolderFailure::io, QStringLiteral("copy failed: ") + out.errorString()));
            QCryptographicHash h(QCryptographicHash::Sha256);
            while (true) {
                // Cancelling is asked before each chunk of up to 1 MiB, so it takes effect quickly
                // even inside a large file. It is not asked any more during the verification. The
                // error ends `body`, and the partial folder is then removed like after any other
                // failure.
                if (cancelled && cancelled())
                    return std::unexpected(failure(DataFolderFailure::cancelled, QStringLiteral("cancelled")));
                const QByteArray chunk = in.read(1 << 20);
                if (chunk.isEmpty()) break;
                if (out.write(chunk) != chunk.size())
                    return std::unexpected(
                        failure(DataFolderFailure::io, QStringLiteral("copy failed: ") + out.errorString()));
                h.addData(chunk);
                done += chunk.size();
                // `done` adds up over all files, not per file: after a 3 MiB file and 1 MiB of the
                // next, it reports 4194304 of the listed total.
                if (progress) progress(done, tree->total);
            }
            // The flush hands QFile's own buffer to the system and fsync then asks for it to reach
            // the disk. The order matters, since fsync does not see bytes that are still in the
            // buffer. The source may be deleted after this copy, so a failure here fails the move.
            if (in.error() != QFileDevice::NoError || !out.flush() || ::fsync(out.handle()) != 0)
                return std::unexpected(
                    failure(DataFolderFailure::io, QStringLiteral("copy failed: ") + out.errorString()));
            digests[rel] = h.result();
        }
        // Verify: the copy holds exactly the source's files, each with the
        // size listed before the copy and the content hashed while copying.
        auto copied = listTree(partial, true);
        if (!copied) return std::unexpected(copied.error());
        std::size_t matching = 0;
        std::map<QString, std::int64_t> sizes;
        for (const auto& [rel, size] : tree->files) sizes[rel] = size;
        for (const auto& [rel, size] : copied->files) {
            if (rel == QLatin1String(kMarker)) continue;
            // -1 matches no listed size, so a file that cannot be read back does not count as
            // matching. A match needs four things: the source still has its listed size, the size
            // read back and the size listed in the copy both equal it, and the digests agree.
            std::int64_t nowSource = -1, readBack = -1;
            const auto it = sizes.find(rel);
            // A file in the copy that the source listing lacks is not counted as matching, but it
            // still raises `copiedCount`, so it makes the verification fail.
            if (it == sizes.end()) continue;
            std::error_code sec;
            nowSource = static_cast<std::int64_t>(fs::file_size(P(source + QLatin1Char('/') + rel), sec));
            const QByteArray back = fileDigest(partial + QLatin1Char('/') + rel, &readBack);
            if (!sec && nowSource == it->second && readBack == it->second && size == it->second && back == digests[rel])
                ++matching;
        }
        // With 12 source files the partial folder lists 13, the marker included: `copiedCount` is
        // 12 and `matching` must be 12 as well. Comparing both numbers catches missing files and
        // extra ones.
        const std::size_t copiedCount = copied->files.size() - 1;  // the marker is not chain data
        if (matching != tree->files.size() || copiedCount != tree->files.size())
            return std::unexpected(failure(DataFolderFailure::verifyFailed,
                                           QStringLiteral("the copy in %1 does not match %2 (%3 of %4 files)")
                                               .arg(partial, source)
                                               .arg(matching)
                                               .arg(tree->files.size())));
        // fs::remove deletes a folder only when it is empty, so data that appeared in the target
        // since the plan was made is kept, and the rename then fails on it.
        if (isDir(target)) fs::remove(P(target), ec);
        fs::rename(P(partial), P(target), ec);
        if (ec)
            return std::unexpected(
                failure(DataFolderFailure::io, QStringLiteral("copy failed: ") + QString::fromStdString(ec.message())));
        return {};
    };
    auto r = body();
    // Runs for every failure, cancelling included, so no half copy keeps taking up disk space. The
    // source has not been touched at this point.
    if (!r) {
        std::error_code ec;
        if (fs::exists(P(partial), ec)) fs::remove_all(P(partial), ec);
    }
    return r;
}

// Climbs from the target to the first folder that exists, which is where a new target would be
// created. For "/mnt/d/new/chain_data" with only "/mnt/d" present it gives "/mnt/d". A file in the
// way gives none, since no folder can be made below it.
std::optional<QString> existingAncestor(const QString& target) {
    QString p = target;
    while (true) {
        std::error_code ec;
        const auto st = fs::status(P(p), ec);
        if (fs::is_directory(st)) return p;
        if (fs::exists(st)) return std::nullopt;
        const QString parent = Q(P(p).parent_path());
        if (parent == p || parent.isEmpty()) return std::nullopt;
        p = parent;
    }
}

// Creates and removes a real file rather than reading permission bits, so a file system mounted
// read-only is noticed too. O_EXCL, with the process id and the time in the name, keeps it from
// opening or deleting a file that was already there.
bool writable(const QString& folder) {
    const QString probe = folder + QStringLiteral("/.mura-wallet-write-test-%1-%2")
                                       .arg(::getpid())
                                       .arg(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count());
    const int fd = ::open(QFile::encodeName(probe).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(QFile::encodeName(probe).constData());
    return true;
}

// Blocks the calling thread: up to 5 s for the start, 30 s for the run and 1 s after a kill, as on
// a network mount that does not respond. A failed run gives none, which callers treat as unknown
// and not as zero.
std::optional<QString> runDf(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("df"), args);
    if (!p.waitForStarted(5000) || !p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

QString folderLockName(FolderLock l) {
    // The enumerator's number is the index, here and in the two tables below, so a new enumerator
    // needs its name at the same position in the list.
    static const char* n[] = {"free", "locked", "unknown"};
    return QStringLiteral("FolderLock.") + QLatin1String(n[static_cast<int>(l)]);
}

QString moveProblemName(MoveProblem p) {
    static const char* n[] = {"targetInsideSource", "sourceInsideTarget", "targetNotEmpty",    "notEnoughSpace",
                              "sourceMissing",      "sourceLocked",       "targetNotWritable", "layoutIncomplete",
                              "targetForeign",      "configEdited"};
    return QLatin1String(n[static_cast<int>(p)]);
}

QString DataFolderException::text() const {
    static const char* n[] = {"cancelled",    "userToml",   "problems",       "foreignFolder", "symlink",
                              "verifyFailed", "io",         "partialNotOurs", "locked",        "lockUnknown",
                              "missing",      "notManaged", "notChainData",   "busy"};
    return QStringLiteral("DataFolderException(DataFolderFailure.%1): %2")
        .arg(QLatin1String(n[static_cast<int>(failure)]), message);
}

// Checks that these entries exist, not what is in them. Links are followed, unlike in listTree.
bool chainLayoutComplete(const QString& folder) {
    for (const char* e : {"lmdb/data.mdb", "header/header_head/pmmr_hash.bin", "txhashset/kernel", "txhashset/output",
                          "txhashset/rangeproof"}) {
        std::error_code ec;
        if (!fs::exists(fs::status(P(folder) / e, ec))) return false;
    }
    return true;
}

// Adds up file lengths without following links. Folders and files that cannot be read are left out
// instead of failing, so the result can be lower than the true size. Lock files are counted here,
// though copyInto does not copy them.
std::int64_t dirSize(const QString& folder) {
    std::int64_t total = 0;
    std::vector<fs::path> stack{P(folder)};
    while (!stack.empty()) {
        const fs::path d = stack.back();
        stack.pop_back();
        std::error_code ec;
        for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code sec;
            const auto st = it->symlink_status(sec);
            if (fs::is_directory(st))
                stack.push_back(it->path());
            else if (fs::is_regular_file(st)) {
                const auto s = fs::file_size(it->path(), sec);
                if (!sec) total += static_cast<std::int64_t>(s);
            }
        }
    }
    return total;
}

// Tells whether a node uses the folder, without waiting and without changing the lock file. No
// "mura.lock" means free. Whatever prevents a clear answer, such as a link in its place or a file
// that cannot be opened, gives unknown, and requireFree leaves that case to its caller.
FolderLock probeChainLock(const QString& folder) {
    const QString lock = folder + QStringLiteral("/mura.lock");
    std::error_code ec;
    const auto st = fs::symlink_status(P(lock), ec);
    // A missing file also sets the error code, so that one code has to pass here and be answered
    // as free below.
    if (ec && ec != std::errc::no_such_file_or_directory) return FolderLock::unknown;
    if (!fs::exists(st)) return FolderLock::free;
    if (!fs::is_regular_file(st)) return FolderLock::unknown;
    // The node holds an exclusive flock while it runs; a try without waiting tells.
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return FolderLock::unknown;
    FolderLock out = FolderLock::unknown;
    // Getting the lock proves that nobody held it; it is given back at once so that a node
    // starting now is not kept out. Errors other than "would block" leave the answer at unknown.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        out = FolderLock::free;
    } else if (errno == EWOULDBLOCK || errno == EAGAIN) {
        out = FolderLock::locked;
    }
    ::close(fd);
    return out;
}

// Gives none when the folder does not exist or cannot be resolved. The path in the result is
// canonical, so it can differ from `folder` when a link is involved.
std::optional<ChainDataInfo> inspectChainData(const QString& folder, Chain chain, ChainDataSource source) {
    if (!isDir(folder)) return std::nullopt;
    std::error_code ec;
    const fs::path real = fs::canonical(P(folder), ec);
    if (ec) return std::nullopt;
    ChainDataInfo i;
    i.path = Q(real);
    i.source = source;
    i.chain = chain;
    const bool layout = chainLayoutComplete(i.path);
    const auto hs = fs::file_size(real / "header/header_head/pmmr_hash.bin", ec);
    // `headers` is the length of the hash file in bytes, and 0 when the file cannot be read.
    i.headers = ec ? 0 : static_cast<std::int64_t>(hs);
    // The newest time among these four entries counts as the last use of the data. Missing ones
    // are skipped, so `modified` stays empty when none exists.
    for (const char* e : {"lmdb/data.mdb", "lmdb", "txhashset", "header/header_head/pmmr_hash.bin"}) {
        std::error_code mec;
        const QFileInfo fi(Q(real / e));
        if (!fi.exists()) continue;
        const QDateTime m = fi.lastModified();
        if (!i.modified || m > *i.modified) i.modified = m;
    }
    i.bytes = dirSize(i.path);
    i.txhashset = dirSize(i.path + QStringLiteral("/txhashset"));
    i.lock = probeChainLock(i.path);
    // Mainnet data needs a header file of at least 64000 bytes, so 63999 is not usable; on the
    // other chains one byte is enough. The lock plays no part here: data that a running node holds
    // can be usable, and callers look at `lock` separately.
    i.usable = layout && (chain == Chain::mainnet ? i.headers >= 64000 : i.headers > 0);
    return i;
}

// Empty parts are skipped and no slash is doubled: "/home/u/", "" and "node" give "/home/u/node".
QString joinPath(const QStringList& parts) {
    QString out;
    for (const QString& p : parts) {
        if (p.isEmpty()) continue;
        if (!out.isEmpty() && !out.endsWith(QLatin1Char('/'))) out += QLatin1Char('/');
        out += p;
    }
    return out;
}

// Compares text alone, so callers that must see through links pass both paths through
// canonicalPath first.
bool samePath(const QString& a, const QString& b) { return trimSlashes(a) == trimSlashes(b); }

// True only for a path strictly below the ancestor; equal paths give false, which is why planMove
// tests samePath as well. The added slash keeps "/data/ab" from counting as inside "/data/a", and
// an ancestor of "/" already ends in one.
bool isInside(const QString& path, const QString& ancestor) {
    const QString p = trimSlashes(path), a = trimSlashes(ancestor);
    if (a.size() >= p.size()) return false;
    return p.startsWith(a.endsWith(QLatin1Char('/')) ? a : a + QLatin1Char('/'));
}

// Resolves links even when the path does not exist yet: it climbs to the nearest existing parent,
// resolves that and puts the missing names back. If "/data" links to "/mnt/d" and
// "/data/new/chain_data" is absent, `missing` holds "chain_data" then "new", and reading it
// backwards gives "/mnt/d/new/chain_data".
QString canonicalPath(const QString& path) {
    fs::path p = fs::absolute(P(path));
    std::vector<fs::path> missing;
    while (true) {
        std::error_code ec;
        if (fs::exists(p, ec)) {
            const fs::path real = fs::canonical(p, ec);
            if (!ec) {
                fs::path out = real;
                for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
                return Q(out);
            }
        }
        const fs::path trimmed = P(trimSlashes(Q(p)));
        const fs::path parent = trimmed.parent_path();
        if (parent == trimmed || parent.empty()) {
            fs::path out = trimmed;
            for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
            return Q(out);
        }
        missing.push_back(trimmed.filename());
        p = parent;
    }
}

LegacyRoots LegacyRoots::current() {
    LegacyRoots r;
    r.home = qEnvironmentVariable("HOME", qEnvironmentVariable("USERPROFILE"));
    if (qEnvironmentVariableIsSet("MURA_GUI_HOME")) r.guiHome = qEnvironmentVariable("MURA_GUI_HOME");
    return r;
}

// The environment value wins if it is an absolute path; a variable set to an empty or relative
// value is passed over. Next comes the root named in location.json, again only when absolute, and
// last the default folder. None is given only when no home folder is known either.
std::optional<QString> guiRootOf(const LegacyRoots& roots) {
    if (roots.guiHome && roots.guiHome->startsWith(QLatin1Char('/'))) return *roots.guiHome;
    if (roots.home.isEmpty()) return std::nullopt;
    const QString def = joinPath({roots.home, QStringLiteral(".mura-gui")});
    if (const auto o = readJsonObject(def + QStringLiteral("/location.json"), 1048576)) {
        const QString root = o->value(QStringLiteral("root")).toString();
        if (root.startsWith(QLatin1Char('/'))) return root;
    }
    return def;
}

// Negative when `a` is the better find. Usable data comes before unusable whatever its age, then
// the newer, then the larger. A folder without a known time counts as the oldest.
int compareChainData(const ChainDataInfo& a, const ChainDataInfo& b) {
    if (a.usable != b.usable) return a.usable ? -1 : 1;
    const qint64 ma = a.modified ? a.modified->toMSecsSinceEpoch() : 0;
    const qint64 mb = b.modified ? b.modified->toMSecsSinceEpoch() : 0;
    if (ma != mb) return ma > mb ? -1 : 1;
    if (a.bytes != b.bytes) return a.bytes > b.bytes ? -1 : 1;
    return 0;
}

std::vector<ChainDataInfo> findChainData(Chain chain, const QString& nodeRoot, const LegacyRoots& roots) {
    // Starting with the built-in node's own folder keeps it out of the finds. Each resolved path
    // is then accepted once, so a folder reached through two locations appears once, under the
    // source listed first.
    std::set<QString> seen{canonicalPath(joinPath({nodeRoot, chainFolderName(chain), QStringLiteral("chain_data")}))};
    std::vector<ChainDataInfo> found;
    for (const ForeignLocation& loc : foreignChainDataPaths(chain, roots)) {
        const QFileInfo fi(loc.path);
        if (!fi.isDir()) continue;
        const QString resolved = fi.canonicalFilePath();
        if (resolved.isEmpty() || !seen.insert(resolved).second) continue;
        if (auto info = inspectChainData(loc.path, chain, loc.source)) found.push_back(*info);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const ChainDataInfo& a, const ChainDataInfo& b) { return compareChainData(a, b) < 0; });
    return found;
}

// Lists where other installations may keep this chain's data, in the order cli, gui, custom. The
// paths need not exist. isForeign relies on this list to refuse moves and deletions, so a location
// dropped here loses that protection as well.
std::vector<ForeignLocation> foreignChainDataPaths(Chain chain, const LegacyRoots& roots) {
    std::vector<ForeignLocation> out;
    const QString name = chainFolderName(chain);
    if (!roots.home.isEmpty())
        out.push_back({joinPath({roots.home, QStringLiteral(".mura"), name, QStringLiteral("chain_data")}),
                       ChainDataSource::cli});
    if (const auto root = guiRootOf(roots)) {
        out.push_back(
            {joinPath({*root, QStringLiteral("node"), name, QStringLiteral("chain_data")}), ChainDataSource::gui});
        const char* key = chain == Chain::mainnet ? "mainnet" : chain == Chain::zevadev ? "zevadev" : "daridoz";
        if (const auto o = readJsonObject(joinPath({*root, QStringLiteral("settings.json")}), 1048576)) {
            const QString dir = o->value(QStringLiteral("node"))
                                    .toObject()
                                    .value(QLatin1String(key))
                                    .toObject()
                                    .value(QStringLiteral("chainDir"))
                                    .toString();
            // Absent keys turn into an empty string on the way down, which fails this test just as
            // a relative path does.
            if (dir.startsWith(QLatin1Char('/'))) out.push_back({dir, ChainDataSource::custom});
        }
    }
    return out;
}

VolumeProbe VolumeProbe::real() {
    VolumeProbe v;
    v.freeBytes = [](const QString& folder) -> std::optional<std::int64_t> {
        // "--" ends the options, so no path is read as one.
        const auto out = runDf({QStringLiteral("-Pk"), QStringLiteral("--"), folder});
        if (!out) return std::nullopt;
        const QStringList lines = out->trimmed().split(QLatin1Char('\n'));
        if (lines.size() < 2) return std::nullopt;
        const QStringList f = lines.last().trimmed().split(QRegularExpression(QStringLiteral("\\s+")));
        if (f.size() < 4) return std::nullopt;
        bool ok = false;
        const qlonglong n = f[3].toLongLong(&ok);
        if (!ok) return std::nullopt;
        // The fourth column of df holds the free space in blocks of 1024 bytes: 5242880 blocks are
        // 5368709120 bytes.
        return static_cast<std::int64_t>(n) * 1024;
    };
    v.sameVolume = [](const QString& a, const QString& b) -> std::optional<bool> {
        const auto out = runDf({QStringLiteral("-P"), QStringLiteral("--"), a, b});
        if (!out) return std::nullopt;
        const QStringList lines = out->trimmed().split(QLatin1Char('\n'));
        // One header line and one line per path are expected; any other count, as from a name with
        // a line break in it, makes the answer unknown.
        if (lines.size() != 3) return std::nullopt;
        const auto volume = [](const QString& line) {
            const QStringList f = line.trimmed().split(QRegularExpression(QStringLiteral("\\s+")));
            if (f.size() < 6) return line;
            // Device and mount point together identify the volume. The mount point may contain
            // spaces, so everything from the sixth field on is joined again.
            return f[0] + QLatin1Char(' ') + f.mid(5).join(QLatin1Char(' '));
        };
        return volume(lines[1]) == volume(lines[2]);
    };
    return v;
}

// Collects the problems it finds instead of stopping at the first, so they can be shown together.
// It moves nothing, but it creates a short-lived probe file and runs df up to twice, so it can
// block for a while.
MovePlan planMove(const QString& source, const QString& target, const LegacyRoots& roots, const VolumeProbe& volumes) {
    MovePlan plan;
    plan.source = canonicalPath(source);
    plan.target = canonicalPath(target);
    // Returning here, before the write test further down, keeps the probe file out of another
    // installation's folder. The remaining fields of the plan keep their defaults.
    if (isForeign(plan.target, roots)) {
        plan.problems = {MoveProblem::targetForeign};
        return plan;
    }
    const bool sourceIsDir = isDir(plan.source);
    if (!sourceIsDir) plan.problems.push_back(MoveProblem::sourceMissing);
    if (samePath(plan.source, plan.target) || isInside(plan.target, plan.source))
        plan.problems.push_back(MoveProblem::targetInsideSource);
    else if (isInside(plan.source, plan.target))
        plan.problems.push_back(MoveProblem::sourceInsideTarget);
    // A target that cannot be examined, for example for lack of permission, counts as occupied.
    // Just "no such file" and "not a directory" errors count as absent.
    const auto emptyOrAbsent = [&] {
        std::error_code ec;
        const auto st = fs::status(P(plan.target), ec);
        if (!fs::exists(st))
            return !ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
        if (!fs::is_directory(st)) return false;
        return fs::is_empty(P(plan.target), ec) && !ec;
    };
    // A filled target is accepted when its marker names this very source: an earlier run finished
    // the copy, and placeChainData picks up from there.
    if (!emptyOrAbsent() && !markerOf(plan.target, QStringLiteral("move"), plan.source))
        plan.problems.push_back(MoveProblem::targetNotEmpty);
    if (sourceIsDir && probeChainLock(plan.source) == FolderLock::locked)
        plan.problems.push_back(MoveProblem::sourceLocked);
    const auto ancestor = existingAncestor(plan.target);
    if (!ancestor || !writable(*ancestor)) plan.problems.push_back(MoveProblem::targetNotWritable);
    // When df cannot tell, the volumes count as different. The move then takes the slower copy,
    // and the free space is checked for it.
    plan.sameVolume = sourceIsDir && ancestor && volumes.sameVolume(plan.source, *ancestor).value_or(false);
    if (sourceIsDir) plan.size = dirSize(plan.source);
    // A copy needs the data's size plus a tenth plus 1 GiB: for 10000000000 bytes that is
    // 12073741824. A rename needs no extra space, so `needed` is not set for it.
    if (sourceIsDir && !plan.sameVolume) plan.needed = plan.size + plan.size / 10 + 1073741824;
    if (ancestor) plan.free = volumes.freeBytes(*ancestor);
    // Unknown free space is not a problem by itself; if the disk does fill up, the copy fails on a
    // write and removes its partial folder.
    if (!plan.sameVolume && plan.free && *plan.free < plan.needed) plan.problems.push_back(MoveProblem::notEnoughSpace);
    return plan;
}

namespace {

/// The move up to the data being in place at the target; with `keepSource`
/// a copied source stays for `finishChainDataMove`.
std::expected<void, DataFolderException> placeChainData(const MovePlan& plan, const std::function<bool()>& cancelled,
                                                        const Progress& progress, const LegacyRoots& roots,
                                                        bool keepSource) {
    // The guard lasts until the function returns, through both the copy and the deletion of the
    // source. The plan may be old by now, so foreign folders and the lock are checked again below.
    auto guard = Exclusive::take();
    if (!guard) return std::unexpected(busyError());
    if (isForeign(plan.source, roots))
        return std::unexpected(
            failure(DataFolderFailure::foreignFolder,
                    plan.source + QStringLiteral(" belongs to another Mura node; it is never moved")));
    if (isForeign(plan.target, roots))
        return std::unexpected(
            failure(DataFolderFailure::foreignFolder,
                    plan.target + QStringLiteral(" is where another Mura node keeps its data; not a target")));
    const QString marker = plan.target + QLatin1Char('/') + QLatin1String(kMarker);
    // An earlier run copied and verified everything but stopped before the source was gone. This
    // is tested ahead of the plan's problems, so such a move can be completed without copying
    // again.
    if (markerOf(plan.target, QStringLiteral("move"), plan.source)) {
        if (keepSource) return {};
        if (isDir(plan.source)) {
            if (auto r = requireFree(plan.source, true); !r) return r;
            if (auto r = deleteTree(plan.source); !r) return r;
        }
        QFile::remove(marker);
        return {};
    }
    // The source is gone and the target is complete, so the move was already done, for instance by
    // a rename. Only a leftover partial folder is cleared, and the plan's sourceMissing problem
    // does not matter any more.
    if (!isDir(plan.source) && chainLayoutComplete(plan.target)) return removeOurPartial(plan.target);
    if (!plan.problems.empty())
        return std::unexpected(failure(DataFolderFailure::problems,
                                       QStringLiteral("cannot go ahead: ") + problemList(plan.problems),
                                       plan.problems));
    if (auto r = requireFree(plan.source, true); !r) return r;
    if (auto r = removeOurPartial(plan.target); !r) return r;
    if (plan.sameVolume) {
        std::error_code ec;
        fs::create_directories(P(plan.target).parent_path(), ec);
        if (isDir(plan.target)) fs::remove(P(plan.target), ec);
        // Errors from preparing the parent folder and the empty target are dropped on purpose,
        // because the rename itself shows whether the way was clear.
        ec.clear();
        fs::rename(P(plan.source), P(plan.target), ec);
        // After a rename the source no longer exists, even with `keepSource`, and no marker is
        // written. chainDataInPlace and finishChainDataMove both accept that state.
        if (!ec) return {};
        // The system can refuse a rename between two mount points even where the plan saw one
        // volume. Only this error falls through to the copy; other errors end the move with the
        // source still in place.
        if (ec.value() != EXDEV)
            return std::unexpected(failure(
                DataFolderFailure::io, QStringLiteral("rename failed: %1 ").arg(QString::fromStdString(ec.message()))));
    }
    if (auto r = copyInto(plan.source, plan.target, cancelled, progress); !r) return r;
    if (keepSource) return {};
    // The source is deleted before the marker. If the run is cut off in between, the marker is
    // still there and the next call finishes the deletion.
    if (auto r = deleteTree(plan.source); !r) return r;
    QFile::remove(marker);
    return {};
}

}  // namespace

std::expected<void, DataFolderException> moveChainData(const MovePlan& plan, const std::function<bool()>& cancelled,
                                                       const Progress& progress, const LegacyRoots& roots) {
    return placeChainData(plan, cancelled, progress, roots, false);
}

// First half of a move in two steps: the caller can switch to the target and then call
// finishChainDataMove, or go back with abandonChainDataMove. Each of these takes the busy flag
// anew.
std::expected<void, DataFolderException> placeChainDataKeepingSource(const MovePlan& plan,
                                                                     const std::function<bool()>& cancelled,
                                                                     const Progress& progress,
                                                                     const LegacyRoots& roots) {
    return placeChainData(plan, cancelled, progress, roots, true);
}

// True when the target may be used as the result of a move from `source`. With the source gone, a
// complete layout is enough; while it still exists, the marker is needed as well, because
// otherwise the target could be unrelated data.
bool chainDataInPlace(const QString& source, const QString& target) {
    if (!isDir(target) || !chainLayoutComplete(target)) return false;
    // A copy is renamed into place only after it was verified, with the marker naming its source.
    return !isDir(source) || markerOf(target, QStringLiteral("move"), source);
}

// Deletes the source, so call it only after placing the data succeeded or chainDataInPlace gave
// true; the target is not examined here. A source that is already gone is accepted, which lets the
// call be repeated after an interruption.
std::expected<void, DataFolderException> finishChainDataMove(const QString& source, const QString& target,
                                                             const LegacyRoots& roots) {
    auto guard = Exclusive::take();
    if (!guard) return std::unexpected(busyError());
    // With equal paths the source is the data in use, and going on would delete it.
    if (samePath(source, target)) return {};
    if (isDir(source)) {
        if (isForeign(source, roots))
            return std::unexpected(
                failure(DataFolderFailure::foreignFolder,
                        source + QStringLiteral(" belongs to another Mura node; it is never deleted")));
        if (auto r = requireFree(source, true); !r) return r;
        if (auto r = deleteTree(source); !r) return r;
    }
    QFile::remove(target + QLatin1Char('/') + QLatin1String(kMarker));
    return {};
}

// The target is deleted only while the source still exists and the marker names it. After a rename
// the source is gone and the target holds the only data, so it stays.
std::expected<void, DataFolderException> abandonChainDataMove(const QString& source, const QString& target) {
    auto guard = Exclusive::take();
    if (!guard) return std::unexpected(busyError());
    if (auto r = removeOurPartial(target); !r) return r;
    // A verified copy the move did not get to use: the source is still there and stays in use.
    if (isDir(source) && markerOf(target, QStringLiteral("move"), source)) return deleteTree(target);
    return {};
}

// Inspects the folder again, because a node may have started or files may have gone since `info`
// was made. The layout is tested rather than `usable`, so data with few headers still passes.
std::vector<MoveProblem> checkPointTarget(const ChainDataInfo& info) {
    const auto again = inspectChainData(info.path, info.chain, info.source);
    if (!again) return {MoveProblem::sourceMissing};
    std::vector<MoveProblem> out;
    if (again->lock == FolderLock::locked) out.push_back(MoveProblem::sourceLocked);
    if (!chainLayoutComplete(again->path)) out.push_back(MoveProblem::layoutIncomplete);
    return out;
}

// Returns the number of bytes the folder held, measured before the deletion. The checks run from
// the path itself to its identity and then to its lock, and nothing is removed until every one has
// passed.
std::expected<std::int64_t, DataFolderException> deleteChainData(const QString& path, const QString& expected,
                                                                 const LegacyRoots& roots) {
    auto guard = Exclusive::take();
    if (!guard) return std::unexpected(busyError());
    std::error_code ec;
    // The path is examined before canonicalPath resolves it, since afterwards a link could not be
    // told from the folder it leads to.
    const auto st = fs::symlink_status(P(path), ec);
    if (fs::is_symlink(st))
        return std::unexpected(failure(DataFolderFailure::symlink,
                                       path + QStringLiteral(" is a link; only the folder itself is deleted")));
    if (!fs::exists(st))
        return std::unexpected(failure(DataFolderFailure::missing, path + QStringLiteral(" does not exist")));
    if (!fs::is_directory(st))
        return std::unexpected(failure(DataFolderFailure::notChainData, path + QStringLiteral(" is not a folder")));
    const QString canonical = canonicalPath(path);
    const auto name = [](QString p) {
        if (p.endsWith(QLatin1Char('/'))) p.chop(1);
        return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    };
    // Both the given and the resolved name must be "chain_data", so a path that reaches a
    // differently named folder through a linked parent is refused too.
    if (name(canonical) != QLatin1String("chain_data") || name(path) != QLatin1String("chain_data"))
        return std::unexpected(
            failure(DataFolderFailure::notChainData, path + QStringLiteral(" is not a chain_data folder")));
    if (!samePath(canonical, canonicalPath(expected)))
        return std::unexpected(
            failure(DataFolderFailure::notManaged, path + QStringLiteral(" is not the built-in node's folder")));
    if (isForeign(canonical, roots))
        return std::unexpected(failure(DataFolderFailure::foreignFolder,
                                       path + QStringLiteral(" belongs to another Mura node; it is never deleted")));
    // Unlike a move, a deletion also stops when the lock state is unknown, because the data cannot
    // be brought back.
    if (auto r = requireFree(canonical, false); !r) return std::unexpected(r.error());
    const std::int64_t size = dirSize(canonical);
    if (auto r = deleteTree(canonical); !r) return std::unexpected(r.error());
    return size;
}

// Accepts either the data folder itself or its parent: "/data" gives "/data/chain_data", and
// "/data/chain_data/" gives the same. A backslash counts as a separator too, and a name without
// any separator is compared whole.
QString chainDataIn(const QString& folder) {
    const QString t = trimSlashes(folder);
    const qsizetype cut = std::max(t.lastIndexOf(QLatin1Char('/')), t.lastIndexOf(QLatin1Char('\\')));
    if (t.mid(cut + 1) == QLatin1String("chain_data")) return t;
    return t + QStringLiteral("/chain_data");
}

namespace {
// Built outside the coroutines, so no coroutine frame holds a capturing lambda.
QFuture<std::expected<void, DataFolderException>> moveOnPool(MovePlan plan, std::function<bool()> cancelled,
                                                             Progress progress) {
    return QtConcurrent::run([plan, cancelled, progress] { return moveChainData(plan, cancelled, progress); });
}
QFuture<std::expected<std::int64_t, DataFolderException>> deleteOnPool(QString path, QString expected) {
    return QtConcurrent::run([path, expected] { return deleteChainData(path, expected); });
}
}  // namespace

// The move runs on a thread of the global pool, and so do `cancelled` and `progress`; whatever
// they touch must allow calls from another thread. The arguments are taken by value so that they
// outlive the caller's own variables.
QCoro::Task<std::expected<void, DataFolderException>> moveChainDataAsync(MovePlan plan, std::function<bool()> cancelled,
                                                                         Progress progress) {
    auto r = co_await moveOnPool(std::move(plan), std::move(cancelled), std::move(progress));
    co_return r;
}

QCoro::Task<std::expected<void, DataFolderException>> placeChainDataAsync(MovePlan plan,
                                                                          std::function<bool()> cancelled,
                                                                          Progress progress) {
    QFuture<std::expected<void, DataFolderException>> f = QtConcurrent::run(
        [plan, cancelled, progress] { return placeChainDataKeepingSource(plan, cancelled, progress); });
    auto r = co_await f;
    co_return r;
}

QCoro::Task<std::expected<std::int64_t, DataFolderException>> deleteChainDataAsync(QString path, QString expected) {
    auto r = co_await deleteOnPool(std::move(path), std::move(expected));
    co_return r;
}

}  // namespace korvo::app::node
