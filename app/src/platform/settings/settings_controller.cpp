/*
 * Merges values set by the application with hand edits of the same text file, and falls back on a
 * shipped text. A text read from disk goes to take, which parses it and hands the result to use;
 * use replaces the settings, updates the process-wide copy and sends the signals. A write edits
 * the text found on disk under the file lock, then passes the outcome through take as well. Reads
 * and writes run one at a time in this controller's queue and share the last accepted and last
 * rejected text. The order is create, start, then close before destruction.
 */
#include "settings/settings_controller.hpp"

#include <algorithm>
#include <climits>

#include "log/app_log.hpp"
#include "settings/settings_globals.hpp"
#include "settings/toml_editor.hpp"

namespace korvo::app::settings {
namespace {

using platform::logError;
using platform::logInfo;
using platform::logWarn;

const QString kSource = QStringLiteral("settings");
const QString kFile = QStringLiteral("settings.toml");

SettingsValue valueIn(const HostSettings& s, const QString& key) {
    auto v = s.value(key);
    return v ? *v : SettingsValue{};
}

QString firstNode(const HostSettings& s) {
    const auto nodes = s.nodeServers();
    return nodes.empty() ? QString() : nodes.front().url;
}

/// Whether a value edited by hand (none: the key was removed) is the one the
/// application is writing.
bool sameAsApp(const SettingsValue* hand, const SettingsValue& app, const SettingsKey& key) {
    // A removed key means the key's empty value: where that is 0, the removal agrees with the
    // application writing 0 and with no other number. Without an empty value a removal never
    // agrees.
    if (!hand) return key.emptyValue && deepEquals(app, *key.emptyValue);
    const Checked c = checkValue(*key.kind, *hand);
    return c.ok() && deepEquals(*c.value, app);
}

bool sameRaw(const SettingsValue* a, const SettingsValue* b) {
    if (!a || !b) return a == b;
    return deepEquals(*a, *b);
}

/// Runs one queued task of a controller: waits for its turn, skipped once closed.
#define KORVO_QUEUED_TASK()          \
    const QString key_ = queueKey(); \
    co_await QueueTurn::wait(key_);  \
    const QueueTurn turn_(key_);     \
    if (closed_) co_return

}  // namespace

QString UseChange::text() const {
    return QStringLiteral("UseChange(") + what + QStringLiteral(": ") + from + QStringLiteral(" -> ") + to +
           QStringLiteral(", ") + (byApp ? QStringLiteral("app") : QStringLiteral("file")) + QLatin1Char(')');
}

std::expected<void, SettingsArgError> applyEdit(TomlEditor& editor, const QString& key, const SettingsValue& value) {
    const auto it = settingsKeysByPath().find(key);
    if (it == settingsKeysByPath().end())
        return std::unexpected(SettingsArgError{QStringLiteral("not a settings key"), QStringLiteral("path"), key});
    const SettingsKey& k = *it->second;
    // Tested before the kind, so it holds for lists and tables too: local_node.api_port set to 0
    // is taken out of the text, not written as 0.
    if (k.emptyValue && deepEquals(value, *k.emptyValue)) {
        editor.removeValue(key);
        return {};
    }
    if (k.kind->type == ValueKind::Type::Tables) {
        std::vector<SettingsMap> blocks;
        if (const SettingsList* l = value.list()) {
            for (const SettingsValue& b : *l) {
                if (const SettingsMap* m = b.map()) blocks.push_back(*m);
            }
        }
        std::optional<std::vector<SettingsMap>> current;
        if (auto parsed = parseSettingsToml(editor.text())) {
            if (const SettingsValue* v = rawValue(*parsed, key); v && v->list()) {
                current.emplace();
                for (const SettingsValue& b : *v->list()) {
                    if (const SettingsMap* m = b.map()) current->push_back(*m);
                }
            }
        }
        return editor.setTables(key, blocks, current);
    }
    return editor.setValue(key, value);
}

std::expected<std::unique_ptr<SettingsFileController>, SettingsStateError> SettingsFileController::create(
    std::shared_ptr<FileSettingsBackend> backend, const AppConfig& config, QString shippedText, Now now) {
    auto shipped = HostSettings::fromText(shippedText, config);
    if (!shipped) {
        if (auto* s = std::get_if<SettingsStateError>(&shipped.error())) return std::unexpected(*s);
        return std::unexpected(SettingsStateError{std::get<SettingsSyntaxError>(shipped.error()).text()});
    }
    std::unique_ptr<SettingsFileController> c(
        new SettingsFileController(std::move(backend), std::move(shippedText), *shipped, std::move(now)));
    setHostSettings(*shipped);
    setShippedHostSettings(*shipped);
    return c;
}

// `shipped` is copied into shipped_ and then moved into settings_. Members are built in
// declaration order, so shipped_ must stay declared before settings_, or it would copy a
// moved-from object.
SettingsFileController::SettingsFileController(std::shared_ptr<FileSettingsBackend> backend, QString shippedText,
                                               HostSettings shipped, Now now)
    : backend_(std::move(backend)),
      shippedText_(std::move(shippedText)),
      shipped_(shipped),
      settings_(std::move(shipped)),
      now_(std::move(now)) {
    debounce_.setSingleShot(true);
    // Each change starts the timer anew, so a burst gives one reload: changes at 0, 200 and 400 ms
    // lead to a single read at about 900 ms.
    debounce_.setInterval(500);
    connect(&debounce_, &QTimer::timeout, this, [this] { reload(); });
}

// Running tasks use this object across their waits, so close must have finished before it is
// destroyed.
SettingsFileController::~SettingsFileController() = default;

// The address keeps the queues of two controllers apart, and the prefix keeps them apart from the
// "file:" queue that `locked` enters while this turn is held.
QString SettingsFileController::queueKey() const {
    return QStringLiteral("controller:") + QString::number(reinterpret_cast<quintptr>(this), 16);
}

QCoro::Task<void> SettingsFileController::start() {
    {
        KORVO_QUEUED_TASK();
        auto readOrShip = [this]() -> QCoro::Task<std::expected<QString, SettingsIoError>> {
            auto text = backend_->read();
            if (!text) co_return std::unexpected(text.error());
            if (*text) co_return **text;
            if (auto w = backend_->write(shippedText_); !w) co_return std::unexpected(w.error());
            logInfo(kSource, QStringLiteral("settings.toml written from the default copy"));
            co_return QString(shippedText_);
        };
        auto read = co_await backend_->locked<QString>(readOrShip);
        if (read) {
            take(*read);
        } else {
            logWarn(kSource, kFile + QStringLiteral(" could not be read: ") + read.error().message);
            raise(SettingsNotice{SettingsNoticeKind::readFailed, {}, {}, {}, {}});
        }
    }
    watch();
}

void SettingsFileController::watch() {
    // close may have been called during the read in start and has then already dropped the
    // watcher, so none may be made afterwards.
    if (closed_) return;
    watcher_ = backend_->changes();
    if (watcher_) connect(watcher_.get(), &SettingsWatcher::changed, this, [this] { debounce_.start(); });
}

QCoro::Task<void> SettingsFileController::reload() {
    KORVO_QUEUED_TASK();
    co_await reloadNow();
}

// Needs the controller's turn held by the caller: reload has just taken it, recreate runs inside
// it.
QCoro::Task<void> SettingsFileController::reloadNow() {
    auto text = backend_->read();
    if (!text) {
        logWarn(kSource, kFile + QStringLiteral(" could not be read: ") + text.error().message);
        co_return;
    }
    if (!*text) {
        if (lastTaken_) co_await recreate();
        co_return;
    }
    // The watcher also reports the controller's own writes; their text equals lastTaken_ and ends
    // here. An equal lastRejected_ saves parsing the same damaged text again.
    if (**text == lastTaken_ || **text == lastRejected_) co_return;
    take(**text);
}

QCoro::Task<void> SettingsFileController::recreate() {
    // Looks again under the lock, since another program may have put the file back after reloadNow
    // found it missing. An empty optional means that it did.
    auto writeIfMissing = [this]() -> QCoro::Task<std::expected<std::optional<QString>, SettingsIoError>> {
        auto text = backend_->read();
        if (!text) co_return std::unexpected(text.error());
        if (*text) co_return std::optional<QString>{};
        const QString good = goodText();
        if (auto w = backend_->write(good); !w) co_return std::unexpected(w.error());
        co_return std::optional<QString>{good};
    };
    auto written = co_await backend_->locked<std::optional<QString>>(writeIfMissing);
    if (!written) {
        logWarn(kSource, kFile + QStringLiteral(" could not be written: ") + written.error().message);
        raise(SettingsNotice{SettingsNoticeKind::writeFailed, {}, {}, {}, {}});
        co_return;
    }
    if (!*written) {
        co_await reloadNow();  // it came back meanwhile
        co_return;
    }
    // goodText was built from the settings in use, so only the remembered text changes and take is
    // not needed; the watcher's event for this write then finds an equal text.
    lastTaken_ = **written;
    logInfo(kSource, QStringLiteral("settings.toml was missing, written again"));
    raise(SettingsNotice{SettingsNoticeKind::recreated, {}, {}, {}, {}});
}

void SettingsFileController::take(const QString& text, const QSet<QString>& appKeys) {
    const std::optional<HostSettings> lastGood = lastTaken_ ? std::optional<HostSettings>(settings_) : std::nullopt;
    auto read = readSettings(text, shipped_, lastGood);
    if (!read) {
        // The same damaged text is told once in a row. Accepting a text clears lastRejected_, so
        // damage that comes back after that is told again.
        if (text != lastRejected_) {
            logWarn(kSource, read.error().text());
            raise(SettingsNotice{SettingsNoticeKind::syntaxError, read.error().line, {}, {}, {}});
        }
        lastRejected_ = text;
        return;
    }
    lastRejected_.reset();
    lastTaken_ = text;
    for (const ValueIssue& issue : read->issues) {
        // issues_ holds only the issues of the last accepted text, so one that is mended and made
        // again is told again; unknownSeen_ keeps its keys for the controller's life.
        if (std::find(issues_.begin(), issues_.end(), issue) != issues_.end()) continue;
        logWarn(kSource, kFile + QStringLiteral(", ") + issue.text());
        raise(SettingsNotice{SettingsNoticeKind::badValue, issue.line.value_or(1), issue.key, issue.problem, {}});
    }
    issues_ = read->issues;
    // Unknown keys are told once per read that finds new ones, the first with
    // the count of the others: a file of many keys is one line in the log and
    // one notice, not one each.
    const UnknownKey* firstNew = nullptr;
    std::size_t news = 0;
    for (const UnknownKey& unknown : read->unknownKeys) {
        if (unknownSeen_.contains(unknown.key)) continue;
        unknownSeen_.insert(unknown.key);
        if (!firstNew) firstNew = &unknown;
        ++news;
    }
    if (firstNew) {
        QString line = kFile + QStringLiteral(", ") + firstNew->text();
        // With three new keys the line names the first and adds "and 2 more", and the notice
        // carries the count 2; a single one gives 0.
        if (news > 1) line += QStringLiteral(" (and %1 more unknown keys)").arg(news - 1);
        logWarn(kSource, line);
        raise(SettingsNotice{SettingsNoticeKind::unknownKey,
                             firstNew->line.value_or(1),
                             firstNew->key,
                             {},
                             {},
                             static_cast<int>(std::min<std::size_t>(news - 1, INT_MAX))});
    }
    use(read->settings, appKeys);
}

void SettingsFileController::use(const HostSettings& next, const QSet<QString>& appKeys) {
    QSet<QString> changed;
    for (const SettingsKey& k : settingsKeys()) {
        if (!deepEquals(valueIn(settings_, k.path), valueIn(next, k.path))) changed.insert(k.path);
    }
    if (changed.isEmpty()) return;
    const QString nodeBefore = firstNode(settings_);
    const QString relayBefore = settings_.muraboxUse();
    // The old node and relay are read above because this line overwrites them. Both copies are
    // updated before the signals, so a slot sees the new values in settings() and hostSettings().
    settings_ = next;
    setHostSettings(settings_);
    if (!streamsClosed_) emit this->changed(SettingsChange{settings_});
    struct Use {
        const char* what;
        QString key;
        QString from;
        QString to;
    };
    const Use uses[] = {{"node", QStringLiteral("node.servers"), nodeBefore, firstNode(settings_)},
                        {"murabox", QStringLiteral("murabox.servers"), relayBefore, settings_.muraboxUse()}};
    for (const Use& u : uses) {
        // A node list going from a, b to a, c sends `changed` but no useChanged, as the first
        // entry is still a.
        if (u.from == u.to) continue;
        // byApp needs both: the list itself changed and the application wrote it. Otherwise the
        // change counts as coming from the file.
        const UseChange change{QLatin1String(u.what), u.from, u.to, changed.contains(u.key) && appKeys.contains(u.key)};
        logInfo(kSource, change.text());
        if (!streamsClosed_) emit useChanged(change);
    }
}

// Builds a text that carries the settings in use. It starts from the last accepted text to keep
// the user's layout and edits the keys whose value in use differs, such as those set while the
// disk could not be written.
QString SettingsFileController::goodText() const {
    const QString base = lastTaken_.value_or(shippedText_);
    auto read = readSettings(base, shipped_);
    const HostSettings baseSettings = read ? read->settings : shipped_;
    // Text and settings fall back together: if the base does not read, both are the shipped ones,
    // so the comparison below fits the text being edited.
    TomlEditor editor(read ? base : shippedText_, shippedText_);
    for (const SettingsKey& k : settingsKeys()) {
        const SettingsValue inUse = valueIn(settings_, k.path);
        if (!deepEquals(valueIn(baseSettings, k.path), inUse)) (void)applyEdit(editor, k.path, inUse);
    }
    return editor.text();
}

void SettingsFileController::raise(SettingsNotice notice) {
    notices_.push_back(notice);
    if (!streamsClosed_) emit noticeRaised(notice);
}

// Checks everything before writing anything, so one bad entry leaves them all out. The result
// speaks only for the arguments: a failed disk write shows up as a writeFailed notice, not as an
// error here.
QCoro::Task<std::expected<void, SettingsArgError>> SettingsFileController::setAll(SettingsMap values) {
    SettingsMap checked;
    for (const auto& [key, value] : values) {
        auto c = checkAppValue(key, value);
        if (!c) co_return std::unexpected(c.error());
        checked.emplace_back(key, *c);
    }
    co_await write(std::move(checked));
    co_return std::expected<void, SettingsArgError>{};
}

QCoro::Task<void> SettingsFileController::write(SettingsMap values) {
    KORVO_QUEUED_TASK();
    SettingsMap entries;
    for (const auto& [key, value] : values) {
        if (!deepEquals(valueIn(settings_, key), value)) entries.emplace_back(key, value);
    }
    if (entries.empty()) co_return;

    struct Outcome {
        QSet<QString> applied;
        QString text;
        std::vector<SettingsNotice> notices;
    };
    // Holds the file lock from read to write, so another process that takes the lock cannot change
    // the file in between. Notices are returned, not raised, because they hold only once the write
    // has succeeded.
    auto mergeEntries = [this, &entries]() -> QCoro::Task<std::expected<Outcome, SettingsIoError>> {
        Outcome out;
        auto onDisk = backend_->read();
        if (!onDisk) co_return std::unexpected(onDisk.error());
        QString base;
        std::optional<SettingsMap> disk;
        std::optional<SettingsMap> old;
        if (!*onDisk) {
            if (lastTaken_) out.notices.push_back(SettingsNotice{SettingsNoticeKind::recreated, {}, {}, {}, {}});
            base = goodText();
        } else if (auto parsed = parseSettingsToml(**onDisk); !parsed) {
            // The damaged text is put aside before it is replaced; if that fails, the write stops
            // and the file stays as it is.
            auto saved = backend_->saveBroken(**onDisk, now_());
            if (!saved) co_return std::unexpected(saved.error());
            logWarn(kSource, kFile + QStringLiteral(" had errors, saved as ") + *saved);
            out.notices.push_back(SettingsNotice{SettingsNoticeKind::brokenSaved, {}, {}, {}, *saved});
            base = goodText();
        } else {
            base = **onDisk;
            disk = std::move(*parsed);
            if (lastTaken_ && **onDisk != *lastTaken_) {
                // Changed by someone else since it was last read.
                if (auto previous = parseSettingsToml(*lastTaken_)) old = std::move(*previous);
            }
        }
        TomlEditor editor(base, shippedText_);
        for (const auto& [key, value] : entries) {
            if (old) {
                const SettingsValue* hand = rawValue(*disk, key);
                // A raw value that differs between the last taken text and the disk was edited by
                // hand, and the hand edit wins. With 4000 last taken, 5000 on disk and 6000 from
                // the application, 5000 stays and a conflict is noted; had the disk 6000 too, the
                // key would be skipped without a notice.
                if (!sameRaw(hand, rawValue(*old, key))) {
                    if (!sameAsApp(hand, value, *settingsKeysByPath().at(key))) {
                        logWarn(kSource,
                                kFile + QStringLiteral(" edited at the same time: ") + key + QStringLiteral(" kept"));
                        out.notices.push_back(SettingsNotice{SettingsNoticeKind::conflict, {}, key, {}, {}});
                    }
                    continue;
                }
            }
            if (auto e = applyEdit(editor, key, value); !e) {
                co_return std::unexpected(SettingsIoError{e.error().message, false});
            }
            out.applied.insert(key);
        }
        if (!*onDisk || editor.text() != **onDisk) {
            if (auto w = backend_->write(editor.text()); !w) co_return std::unexpected(w.error());
        }
        out.text = editor.text();
        co_return out;
    };
    auto outcome = co_await backend_->locked<Outcome>(mergeEntries);
    if (!outcome) {
        logWarn(kSource, kFile + QStringLiteral(" could not be written: ") + outcome.error().message);
        raise(SettingsNotice{SettingsNoticeKind::writeFailed, {}, {}, {}, {}});
        // The values still take effect in memory. lastTaken_ keeps the old text, and goodText adds
        // the difference when it next builds a file.
        auto next = settings_.withValues(entries);
        if (!next) {
            logError(kSource, next.error().message);
            co_return;
        }
        QSet<QString> keys;
        for (const auto& [key, _] : entries) keys.insert(key);
        use(*next, keys);
        co_return;
    }
    lastRejected_.reset();
    // The merged text takes the same path as one read from disk, so hand edits found in it take
    // effect too; only the keys in `applied` count as the application's own.
    take(outcome->text, outcome->applied);
    for (SettingsNotice& n : outcome->notices) raise(std::move(n));
}

QCoro::Task<void> SettingsFileController::close() {
    // Set first, so that tasks still queued end at their check; stopping the timer and the watcher
    // then keeps file changes from queueing new reloads.
    closed_ = true;
    debounce_.stop();
    watcher_.reset();
    {
        // Waits for the task that is running; queued ones see `closed_` and end.
        const QString key = queueKey();
        co_await QueueTurn::wait(key);
        const QueueTurn turn(key);
    }
    // Signals end only here, so the running task can still send its own.
    streamsClosed_ = true;
}

}  // namespace korvo::app::settings
