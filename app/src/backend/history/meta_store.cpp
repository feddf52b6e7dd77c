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

MetaStore::MetaStore(QString path, Meta meta)
    : path_(std::move(path)),
      meta_(std::make_shared<const Meta>(std::move(meta))),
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
    if (!f.open(QIODevice::ReadOnly)) {
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            return std::unexpected(
                MetaStoreError{QStringLiteral("reading ") + path + QStringLiteral(": ") + f.errorString()});
        }
    } else {
        const QByteArray bytes = f.readAll();
        f.close();
        QString reason;
        auto parsed = parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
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
            const QString aside =
                path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
            if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
                return std::unexpected(
                    MetaStoreError{QStringLiteral("moving ") + path + QStringLiteral(": ") + describe(errno)});
            meta = Meta{};
        }
    }
    return std::unique_ptr<MetaStore>(new MetaStore(path, std::move(meta)));
}

std::optional<MetaStoreError> MetaStore::refusal() const {
    if (closed_) return closedError();
    if (meta_->version > 1) {
        return MetaStoreError{path_ + QStringLiteral(" was written by a newer version of the app; update the app to "
                                                     "change notes, contacts or history")};
    }
    return std::nullopt;
}

QCoro::Task<std::expected<void, MetaStoreError>> MetaStore::commit(Meta next) {
    auto doc = std::make_shared<const Meta>(std::move(next));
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
        if (name.startsWith(QStringLiteral("qvk_meta.json.corrupt-"))) copies.append(dir.filePath(name));
    }
    QStringList files{path, tmpOf(path)};
    files += copies;
    for (const QString& file : files) {
        if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT)
            return std::unexpected(
                MetaStoreError{QStringLiteral("deleting ") + file + QStringLiteral(": ") + describe(errno)});
    }
    return {};
}

}  // namespace korvo::app::history
