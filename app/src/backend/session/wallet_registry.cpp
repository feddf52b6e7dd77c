/*
 * Keeps the list of wallets in wallets.json under one root folder and finds wallet folders the
 * list does not name. `load` reads the file into `entries_` and sets aside in `kept_` what it
 * cannot use, which `save` writes back. The methods that change the list wait for their turn,
 * refuse a file from a newer version, and take over the new state in memory only once `save` has
 * written it, so a failed write leaves memory as it was. A file that does not parse is moved aside
 * and the list rebuilt from the folders on disk.
 */
#include "session/wallet_registry.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include "files/owner_files.hpp"
#include "files/queue_turn.hpp"
#include "history/meta.hpp"
#include "l10n/app_localizations.h"
#include "l10n/languages.h"
#include "log/app_log.hpp"
#include "session/wallet_service.hpp"

namespace korvo::app::core {

using json = nlohmann::ordered_json;
using platform::QueueTurn;

namespace {

// The order counts: `scan` and `rebuild` walk the chains in it, so mainnet wallets come first and
// take the lowest default names.
constexpr WalletChain kChains[] = {WalletChain::mainnet, WalletChain::zevadev, WalletChain::usernet};

// Capital digits are refused, so an id has one spelling only. As ids become folder names, this
// also keeps slashes and dots out of the paths built from them.
bool isHex(const QString& s, int len) {
    if (s.size() != len) return false;
    for (QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

// None for a value that is no string or no valid ISO time. `tryParse` refuses an entry over a bad
// creation time but merely drops a bad opening time.
std::optional<QDateTime> parseTime(const json& v) {
    if (!v.is_string()) return std::nullopt;
    auto t = QDateTime::fromString(QString::fromStdString(v.get<std::string>()), Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t;
}

// A missing key and a value of another type give the same answer, none, so callers need a single
// check.
std::optional<QString> text(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

RegistryError registryError(QString message) { return {RegistryError::Kind::registry, std::move(message), {}}; }
RegistryError fileError(QString message) { return {RegistryError::Kind::fileSystem, std::move(message), {}}; }

// A folder's last change stands in for the creation time of a wallet found on disk; `now` is used
// when the file system gives no valid time.
QDateTime modified(const QString& path, const QDateTime& now) {
    const QFileInfo fi(path);
    const auto t = fi.lastModified();
    return t.isValid() ? t : now;
}

}  // namespace

QString walletChainName(WalletChain c) {
    switch (c) {
        case WalletChain::mainnet: return QStringLiteral("mainnet");
        case WalletChain::zevadev: return QStringLiteral("zevadev");
        case WalletChain::usernet: return QStringLiteral("usernet");
    }
    return QStringLiteral("mainnet");
}

// Searches through `walletChainName` rather than a second table, so the two directions cannot
// disagree. The match is exact, capitals included.
std::optional<WalletChain> walletChainOf(const QString& name) {
    for (auto c : kChains)
        if (walletChainName(c) == name) return c;
    return std::nullopt;
}

// The time is turned to UTC before the Z is appended, as the Z is plain text here: 14:00 at two
// hours ahead of UTC is written as 12:00:00.000Z.
QString registryTime(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Id, label, chain, folder and creation time are required, and without one of them the result is
// none; `load` then keeps the raw item instead. The opening time and the fingerprints are
// optional, and a malformed one is left out without costing the entry.
std::optional<WalletEntry> WalletEntry::tryParse(const json& v) {
    if (!v.is_object()) return std::nullopt;
    auto id = text(v, "id");
    auto label = text(v, "label");
    auto chainName = text(v, "chain");
    if (!id || !label || !chainName) return std::nullopt;
    auto chain = walletChainOf(*chainName);
    if (!chain) return std::nullopt;
    // A legacy id must name the entry's own chain: "legacy-mainnet" with the chain usernet is
    // refused.
    if (!isHex(*id, 32) && *id != QStringLiteral("legacy-") + *chainName) return std::nullopt;
    auto dir = text(v, "dataDir");
    if (!dir || dir->isEmpty()) return std::nullopt;
    auto created = v.contains("createdAt") ? parseTime(v["createdAt"]) : std::nullopt;
    if (!created) return std::nullopt;
    WalletEntry e{*id, *label, *chain, *dir, *created, std::nullopt, std::nullopt, std::nullopt};
    if (v.contains("lastOpenedAt")) e.lastOpenedAt = parseTime(v["lastOpenedAt"]);
    if (auto p = text(v, "phraseFingerprint"); p && isHex(*p, 64)) e.phraseFingerprint = p;
    if (auto w = text(v, "walletFingerprint"); w && isHex(*w, 8)) e.walletFingerprint = w;
    return e;
}

// Optional values that are not set are omitted rather than written as null. Keys appear in the
// order set here, since the JSON type keeps insertion order.
json WalletEntry::toJson() const {
    json o = json::object();
    o["id"] = id.toStdString();
    o["label"] = label.toStdString();
    o["chain"] = walletChainName(chain).toStdString();
    o["dataDir"] = dataDir.toStdString();
    o["createdAt"] = registryTime(createdAt).toStdString();
    if (lastOpenedAt) o["lastOpenedAt"] = registryTime(*lastOpenedAt).toStdString();
    if (phraseFingerprint) o["phraseFingerprint"] = phraseFingerprint->toStdString();
    if (walletFingerprint) o["walletFingerprint"] = walletFingerprint->toStdString();
    return o;
}

// The root is normalised once, so the paths built from it and the prefix check in `remove` use the
// same spelling. An empty clock or random source is replaced by the system's; passing them in
// makes times and ids predictable.
WalletRegistry::WalletRegistry(const QString& root, Clock clock, Random random)
    : root_(normaliseRoot(root)), clock_(std::move(clock)), random_(std::move(random)) {
    if (!clock_) clock_ = [] { return QDateTime::currentDateTimeUtc(); };
    if (!random_)
        random_ = [](int n) {
            QByteArray b(n, Qt::Uninitialized);
            // Fills whole 32-bit words, so `n` must be a multiple of four or the last bytes stay
            // unset. `newId` asks for 16 bytes, which is four words.
            QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(b.data()), n / 4);
            return b;
        };
}

// Works on the text alone and follows no links: "/a/./b/../c/" becomes "/a/c". A ".." with nothing
// left to remove is dropped, and a relative root stays relative.
QString WalletRegistry::normaliseRoot(const QString& root) {
    QStringList out;
    for (const auto& seg : root.split(QLatin1Char('/'))) {
        if (seg.isEmpty() || seg == QStringLiteral(".")) continue;
        if (seg == QStringLiteral("..")) {
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out.push_back(seg);
    }
    const QString joined = out.join(QLatin1Char('/'));
    return root.startsWith(QLatin1Char('/')) ? QLatin1Char('/') + joined : joined;
}

// The chain is the last folder, below the id: root/wallets/id/chain. `scan` looks for this same
// layout, so the two must change together.
QString WalletRegistry::walletDirOf(const QString& root, WalletChain chain, const QString& id) {
    return root + QStringLiteral("/wallets/") + id + QLatin1Char('/') + walletChainName(chain);
}
// The legacy layout has no id folder: the chain sits directly below "wallets". Its name is not 32
// hex digits, so `scan` passes over it and `legacyEntry` covers it instead.
QString WalletRegistry::firstWalletDir(const QString& root, WalletChain chain) {
    return root + QStringLiteral("/wallets/") + walletChainName(chain);
}
// Takes the last two folders off a path from `firstWalletDir`: "/r/wallets/mainnet" gives "/r".
// Trailing slashes go first, as they would otherwise count as folders; a path of fewer than two
// parts loses nothing more.
QString WalletRegistry::rootOf(const QString& walletDir) {
    QStringList parts = walletDir.split(QLatin1Char('/'));
    while (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    if (parts.size() >= 2) parts.resize(parts.size() - 2);
    return parts.join(QLatin1Char('/'));
}

std::optional<WalletEntry> WalletRegistry::byId(const QString& id) const {
    for (const auto& e : entries_)
        if (e.id == id) return e;
    return std::nullopt;
}

// `load` takes the id from the file unchecked, so it may name a wallet that is not listed; such an
// id counts as none.
std::optional<QString> WalletRegistry::lastUsedId() const {
    if (lastUsed_ && byId(*lastUsed_)) return lastUsed_;
    return std::nullopt;
}

// Returns the trimmed name, which is what callers must store. Marks are looked for before the
// length, so a name failing both is reported for its marks. Blanks and line ends around the name
// are gone by then and cause no error.
RegistryResult<QString> WalletRegistry::checkLabel(const QString& label) {
    const QString t = label.trimmed();
    for (char32_t c : t.toUcs4()) {
        // The separators and direction marks are named one by one because Unicode does not class
        // them as control characters, so the category test below would let them through.
        const bool mark = c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                          (c >= 0x2066 && c <= 0x2069);
        if (mark || QChar::category(c) == QChar::Other_Control)
            return std::unexpected(
                RegistryError{RegistryError::Kind::nameMarks,
                              QStringLiteral("a wallet name cannot hold control or direction characters"),
                              {}});
    }
    // Counts code points, not UTF-16 units: 32 emoji of one code point each take 64 units in the
    // string and still fit.
    const auto n = t.toUcs4().size();
    if (n < 1 || n > 32)
        return std::unexpected(
            RegistryError{RegistryError::Kind::nameLength, QStringLiteral("a wallet name is 1 to 32 characters"), {}});
    return t;
}

// `load` sets the newer version while still reading the entries, so such a list can be shown but
// not changed. `save` asks again, which covers every write.
RegistryResult<void> WalletRegistry::writable() const {
    if (!newerVersion_) return {};
    return std::unexpected(RegistryError{
        RegistryError::Kind::newerVersion,
        QStringLiteral("wallets.json is from a newer version of the app (version %1); update the app to change the "
                       "wallet list")
            .arg(*newerVersion_),
        {}});
}

// The iterator points into `entries_` and is void once that list is replaced, so callers copy what
// they need before then.
RegistryResult<std::vector<WalletEntry>::const_iterator> WalletRegistry::find(const QString& id) const {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->id == id) return it;
    return std::unexpected(
        RegistryError{RegistryError::Kind::notListed, QStringLiteral("no wallet with id ") + id, {}});
}

// Tries 1, 2, 3 and so on until a name is free in both lists. `also` carries entries not yet in
// `entries_`, such as those found earlier in the same scan. The search ends only if the text
// differs for each number.
QString WalletRegistry::defaultLabel(const std::vector<WalletEntry>& also) const {
    // In the window's language, as the onboarding pages name a wallet left unnamed.
    const AppLocalizations* window = korvo::l10n::windowCatalogue();
    // Without a window there is no catalogue to ask, so the English texts serve.
    const AppLocalizations& texts = window ? *window : AppLocalizations::english();
    for (int n = 1;; ++n) {
        const QString label = texts.deskOnbDefaultWalletName(n);
        auto taken = [&](const std::vector<WalletEntry>& v) {
            return std::any_of(v.begin(), v.end(), [&](const WalletEntry& e) { return e.label == label; });
        };
        if (!taken(entries_) && !taken(also)) return label;
    }
}

// 16 random bytes give 32 lowercase hex digits, the form `tryParse` and `scan` accept as an id.
QString WalletRegistry::newId() const { return QString::fromLatin1(random_(16).toHex()); }

// Writes the list it is given rather than `entries_`, so callers can try a changed copy and drop
// it on failure. It leaves `entries_` and `lastUsed_` untouched; taking over the new state is the
// caller's part.
RegistryResult<void> WalletRegistry::save(const std::vector<WalletEntry>& entries,
                                          const std::optional<QString>& lastUsed) {
    if (auto w = writable(); !w) return w;
    if (auto r = platform::makeOwnerFolder(root_); !r) return std::unexpected(fileError(r.error()));
    json doc = json::object();
    doc["version"] = 1;
    // An id that is not in the list being written is stored as null, so the file never points at a
    // wallet missing from that list.
    const bool listed = lastUsed && std::any_of(entries.begin(), entries.end(),
                                                [&](const WalletEntry& e) { return e.id == *lastUsed; });
    doc["lastUsedId"] = listed ? json(lastUsed->toStdString()) : json(nullptr);
    json wallets = json::array();
    for (const auto& e : entries) wallets.push_back(e.toJson());
    // Items `load` could not use are written back unchanged, after the known ones; leaving them
    // out would erase them at the first change.
    for (const auto& k : kept_) wallets.push_back(k);
    doc["wallets"] = std::move(wallets);
    const auto text = doc.dump(2);
    // The file is replaced as a whole, so a write that breaks off does not leave half a list for
    // the next `load` to take as damaged.
    if (auto r = platform::writeFileAtomically(filePath(), QByteArray::fromStdString(text)); !r)
        return std::unexpected(fileError(r.error()));
    return {};
}

// Looks for folders named by an id that neither `entries_` nor `already` lists. It only reports
// what it finds; adding and saving are left to the caller.
std::vector<WalletEntry> WalletRegistry::scan(const std::vector<WalletEntry>& already) const {
    std::vector<WalletEntry> found;
    const QDir wallets(root_ + QStringLiteral("/wallets"));
    if (!wallets.exists()) return found;
    // Sorted by name, so the same folders give the same order and the same default names at each
    // scan.
    const auto items =
        wallets.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    const auto now = clock_();
    for (auto chain : kChains) {
        for (const auto& item : items) {
            // A link could lead out of the root, so links are passed over here and again for the
            // chain folder below.
            if (item.isSymLink() || !item.isDir()) continue;
            const auto name = item.fileName();
            if (!isHex(name, 32)) continue;
            auto listed = [&](const std::vector<WalletEntry>& v) {
                return std::any_of(v.begin(), v.end(), [&](const WalletEntry& e) { return e.id == name; });
            };
            if (listed(entries_) || listed(already)) continue;
            const QString dir = walletDirOf(root_, chain, name);
            const QFileInfo fi(dir);
            // The "korvo" folder inside is what marks a wallet. A folder `add` has just made does
            // not have it yet and is not reported.
            if (fi.isSymLink() || !QFileInfo(dir + QStringLiteral("/korvo")).isDir()) continue;
            // Names given earlier in this scan count as taken too; without them two found wallets
            // would both get the first free default name.
            std::vector<WalletEntry> seen = already;
            seen.insert(seen.end(), found.begin(), found.end());
            found.push_back(WalletEntry{name, defaultLabel(seen), chain, dir, modified(dir, now), {}, {}, {}});
        }
    }
    return found;
}

// Whether the folder exists is passed in because the callers learn it differently: `rebuild` looks
// at the disk, `adoptLegacy` awaits an answer. None also when `listed` already has the entry, so
// adopting twice adds nothing.
std::optional<WalletEntry> WalletRegistry::legacyEntry(WalletChain chain, bool exists,
                                                       const std::vector<WalletEntry>& listed) const {
    const QString id = QStringLiteral("legacy-") + walletChainName(chain);
    if (!exists) return std::nullopt;
    if (std::any_of(listed.begin(), listed.end(), [&](const WalletEntry& e) { return e.id == id; }))
        return std::nullopt;
    const QString dir = firstWalletDir(root_, chain);
    return WalletEntry{id, defaultLabel(listed), chain, dir, modified(dir, clock_()), {}, {}, {}};
}

// Called from within `load`, whose turn it runs under, so it takes none itself. `load` has cleared
// the newer version by then, or the `save` below would be refused.
RegistryResult<void> WalletRegistry::rebuild(const std::set<WalletChain>& unlisted) {
    entries_.clear();
    kept_.clear();
    lastUsed_.reset();
    // The time in milliseconds sets apart the copies of files damaged at different moments.
    const QString aside = filePath() + QStringLiteral(".damaged-") + QString::number(clock_().toMSecsSinceEpoch());
    // Must come before `save`, which would otherwise overwrite the damaged file. If the move
    // fails, nothing is written and the list stays empty.
    if (!QFile::rename(filePath(), aside))
        return std::unexpected(fileError(QStringLiteral("wallets.json could not be moved aside to ") + aside));
    platform::logWarn(QStringLiteral("wallets"), QStringLiteral("wallets.json did not parse; kept as ") + aside);
    auto list = scan({});
    for (auto chain : kChains) {
        // The caller's set holds back only the legacy wallets of these chains; wallets in folders
        // of their own were already found by `scan`.
        if (unlisted.contains(chain)) continue;
        const bool exists = QFileInfo(firstWalletDir(root_, chain) + QStringLiteral("/korvo")).isDir();
        if (auto e = legacyEntry(chain, exists, list)) list.push_back(*e);
    }
    if (auto r = save(list, std::nullopt); !r) return r;
    entries_ = std::move(list);
    return {};
}

// A missing file is an empty list and no error. An unreadable one is an error and stays where it
// is; only content that was read and does not parse leads to `rebuild`.
QCoro::Task<RegistryResult<void>> WalletRegistry::load(std::set<WalletChain> unlisted) {
    auto waiting = QueueTurn::wait(turnKey());
    co_await waiting;
    // The turn stays in scope to the end of the coroutine, across later awaits as well. The other
    // methods open the same way, so they must not call one another and wait while holding it.
    QueueTurn turn(turnKey());
    entries_.clear();
    kept_.clear();
    newerVersion_.reset();
    lastUsed_.reset();
    QFile f(filePath());
    if (!f.exists()) co_return RegistryResult<void>{};
    if (!f.open(QIODevice::ReadOnly))
        co_return std::unexpected(
            registryError(QStringLiteral("wallets.json could not be read (%1)").arg(f.errorString())));
    const QByteArray bytes = f.readAll();
    // `readAll` returns what it got even when reading broke off. Without this check a partial read
    // would look like damage and a good file would be moved aside.
    if (f.error() != QFileDevice::NoError)
        co_return std::unexpected(
            registryError(QStringLiteral("wallets.json could not be read (%1)").arg(f.errorString())));
    f.close();
    // A list nesting deeper than any the application writes, or holding a
    // NUL, is damaged too: refused before a tree is built of it. The reading
    // keeps each entry's key order (entries this version does not know are
    // written back as they stand) in time linear in the list.
    auto parsed = history::parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!parsed || !parsed->is_object()) co_return rebuild(unlisted);
    json doc = std::move(*parsed);
    const auto wallets = doc.find("wallets");
    if (wallets == doc.end() || !wallets->is_array()) co_return rebuild(unlisted);
    // A missing version, or one that is not a whole number, does not block changes; only a number
    // above 1 does.
    if (auto v = doc.find("version"); v != doc.end() && v->is_number_integer() && v->get<std::int64_t>() > 1)
        newerVersion_ = v->get<std::int64_t>();
    QSet<QString> listed;
    for (auto& item : *wallets) {
        auto e = WalletEntry::tryParse(item);
        // The first entry with an id wins. A second one with the same id goes to `kept_`, as does
        // an item that does not parse, so both stay in the file without being listed.
        if (e && !listed.contains(e->id)) {
            listed.insert(e->id);
            entries_.push_back(std::move(*e));
        } else {
            kept_.push_back(std::move(item));
        }
    }
    if (auto l = doc.find("lastUsedId"); l != doc.end() && l->is_string())
        lastUsed_ = QString::fromStdString(l->get<std::string>());
    co_return RegistryResult<void>{};
}

// The folder is made before the entry is saved, so a listed wallet has a place on disk. If saving
// fails, the empty folder remains, and `scan` ignores it.
QCoro::Task<RegistryResult<WalletEntry>> WalletRegistry::add(std::optional<QString> label) {
    auto waiting = QueueTurn::wait(turnKey());
    co_await waiting;
    QueueTurn turn(turnKey());
    if (auto w = writable(); !w) co_return std::unexpected(w.error());
    QString name;
    if (label) {
        auto checked = checkLabel(*label);
        if (!checked) co_return std::unexpected(checked.error());
        name = *checked;
    } else {
        name = defaultLabel();
    }
    const QString id = newId();
    const QString dir = walletDirOf(root_, WalletChain::mainnet, id);
    if (auto r = platform::makeOwnerFolder(dir); !r) co_return std::unexpected(fileError(r.error()));
    WalletEntry e{id, name, WalletChain::mainnet, dir, clock_(), {}, {}, {}};
    // The change is made on a copy, which replaces `entries_` only after the write succeeded. The
    // methods below that alter entries follow the same order.
    auto list = entries_;
    list.push_back(e);
    if (auto r = save(list, lastUsed_); !r) co_return std::unexpected(r.error());
    entries_ = std::move(list);
    co_return e;
}

namespace {
// Changes the entry in the list it is given, which callers pass as a copy of `entries_`, and
// returns the entry as it stands afterwards. An unknown id leaves the list as it was.
template <typename F>
RegistryResult<WalletEntry> replaced(std::vector<WalletEntry>& list, const QString& id, F change) {
    for (auto& e : list)
        if (e.id == id) {
            change(e);
            return e;
        }
    return std::unexpected(
        RegistryError{RegistryError::Kind::notListed, QStringLiteral("no wallet with id ") + id, {}});
}
}  // namespace

// The label is checked before the id is looked up, so a bad name for an unknown wallet is reported
// as a bad name.
QCoro::Task<RegistryResult<WalletEntry>> WalletRegistry::rename(QString id, QString label) {
    auto waiting = QueueTurn::wait(turnKey());
    co_await waiting;
    QueueTurn turn(turnKey());
    if (auto w = writable(); !w) co_return std::unexpected(w.error());
    auto checked = checkLabel(label);
    if (!checked) co_return std::unexpected(checked.error());
    auto list = entries_;
    auto e = replaced(list, id, [&](WalletEntry& x) { x.label = *checked; });
    if (!e) co_return e;
    if (auto r = save(list, lastUsed_); !r) co_return std::unexpected(r.error());
    entries_ = std::move(list);
    co_return e;
}

// The opening time and the last used id go into one write, so the file cannot hold one without the
// other.
QCoro::Task<RegistryResult<WalletEntry>> WalletRegistry::markOpened(QString id) {
    auto waiting = QueueTurn::wait(turnKey());
    co_await waiting;
    QueueTurn turn(turnKey());
    if (auto w = writable(); !w) co_return std::unexpected(w.error());
    auto list = entries_;
    const auto now = clock_();
    auto e = replaced(list, id, [&](WalletEntry& x) { x.lastOpenedAt = now; });
    if (!e) co_return e;
    if (auto r = save(list, id); !r) co_return std::unexpected(r.error());
    entries_ = std::move(list);
    lastUsed_ = id;
    co_return e;
}

// Changes only which wallet counts as last used; its opening time stays as it was.
QCoro::Task<RegistryResult<void>> WalletRegistry::setLastUsed(QString id) {
    auto waiting = QueueTurn::wait(turnKey());
    co_await waiting;
    QueueTurn turn(turnKey());
    if (auto w = writable(); !w) co_return w;
    // Needed because `save` would quietly store null for an id that is not listed, and the caller
    // would be told it worked.
    if (auto f = find(id); !f) co_return std::unexpected(f.error());
    if (auto r = save(entries_, id); !r) co_return r;
    lastUsed_ = id;
    co_return RegistryResult<void>{};
}

QCoro::Task<RegistryResult<WalletEntry>> WalletRegistry::setWalletFingerprint(QString id, QString value) {
    auto waiting = QueueTurn::wait(turnKey());
    co_await waiting;
    QueueTurn turn(turnKey());
    if (auto w = writable(); !w) co_return std::unexpected(w.error());
    if (!isHex(value, 8))
        co_return std::unexpected(
            registryError(QStringLiteral("wallet fingerprint is not 8 lowercase hex characters")));
    auto f = find(id);
    if (!f) co_return std::unexpected(f.error());
    // An unchanged value is answered without a write, so setting the same fingerprint again does
    // not touch the file.
    if ((*f)->walletFingerprint == value) co_return **f;
    auto list = entries_;
    // This cannot miss: `find` has just seen the id, and nothing is awaited between the two.
    auto e = replaced(list, id, [&](WalletEntry& x) { x.walletFingerprint = value; });
    if (auto r = save(list, lastUsed_); !r) co_return std::unexpected(r.error());
    entries_ = std::move(list);
    co_return e;
}

// Looks the id up through `replaced`, so an unknown wallet is reported after the value has been
// checked, and an equal value is written again.
QCoro::Task<RegistryResult<WalletEntry>> WalletRegistry::setPhraseFingerprint(QString id, QString value) {
    auto waiting = QueueTurn::wait(turnKey());
    co_await waiting;
    QueueTurn turn(turnKey());
    if (auto w = writable(); !w) co_return std::unexpected(w.error());
    if (!isHex(value, 64))
        co_return std::unexpected(registryError(QStringLiteral("fingerprint is not 64 lowercase hex characters")));
    auto list = entries_;
    auto e = replaced(list, id, [&](WalletEntry& x) { x.phraseFingerprint = value; });
    if (!e) co_return e;
    if (auto r = save(list, lastUsed_); !r) co_return std::unexpected(r.error());
    entries_ = std::move(list);
    co_return e;
}

// Takes the wallet off the list and leaves its folder alone, so `rescan` can report it again if it
// has a folder of its own below the root.
QCoro::Task<RegistryResult<void>> WalletRegistry::forget(QString id) {
    auto waiting = QueueTurn::wait(turnKey());
    co_await waiting;
    QueueTurn turn(turnKey());
    if (auto w = writable(); !w) co_return w;
    if (auto f = find(id); !f) co_return std::unexpected(f.error());
    auto list = entries_;
    std::erase_if(list, [&](const WalletEntry& e) { return e.id == id; });
    // The last used id goes along with its wallet; otherwise it is passed on unchanged.
    auto last = lastUsed_ == id ? std::nullopt : lastUsed_;
    if (auto r = save(list, last); !r) co_return r;
    entries_ = std::move(list);
    lastUsed_ = last;
    co_return RegistryResult<void>{};
}

// Puts back an entry as given, with its label and fingerprints, which a rescan could not recover.
// If the id is listed already, the listed entry is returned and the one passed in is ignored, so
// no id appears twice.
QCoro::Task<RegistryResult<WalletEntry>> WalletRegistry::restore(WalletEntry entry) {
    auto waiting = QueueTurn::wait(turnKey());
    co_await waiting;
    QueueTurn turn(turnKey());
    if (auto w = writable(); !w) co_return std::unexpected(w.error());
    if (auto listed = byId(entry.id)) co_return *listed;
    auto list = entries_;
    list.push_back(entry);
    if (auto r = save(list, lastUsed_); !r) co_return std::unexpected(r.error());
    entries_ = std::move(list);
    co_return entry;
}

// Reports without adding or saving, and so also works on a list from a newer version. Waiting for
// the turn lets a change under way finish first, so its wallet is not reported as unlisted.
QCoro::Task<RegistryResult<std::vector<WalletEntry>>> WalletRegistry::rescan() {
    auto waiting = QueueTurn::wait(turnKey());
    co_await waiting;
    QueueTurn turn(turnKey());
    co_return scan({});
}

// Adds the mainnet wallet of the legacy layout if `exists` finds one in its folder. Success with
// no entry means there was nothing to adopt, or it was listed already; the file is then not
// written.
QCoro::Task<RegistryResult<std::optional<WalletEntry>>> WalletRegistry::adoptLegacy(
    std::function<QCoro::Task<bool>(QString)> exists) {
    auto waiting = QueueTurn::wait(turnKey());
    co_await waiting;
    QueueTurn turn(turnKey());
    if (auto w = writable(); !w) co_return std::unexpected(w.error());
    auto lookingForWallet = exists(firstWalletDir(root_, WalletChain::mainnet));
    const bool there = co_await lookingForWallet;
    auto e = legacyEntry(WalletChain::mainnet, there, entries_);
    if (!e) co_return std::optional<WalletEntry>{};
    auto list = entries_;
    list.push_back(*e);
    if (auto r = save(list, lastUsed_); !r) co_return std::unexpected(r.error());
    entries_ = std::move(list);
    co_return e;
}

// Deletes the wallet's files, then its entry. The checks on the config and the path all come
// before the first deletion, and the entry leaves the list last, so a wallet whose deletion fails
// is still listed.
QCoro::Task<RegistryResult<void>> WalletRegistry::remove(QString id, WalletConfig config, WalletService& service) {
    auto waiting = QueueTurn::wait(turnKey());
    co_await waiting;
    QueueTurn turn(turnKey());
    if (auto w = writable(); !w) co_return w;
    auto f = find(id);
    if (!f) co_return std::unexpected(f.error());
    // A copy, since the entry is needed after the await and the iterator is tied to the present
    // list.
    const WalletEntry entry = **f;
    // The folder is worked out anew from root, chain and id. The path stored in the file and the
    // one in the config must both equal it, so an edited list cannot steer the deletion elsewhere.
    const QString expected =
        entry.isLegacy() ? firstWalletDir(root_, entry.chain) : walletDirOf(root_, entry.chain, entry.id);
    auto unsafe = [](QString text) {
        return std::unexpected(RegistryError{RegistryError::Kind::unsafePath, std::move(text), {}});
    };
    if (config.walletId != entry.walletId() || config.chain != walletChainName(entry.chain))
        co_return unsafe(QStringLiteral("the wallet config does not match the listed wallet"));
    const QString notThere = entry.label + QStringLiteral(" is not in the folder the registry made for it");
    if (entry.dataDir != expected || config.dataDir != expected) co_return unsafe(notThere);
    if (!expected.startsWith(root_ + QLatin1Char('/'))) co_return unsafe(notThere);
    // Every folder from the root down to the wallet's, none of them a link.
    const QStringList below = expected.mid(root_.size() + 1).split(QLatin1Char('/'));
    // For the root "/r" this tests "/r/wallets", then the id folder, then the chain folder.
    // Testing the last alone would miss a link higher up that leads the whole path elsewhere.
    QString path = root_;
    for (const auto& seg : below) {
        path += QLatin1Char('/') + seg;
        if (QFileInfo(path).isSymLink()) co_return unsafe(entry.label + QStringLiteral(" is behind a link"));
    }
    auto cfg = config;
    cfg.dataDir = expected;
    auto deleting = service.deleteWallet(cfg);
    if (auto r = co_await deleting; !r)
        co_return std::unexpected(RegistryError{RegistryError::Kind::service, r.error().text(), r.error()});
    const QString korvoDir = expected + QStringLiteral("/korvo");
    const QFileInfo kfi(korvoDir);
    // A link in place of this folder is left as it is, so nothing is deleted at the place it
    // points to.
    if (!kfi.isSymLink() && kfi.exists()) QDir(korvoDir).removeRecursively();
    // `rmdir` removes only empty folders, so one that still holds other files stays. The id folder
    // is tried only once the chain folder in it is gone; a legacy wallet has no id folder to
    // remove.
    if (QDir().rmdir(expected) && !entry.isLegacy()) QDir().rmdir(root_ + QStringLiteral("/wallets/") + entry.id);
    auto list = entries_;
    std::erase_if(list, [&](const WalletEntry& e) { return e.id == id; });
    auto last = lastUsed_ == id ? std::nullopt : lastUsed_;
    if (auto r = save(list, last); !r) co_return r;
    entries_ = std::move(list);
    lastUsed_ = last;
    co_return RegistryResult<void>{};
}

}  // namespace korvo::app::core
