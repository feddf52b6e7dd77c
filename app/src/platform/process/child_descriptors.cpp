/*
 * Keeps descriptors from leaking into started programs by marking them close-on-exec, in the child
 * for a normal start and in this process for a detached one.
 */
#include "child_descriptors.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/close_range.h>

namespace korvo::app::platform {

void markDescriptorsCloseOnExec() noexcept {
#ifdef SYS_close_range
    // Marks the whole range in one call instead of closing it, so the descriptors stay usable
    // until exec. Any failure falls through to the loop.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    // A kernel without close_range: each descriptor up to the limit.
    rlimit limit{};
    rlim_t top = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) top = limit.rlim_cur;
    for (rlim_t fd = 3; fd < top; ++fd) {
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        // A negative result means the number is not open, and it is skipped.
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

void startWithOwnDescriptorsOnly(QProcess& process) { process.setChildProcessModifier(&markDescriptorsCloseOnExec); }

bool startDetachedWithOwnDescriptorsOnly(QProcess& process, qint64* pid) {
    markDescriptorsCloseOnExec();
    return process.startDetached(pid);
}

}  // namespace korvo::app::platform
