// The device service's linking: showing a code, scanning one, advancing the
// flow in each pass, the check words, the hellos that prove the wallet and
// the new linked device; also the defaults of hosts and carriers that cannot
// link.
#include <QDateTime>

#include "devices/device_service.hpp"
#include "devices/link_code.hpp"
#include "devices/link_servers.hpp"
#include "log/app_log.hpp"
#include "text/untrusted_text.hpp"

namespace korvo::app::devices {

namespace {

const QString kTag = QStringLiteral("devices");
// Ten minutes in milliseconds: how long pollLink waits for the other side's hello once this side
// has posted its own.
constexpr Millis kHelloAnswerWait = 600'000;

// Unlike the one-argument textOf, this gives an empty text, not JSON text, for a value that is
// missing or of another kind.
QString textOf(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

namespace {
// A static inside a function is made at its first use, so the setter and getter below do not
// depend on the order in which source files initialise their globals.
std::shared_ptr<DeviceBackend>& runBackend() {
    static std::shared_ptr<DeviceBackend> backend;
    return backend;
}
}  // namespace

void setDeviceBackend(std::shared_ptr<DeviceBackend> backend) { runBackend() = std::move(backend); }
std::shared_ptr<DeviceBackend> deviceBackend() { return runBackend(); }

core::AppError unsupportedHere(const QString& what) {
    return core::AppError::of(core::WalletError{core::WalletErrorKind::other, what, {}});
}

QCoro::Task<AppResult<core::PairingRecord>> DeviceCarrier::makePrivateInvite(QString, QString) {
    co_return std::unexpected(unsupportedHere(QStringLiteral("no private invites here")));
}
QCoro::Task<AppResult<core::PairingRecord>> DeviceCarrier::acceptPrivateInvite(QString, QString) {
    co_return std::unexpected(unsupportedHere(QStringLiteral("no private invites here")));
}
QCoro::Task<AppResult<std::vector<core::PairingRecord>>> DeviceCarrier::privatePairings() {
    // An error, not an empty list: no pairing may look removed where none can be read.
    co_return std::unexpected(unsupportedHere(QStringLiteral("no private pairings here")));
}
// Succeeds without doing anything, so unpair logs no failure on a carrier that does not override
// it.
QCoro::Task<AppResult<void>> DeviceCarrier::removePairing(QString) { co_return AppResult<void>(); }
QCoro::Task<AppResult<void>> DeviceCarrier::checkWords(QString, core::PairingCheck) { co_return AppResult<void>(); }

QCoro::Task<AppResult<QString>> DeviceHost::walletKey() {
    co_return std::unexpected(unsupportedHere(QStringLiteral("no wallet key here")));
}
QCoro::Task<AppResult<QString>> DeviceHost::signProof(QByteArray) {
    co_return std::unexpected(unsupportedHere(QStringLiteral("no proofs here")));
}
// Answers false rather than an error; finishLink treats both as a hello that is not proven.
AppResult<bool> DeviceHost::verifyProof(QString, QByteArray, QString) { return false; }

// Servers already agreed in the book win over the defaults and are returned uncut; the limit
// applies to the defaults alone.
QStringList DeviceService::linkServers(const QStringList& defaults) const {
    if (!book().servers.isEmpty()) return book().servers;
    return defaults.mid(0, options_.maxLinkServers);
}

void DeviceService::setLink(std::optional<LinkFlow> flow) {
    flow_ = std::move(flow);
    tellChanged();
    schedule();
}

QCoro::Task<void> DeviceService::startShowing(QStringList servers) {
    // Numbers this attempt. startShowing, startScanned and cancelLink each raise linkRun_, so a
    // difference after a co_await means another call has taken over and this one must no longer
    // set the flow.
    const auto run = ++linkRun_;
    if (!book_) {
        auto loading = load();
        co_await loading;
        if (run != linkRun_) co_return;
    }
    const QStringList kept = servers.mid(0, options_.maxLinkServers);
    // Drops the hello and the sent mark of an earlier attempt; left in place, they could finish
    // this link with another attempt's hello.
    peer_ = LinkPeer{};
    LinkFlow flow;
    flow.role = LinkRole::shows;
    if (!canLinkMore()) {
        setLink(flow.failed(LinkFailure::tooMany));
        co_return;
    }
    flow.servers = kept;
    // Set before the invite is requested, so the flow exists while the relay is awaited. It has no
    // pairing id yet, which makes pollLink pass over it.
    setLink(flow);
    if (kept.isEmpty()) {
        setLink(flow.failed(LinkFailure::unreachable));
        co_return;
    }
    auto carrier = host_->pairing();
    // Only the first server carries the invite. The whole list reaches the other side later, in
    // the hello.
    auto inviting = carrier->makePrivateInvite(kept.front(), book().deviceName);
    auto invite = co_await inviting;
    // Cancelled or started again while the invite was made: nobody will see
    // its code, so it goes, and the link stays as the user left it.
    if (run != linkRun_) {
        if (invite) {
            auto removing = unpair(invite->id);
            co_await removing;
        }
        co_return;
    }
    if (!invite || !invite->inviteLink) {
        setLink(flow.failed(invite ? LinkFailure::unreachable : linkFailureOf(invite.error())));
        co_return;
    }
    const QString link = *invite->inviteLink;
    // The fingerprint comes from a signature over the invite link, and signing the same message
    // with the wallet's key gives the same signature each time. The scanning side can therefore
    // sign the link itself and compare, which tells whether both hold one wallet.
    const QByteArray message = deviceLinkFingerprintMessage(link);
    auto signing = host_->signProof(message);
    auto proof = co_await signing;
    if (!proof || run != linkRun_) {
        // The invite stays unused; nobody can answer it without the code.
        auto removing = unpair(invite->id);
        co_await removing;
        // The runs can be equal here only when the proof failed: linkRun_ only grows, so an
        // overtaken run stays overtaken and error() is not read from a good proof.
        if (run == linkRun_) setLink(flow.failed(linkFailureOf(proof.error())));
        co_return;
    }
    flow.phase = LinkPhase::waiting;
    flow.pairingId = invite->id;
    flow.code = deviceLinkText(link, deviceLinkFingerprint(*proof));
    flow.expiresAt = invite->expiresAtMs;
    setLink(flow);
}

// Does everything that can refuse the code before accepting the invite, because accepting uses it
// up: the text must parse, there must be room for a device, the code must be new here and its
// fingerprint must match.
QCoro::Task<void> DeviceService::startScanned(QString text) {
    const auto run = ++linkRun_;
    if (!book_) {
        auto loading = load();
        co_await loading;
        if (run != linkRun_) co_return;
    }
    peer_ = LinkPeer{};
    LinkFlow flow;
    flow.role = LinkRole::scans;
    const auto code = deviceLinkIn(text);
    if (!code) {
        setLink(flow.failed(LinkFailure::invalidCode));
        co_return;
    }
    if (!canLinkMore()) {
        setLink(flow.failed(LinkFailure::tooMany));
        co_return;
    }
    // A code this service answered already is used: the pairing service refuses it too.
    if (usedCodes_.contains(code->invitation)) {
        setLink(flow.failed(LinkFailure::notFound));
        co_return;
    }
    setLink(flow);
    // A code without a fingerprint skips this early comparison; whether both sides hold the same
    // wallet is then decided by the hello's proof in finishLink.
    if (code->fingerprint) {
        const QByteArray message = deviceLinkFingerprintMessage(code->invitation);
        auto signing = host_->signProof(message);
        auto proof = co_await signing;
        if (run != linkRun_) co_return;
        if (!proof) {
            setLink(flow.failed(linkFailureOf(proof.error())));
            co_return;
        }
        if (deviceLinkFingerprint(*proof) != *code->fingerprint) {
            platform::logInfo(kTag, QStringLiteral("link code of another wallet refused"));
            setLink(flow.failed(LinkFailure::otherWalletCode));
            co_return;
        }
    }
    auto carrier = host_->pairing();
    auto accepting = carrier->acceptPrivateInvite(code->invitation, book().deviceName);
    auto accepted = co_await accepting;
    // Cancelled meanwhile: the pairing just made is left at once, so the
    // other side learns the link ended instead of waiting on it.
    if (run != linkRun_) {
        if (accepted) {
            // The invite is spent even though the link was cancelled, so scanning the same code
            // again has to end as notFound.
            usedCodes_.insert(code->invitation);
            auto removing = unpair(accepted->id);
            co_await removing;
        }
        co_return;
    }
    if (!accepted) {
        setLink(flow.failed(linkFailureOf(accepted.error())));
        co_return;
    }
    usedCodes_.insert(code->invitation);
    // An invite past its hour is dead even where the relay still hands it out.
    if (accepted->expiresAtMs && now() >= *accepted->expiresAtMs) {
        auto removing = unpair(accepted->id);
        co_await removing;
        setLink(flow.failed(LinkFailure::expired));
        co_return;
    }
    flow.phase = LinkPhase::waiting;
    // The scanning side knows just the invite's own server so far; finishLink replaces this with
    // the list from the other side's hello.
    if (const auto server = linkServerOf(accepted->homeRelay)) flow.servers = QStringList{*server};
    flow.pairingId = accepted->id;
    flow.otherName = accepted->name;
    setLink(flow);
    static_cast<void>(sync());
}

// Keeps two cases apart: an error means the pairings could not be read, an empty optional means
// they were read and this one is not among them. pollLink ends the link only on the second.
QCoro::Task<AppResult<std::optional<core::PairingRecord>>> DeviceService::readPrivateRecord(QString pairingId) {
    auto carrier = host_->pairing();
    auto reading = carrier->privatePairings();
    auto records = co_await reading;
    if (!records) co_return std::unexpected(records.error());
    std::optional<core::PairingRecord> found;
    for (const auto& r : *records)
        if (r.id == pairingId) {
            found = r;
            break;
        }
    co_return found;
}

// Folds a failed read into "no record", which suits finishLink: there the record only supplies the
// server, and the flow's own list can stand in.
QCoro::Task<std::optional<core::PairingRecord>> DeviceService::privateRecord(QString pairingId) {
    auto reading = readPrivateRecord(std::move(pairingId));
    auto record = co_await reading;
    co_return record ? *record : std::nullopt;
}

// A failure is only logged, because the callers here are already ending the link and report their
// own outcome.
QCoro::Task<void> DeviceService::unpair(QString pairingId) {
    auto carrier = host_->pairing();
    auto removing = carrier->removePairing(pairingId);
    auto removed = co_await removing;
    if (!removed) platform::logWarn(kTag, QStringLiteral("unpairing failed: ") + kindOf(removed.error()));
}

// One step of the running link. Waiting moves to checking once the pairing is made, or ends at
// expiry; waitingOther ends when no hello comes in time; checking has no time limit here and stays
// until answerCheck. In each of them a pairing that is gone ends the link.
QCoro::Task<AppResult<void>> DeviceService::pollLink() {
    if (!flow_ || !flow_->running() || !flow_->pairingId) co_return AppResult<void>();
    const QString pairingId = *flow_->pairingId;
    auto reading = readPrivateRecord(pairingId);
    const auto read = co_await reading;
    // Pairings that did not read say nothing of this one: the link waits for the next pass.
    if (!read) co_return std::unexpected(read.error());
    const auto& record = *read;
    // The flow may have been cancelled or replaced while the records were read; a different
    // pairing id shows that this result belongs to an older link.
    if (!flow_ || flow_->pairingId != pairingId || !flow_->running()) co_return AppResult<void>();
    if (!record || record->removedByPeer) {
        if (record) {
            auto removing = unpair(pairingId);
            co_await removing;
        }
        setLink(flow_->failed(LinkFailure::cancelled));
        co_return AppResult<void>();
    }
    if (flow_->phase == LinkPhase::waiting) {
        // Tested before the expiry, so a pairing made in time still goes on when the pass that
        // notices it runs after the invite's end.
        if (pairedState(record->state)) {
            LinkFlow next = flow_->to(LinkPhase::checking);
            // This list also goes into the signed hello transcript, so both sides must arrive at
            // the same one. finishLink accepts it only with exactly four entries.
            next.sas = record->sas.empty() ? record->words : record->sas;
            next.otherName = record->name;
            if (next.servers.isEmpty())
                if (const auto server = linkServerOf(record->homeRelay)) next.servers = QStringList{*server};
            setLink(next);
            co_return AppResult<void>();
        }
        // The side that shows the code noted the expiry in its flow; the scanning side did not, so
        // its limit comes from the record.
        const auto expiry = flow_->expiresAt ? flow_->expiresAt : record->expiresAtMs;
        if (expiry && now() > *expiry) {
            auto removing = unpair(pairingId);
            co_await removing;
            setLink(flow_->failed(LinkFailure::expired));
        }
        co_return AppResult<void>();
    }
    // With a hello sent at 1,000,000, a pass at 1,600,000 still waits and one at 1,600,001 ends
    // the link.
    if (flow_->phase == LinkPhase::waitingOther && peer_.sentAt && now() - *peer_.sentAt > kHelloAnswerWait) {
        auto removing = unpair(pairingId);
        co_await removing;
        setLink(flow_->failed(LinkFailure::cancelled));
    }
    co_return AppResult<void>();
}

// Takes the user's verdict on the check words. A mismatch removes the pairing; a match is recorded
// with the carrier before this side signs and posts its hello, so no hello leaves before the words
// were confirmed.
QCoro::Task<void> DeviceService::answerCheck(bool match) {
    if (!flow_ || flow_->phase != LinkPhase::checking || !flow_->pairingId) co_return;
    const QString pairingId = *flow_->pairingId;
    if (!match) {
        auto removing = unpair(pairingId);
        co_await removing;
        setLink(flow_->failed(LinkFailure::mismatch));
        co_return;
    }
    auto carrier = host_->pairing();
    auto checking = carrier->checkWords(pairingId, core::PairingCheck::match);
    auto checked = co_await checking;
    if (!checked) {
        setLink(flow_->failed(linkFailureOf(checked.error())));
        co_return;
    }
    auto keying = host_->walletKey();
    auto key = co_await keying;
    if (!key) {
        setLink(flow_->failed(linkFailureOf(key.error())));
        co_return;
    }
    // The signature covers this device's id and the check words of this pairing, so a proof taken
    // from another link or sent under another id does not verify in finishLink.
    const QByteArray transcript = helloTranscript(book().id, flow_->sas);
    auto signing = host_->signProof(transcript);
    auto proof = co_await signing;
    if (!proof) {
        setLink(flow_->failed(linkFailureOf(proof.error())));
        co_return;
    }
    Notice hello;
    hello.type = NoticeType::hello;
    hello.id = randomHexId();
    // receiveLink takes a hello only with number 1, and finishLink starts both counters at 1,
    // which makes 2 the next number in either direction.
    hello.seq = 1;
    hello.dev = book().id;
    hello.ts = now();
    hello.body = Json::object();
    hello.body["deviceId"] = book().id.toStdString();
    hello.body["name"] = book().deviceName.toStdString();
    hello.body["walletAddress"] = key->toStdString();
    Json servers = Json::array();
    for (const auto& s : flow_->servers) servers.push_back(s.toStdString());
    hello.body["servers"] = servers;
    if (const auto relay = linkServerOf(host_->walletRelay())) hello.body["relay"] = relay->toStdString();
    hello.body["proof"] = proof->toStdString();
    auto posting = carrier->postPayload(hello.encode(), pairingId);
    auto posted = co_await posting;
    if (!flow_ || flow_->pairingId != pairingId) co_return;
    if (!posted) {
        setLink(flow_->failed(linkFailureOf(posted.error())));
        co_return;
    }
    // Set before the test below: the link needs both hellos, and whichever event comes second
    // finishes it. If theirs is here already, finishLink runs now; otherwise receiveLink sees this
    // mark and calls it.
    peer_.sent = true;
    peer_.sentAt = now();
    setLink(flow_->to(LinkPhase::waitingOther));
    if (peer_.hello) {
        auto finishing = finishLink();
        co_await finishing;
    } else {
        static_cast<void>(sync());
    }
}

// The answer tells whether the payload is done with: true both for a hello that was taken and for
// one that was dropped, false for one to be left for later. The size is checked before decoding,
// so an oversized payload is not parsed.
QCoro::Task<bool> DeviceService::receiveLink(DevicePayload payload) {
    if (payload.bytes.size() > kNoticeMaxBytes) {
        platform::logWarn(kTag, QStringLiteral("dropped: notice too large"));
        co_return true;
    }
    const auto notice = decodeNotice(payload.bytes);
    if (!notice || notice->v != 1 || !notice->type) {
        platform::logWarn(kTag, QStringLiteral("dropped: link notice not readable"));
        co_return true;
    }
    // Anything but a hello waits on the relay until the link is done.
    if (*notice->type != NoticeType::hello) co_return false;
    // The id must be the same in the envelope and the body, because finishLink files the device
    // under the envelope's id alone. It must also differ from our own, or the book would list this
    // installation as its own linked device.
    if (notice->seq == 1 && noticeBodyValid(NoticeType::hello, notice->body, options_.maxLinkServers) &&
        textOf(notice->body, "deviceId") == notice->dev && notice->dev != book().id) {
        // Kept even when the user has not confirmed the words yet; answerCheck picks it up after
        // posting our hello.
        peer_.hello = *notice;
        if (peer_.sent) {
            auto finishing = finishLink();
            co_await finishing;
        }
        co_return true;
    }
    platform::logWarn(kTag, QStringLiteral("dropped: link hello with a bad body"));
    co_return true;
}

// Checks the other side's hello and turns the pairing into a linked device in the book. Both
// answerCheck and receiveLink can call it, and it suspends several times, so finishingLink_ turns
// away a second entry while the first is under way.
QCoro::Task<void> DeviceService::finishLink() {
    if (!flow_ || !peer_.hello || !flow_->pairingId || flow_->phase == LinkPhase::done || finishingLink_) co_return;
    finishingLink_ = true;
    // Clears the mark on each way out, the early co_returns included; a mark left set would block
    // later links.
    struct Finishing {
        bool& flag;
        ~Finishing() { flag = false; }
    } finishing{finishingLink_};
    // Copies, because flow_ and peer_ can be reset or replaced during the waits below.
    const LinkFlow flow = *flow_;
    const Notice hello = *peer_.hello;
    const QString pairingId = *flow.pairingId;
    auto keying = host_->walletKey();
    auto key = co_await keying;
    // Finished meanwhile by the other path (the pass or the answer).
    if (!flow_ || flow_->phase == LinkPhase::done || flow_->pairingId != pairingId) co_return;
    bool proven = false;
    // The address shows that the other side names the same wallet, the signature that it holds its
    // key. It is verified against the words this side saw, so differing words fail here too.
    if (key && textOf(hello.body, "walletAddress") == *key && hello.body.contains("proof") &&
        hello.body.at("proof").is_string() && flow.sas.size() == 4) {
        const auto verified =
            host_->verifyProof(*key, helloTranscript(hello.dev, flow.sas), textOf(hello.body, "proof"));
        proven = verified && *verified;
    }
    if (!proven) {
        platform::logWarn(kTag, QStringLiteral("link hello did not prove this wallet"));
        auto removing = unpair(pairingId);
        co_await removing;
        setLink(flow_->failed(LinkFailure::otherWallet));
        co_return;
    }
    const QString sender = hello.dev;
    // One device is linked at a time: a sender already in the book may link again, a new one is
    // refused while another is there.
    if (!book().device(sender) && book().linked()) {
        auto removing = unpair(pairingId);
        co_await removing;
        setLink(flow_->failed(LinkFailure::tooMany));
        co_return;
    }
    auto reading = privateRecord(pairingId);
    const auto record = co_await reading;
    std::optional<QString> server = record ? linkServerOf(record->homeRelay) : std::nullopt;
    if (!server && !flow.servers.isEmpty()) server = flow.servers.front();
    if (!server) {
        // No server is known for the pairing: nothing could carry a notice.
        auto removing = unpair(pairingId);
        co_await removing;
        setLink(flow_->failed(LinkFailure::unreachable));
        co_return;
    }
    QStringList servers;
    // Both sides end up with the list of the one that showed the code: the scanning side reads it
    // from the hello, the showing side has it in its flow.
    if (flow.role == LinkRole::scans) {
        for (const auto& s : hello.body.at("servers"))
            if (s.is_string()) servers << QString::fromStdString(s.get<std::string>());
    } else {
        servers = flow.servers;
    }
    const LinkedDevice* old = book().device(sender);
    // Copied before forget changes the book that old points into. It is used when the hello's name
    // is empty after cleaning, or cannot be cleaned.
    const QString oldName = old ? old->name : QStringLiteral("?");
    // The pairings of an earlier link with this device go: a removal still
    // under way ends, and an entry it had is forgotten with its holds kept.
    auto ending = endRemoval(sender);
    co_await ending;
    if (book().device(sender)) {
        auto forgetting = forget(sender, true);
        co_await forgetting;
    }
    if (!flow_ || flow_->phase == LinkPhase::done || flow_->pairingId != pairingId) co_return;
    // Taken after the last wait, with no co_await before book_ is assigned, so a change made to
    // the book in between cannot be overwritten.
    DeviceBook next = book();
    const auto shown = text::cleanUntrustedText(textOf(hello.body, "name"));
    LinkedDevice d;
    d.id = sender;
    d.name = shown && !shown->isEmpty() ? shown->left(48) : oldName;
    d.pairings = ServerPairings{{*server, pairingId}};
    d.linkedAt = now();
    d.lastSeen = now();
    // Each side's hello was number 1, so both directions count as having reached it. Its id goes
    // into the seen list as well.
    d.seqOut = 1;
    d.seqIn = 1;
    d.seenIds = QStringList{hello.id};
    d.relay = linkServerOf(textOf(hello.body, "relay"));
    // Removed first and then appended, so the book does not hold two entries with this id.
    next = next.withoutDevice(sender);
    next.devices.push_back(d);
    next.servers = servers;
    // Version 0 becomes 1 and 4 becomes 5; the lower bound lifts a negative stored version to 1.
    next.serversVersion = std::max<std::int64_t>(next.serversVersion + 1, 1);
    next.proposal.reset();
    // Noted as told already, since the hello carried this wallet's relay.
    next.relaySent = linkServerOf(host_->walletRelay());
    next.relayAsk.reset();
    next.relayKept.reset();
    // The new link hears this wallet's first chain point in the pass that follows.
    next.anchorSent.reset();
    next.anchorHeard.reset();
    next.theirReceives.clear();
    LinkFlow done = flow.to(LinkPhase::done);
    done.device = d;
    // Flow and book change together, before the save suspends: another finishLink that wakes
    // meanwhile finds the link done and stops. setLink follows once the save has returned.
    flow_ = done;
    book_ = std::move(next);
    // Only the side that scanned asks about a relay both use.
    checkRelays(flow.role == LinkRole::scans);
    auto saving = put(book());
    co_await saving;
    setLink(done);
    // Two installations called alike (each took the name a fresh book gets)
    // could not be told apart on either page: the side that scanned the
    // code takes a name of its own, and tells the other.
    if (flow.role == LinkRole::scans && book().deviceName.compare(d.name, Qt::CaseInsensitive) == 0) {
        // If both sides renamed, two called "Desk" would both become "Desk 2" and be alike again.
        auto renaming = renameThis(distinctDeviceName(d.name));
        co_await renaming;
    }
    static_cast<void>(sync());
}

// Clears only a flow that has ended; one still running has a pairing to remove and goes through
// cancelLink.
void DeviceService::closeLink() {
    if (flow_ && !flow_->running()) setLink(std::nullopt);
}

QCoro::Task<void> DeviceService::cancelLink() {
    // Raised even when no pairing id is known yet, so an invite or an acceptance still under way
    // notices the cancellation and removes its own pairing.
    ++linkRun_;
    std::optional<QString> pairingId;
    // Noted before the flow is cleared. The pairing of a finished link is left out, because the
    // device's notices now pass through it.
    if (flow_ && flow_->pairingId && flow_->phase != LinkPhase::done) pairingId = flow_->pairingId;
    // Ended at once: a link started while the pairing is removed is not undone.
    setLink(std::nullopt);
    if (pairingId) {
        auto removing = unpair(*pairingId);
        co_await removing;
    }
}

}  // namespace korvo::app::devices
