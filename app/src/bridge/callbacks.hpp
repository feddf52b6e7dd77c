#pragma once
// Application functions the core calls back (the secret store's get, set
// and delete). Each is handed to the core as an application object; the
// core invokes it through the handler port and waits for the answer.
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "bridge/bridge_error.hpp"
#include "bridge/ports.hpp"
#include "korvo/bridge/abi.h"
#include "korvo/bridge/calls.hpp"

namespace korvo::app::bridge {

/// A callback's work: its text inputs in, a reply or a failure text out.
using SecretCallback =
    std::function<QCoro::Task<std::expected<wire::SecretReply, QString>>(std::vector<std::string> inputs)>;

/// The answer of `fn` to one call of the core; a callback that throws
/// answers with the exception's text and two line feeds.
QCoro::Task<std::expected<wire::SecretReply, QString>> callbackAnswer(const SecretCallback& fn,
                                                                      std::vector<std::string> inputs);

/// Passes `fn` to the core; the address to write as the argument.
CallResult<wire::AppObject> encodeCallback(SecretCallback fn);

/// The native interface table the core uses for application objects.
const KorvoNativeApi* nativeApi();

/// Application objects the core still holds (tests).
long liveCallbackHandles();

/// The output bytes of a callback: 0 and the reply, or 1 and the failure text.
wire::WipedBytes callbackOutput(const std::expected<wire::SecretReply, QString>& answer);

}  // namespace korvo::app::bridge
