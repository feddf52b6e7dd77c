#pragma once
// Chain-data folders: the layout test, sizes, the node lock probe, the
// path helpers, and the operations that move or delete chain data. Moves
// on one volume are a rename; across volumes a copy into a partial-copy
// folder, verified file by file by SHA-256 before the source is deleted.
// Only one of these operations runs at a time in the process.
//
// The functions here block on the file system: callers run them off the
// UI thread (the asynchronous wrappers at the end do).
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "node_config.hpp"
#include "records/node_records.hpp"

namespace korvo::app::node {

QString folderLockName(FolderLock l);

bool chainLayoutComplete(const QString& folder);
std::optional<ChainDataInfo> inspectChainData(const QString& folder, Chain chain, ChainDataSource source);
/// Whether a node holds "mura.lock" in the folder; a missing lock file is free.
FolderLock probeChainLock(const QString& folder);
std::int64_t dirSize(const QString& folder);

QString joinPath(const QStringList& parts);
bool samePath(const QString& a, const QString& b);
/// The first lies strictly below the second.
bool isInside(const QString& path, const QString& ancestor);
/// Absolute, with the existing part's links resolved and a missing tail appended as written.
QString canonicalPath(const QString& path);

/// The search roots for other node installations.
struct LegacyRoots {
    QString home;
    std::optional<QString> guiHome;
    static LegacyRoots current();
};
struct ForeignLocation {
    QString path;
    ChainDataSource source;
};
std::vector<ForeignLocation> foreignChainDataPaths(Chain chain, const LegacyRoots& roots);
std::optional<QString> guiRootOf(const LegacyRoots& roots);
/// Chain-data folders of other node installations the built-in node could
/// use, best first; never the built-in node's own folder, each folder once.
std::vector<ChainDataInfo> findChainData(Chain chain, const QString& nodeRoot, const LegacyRoots& roots);
/// Negative when `a` comes first: usable first, then newer, then larger.
int compareChainData(const ChainDataInfo& a, const ChainDataInfo& b);

QString moveProblemName(MoveProblem p);

/// busy: another chain-data operation of this process is running.
enum class DataFolderFailure {
    cancelled,
    userToml,
    problems,
    foreignFolder,
    symlink,
    verifyFailed,
    io,
    partialNotOurs,
    locked,
    lockUnknown,
    missing,
    notManaged,
    notChainData,
    busy
};

struct DataFolderException {
    DataFolderFailure failure{DataFolderFailure::io};
    QString message;
    std::vector<MoveProblem> problems;
    QString text() const;
    bool operator==(const DataFolderException&) const = default;
};

/// Tests and the planner reach the system through these; the real ones run "df".
struct VolumeProbe {
    std::function<std::optional<std::int64_t>(const QString& folder)> freeBytes;
    std::function<std::optional<bool>(const QString& a, const QString& b)> sameVolume;
    static VolumeProbe real();
};

MovePlan planMove(const QString& source, const QString& target, const LegacyRoots& roots = LegacyRoots::current(),
                  const VolumeProbe& volumes = VolumeProbe::real());

std::expected<void, DataFolderException> moveChainData(const MovePlan& plan, const std::function<bool()>& cancelled,
                                                       const Progress& progress,
                                                       const LegacyRoots& roots = LegacyRoots::current());
/// The move up to the data being in place at the target, the source kept:
/// a rename on one volume, a verified copy across volumes.
std::expected<void, DataFolderException> placeChainDataKeepingSource(const MovePlan& plan,
                                                                     const std::function<bool()>& cancelled,
                                                                     const Progress& progress,
                                                                     const LegacyRoots& roots = LegacyRoots::current());
/// Whether a move from `source` put complete chain data in place at `target`.
bool chainDataInPlace(const QString& source, const QString& target);
/// After the node was pointed at the target: the source's remains go.
std::expected<void, DataFolderException> finishChainDataMove(const QString& source, const QString& target,
                                                             const LegacyRoots& roots = LegacyRoots::current());
/// A move that did not get the data in use: its partial copy, and a verified
/// copy while the source is still there, go; the source stays.
std::expected<void, DataFolderException> abandonChainDataMove(const QString& source, const QString& target);
std::vector<MoveProblem> checkPointTarget(const ChainDataInfo& info);
/// Bytes freed.
std::expected<std::int64_t, DataFolderException> deleteChainData(const QString& path, const QString& expected,
                                                                 const LegacyRoots& roots = LegacyRoots::current());

/// The chain-data folder in a chosen folder: the folder itself when it is named "chain_data".
QString chainDataIn(const QString& folder);

// Off the UI thread.
QCoro::Task<std::expected<void, DataFolderException>> moveChainDataAsync(MovePlan plan, std::function<bool()> cancelled,
                                                                         Progress progress);
QCoro::Task<std::expected<void, DataFolderException>> placeChainDataAsync(MovePlan plan,
                                                                          std::function<bool()> cancelled,
                                                                          Progress progress);
QCoro::Task<std::expected<std::int64_t, DataFolderException>> deleteChainDataAsync(QString path, QString expected);

}  // namespace korvo::app::node
