// The import of older wallets: the search and the chosen folder, the check
// for a running older program, the import from the seed file with the old
// wallet's history, contacts and nodes, the relay choice and the undoing of
// a run's imports. Every file of an old folder is only read, on a worker.
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QStringDecoder>
#include <QUrl>

#include <openssl/evp.h>

#include <array>

#include "desk_errors.hpp"
#include "facade_older.hpp"
#include "history/contact_plan.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "l10n/languages.h"
#include "node/server_list.hpp"
#include "session/contact_store.hpp"
#include "session/contacts_file.hpp"
#include "session/worker_task.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"

namespace korvo::app::desk::facade {

namespace {

using L = ::AppLocalizations;
// Seed files up to and including this many bytes are accepted. readSeed asks for one byte more, so
// a file of 4096 bytes passes and one that yields 4097 is known to be over the limit without
// reading the rest.
constexpr qsizetype kSeedMaxBytes = 4096;
// Counted as QString counts, in UTF-16 units. The limit holds for the password the imported wallet
// will get, whether that is a new one or the old one carried over.
constexpr int kPasswordMin = 8;
/// The older GUI's relay, for contacts whose relay key names none.
const QString kOldGuiRelay = QStringLiteral("murabox.mura.razo");

DeskError keyed(DeskError::Key key, DeskErrorKind kind = DeskErrorKind::other) { return DeskError::keyed(kind, key); }

QString fromStd(const std::string& s) { return QString::fromStdString(s); }
// Absent stays absent and does not turn into an empty string, so callers can still tell a missing
// value from a blank one.
std::optional<QString> fromStd(const std::optional<std::string>& s) {
    return s ? std::optional<QString>(QString::fromStdString(*s)) : std::nullopt;
}

// The wallet's own refusal is asked first and the network second; no value means the import may go
// on. describe shows the answer beside the wallet, and importOldWallet asks again before it does
// any work.
std::optional<DeskError> refusalOf(const legacy::LegacyWallet& w) {
    if (auto r = w.refusal()) {
        switch (*r) {
            case legacy::LegacyRefusal::links: return keyed(&L::deskErrOldLinks);
            case legacy::LegacyRefusal::incomplete: return keyed(&L::deskErrOldIncomplete);
            case legacy::LegacyRefusal::seedTooLarge: return keyed(&L::deskErrOldSeedTooLarge);
        }
    }
    // describe remembers main-network wallets only, so for a wallet taken from oldWallets_ this is
    // a second barrier.
    if (w.network != legacy::LegacyNetwork::main) return keyed(&L::deskErrTestNet);
    return std::nullopt;
}

OldWalletGroup groupOf(legacy::LegacySource s) {
    switch (s) {
        case legacy::LegacySource::gui: return OldWalletGroup::gui;
        case legacy::LegacySource::cli: return OldWalletGroup::cli;
        case legacy::LegacySource::picked: return OldWalletGroup::picked;
    }
    return OldWalletGroup::picked;
}

// Lower-case hex of the raw bytes. The buffer fits the largest digest, while n holds the length
// really written: 32 bytes for SHA-256, hence 64 characters. The text is stored as seedFingerprint
// and compared as text, so a change of its form would stop matching wallets imported earlier.
QString sha256Hex(const QByteArray& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int n = 0;
    EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), md.data(), &n, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md.data()), static_cast<int>(n)).toHex());
}

// Decides from the text alone, with no name lookup: "localhost" in any letter case, or a literal
// loopback address such as 127.0.0.1. Another host name gives a null QHostAddress and so counts as
// not loopback.
bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    QString bare = host;
    // An IPv6 host may come in brackets, which QHostAddress does not parse: "[::1]" is cut to
    // "::1" before the test.
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']'))) bare = bare.mid(1, bare.size() - 2);
    const QHostAddress ip(bare);
    return !ip.isNull() && ip.isLoopback();
}

/// An older wallet's name: its own, else where it was found, in the window's language.
QString oldWalletName(const legacy::LegacyWallet& w) {
    if (!w.namedBySource()) return fromStd(w.displayLabel());
    // Without a window catalogue the name is made in English. The result is a plain string, not a
    // DeskText, so it keeps the language it was made in.
    const L* window = korvo::l10n::windowCatalogue();
    const L& c = window ? *window : L::english();
    switch (w.source) {
        case legacy::LegacySource::cli: return c.deskOnbImportNameCli();
        case legacy::LegacySource::picked: return c.deskOnbImportNamePicked();
        case legacy::LegacySource::gui: break;
    }
    return c.deskOnbImportNameOlder();
}

/// A line of the catalogue's: in the screen's language when it shows.
DeskText line(DeskText::Of of) { return DeskText(std::move(of)); }
DeskText line(DeskError::Key key) {
    // The key is a pointer to a catalogue method and is called only when the line is rendered,
    // with the catalogue passed at that time.
    return DeskText([key](const L& c) { return (c.*key)(); });
}
ImportProof proof(DeskError::Key key, bool ok = true) { return ImportProof{line(key), ok}; }
/// A failure as a line: its catalogue words in the screen's language.
DeskText line(const DeskError& e) {
    // The error is captured by value because the line is rendered later, when the caller's error
    // may be gone.
    return DeskText([e](const L& c) { return e.text(c); });
}

