// The device service's link servers: in every pass the pairings with the
// linked device are tended (further pairings on another relay than their
// server, or not adopted in time, are removed; the accepting side answers one
// that became paired), the device with the lower id invites on each agreed
// server the link has no pairing on yet, and both adopt a further pairing
// only when its check words match on both sides; pairings on servers that
// left the list are dropped once another one carries the link. Proposals of
// a new server list that arrive are answered here as well.
#include "devices/link_servers.hpp"

#include <QHash>
#include <QSet>

#include <algorithm>

#include "devices/device_service.hpp"
#include "devices/link_flow.hpp"
#include "devices/notice_exchange.hpp"
#include "log/app_log.hpp"

namespace korvo::app::devices {

namespace {

const QString kTag = QStringLiteral("devices");

/// The link server a notice's "server" names; none when it names none.
std::optional<QString> serverOf(const Json& body) {
    // Two layers are unwrapped, and an empty one at either level means no server. The name is
    // normalised, so it can be compared directly with listedServers and the keys of the pairings.
    const auto text = textAt(body, "server");
    if (!text || !*text) return std::nullopt;
    return linkServerOf(**text);
}

std::optional<std::int64_t> versionOf(const Json& body) {
    const auto number = numberAt(body, "version");
    if (!number) return std::nullopt;
    return *number;
}

Json sasBody(const QString& server, const std::vector<core::SasWord>& words) {
    Json body = Json::object();
    body["server"] = server.toStdString();
    body["sas"] = textList(sasNames(words));
    return body;
}

/// The device with the further pairing taken out of its pending list and,
/// when adopted, carrying the link on its server in place of the one before.
LinkedDevice settled(LinkedDevice d, const PendingPairing& p, bool adopted) {
    // The entry goes whether or not the pairing was adopted, so a repeated answer about it no
    // longer finds it pending.
    std::erase_if(d.pending, [&](const PendingPairing& x) { return x.id == p.id; });
    if (!adopted) return d;
    const auto here =
        std::find_if(d.pairings.begin(), d.pairings.end(), [&](const auto& e) { return e.first == p.server; });
    // With pairings a→1 and b→2, adopting pairing 3 on a gives a→3, b→2; adopting it on c appends
    // c→3. A server thus keeps a single adopted pairing.
    if (here != d.pairings.end())
        here->second = p.id;
    else
        d.pairings.emplace_back(p.server, p.id);
    return d;
}

const char* const kWordsDiffer = "pictures of a further pairing did not match; dropped it";

/// The book's servers as link servers: the list may hold a server as it was configured.
QStringList listedServers(const DeviceBook& book) {
    // Normalising can make two entries equal: "Relay.example:443" and "relay.example" come out as
    // one server, so the link does not get two pairings for it.
    QStringList out;
    for (const auto& s : book.servers)
        if (const auto server = linkServerOf(s); server && !out.contains(*server)) out << *server;
    return out;
}

}  // namespace

QStringList sasNames(const std::vector<core::SasWord>& words) {
    QStringList names;
    for (const auto& w : words) names << w.word;
    return names;
}

bool sameSas(const std::vector<core::SasWord>& words, const Json& list) {
    // Without words there is no match, so two sides that both lack them cannot count as agreeing.
    // The length check also keeps list[i] within range below.
    if (words.empty() || !list.is_array() || list.size() != words.size()) return false;
    // Words are compared position by position: the same words in another order do not match.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!list[i].is_string() || textOf(list[i]) != words[i].word) return false;
    return true;
}

const std::vector<core::SasWord>& recordSas(const core::PairingRecord& record) {
    // Both the words sent in a notice and those compared with a received one come through here, so
    // the choice between the two lists is made in one place.
    return record.sas.empty() ? record.words : record.sas;
}

bool pairedState(core::PairingState s) {
    // keysChanged counts as paired as well: the words of such a record are still compared.
    return s == core::PairingState::paired || s == core::PairingState::verified || s == core::PairingState::keysChanged;
}

QString kindOf(const core::AppError& e) {
    // The warnings log this short kind rather than the error's own message.
    switch (e.what) {
        case core::AppError::What::wallet: return core::walletErrorKindName(e.wallet.kind);
        case core::AppError::What::blocked: return QStringLiteral("blocked");
        case core::AppError::What::state: return QStringLiteral("state");
        case core::AppError::What::bridge: return QStringLiteral("bridge");
        case core::AppError::What::store: return QStringLiteral("store");
    }
    return QStringLiteral("unknown");
}

// ---------------------------------------------------------------- tending the pairings

QCoro::Task<void> DeviceService::tendPairings(QString deviceId, std::vector<core::PairingRecord> records) {
    QHash<QString, core::PairingRecord> byId;
    for (const auto& r : records) byId.insert(r.id, r);
    const LinkedDevice* found = book().device(deviceId);
    if (!found) co_return;
    // A copy, because the removals below suspend, and book_ may be replaced meanwhile, which would
    // leave the pointer dangling.
    const LinkedDevice d = *found;
    const auto live = [&](const QString& id) {
        const auto it = byId.constFind(id);
        return it != byId.cend() && !it->removedByPeer;
    };
    // An adopted pairing whose record is gone or was removed by the peer just leaves the list;
    // unpair is not called for it.
    ServerPairings kept;
    for (const auto& [server, id] : d.pairings)
        if (live(id)) kept.emplace_back(server, id);
    std::vector<PendingPairing> pending;
    std::vector<std::pair<QString, std::vector<core::SasWord>>> answers;
    for (const auto& p : d.pending) {
        const auto it = byId.constFind(p.id);
        const bool paired = it != byId.cend() && pairedState(it->state);
        // Checked only once paired. A record with a blank home relay gives no server and so counts
        // as another relay.
        if (paired && linkServerOf(it->homeRelay) != linkServerOf(p.server)) {
            platform::logWarn(kTag, QStringLiteral("dropped: further pairing on another relay than its server"));
            auto removing = unpair(p.id);
            co_await removing;
            continue;
        }
        // Comes before the liveness check, so a pairing past its time is unpaired even when its
        // record is missing. As it is left out of `pending`, completeServers finds the server
        // uncovered again, unless an adopted pairing is there, and the inviting side makes a new
        // one.
        if (now() - p.at > kFurtherPairingTime) {
            platform::logWarn(kTag, QStringLiteral("a further pairing did not finish in time; making it again"));
            auto removing = unpair(p.id);
            co_await removing;
            continue;
        }
        if (!live(p.id)) continue;
        PendingPairing next = p;
        // The accepting side answers once: `ok` is set along with the queued answer, and later
        // passes skip the pairing. The inviting side waits for that answer instead.
        if (!p.inviter && paired && !p.ok) {
            next.ok = true;
            answers.emplace_back(p.server, recordSas(*it));
        }
        pending.push_back(next);
    }
    // The removals above suspended, and the device may have been unlinked during them; the lines
    // below dereference it.
    if (!book().device(deviceId)) co_return;
    if (kept.empty() && pending.empty()) {
        // The other side removed every pairing: it ended the link.
        const QString name = book().device(deviceId)->name;
        auto forgetting = forget(deviceId, false);
        co_await forgetting;
        // Read after forget has finished, so that whatever it wrote stays; a copy taken before
        // would overwrite it.
        DeviceBook next = book();
        next.removedBy = name;
        book_ = std::move(next);
        co_return;
    }
    // Starts from the device as it is now, so changes made to its other fields during the waits
    // survive.
    LinkedDevice next = *book().device(deviceId);
    next.pairings = kept;
    next.pending = pending;
    // The new `ok` marks and their pair2ok notices go into one copy that replaces book_ in a
    // single step, so no other code sees a pairing marked as answered without its answer queued.
    DeviceBook b = book().withDevice(next);
    for (const auto& [server, words] : answers)
        b = queueNotice(b, deviceId, NoticeType::pair2ok, sasBody(server, words), now(), randomHexId());
    book_ = std::move(b);
    auto completing = completeServers(deviceId);
    co_await completing;
}

QCoro::Task<void> DeviceService::completeServers(QString deviceId) {
    // Points into book_, so it is used only up to the first co_await.
    const LinkedDevice* d = book().device(deviceId);
    if (book().servers.isEmpty() || !d) co_return;
    QStringList missing;
    for (const auto& server : listedServers(book())) {
        // A server with a pairing still pending is not missing; otherwise each pass would invite
        // on it again.
        const bool pendingOn = std::any_of(d->pending.begin(), d->pending.end(),
                                           [&](const PendingPairing& p) { return p.server == server; });
        if (!d->pairingOn(server) && !pendingOn) missing << server;
    }
    // Old servers go only when the new list is fully covered. With a and b listed, a paired and b
    // pending, nothing is missing, yet the old pairings stay until b is settled.
    if (missing.isEmpty() && d->pending.empty()) {
        auto dropping = dropOldServers(deviceId);
        co_await dropping;
        co_return;
    }
    // Only the device whose id sorts first invites; the other waits for its invites.
    if (!(book().id < deviceId)) co_return;
    // One invite after the other: each adds its pending entry to the book the one before left
    // behind.
    for (const auto& server : missing) {
        auto inviting = invite(deviceId, server);
        co_await inviting;
    }
}

QCoro::Task<void> DeviceService::invite(QString deviceId, QString server) {
    auto carrier = host_->pairing();
    const QString name = book().deviceName;
    auto inviting = carrier->makePrivateInvite(server, name);
    auto made = co_await inviting;
    if (!made) {
        platform::logWarn(kTag, QStringLiteral("no invite on a link server: ") + kindOf(made.error()));
        co_return;
    }
    const LinkedDevice* d = book().device(deviceId);
    // The device may have been unlinked while the invite was made. An invite that cannot be sent
    // is removed at once, since no pending entry would name it and no later pass would end it.
    if (!d || !made->inviteLink) {
        if (d) platform::logWarn(kTag, QStringLiteral("no invite on a link server: no link"));
        auto removing = unpair(made->id);
        co_await removing;
        co_return;
    }
    LinkedDevice next = *d;
    // Marked as invited from here, with the time limit counted from now. A pairing the device
    // already has on this server is remembered as the one to remove after adoption.
    next.pending.push_back(PendingPairing{server, made->id, true, now(), d->pairingOn(server), false});
    Json body = Json::object();
    body["inviteLink"] = made->inviteLink->toStdString();
    body["server"] = server.toStdString();
    // The pending entry and the notice that carries the invite are stored together; the other
    // device learns of the invite through that notice.
    book_ = queueNotice(book().withDevice(next), deviceId, NoticeType::pair2, body, now(), randomHexId());
}

QCoro::Task<void> DeviceService::dropOldServers(QString deviceId) {
    const LinkedDevice* d = book().device(deviceId);
    if (book().servers.isEmpty() || !d) co_return;
    ServerPairings kept;
    QStringList left;
    const QStringList listed = listedServers(book());
    // With only b listed, pairings a→1 and b→2 keep b→2 and remove 1. With a→1 alone nothing is
    // kept, so 1 stays and goes on carrying the link.
    for (const auto& [server, id] : d->pairings) {
        if (listed.contains(server))
            kept.emplace_back(server, id);
        else
            left << id;
    }
    // Nothing is dropped while no listed server carries the link.
    if (kept.empty() || left.isEmpty()) co_return;
    LinkedDevice next = *d;
    next.pairings = kept;
    // The book stops naming the old pairings before they are removed, so code that runs during the
    // waits no longer picks one of them.
    book_ = book().withDevice(next);
    for (const auto& id : left) {
        auto removing = unpair(id);
        co_await removing;
    }
}

// ---------------------------------------------------------------- further pairings and proposals that arrive

QCoro::Task<AppResult<void>> DeviceService::onServerNotice(QString deviceId, Notice notice) {
    // A further pairing takes three notices: the inviter sends pair2, the accepting side answers
    // pair2ok with its words, and the inviter adopts and sends pair2done, on which the other side
    // adopts. Only the two answers can return an error. A notice without a known type reaches the
    // default and counts as handled.
    switch (notice.type.value_or(NoticeType::unlink)) {
        case NoticeType::pair2: {
            auto accepting = onPair2(deviceId, notice.body);
            co_await accepting;
            break;
        }
        case NoticeType::pair2ok: {
            auto answering = onPair2Ok(deviceId, notice.body);
            co_return co_await answering;
        }
        case NoticeType::pair2done: {
            auto completing = onPair2Done(deviceId, notice.body);
            co_return co_await completing;
        }
        case NoticeType::servers: onServers(deviceId, notice.body); break;
        case NoticeType::serversOk: onServersOk(deviceId, notice.body); break;
        default: break;
    }
    co_return AppResult<void>();
}

QCoro::Task<void> DeviceService::onPair2(QString deviceId, Json body) {
    const LinkedDevice* d = book().device(deviceId);
    const auto server = serverOf(body);
    if (!d) co_return;
    const QStringList listed = listedServers(book());
    // A server that has left the list is still accepted while the link has a pairing on it.
    if (!server || (!listed.contains(*server) && !d->pairingOn(*server))) {
        platform::logWarn(kTag, QStringLiteral("dropped: pairing invite on a server the link does not use"));
        co_return;
    }
    // Pairings on servers that left the list do not count: they go once the new ones are adopted.
    QSet<QString> used{*server};
    for (const auto& [s, id] : d->pairings)
        if (listed.contains(s)) used.insert(s);
    for (const auto& p : d->pending) used.insert(p.server);
    // Counts distinct servers, the invited one included. With a limit of 2, a and b listed, and
    // pairings on a and the unlisted c, an invite on b counts a and b and passes; an invite that
    // brings in a third counted server is dropped.
    if (used.size() > options_.maxLinkServers) {
        platform::logWarn(kTag, QStringLiteral("dropped: pairing invite the link does not expect"));
        co_return;
    }
    const auto link = textAt(body, "inviteLink");
    const QString inviteLink = link && *link ? **link : QString();
    const QString name = book().deviceName;
    auto carrier = host_->pairing();
    auto accepting = carrier->acceptPrivateInvite(inviteLink, name);
    auto accepted = co_await accepting;
    if (!accepted) {
        platform::logWarn(kTag,
                          QStringLiteral("pairing invite over the link not answered: ") + kindOf(accepted.error()));
        co_return;
    }
    // Looked up again after the wait. If the device was unlinked meanwhile, the pairing just
    // accepted has no owner and is removed.
    const LinkedDevice* again = book().device(deviceId);
    if (!again) {
        auto removing = unpair(accepted->id);
        co_await removing;
        co_return;
    }
    LinkedDevice next = *again;
    QStringList replaced;
    // The id is compared so that a pairing already pending, if accepting returns it again, is
    // renewed below and not removed.
    for (const auto& p : next.pending)
        if (p.server == *server && p.id != accepted->id) replaced << p.id;
    std::erase_if(next.pending, [&](const PendingPairing& p) { return p.server == *server; });
    // Marked as not invited from here and not yet answered, which is what makes tendPairings send
    // pair2ok once the record is paired.
    next.pending.push_back(PendingPairing{*server, accepted->id, false, now(), again->pairingOn(*server), false});
    book_ = book().withDevice(next);
    // The inviter gave up on those when it invited again: nothing else ends them.
    for (const auto& id : replaced) {
        auto removing = unpair(id);
        co_await removing;
    }
}

// A further pairing whose words both sides compared: marked checked when
// they match, dropped when they differ.
QCoro::Task<void> DeviceService::confirmOrDrop(QString pairingId, bool match) {
    if (!match) {
        platform::logWarn(kTag, QLatin1String(kWordsDiffer));
        auto removing = unpair(pairingId);
        co_await removing;
        co_return;
    }
    auto carrier = host_->pairing();
    auto checking = carrier->checkWords(pairingId, core::PairingCheck::match);
    auto checked = co_await checking;
    // A failure here is only logged; both callers decide on adoption by `match` alone.
    if (!checked)
        platform::logWarn(kTag, QStringLiteral("further pairing not marked checked: ") + kindOf(checked.error()));
}

// Once a further pairing is adopted, the pairing it replaces and the servers
// that left the list go.
QCoro::Task<void> DeviceService::retireReplaced(QString deviceId, PendingPairing p) {
    // Runs after the callers have stored the adopted pairing, so dropOldServers already finds it
    // on its server. The id check keeps the adopted pairing from being removed as its own
    // predecessor.
    if (p.replaces && *p.replaces != p.id) {
        auto removing = unpair(*p.replaces);
        co_await removing;
    }
    auto dropping = dropOldServers(deviceId);
    co_await dropping;
}

QCoro::Task<AppResult<void>> DeviceService::onPair2Ok(QString deviceId, Json body) {
    const LinkedDevice* d = book().device(deviceId);
    const auto server = serverOf(body);
    if (!d || !server) co_return AppResult<void>();
    // Only a pairing this side invited to is looked for, as pair2ok comes from the accepting side.
    // A repeated answer finds nothing and ends here.
    const auto it = std::find_if(d->pending.begin(), d->pending.end(),
                                 [&](const PendingPairing& p) { return p.server == *server && p.inviter; });
    if (it == d->pending.end()) co_return AppResult<void>();
    // Copied, since the iterator does not outlive a change of book_ during the waits below.
    const PendingPairing p = *it;
    // Pairings that do not read decide nothing: the notice is applied again in a later pass.
    auto reading = readPrivateRecord(p.id);
    auto read = co_await reading;
    if (!read) co_return std::unexpected(read.error());
    auto record = *read;
    // The other side may have finished before this wallet fetched its answer, so the pairing is
    // collected once and read again. The outcome of collecting is not looked at: the second read
    // decides.
    if (record && !pairedState(record->state)) {
        auto carrier = host_->pairing();
        auto collecting = carrier->collectPrivate(QStringList{p.id});
        co_await collecting;
        auto again = readPrivateRecord(p.id);
        auto reread = co_await again;
        if (!reread) co_return std::unexpected(reread.error());
        record = *reread;
    }
    // Not paired yet: the pending pairing runs into its time limit.
    if (!record || !pairedState(record->state)) co_return AppResult<void>();
    // A notice without words gives a null value, which sameSas refuses, so the pairing is dropped
    // as a mismatch.
    const Json sas = body.contains("sas") ? body.at("sas") : Json();
    const bool match = sameSas(recordSas(*record), sas);
    auto confirming = confirmOrDrop(p.id, match);
    co_await confirming;
    const LinkedDevice* current = book().device(deviceId);
    if (!current) co_return AppResult<void>();
    DeviceBook next = book().withDevice(settled(*current, p, match));
    // Adoption and the pair2done notice enter the book in one step, so the other side is told
    // exactly when this one has adopted. A mismatch queues no notice.
    if (match)
        next = queueNotice(next, deviceId, NoticeType::pair2done, sasBody(p.server, recordSas(*record)), now(),
                           randomHexId());
    book_ = std::move(next);
    if (!match) co_return AppResult<void>();
    auto retiring = retireReplaced(deviceId, p);
    co_await retiring;
    co_return AppResult<void>();
}

QCoro::Task<AppResult<void>> DeviceService::onPair2Done(QString deviceId, Json body) {
    const LinkedDevice* d = book().device(deviceId);
    const auto server = serverOf(body);
    if (!d || !server) co_return AppResult<void>();
    // The mirror of onPair2Ok: only a pairing accepted here can be completed by the inviter's
    // pair2done.
    const auto it = std::find_if(d->pending.begin(), d->pending.end(),
                                 [&](const PendingPairing& p) { return p.server == *server && !p.inviter; });
    if (it == d->pending.end()) co_return AppResult<void>();
    const PendingPairing p = *it;
    auto reading = readPrivateRecord(p.id);
    const auto read = co_await reading;
    if (!read) co_return std::unexpected(read.error());
    const auto& record = *read;
    const Json sas = body.contains("sas") ? body.at("sas") : Json();
    // Stricter than onPair2Ok: the inviter has already seen the pairing as paired, so a record
    // that is absent or unpaired here counts as a mismatch and is dropped without waiting for the
    // time limit.
    const bool match = record && pairedState(record->state) && sameSas(recordSas(*record), sas);
    auto confirming = confirmOrDrop(p.id, match);
    co_await confirming;
    const LinkedDevice* current = book().device(deviceId);
    if (!current) co_return AppResult<void>();
    book_ = book().withDevice(settled(*current, p, match));
    if (!match) co_return AppResult<void>();
    auto retiring = retireReplaced(deviceId, p);
    co_await retiring;
    co_return AppResult<void>();
}

void DeviceService::onServers(const QString& deviceId, const Json& body) {
    const auto version = versionOf(body);
    const auto set = textListAt(body, "set");
    // Only a version above the adopted one is news, so a proposal delivered twice has no effect
    // once it was accepted.
    if (!version || !set || *version <= book().serversVersion) return;
    if (const auto& own = book().proposal; own && own->here) {
        // With version 3 adopted and an own proposal at 5, an incoming 4 is ignored and a 6
        // replaces the own one. At 5 the ids decide, by the same rule on both devices, so they
        // settle on the same proposal.
        if (*version < own->version) return;
        // At one version the proposal of the device whose id sorts last stands.
        if (*version == own->version && book().id > deviceId) return;
    }
    QStringList servers;
    for (const auto& s : *set)
        if (const auto server = linkServerOf(s); server && !servers.contains(*server)) servers << *server;
    // A list whose entries are all blank would leave the link without servers, so it is not taken
    // up.
    if (servers.isEmpty()) return;
    DeviceBook next = book();
    // Stored as coming from elsewhere, with its sender counted as agreeing. The servers in use
    // stay as they are until the user accepts.
    next.proposal = ServerProposal{servers, *version, false, QSet<QString>{deviceId}};
    book_ = std::move(next);
}

void DeviceService::onServersOk(const QString& deviceId, const Json& body) {
    const auto version = versionOf(body);
    const auto& own = book().proposal;
    // Only an answer to the very version proposed here counts; one to a cancelled or replaced
    // proposal is ignored.
    if (!own || !own->here || !version || *version != own->version) return;
    const ServerProposal accepted = own->accept(deviceId);
    DeviceBook next = book();
    // Each linked device has to agree. With two of them, the first answer is just recorded in the
    // proposal; the second puts the new list in force, and the next tendPairings starts pairing on
    // it.
    const bool all = std::all_of(next.devices.begin(), next.devices.end(),
                                 [&](const LinkedDevice& d) { return accepted.accepted.contains(d.id); });
    if (all) {
        next.servers = accepted.servers;
        next.serversVersion = accepted.version;
        next.proposal.reset();
    } else {
        next.proposal = accepted;
    }
    book_ = std::move(next);
}

// ---------------------------------------------------------------- the user's answers to a proposal

QCoro::Task<void> DeviceService::acceptProposal() {
    // The book has to be loaded first, or a stored proposal would not be seen. Declining and
    // cancelling begin the same way.
    auto ensuring = ensureLoaded();
    co_await ensuring;
    const auto& theirs = book().proposal;
    if (!theirs || theirs->here) co_return;
    DeviceBook next = book();
    next.servers = theirs->servers;
    // The proposer's version is taken over and sent back: onServersOk there compares it with its
    // own proposal.
    next.serversVersion = theirs->version;
    next.proposal.reset();
    Json body = Json::object();
    body["version"] = next.serversVersion;
    next = broadcastNotice(next, NoticeType::serversOk, body, now(), randomHexId);
    // The accepted list and the queued answers are put into the book before anything is posted, so
    // a failed flush does not undo the acceptance and is only logged.
    auto saving = put(std::move(next));
    co_await saving;
    if (mayTalk()) {
        auto flushing = flush();
        auto flushed = co_await flushing;
        if (!flushed)
            platform::logWarn(kTag, QStringLiteral("accepting link servers not posted: ") + kindOf(flushed.error()));
    }
}

QCoro::Task<void> DeviceService::declineProposal() {
    auto ensuring = ensureLoaded();
    co_await ensuring;
    if (!book().proposal || book().proposal->here) co_return;
    DeviceBook next = book();
    // No notice is queued and serversVersion stays, so the same proposal would be taken up again
    // if it arrived once more.
    next.proposal.reset();
    auto saving = put(std::move(next));
    co_await saving;
}

QCoro::Task<void> DeviceService::cancelProposal() {
    auto ensuring = ensureLoaded();
    co_await ensuring;
    // Only a proposal made on this device can be cancelled here; one from another device is
    // declined instead.
    if (!book().proposal || !book().proposal->here) co_return;
    DeviceBook next = book();
    // Its version stays used: a late answer to it is not taken for a newer one.
    next.serversVersion = next.proposal->version;
    // Cancelling proposal 5 leaves the servers alone but sets serversVersion to 5: a late
    // serversOk finds no proposal to complete, and onServers then takes only 6 or higher.
    next.proposal.reset();
    auto saving = put(std::move(next));
    co_await saving;
}

}  // namespace korvo::app::devices
