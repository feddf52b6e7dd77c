#pragma once
// The user's consent to reach nodes in the shared address space over plain
// HTTP, kept in "lan_nodes.json" in the data folder: {"plainHttp":[keys]}.
// Read once per run; problems with the file are silent and leave the
// consent for this run only.
#include <QString>
#include <QStringList>

namespace korvo::app::net {

/// Lower-case host, ":" and port (80 when the URL gives none).
QString plainHttpNodeKey(const QString& url);
/// Records the consent for a URL that needs it; saves when the key is new.
void allowPlainHttpNode(const QString& url);
/// True when the node was agreed to, or when this run found no consent file
/// at its first read (then the node is recorded as agreed).
bool plainHttpAgreedOrEarlier(const QString& url);
/// True only when the user agreed to plain HTTP for this node.
bool plainHttpAgreed(const QString& url);
/// The consent set as held in memory, sorted.
QStringList plainHttpConsents();
/// Forgets what this run read (tests).
void resetPlainHttpConsents();

}  // namespace korvo::app::net