/// The seed file's bytes, read once and bounded: none when it cannot be read.
std::optional<QByteArray> readSeed(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // The extra byte is the sign of an oversized file; importOldWallet tests the size and refuses
    // it.
    QByteArray bytes = f.read(kSeedMaxBytes + 1);
    // A read that broke off midway can still have returned bytes. They are dropped, so a truncated
    // seed is never handed on as a whole one.
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

/// The four import settings of the application's configuration.
legacy::GuiImportSettings guiImportSettingsOf(const settings::HostSettings& s) {
    // A setting that is missing or of the wrong type is not an error here: texts become empty, and
    // the map and the list stay empty or skip the entries that are not text.
    legacy::GuiImportSettings out;
    const auto text = [&s](const char* path) {
        auto v = s.value(QLatin1String(path));
        return v && v->text() ? v->text()->toStdString() : std::string();
    };
    out.guiMurabox = text("import.gui_murabox");
    out.guiNode = text("import.gui_node");
    // The old host names are lower-cased as keys, so a lookup has to use lower case too; the new
    // names are kept as written.
    if (auto v = s.value(QStringLiteral("import.renamed_murabox")); v && v->map())
        for (const auto& [from, to] : *v->map())
            if (to.text()) out.renamedMurabox[from.toLower().toStdString()] = to.text()->toStdString();
    if (auto v = s.value(QStringLiteral("import.dead_fallbacks")); v && v->list())
        for (const auto& host : *v->list())
            if (host.text()) out.deadFallbacks.push_back(host.text()->toStdString());
    return out;
}

/// The name an imported wallet is listed under: one clean line of at most 32 characters.
QString importName(QString name) {
    // The Unicode line and paragraph separators become spaces first, so the words on both sides of
    // one stay apart in the single line.
    name.replace(QChar(0x2028), QLatin1Char(' ')).replace(QChar(0x2029), QLatin1Char(' '));
    return QString::fromStdString(legacy::cleanGuiLabel(name.toStdString()));
}

}  // namespace

std::vector<OldNodeCandidate> oldNodesToAdd(const std::optional<QString>& profileNode,
                                            const std::vector<legacy::LegacyNode>& list, std::set<QString> known) {
    std::vector<OldNodeCandidate> candidates;
    if (profileNode && !profileNode->isEmpty()) {
        const QString host = QUrl(*profileNode).host();
        // A text without a scheme yields no host and is its own label for now; the scheme test
        // below drops it anyway.
        candidates.push_back({*profileNode, host.isEmpty() ? *profileNode : host});
    }
    for (const auto& n : list) {
        const QString url = fromStd(n.address);
        const QString name = fromStd(n.label).trimmed();
        candidates.push_back({url, name.isEmpty() ? QUrl(url).host() : name});
    }
    std::vector<OldNodeCandidate> out;
    for (auto& c : candidates) {
        // Strict parsing rejects a malformed address, where the tolerant mode would try to repair
        // it into something the old wallet did not say.
        const QUrl u(c.url, QUrl::StrictMode);
        if (!u.isValid() || (u.scheme() != QStringLiteral("https") && u.scheme() != QStringLiteral("http")) ||
            u.host().isEmpty())
            continue;
        if (isLoopbackHost(u.host()) || known.contains(c.url)) continue;
        // Added at once, so a repeat further down the same list is dropped as well.
        known.insert(c.url);
        out.push_back(std::move(c));
    }
    return out;
}

// Turns the outcome of the history import into one line. A missing result reads as unreadable; a
// history already imported, or none to import, still counts as fine, while the other outcomes
// without an import are marked as not ok.
ImportProof historyProofOf(const std::optional<core::LegacyHistoryImport>& result) {
    using S = core::LegacyHistoryStatus;
    if (!result) return proof(&L::deskErrProofHistoryUnreadable, false);
    switch (result->status) {
        case S::imported:
            // The count is captured by value and put into words when the line is shown, so the
            // wording follows the language of that moment.
            return ImportProof{line([n = result->imported](const L& c) { return c.deskErrProofHistory(n); }), true};
        case S::alreadyImported: return proof(&L::deskErrProofHistoryAlready);
        case S::noHistory: return proof(&L::deskErrProofHistoryNone);
        case S::oldFormat: return proof(&L::deskErrProofHistoryOld, false);
        case S::sourceBusy: return proof(&L::deskErrProofHistoryBusy, false);
        case S::otherWallet:
        case S::otherHistory: return proof(&L::deskErrProofHistoryOther, false);
        case S::unreadable:
        case S::tooLarge: break;
    }
    return proof(&L::deskErrProofHistoryUnreadable, false);
}

// Roots that were set explicitly win; otherwise they are worked out anew at each call.
legacy::LegacyRoots FacadeOlderWallets::roots() const { return roots_ ? *roots_ : legacy::LegacyRoots::current(); }

QString FacadeOlderWallets::appRoot() const {
    // The wallet root holds "wallets/<id>/..."; its data folder is the application's own.
    return w_.in_.dataFolder;
}

