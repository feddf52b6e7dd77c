// The shared part of the real backend: the open session, the operation count
// every part admits its operations through, and the slate files.
#include "facade_context.hpp"

#include <QDir>

#include <utility>

#include "desk_errors.hpp"
#include "files/owner_files.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "slate_files.hpp"

namespace korvo::app::desk::facade {

FacadeContext::FacadeContext(DeskWalletInputs inputs)
    : in_(std::move(inputs)), korvo_(in_.service.korvo.get()), store_(in_.secrets) {}

DeskTask<core::SessionPtr> FacadeContext::open() {
    if (!session_) co_return fail<core::SessionPtr>(refusals::walletLocked);
    co_return core::SessionPtr(session_);
}

// ---------------------------------------------------------------- operation count

DeskTask<void> FacadeContext::admit() {
    if (locking_) co_return fail<void>(refusals::walletLocking);
    while (switching_ && !switching_->isOpen()) {
        auto s = switching_;
        co_await Gate::wait(s);
        if (locking_) co_return fail<void>(refusals::walletLocking);
    }
    ++busyCount_;
    co_return DeskResult<void>{};
}

void FacadeContext::opEnded() {
    --busyCount_;
    if (busyCount_ <= 0) {
        busyCount_ = 0;
        if (lockWaiter_) lockWaiter_->open();
        if (auto idle = std::move(idle_)) idle->open();
    }
}

std::shared_ptr<Gate> FacadeContext::whenIdle() {
    if (busyCount_ == 0) {
        auto g = std::make_shared<Gate>();
        g->open();
        return g;
    }
    if (!idle_) idle_ = std::make_shared<Gate>();
    return idle_;
}

DeskTask<core::SessionPtr> FacadeContext::admitOpen() {
    auto admitted = admit();
    auto ok = co_await admitted;
    if (!ok) co_return std::unexpected(ok.error());
    if (!session_) {
        opEnded();
        co_return fail<core::SessionPtr>(refusals::walletLocked);
    }
    co_return core::SessionPtr(session_);
}

// ---------------------------------------------------------------- slate files

QString FacadeContext::saveFolder() const {
    if (in_.saveFolder) return in_.saveFolder();
    // Files the user hands on go where the user looks for them; the data
    // folder only when the platform names no folder for the user's files.
    if (QString folder = transfer::userFilesFolder(); !folder.isEmpty()) return folder;
    return in_.dataFolder + QStringLiteral("/slates");
}

DeskTask<QString> FacadeContext::writeSlateFile(QString folder, QString fileName, QString text) {
    if (!QDir().mkpath(folder)) co_return std::unexpected(diskFailure(folder));
    const QDir dir(folder);
    const QString path =
        dir.filePath(transfer::uniqueFileName(fileName, [&dir](const QString& n) { return dir.exists(n); }));
    // Written beside under a temporary name and renamed: a reader never sees a part.
    auto r = platform::writeFileAtomically(path, text.toUtf8());
    if (!r) co_return std::unexpected(diskFailure(r.error()));
    co_return path;
}

}  // namespace korvo::app::desk::facade
