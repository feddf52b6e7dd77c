#pragma once
// What a program the application starts may inherit of it: its standard
// input, output and error and nothing else. The application's sockets
// (the receiving listener, relay and node connections) and files are
// opened by libraries that do not all mark them close-on-exec, so every
// child is started through this: all descriptors above 2 are marked
// close-on-exec in the child, after the fork and before its exec.
#include <QProcess>

namespace korvo::app::platform {

/// Marks every descriptor from 3 up close-on-exec in the calling process.
/// Safe between fork and exec (system calls only, no allocation).
void markDescriptorsCloseOnExec() noexcept;

/// Has `process` run `markDescriptorsCloseOnExec` in its child before exec
/// (for `start`; a detached start does not run it).
void startWithOwnDescriptorsOnly(QProcess& process);

/// Starts `process` detached with nothing of the application's but its
/// standard streams: the application's own descriptors are marked first
/// (close-on-exec costs this process nothing, it never runs a program in
/// its own place).
bool startDetachedWithOwnDescriptorsOnly(QProcess& process, qint64* pid = nullptr);

}  // namespace korvo::app::platform
