#pragma once
// The address a relay mailbox server is checked at: plain WebSocket only
// for this computer, TLS for every other host.
#include <QString>

namespace korvo::app::desk::transfer {

bool relayProbeLoopback(const QString& host);
/// "ws://host:port" or "wss://host:port", an IPv6 host in brackets. The
/// host is written as given: "127.1" stays "127.1" (and is no loopback).
QString relayProbeUri(const QString& host, int port);

}  // namespace korvo::app::desk::transfer