// Maps the fingerprint of a seed file to the label of the wallet made from it. Listed wallets
// whose record has no text fingerprint are left out, and if two share one, the later in the
// listing gives the label.
QCoro::Task<std::map<std::string, std::string>> FacadeOlderWallets::inAppSeeds() {
    std::map<std::string, std::string> seeds;
    auto listing = w_.listed();
    const auto entries = co_await listing;
    for (const auto& e : entries) {
        // The entry with the legacy id has its record under the key for no id, so its id must be
        // turned into an empty value before metaKeyOf.
        const std::optional<QString> id =
            e.id == KorvoDeskWallet::kLegacyId ? std::nullopt : std::optional<QString>(e.id);
        auto reading = w_.meta(w_.metaKeyOf(id));
        const auto m = co_await reading;
        if (m.value.contains("seedFingerprint") && m.value["seedFingerprint"].is_string())
            seeds[m.value["seedFingerprint"].get<std::string>()] = e.label.toStdString();
    }
    co_return seeds;
}

// Filters what a search or a picked folder gave, remembers it in oldWallets_ under its folder, and
// turns it into rows for the page. Only remembered wallets can be checked or imported later. It
// adds to the map and does not clear it, so a picked folder joins the results of the search before
// it.
QCoro::Task<std::vector<OldWallet>> FacadeOlderWallets::describe(std::vector<legacy::LegacyWallet> found) {
    const std::string own = appRoot().toStdString();
    std::vector<legacy::LegacyWallet> kept;
    for (auto& w : found) {
        // Wallets of other networks and those inside the application's own data folder are not
        // offered; the latter are already the application's.
        if (w.network != legacy::LegacyNetwork::main || legacy::isWithin(w.folder, own)) continue;
        // The copy into the map must come before the move on the next line, which empties w.
        oldWallets_[fromStd(w.folder)] = w;
        kept.push_back(std::move(w));
    }
    auto seedsReading = inAppSeeds();
    const auto seeds = co_await seedsReading;
    std::vector<legacy::LegacyWallet> all;
    for (const auto& [id, w] : oldWallets_) all.push_back(w);
    // The comparison runs over everything remembered, not just this call's wallets, so a folder
    // picked by hand can be marked as the same wallet as one the search found earlier.
    const auto marks = legacy::findSameWallets(all, seeds);
    std::vector<OldWallet> out;
    for (const auto& w : kept) {
        OldWallet o;
        o.id = fromStd(w.folder);
        o.name = oldWalletName(w);
        // The folder path doubles as the id, and it is the key that oldWallet looks up.
        o.folder = o.id;
        o.group = groupOf(w.source);
        o.network = fromStd(legacy::chainName(w.network));
        if (w.lastChange)
            o.changedAt = QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(w.lastChange->time_since_epoch()).count());
        o.size = w.bytes;
        if (auto it = marks.find(w.folder); it != marks.end()) {
            o.sameWallet = line([name = fromStd(it->second.name), inApp = it->second.inApp](const L& c) {
                return inApp ? c.deskErrAlreadyInApp(name) : c.deskErrSameWalletAs(name);
            });
            o.alreadyInApp = it->second.inApp;
        }
        // A wallet that cannot be imported stays in the list with its reason.
        if (auto r = refusalOf(w)) o.refusal = line(*r);
        out.push_back(std::move(o));
    }
    co_return out;
}

DeskTask<std::vector<OldWallet>> FacadeOlderWallets::findOldWallets() {
    // A new search starts from nothing: ids of the previous one are no longer found, and
    // cancelImport can no longer remove wallets imported before this point.
    oldWallets_.clear();
    importedOld_.clear();
    // The roots are worked out here and captured by value, so the worker does not touch this
    // object.
    auto scanning = core::onWorker([r = roots()] { return legacy::findLegacyWallets(r); });
    auto scan = co_await scanning;
    info(QStringLiteral("import: ") + QString::number(scan.wallets.size()) + QStringLiteral(" old wallets found"));
    auto describing = describe(std::move(scan.wallets));
    co_return co_await describing;
}

DeskTask<std::optional<FolderFind>> FacadeOlderWallets::pickFolder() {
    // Having no chooser, or closing it without a choice, gives an empty result and not an error.
    if (!chooseFolder_) co_return std::optional<FolderFind>();
    auto choosing = chooseFolder_();
    const auto folder = co_await choosing;
    if (!folder) co_return std::optional<FolderFind>();
    auto inspecting = core::onWorker([f = folder->toStdString()] { return legacy::inspectFolder(f); });
    auto pick = co_await inspecting;
    // This and the two flags below must be taken before describe, which receives the wallets by
    // move and leaves the list unusable.
    const bool anyMain = std::any_of(pick.wallets.begin(), pick.wallets.end(), [](const legacy::LegacyWallet& w) {
        return w.network == legacy::LegacyNetwork::main;
    });
    const bool any = !pick.wallets.empty();
    const bool chainData = pick.chainData;
    auto describing = describe(std::move(pick.wallets));
    FolderFind find;
    find.found = co_await describing;
    // Wallets were there but describe dropped them all. If one was on the main network, it can
    // only have been dropped for lying in the application's own folder; otherwise the network was
    // the reason. Two test wallets alone thus give the test-network message. When at least one row
    // is left, no message is set.
    if (any && find.found.empty())
        find.message = line(anyMain ? &L::deskErrWalletInApp : &L::deskErrTestNet);
    else if (!any)
        find.message = line(chainData ? &L::deskErrFolderChainData : &L::deskErrFolderNoWallet);
    co_return std::optional<FolderFind>(std::move(find));
}

