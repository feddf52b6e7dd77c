#include "history/meta_store.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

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
    : path_(std::move(path)), meta_(std::make_shared<const Meta>(std::move(meta))), revision_(nextRevision()) {
    registry()[path_].insert(this);
}

MetaStore::~MetaStore() { close(); }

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
        try {
            auto read = metaFromJson(Json::parse(bytes.constData(), bytes.constData() + bytes.size()));
            if (read) {
                meta = std::move(*read);
            } else {
                reason = QStringLiteral("wrong shape: ") + read.error().message;
            }
        } catch (const nlohmann::json::parse_error& e) {
            reason = e.byte > 0 ? QStringLiteral("not JSON at byte ") + QString::number(e.byte - 1)
                                : QStringLiteral("not JSON");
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

std::expected<void, MetaStoreError> MetaStore::commit(Meta next) {
    auto after = encodeJson(toJson(next));
    auto before = encodeJson(toJson(*meta_));
    if (!after)
        return std::unexpected(
            MetaStoreError{QStringLiteral("writing ") + path_ + QStringLiteral(": ") + after.error()});
    if (before && *after == *before) return {};
    // A store closed while the change ran (the wallet was deleted) never
    // writes its files again.
    if (closed_) return std::unexpected(closedError());
    const QByteArray bytes(after->data(), static_cast<qsizetype>(after->size()));
    if (auto w = platform::writeFileAtomically(path_, bytes, tmpOf(path_)); !w) {
        return std::unexpected(MetaStoreError{QStringLiteral("writing ") + path_ + QStringLiteral(": ") +
                                              w.error().section(QStringLiteral(": "), -1)});
    }
    meta_ = std::make_shared<const Meta>(std::move(next));
    revision_ = nextRevision();
    return {};
}

void MetaStore::close() {
    closed_ = true;
    auto it = registry().find(path_);
    if (it != registry().end()) it->second.erase(this);
}

std::expected<void, MetaStoreError> MetaStore::deleteFiles(const QString& walletFolder) {
    const QString path = fileOf(walletFolder);
    if (auto it = registry().find(path); it != registry().end()) {
        for (MetaStore* s : it->second) s->closed_ = true;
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
