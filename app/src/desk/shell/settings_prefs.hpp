#pragma once
// The settings pages' remembered choices (which node is in use, labels and
// own-node marks of nodes, answers given once, the label of a wallet without
// a registry entry) and the jump into the settings page that holds a
// service: the target is kept (with a counter, so the same jump twice still
// moves the page) and the page is opened. Every change of a stored field is
// written under "desk.prefs"; the node typed in this run and the jump are
// never stored.
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "desk_nav.hpp"

namespace korvo::app::desk {

class DeskStore;

enum class SettingsJump { node, tor, murabox, http, experimental, confirmations };
QString settingsJumpName(SettingsJump j);
std::optional<SettingsJump> settingsJumpOf(const QString& name);
/// The page that holds the target.
DeskRoute settingsJumpRoute(SettingsJump j);

/// A set of texts that keeps the order its members were added in (the
/// stored arrays are written in that order). Taking a QSet keeps the order
/// of the members it still holds and adds the new ones after them.
class OrderedTexts {
  public:
    OrderedTexts() = default;
    OrderedTexts(std::initializer_list<QString> texts);
    OrderedTexts& operator=(const QSet<QString>& set);
    operator QSet<QString>() const { return QSet<QString>(list_.begin(), list_.end()); }
    bool contains(const QString& t) const { return list_.contains(t); }
    void insert(const QString& t);
    void remove(const QString& t) { list_.removeAll(t); }
    qsizetype size() const { return list_.size(); }
    bool isEmpty() const { return list_.isEmpty(); }
    const QStringList& list() const { return list_; }
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }
    bool operator==(const OrderedTexts&) const = default;

  private:
    QStringList list_;
};

struct SettingsPrefs {
    /// The relay listener starts when a wallet opens (a wallet without an autostart record of its own).
    bool muraboxOnStart{true};
    /// Kept and written back unchanged.
    bool nodeBackground{false};
    /// The built-in node is the chosen node.
    bool builtin{false};
    /// The node typed in the node settings (this run only).
    std::optional<QString> typedNode;
    /// The user's labels of node addresses.
    QMap<QString, QString> nodeLabels;
    /// Kept and written back unchanged.
    OrderedTexts removedNodes;
    /// The wallet label shown when no open wallet id is known.
    std::optional<QString> walletLabel;
    /// Kept and written back unchanged.
    OrderedTexts removedWallets;
    /// Addresses the user marked as own nodes.
    OrderedTexts mineNodes;
    /// Per own node: whether another node may be used while it syncs.
    QMap<QString, bool> ownFallback;
    /// Own nodes whose plain-HTTP warning was acknowledged.
    OrderedTexts plainHttpSeen;
    /// The latest jump (this run only) and its number: 1 for the first jump of a run.
    std::optional<SettingsJump> jump;
    int jumpCount{0};
    bool operator==(const SettingsPrefs&) const = default;

    /// The stored form: every field but the typed node and the jump.
    nlohmann::ordered_json toJson() const;
    /// Takes what it can of a stored object; a member of another type gives its default.
    static SettingsPrefs fromJson(const nlohmann::json& stored);
};

class SettingsPrefsController : public QObject {
    Q_OBJECT
  public:
    /// The controller made last is the one the settings pages find. It starts
    /// from the start values given to `setStart` (defaults without them).
    explicit SettingsPrefsController(DeskNav* nav, QObject* parent = nullptr);
    /// The preferences of this run; none before the shell made them.
    static SettingsPrefsController* installed();
    /// Start-up's store and the "desk.prefs" document it read before the first frame.
    static void setStart(std::shared_ptr<DeskStore> store, std::optional<nlohmann::json> stored);

    const SettingsPrefs& prefs() const { return prefs_; }
    /// Takes the record; a change of a stored field is written once.
    void set(SettingsPrefs prefs);
    /// Keeps the jump, then opens its page; nothing is written.
    void jumpTo(SettingsJump target);
    /// For tests: a store of their own and the document it holds.
    void attach(std::shared_ptr<DeskStore> store, const std::optional<nlohmann::json>& stored);

  signals:
    void changed();
    /// A write of "desk.prefs" ended (for tests: ok false when the store refused).
    void saved(bool ok);

  private:
    void save(const SettingsPrefs& before);
    QPointer<DeskNav> nav_;
    std::shared_ptr<DeskStore> store_;
    SettingsPrefs prefs_;
};

}  // namespace korvo::app::desk