DeskResult<legacy::LegacyWallet> FacadeOlderWallets::oldWallet(const QString& id) const {
    auto it = oldWallets_.find(id);
    if (it == oldWallets_.end()) return std::unexpected(keyed(&L::deskErrWalletNotFoundSearch));
    // Returns a copy, so a coroutine that waits on a worker keeps its wallet even if a new search
    // clears the map meanwhile.
    return it->second;
}

// Gives the page an answer for this moment only. An unknown outcome is passed on as such, and
// importOldWallet does not refuse because of it.
DeskTask<OldWalletUse> FacadeOlderWallets::checkOldWallet(QString id) {
    auto w = oldWallet(id);
    if (!w) co_return std::unexpected(w.error());
    auto checking = core::onWorker([w = *w, proc = procRoot_.toStdString()] { return legacy::checkInUse(w, proc); });
    const auto use = co_await checking;
    switch (use) {
        case legacy::InUse::free: co_return OldWalletUse::free;
        case legacy::InUse::inUse: co_return OldWalletUse::inUse;
        case legacy::InUse::unknown: break;
    }
    co_return OldWalletUse::unknown;
}

// Holds counts and flags but no names or addresses, since importContacts writes it to the log.
QString ContactImport::text() const {
    const auto flag = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral(
               "ContactImport(added: %1, merged: %2, already: %3, skipped: %4, left out: %5, "
               "unreadable: %6, failed: %7)")
        .arg(added)
        .arg(merged)
        .arg(already)
        .arg(skipped)
        .arg(leftOut)
        .arg(flag(unreadable), flag(failed));
}

// One line for each count above zero and each flag that is set. With 3 added and 1 skipped there
// are two lines, the first ok and the second not; with nothing to report the list is empty.
std::vector<ImportProof> ContactImport::proof() const {
    std::vector<ImportProof> lines;
    const auto counted = [&lines](int n, QString (L::*text)(qint64) const, bool ok) {
        if (n > 0) lines.push_back({line([n, text](const L& c) { return (c.*text)(n); }), ok});
    };
    counted(added, &L::deskErrProofContacts, true);
    counted(merged, &L::deskErrProofContactsMerged, true);
    counted(already, &L::deskErrProofContactsKnown, true);
    counted(skipped, &L::deskErrProofContactsSkipped, false);
    counted(leftOut, &L::deskErrProofContactAddressesLeftOut, false);
    // The namespace is spelled out because inside this method the plain name finds the member
    // proof, which takes no arguments.
    if (unreadable) lines.push_back(facade::proof(&L::deskErrProofContactsUnreadable, false));
    if (failed) lines.push_back(facade::proof(&L::deskErrProofContactsFailed, false));
    return lines;
}

// Adds the old contacts to the shared book. Trouble is reported in the result and never as an
// error, so the wallet import goes on without its contacts. The plan is worked out in memory first
// and the book is changed in a single step at the end.
QCoro::Task<ContactImport> FacadeOlderWallets::importContacts(legacy::LegacyGuiImport profile) {
    ContactImport out;
    // Set before the early return, so a contact file that could not be read is still reported when
    // it gave no contacts.
    out.unreadable = profile.unreadable;
    if (profile.contacts.empty()) co_return out;
    // Starts as an error, so a missing wallet service takes the same failure path as a book that
    // does not open.
    core::ContactResult<core::OpenedContacts> opened =
        std::unexpected(core::WalletError{core::WalletErrorKind::io, {}});
    if (w_.korvo_) {
        auto opening = w_.korvo_->openSharedContacts();
        opened = co_await opening;
    }
    if (!opened) {
        warn(QStringLiteral("import: contacts not read: ") + core::walletErrorKindName(opened.error().kind));
        out.failed = true;
        co_return out;
    }
    core::ContactStore* store = opened->get();
    std::vector<history::GuiContactRow> rows;
    for (const auto& c : profile.contacts)
        rows.push_back({fromStd(c.name), fromStd(c.murabox), fromStd(c.http), fromStd(c.onion), fromStd(c.note)});
    // The plan is made against a copy of the book as it stands now, which lets it tell new
    // contacts from those to merge and those already there.
    const std::vector<history::ContactRec> current(store->contacts().begin(), store->contacts().end());
    core::KorvoWalletService* service = w_.korvo_;
    history::AddressChecks checks;
    // Without a wallet service no Murabox address counts as valid.
    checks.murabox = [service](const QString& a) { return service && service->validateMuraboxAddress(a); };
    checks.onion = [](const QString& a) { return isOnionAddress(a); };
    checks.http = [](const QString& a) {
        const QUrl u(a.trimmed(), QUrl::StrictMode);
        return u.isValid() && (u.scheme() == QStringLiteral("http") || u.scheme() == QStringLiteral("https")) &&
               !u.host().isEmpty();
    };
    // The old book's fields do not decide a kind: an onion address saved as
    // the HTTP address is an onion address.
    checks.recipient = [](const QString& a) {
        const Recipient r = parseRecipient(a);
        const auto kind = r.kind == RecipientKind::tor    ? history::ContactAddressKind::tor
                          : r.kind == RecipientKind::http ? history::ContactAddressKind::http
                                                          : history::ContactAddressKind::murabox;
        return std::pair{kind, r.text};
    };
    // A profile that names no relay completes its bare keys with the relay
    // this application is set to use, port and all, never a built-in name.
    std::optional<QString> domain = fromStd(profile.muraboxDomain);
    std::optional<int> port = profile.muraboxPort;
    // Domain and port are replaced together. A profile with a port but a blank domain loses that
    // port too, because a port belongs to the relay it was written for.
    if (!domain || domain->trimmed().isEmpty()) {
        const core::WalletConfig configured = w_.configOf(std::nullopt);
        domain = configured.muraboxDomain;
        port = static_cast<int>(configured.muraboxPort);
    }
    const history::RelayCompletion relay{domain, port, kOldGuiRelay};
    core::ContactsImportPlan plan;
    plan.merge = history::planGuiContacts(rows, current, checks, relay);
    const auto& m = plan.merge;
    // These three come from the plan and stand even when saving fails; added and merged are filled
    // in only after the book was written.
    out.already = m.already;
    out.skipped = m.skipped;
    out.leftOut = m.leftOut;
    const int adds = int(m.adds.size());
    // One change of the book: the new contacts and the filled ones reach the
    // file together or not at all, so a failure leaves the book as it was.
    auto applying = core::applyContactsImport(*store, plan);
    auto applied = co_await applying;
    if (applied) {
        out.added = adds;
        out.merged = m.merged;
    } else {
        warn(QStringLiteral("import: contacts not saved: ") + core::walletErrorKindName(applied.error().kind));
        out.failed = true;
    }
    info(QStringLiteral("import: contacts ") + out.text());
    co_return out;
}

