#pragma once
// The built-in node's folder: its configuration file written from a fixed
// template (and never over a file the user edited), the digests of the
// texts written here, the owner API secret, the pid file, and the ports and
// chain-data folder read back out of the configuration in use.
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

#include "net_gate.hpp"
#include "records/node_records.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::node {

using net::Chain;

/// "main", "zeva", "user": the chain's folder name in every node path.
QString chainFolderName(Chain chain);

/// Where the built-in node lives: the node root and the node program.
struct BuiltInNodeLocation {
    QString root;     ///< the data folder + "/node"
    QString program;  ///< the application's folder + "/bin/mura"
    static BuiltInNodeLocation of(const QString& dataFolder, const QString& appFolder);
    bool operator==(const BuiltInNodeLocation&) const = default;
};

std::size_t qHash(const NodeTomlOptions& o, std::size_t seed = 0) noexcept;

/// The four local ports of a node; they do not depend on the chain.
struct NodePorts {
    int api{0};
    int p2p{0};
    int walletListener() const { return api + 2; }
    int stratum() const { return api + 3; }
    /// From the loaded settings ("local_node.api_port", "local_node.p2p_port").
    static std::expected<NodePorts, settings::SettingsStateError> of();
    bool operator==(const NodePorts&) const = default;
};

/// Whether a text is a peer address the configuration accepts: ip:port or [ipv6]:port.
bool isPeerAddress(const QString& text);

/// Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes.
QString textDigest(const QString& text);

/// What a preparation found.
struct PreparedFolder {
    bool handEdited{false};
    int apiPort{0};
    int p2pPort{0};
    std::optional<QString> tomlDbRoot;  ///< db_root named by the file in use
};

/// The files of one chain's node folder. File work here blocks: callers run
/// it off the UI thread.
class NodeFolder {
  public:
    using Log = std::function<void(const QString&)>;
    NodeFolder(QString root, Chain chain, Log log = {});

    Chain chain() const { return chain_; }
    const QString& folder() const { return folder_; }
    QString tomlPath() const;
    QString digestPath() const;
    QString secretPath() const;
    QString pidPath() const;
    QString logPath() const;

    /// The chain-data folder for the options: their path when it is not blank, else folder/chain_data.
    QString dbRoot(const NodeTomlOptions& options) const;
    /// The configuration text for the options and ports.
    QString render(const NodeTomlOptions& options, const NodePorts& ports) const;
    /// The peer lines that follow the capabilities line.
    QString p2pExtra(const NodeTomlOptions& options) const;

    /// Creates the folder (0700), writes the configuration unless it was
    /// edited by hand, creates the API secret once (0600), reads the ports
    /// and db_root back. A failure names the file and leaves the node unstarted.
    std::expected<PreparedFolder, QString> prepare(const NodeTomlOptions& options, const NodePorts& ports) const;
    /// Whether the configuration file is there and is not one this
    /// application wrote (its digest is not listed). Reads only.
    bool editedByHand() const;
    /// Ports and db_root of the configuration file; the given ports where it names none.
    PreparedFolder readPorts(const NodePorts& ports) const;
    /// The API secret's first line, trimmed; none when missing or empty.
    std::optional<QString> readSecret() const;

    /// 20 characters from A-Z, a-z and 0-9, drawn uniformly by the system's secure generator.
    static QString randomSecret();

  private:
    QString root_;
    Chain chain_;
    QString folder_;
    Log log_;
};

/// The configuration template, placeholders in double braces.
const QString& nodeTomlTemplate();

}  // namespace korvo::app::node
