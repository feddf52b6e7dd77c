#pragma once
// The store's names for the core's logger (korvo/log/log.hpp): the wallet
// database and the components above it write their events with these.
#include "korvo/log/log.hpp"

namespace korvo::store {

using LogLevel = log::Level;
using LogField = log::Field;
using LogEvent = log::Event;
using LogSink = log::Sink;

/// Installs the receiver of every event; an empty sink restores the default.
inline void set_log_sink(LogSink sink) { log::set_sink(std::move(sink)); }
/// Sends one event to the installed sink.
inline void log_event(const LogEvent& event) { log::emit(event); }

}  // namespace korvo::store