// Adds the old wallet's nodes one by one. A node that is refused is logged and gets no line, and
// the rest are still tried.
QCoro::Task<std::vector<ImportProof>> FacadeOlderWallets::importNodes(const std::optional<std::string>& profileNode,
                                                                      const std::vector<legacy::LegacyNode>& list) {
    std::set<QString> known;
    if (const auto s = settings::hostSettings())
        for (const auto& n : node::serverListOf(*s, node::ServerKind::node).servers) known.insert(n);
    // The node of the open wallet may be missing from the settings list, so it is added to the
    // known ones separately.
    if (w_.openConfig_ && w_.openConfig_->nodeUrl) known.insert(*w_.openConfig_->nodeUrl);
    std::vector<ImportProof> lines;
    for (const auto& c : oldNodesToAdd(fromStd(profileNode), list, known)) {
        NodeServer entry;
        entry.url = c.url;
        entry.name = c.label;
        entry.label = c.label;
        entry.health = ServiceHealth::ok;
        auto adding = w_.nodes().addNode(entry);
        auto added = co_await adding;
        if (!added) {
            warn(QStringLiteral("import: node not added: ") + added.error().logText());
            continue;
        }
        lines.push_back({line([label = c.label](const L& l) { return l.deskErrProofNode(label); }), true});
    }
    co_return lines;
}

// Runs in two halves. Up to the registry entry it only reads and checks, so each early return
// leaves nothing behind. From the entry on, a failed seed import or a duplicate must pass through
// the undoing below. After that the wallet stands, and trouble with its history, contacts, nodes
// or relay is only reported or logged.
DeskTask<ImportedWallet> FacadeOlderWallets::importOldWallet(QString id, std::optional<QString> newPassword,
                                                             QString oldPassword) {
    auto found = oldWallet(id);
    if (!found) co_return std::unexpected(found.error());
    const legacy::LegacyWallet old = *found;
    if (auto r = refusalOf(old)) co_return std::unexpected(*r);
    if (oldPassword.isEmpty()) co_return std::unexpected(keyed(&L::deskErrEnterOldPassword));
    const QString password = newPassword ? *newPassword : oldPassword;
    // Both cases carry the kind newPasswordNeeded and differ in wording. An old password of 6
    // characters with no new one is told to be too short to keep; with a new one of 8 the old
    // one's length no longer matters.
    if (password.size() < kPasswordMin) {
        if (!newPassword)
            co_return std::unexpected(DeskError::l10n(
                DeskErrorKind::newPasswordNeeded, [](const L& c) { return c.deskErrOldPasswordShort(kPasswordMin); }));
        co_return std::unexpected(keyed(&L::deskErrPasswordShort, DeskErrorKind::newPasswordNeeded));
    }
    // A folder another program writes now is not read: the check of the page may be a while ago.
    auto checking = core::onWorker([old, proc = procRoot_.toStdString()] { return legacy::checkInUse(old, proc); });
    const legacy::InUse use = co_await checking;
    // Only a definite answer stops the import; an unknown one lets it go on.
    if (use == legacy::InUse::inUse) co_return std::unexpected(keyed(&L::deskOnbImportInUseText));
    const std::string dataFolder = legacy::joinPath(old.folder, "wallet_data");
    auto hashing = core::onWorker([dataFolder] { return legacy::folderHash(dataFolder); });
    // Taken before the seed is read and compared with a second hash near the end. It covers
    // wallet_data, not the whole old folder.
    const std::string before = co_await hashing;
    auto seedReading = core::onWorker([p = fromStd(old.seedPath)] { return readSeed(p); });
    const auto seedBytes = co_await seedReading;
    if (!seedBytes) co_return std::unexpected(keyed(&L::deskErrSeedUnreadable));
    if (seedBytes->isEmpty() || seedBytes->size() > kSeedMaxBytes)
        co_return std::unexpected(keyed(&L::deskErrOldSeedTooLarge));
    // In stateless mode a sequence cut off at the end of the bytes is an error and is not held
    // back for a next call that never comes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode works lazily, and the conversion to QString is what runs it. Storing the result as
    // auto would leave hasError below with nothing to report yet.
    const QString seedText = utf8.decode(*seedBytes);
    if (utf8.hasError()) co_return std::unexpected(keyed(&L::deskErrNotSeedFile));
    // Identifies the file's bytes, not the wallet. The same wallet saved with other bytes gets
    // past this check and is caught later by its wallet fingerprint.
    const QString seedFp = sha256Hex(*seedBytes);
    auto seedsReading = inAppSeeds();
    const auto seeds = co_await seedsReading;
    if (auto it = seeds.find(seedFp.toStdString()); it != seeds.end()) {
        const QString name = fromStd(it->second);
        co_return std::unexpected(
            DeskError::l10n(DeskErrorKind::sameWallet, [name](const L& c) { return c.deskErrAlreadyInApp(name); }));
    }
    legacy::GuiImportSettings guiSettings;
    if (const auto s = settings::hostSettings()) guiSettings = guiImportSettingsOf(*s);
    auto profileReading = core::onWorker([r = roots(), old, guiSettings] {
        return std::make_pair(legacy::readGuiImport(r, old, guiSettings), legacy::readGuiGlobal(old));
    });
    auto [profile, global] = co_await profileReading;
    // The profile's name wins over the one derived from the source, and both go through the same
    // clean-up.
    const QString name = importName(profile.name ? fromStd(*profile.name) : oldWalletName(old));

    // The wallet: a registry entry of its own, its record, then the seed imported.
    if (!w_.korvo_) co_return std::unexpected(keyed(&L::deskErrSomethingWrong));
    auto loading = w_.registry();
    auto reg = co_await loading;
    if (!reg) co_return std::unexpected(keyed(&L::deskErrListNotSaved));
    auto adding = reg->add(name);
    auto added = co_await adding;
    if (!added) co_return std::unexpected(keyed(&L::deskErrListNotSaved));
    const core::WalletEntry entry = *added;
    const auto config = w_.configOf(entry);
    const QString key = w_.metaKeyOf(entry.id);
    StoredObject record{nlohmann::ordered_json::object()};
    record.value["name"] = name.toStdString();
    record.value["created"] = w_.in_.clock->now().toSecsSinceEpoch();
    record.value["scanPending"] = true;
    // inAppSeeds reads this field back; without it a second import of the same seed file would not
    // be recognised early.
    record.value["seedFingerprint"] = seedFp.toStdString();
    record.value["importedFrom"] = old.folder;
    auto writing = w_.setMeta(key, record, true);
    (void)co_await writing;

    std::optional<DeskError> failure;
    std::optional<core::LegacyHistoryImport> history;
    std::vector<ImportProof> contactLines;
    std::optional<QString> walletFp;
    // The old password belongs to the seed text and the chosen one to the new wallet.
    auto importing = w_.korvo_->importWalletSeed(config, password, seedText, oldPassword);
    auto made = co_await importing;
    if (!made) {
        // A wrong password gets a kind and a text of its own, as it concerns the old password the
        // user typed; other failures keep their general wording.
        failure = made.error().isWallet(core::WalletErrorKind::wrongPassword)
                      ? keyed(&L::deskErrWrongOldPassword, DeskErrorKind::wrongPassword)
                      : deskError(made.error());
    } else {
        core::SessionPtr session = *made;
        // The words are needed only for the fingerprint and are wiped as soon as it is made. If
        // they cannot be read, the import goes on without the comparison below.
        auto revealing = session->mnemonic(password);
        auto words = co_await revealing;
        if (words) {
            walletFp = w_.walletFingerprint(*words);
            wipe(*words);
        } else {
            warn(QStringLiteral("wallet fingerprint not read: ") + errorKindName(words.error()));
        }
        if (walletFp) {
            // Looks for another listed wallet with the same fingerprint, skipping the entry just
            // made. Entries without one never match, since walletFp has a value here.
            for (const auto& e : reg->list())
                if (e.id != entry.id && e.walletFingerprint == walletFp) {
                    const QString other = e.label;
                    failure = DeskError::l10n(DeskErrorKind::sameWallet,
                                              [other](const L& c) { return c.deskErrAlreadyInApp(other); });
                }
        }
        // History and contacts wait until the wallet is known not to be a duplicate. The undoing
        // below removes the entry and its record but takes no contacts back out of the shared
        // book.
        if (!failure) {
            auto historyImporting = w_.history().importOldHistory(session, fromStd(old.folder));
            history = co_await historyImporting;
            auto contactsImporting = importContacts(profile);
            contactLines = (co_await contactsImporting).proof();
        }
        // Reached for a duplicate as well as for a success, so the session is closed before the
        // entry is unlisted.
        session->dispose();
    }
    // Takes back what this run created: first the list entry, then its record, which would
    // otherwise stay in the store with no wallet to belong to.
    if (failure) {
        auto undoing = w_.unlist(entry);
        co_await undoing;
        auto removing = w_.store_.remove(key);
        (void)co_await removing;
        co_return std::unexpected(*failure);
    }
    if (walletFp) {
        auto setting = reg->setWalletFingerprint(entry.id, *walletFp);
        auto r = co_await setting;
        if (!r) warn(QStringLiteral("wallet list not saved: ") + r.error().text());
    }
    auto marking = reg->setLastUsed(entry.id);
    (void)co_await marking;
    w_.lastWalletId_ = entry.id;
    // The network name can be fixed because refusalOf lets only main-network wallets get this far.
    KorvoDeskWallet::writeWalletTxt(config.dataDir, w_.in_.clock->now().date(), name, QStringLiteral("mainnet"));
    // From here on cancelImport can remove the wallet. Failed imports returned earlier and never
    // enter this list.
    importedOld_.push_back(entry.id);
    // A busy source leaves no status in the record, so it is not noted as a finished import.
    if (history && history->status != core::LegacyHistoryStatus::sourceBusy && history->applied) {
        StoredObject v{nlohmann::ordered_json::object()};
        v.value["historyImport"] = core::legacyHistoryStatusName(history->status).toStdString();
        auto storing = w_.setMeta(key, v, false);
        (void)co_await storing;
    }
    // Only the nodes under mainnet are taken. If there are none, the profile's own node is still
    // considered.
    const auto mainNodes = global.nodes.find("mainnet");
    auto nodesImporting = importNodes(
        profile.node, mainNodes == global.nodes.end() ? std::vector<legacy::LegacyNode>{} : mainNodes->second);
    const auto nodeLines = co_await nodesImporting;
    // The second hash comes after the old wallet's history and profile were read, so a change
    // during any of that shows. A difference adds a failing line but does not undo the import.
    auto rehashing = core::onWorker([dataFolder] { return legacy::folderHash(dataFolder); });
    const std::string after = co_await rehashing;
    const bool unchanged = after == before;
    if (!unchanged) warn(QStringLiteral("import: the old folder changed during the import"));
    info(QStringLiteral("import: wallet made"));

    ImportedWallet out;
    out.id = entry.id;
    out.name = name;
    // True whenever a new password was passed in, even one equal to the old.
    out.passwordChanged = newPassword.has_value();
    if (const auto s = settings::hostSettings()) {
        const auto relays = node::serverListOf(*s, node::ServerKind::relay).servers;
        // The first relay in the list is the one in use.
        if (!relays.isEmpty()) out.currentRelay = relays.front();
    }
    // A relay without a port is taken at 443, so relay.example becomes relay.example:443 before
    // the comparison. If it is the relay already in use, there is nothing to choose and oldRelay
    // stays empty.
    if (profile.muraboxDomain && !profile.muraboxDomain->empty()) {
        const QString oldRelay =
            fromStd(*profile.muraboxDomain) + QLatin1Char(':') + QString::number(profile.muraboxPort.value_or(443));
        if (!out.currentRelay || !node::sameServer(node::ServerKind::relay, oldRelay, *out.currentRelay)) {
            out.oldRelay = oldRelay;
            // Both maps must be filled before keepOldRelay is called, as it does nothing for a
            // wallet it does not find here. The application's relay is noted now because the call
            // moves another to the front; an empty text stands for none.
            oldRelays_[entry.id] = oldRelay;
            appRelays_[entry.id] = out.currentRelay.value_or(QString());
            // The old relay is put in use at once. A later call with false puts the application's
            // relay back in front.
            auto keeping = keepOldRelay(entry.id, true);
            auto kept = co_await keeping;
            if (!kept) warn(QStringLiteral("import: relay not kept: ") + kept.error().logText());
        }
    }
    out.proofs = {proof(&L::deskErrProofSeedRead), proof(&L::deskErrProofWalletCreated), historyProofOf(history)};
    out.proofs.insert(out.proofs.end(), contactLines.begin(), contactLines.end());
    out.proofs.insert(out.proofs.end(), nodeLines.begin(), nodeLines.end());
    out.proofs.push_back(unchanged ? proof(&L::deskErrProofFolderUnchanged)
                                   : proof(&L::deskErrProofFolderChanged, false));
    w_.changed();
    co_return out;
}

// The change is a function, not a finished list, so it is applied to the settings as they are at
// the time of writing. A change that leaves the list equal writes nothing and counts as success.
DeskTask<void> FacadeOlderWallets::writeRelayList(std::function<QStringList(QStringList)> change) {
    const auto s = settings::hostSettings();
    if (!s)
        co_return std::unexpected(
            settingsNotRead(QStringLiteral("settings.toml is not loaded yet: open it at start (openAppSettings)")));
    auto list = node::serverListOf(*s, node::ServerKind::relay);
    const QStringList next = change(list.servers);
    if (next == list.servers) co_return DeskResult<void>{};
    list.servers = next;
    auto writing = settings::writeHostSettings(node::serverListValues(node::ServerKind::relay, list));
    auto written = co_await writing;
    if (!written)
        co_return std::unexpected(
            settingsNotSaved(std::visit([](const auto& e) { return e.message; }, written.error())));
    co_return DeskResult<void>{};
}

// Chooses between the old wallet's relay and the one used before its import. A wallet with no
// differing relay, or one no longer in the registry, makes this a success without any change. With
// A in use and O from the old wallet, keeping gives O, A, and going back gives A again.
DeskTask<void> FacadeOlderWallets::keepOldRelay(QString walletId, bool keep) {
    const auto oldIt = oldRelays_.find(walletId);
    if (oldIt == oldRelays_.end()) co_return DeskResult<void>{};
    auto loading = w_.registry();
    auto reg = co_await loading;
    if (!reg || !reg->byId(walletId)) co_return DeskResult<void>{};
    const QString old = oldIt->second;
    const QString target = keep ? old : appRelays_[walletId];
    const auto s = settings::hostSettings();
    // Must be asked before the write, because afterwards the old relay is listed in any case.
    const bool listed = s && node::serverListOf(*s, node::ServerKind::relay).has(node::ServerKind::relay, old);
    info(keep ? QStringLiteral("import: keeps the older Murabox server")
              : QStringLiteral("import: uses the app's Murabox server"));
    if (keep) {
        // Listed and first: the relay in use.
        auto writing = writeRelayList([old](QStringList l) {
            const auto kind = node::ServerKind::relay;
            if (!std::any_of(l.begin(), l.end(), [&](const QString& x) { return node::sameServer(kind, x, old); }))
                l.append(old);
            return node::withFirst(kind, l, old);
        });
        auto written = co_await writing;
        if (!written) co_return written;
        // Only a relay that the import itself put into the list is noted, and only once the write
        // succeeded. One the user had listed before is thus never removed by the undoing.
        if (!listed) addedOldRelays_.insert(old);
        co_return DeskResult<void>{};
    }
    // The erase both answers whether the import had added this relay and drops the note.
    const bool added = addedOldRelays_.erase(old) > 0;
    auto writing = writeRelayList([old, target, added](QStringList l) {
        const auto kind = node::ServerKind::relay;
        if (added) l.removeIf([&](const QString& x) { return node::sameServer(kind, x, old); });
        // With no earlier relay to return to, the list is left as it is after the removal.
        return target.isEmpty() ? l : node::withFirst(kind, l, target);
    });
    co_return co_await writing;
}

// Undoes the imports since the last search as far as it can. A wallet or relay that cannot be
// removed is logged and the next one is tried, and the result is a success either way.
DeskTask<void> FacadeOlderWallets::cancelImport() {
    // A copy, because the loop erases from importedOld_ while it goes through the ids.
    const auto ids = importedOld_;
    for (const QString& id : ids) {
        auto loading = w_.registry();
        auto reg = co_await loading;
        // Without the registry no wallet can be removed, but the relays below are still dealt
        // with.
        if (!reg) break;
        const auto entry = reg->byId(id);
        // The wallet has already left the list by another way, so there is nothing to remove and
        // only the note goes.
        if (!entry) {
            std::erase(importedOld_, id);
            continue;
        }
        // An open wallet is locked before it is removed. If it refuses, it stays in importedOld_
        // and a later cancel tries it again.
        if (w_.openEntry_ && w_.openEntry_->id == id) {
            auto locking = w_.lock();
            if (auto locked = co_await locking; !locked) {
                warn(QStringLiteral("import: wallet not removed: it refused its lock"));
                continue;
            }
        }
        auto removing = reg->remove(id, w_.configOf(*entry), *w_.in_.service.wallets);
        auto removed = co_await removing;
        if (!removed) {
            warn(QStringLiteral("import: wallet not removed: ") + removed.error().text());
            continue;
        }
        // The stored keys go only after the registry gave the wallet up; the other way round, a
        // failed removal would leave a listed wallet without its record.
        for (const QString& key :
             {w_.metaKeyOf(id), QStringLiteral("desk.favourites.") + id, DeskStore::httpKeyOf(id)}) {
            auto forgetting = w_.store_.remove(key);
            (void)co_await forgetting;
        }
        std::erase(importedOld_, id);
        // The last used wallet must not point to one that no longer exists.
        if (w_.lastWalletId_ == id) w_.lastWalletId_.reset();
    }
    // Copied for the same reason as the ids: each pass erases from the set.
    const auto relays = addedOldRelays_;
    for (const QString& relay : relays) {
        addedOldRelays_.erase(relay);
        auto writing = writeRelayList([relay](QStringList l) {
            // Compared as servers and not as text, in the way keepOldRelay looks for the relay
            // before it appends one.
            l.removeIf([&](const QString& x) { return node::sameServer(node::ServerKind::relay, x, relay); });
            return l;
        });
        auto written = co_await writing;
        if (!written) warn(QStringLiteral("import: relay not removed: ") + written.error().logText());
    }
    w_.changed();
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
