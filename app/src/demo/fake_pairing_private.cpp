// The demonstration's private pairings: invites through a relay of the
// user's own, their mail carried by the shared private net until collected.
#include <QDateTime>

#include <algorithm>

#include "fake_pairing.hpp"
#include "fake_pairing_parts.hpp"

namespace korvo::app::desk {

using core::AppError;
using core::PairingEventKind;
using core::PairingFailure;
using core::PairingWay;
using json = nlohmann::json;
using namespace fake_pairing_parts;

// Gives the record's position in private_, or -1 for an unknown id. The position holds only until
// the list next changes, since putPrivate inserts at the front and shifts the rest, so callers use
// it at once.
int FakePairing::privateIndex(const QString& id) const {
    const auto it = std::find_if(private_.begin(), private_.end(), [&](const PairingRecord& r) { return r.id == id; });
    return it == private_.end() ? -1 : int(it - private_.begin());
}

// The record comes back as a copy: changes to it count only once putPrivate has stored it again.
AppResult<PairingRecord> FakePairing::privateRecord(const QString& id) const {
    const int at = privateIndex(id);
    if (at < 0) return std::unexpected(refused("no private pairing with that id"));
    return private_[std::size_t(at)];
}

// A known id is replaced in place and keeps its position, while a new one goes to the front.
void FakePairing::putPrivate(PairingRecord record) {
    const int at = privateIndex(record.id);
    if (at >= 0)
        private_[std::size_t(at)] = std::move(record);
    else
        private_.insert(private_.begin(), std::move(record));
}

namespace {

/// A private pairing as it starts: a person's, the first two capabilities, sealed, every flag off, no words yet.
PairingRecord privateStart(const QString& id, PairingState state, bool inviter, std::int64_t at) {
    PairingRecord r;
    r.id = id;
    r.state = state;
    r.way = PairingWay::link;
    r.inviter = inviter;
    r.createdAtMs = at;
    r.kind = PairingParty::person;
    r.seal = core::SealMode::on;
    return r;
}

// Sending and collecting payloads share this test, so paired, verified and keysChanged carry them
// and both pending states do not.
bool carriesPayloads(const PairingRecord& r) { return finished(r.state) && !r.removedByPeer; }

}  // namespace

// Registers the token on the shared net, which is how the accepting service finds this one. The
// name goes only into the link, for the other side's record; this record stays pendingInvite until
// an answer is collected.
QCoro::Task<AppResult<PairingRecord>> FakePairing::makePrivateInvite(QString homeRelay, QString name) {
    calls_ << QStringLiteral("makePrivateInvite");
    const QString id = nextId(QStringLiteral("device"));
    const QString token = net_->next(QStringLiteral("t"));
    // 900'000 ms is 15 minutes. The same moment goes into the link, where the accepting side
    // checks it, and into the record.
    const std::int64_t expiry = now() + 900'000;
    nlohmann::ordered_json fields;
    fields["t"] = token.toStdString();
    fields["n"] = name.toStdString();
    fields["r"] = homeRelay.toStdString();
    fields["e"] = expiry;
    fields["class"] = "private";
    net_->invites.insert(token, FakePrivateNet::Invite{this, id});
    PairingRecord r = privateStart(id, PairingState::pendingInvite, true, now());
    r.homeRelay = homeRelay;
    r.expiresAtMs = expiry;
    r.inviteLink = fakePairingLink(QStringLiteral("pair"), fields);
    putPrivate(r);
    co_return r;
}

// Every refusal comes before the token is marked used, so a failed attempt does not spend the
// invite. On success the record waits as pendingReply until the inviter's confirm is collected.
QCoro::Task<AppResult<PairingRecord>> FakePairing::acceptPrivateInvite(QString text, QString name) {
    calls_ << QStringLiteral("acceptPrivateInvite");
    const auto fields = readLink(text, QStringLiteral("pair"));
    // A missing or non-text class reads as none, which also differs from "private" and is refused.
    if (!fields || textField(*fields, "class") != QStringLiteral("private"))
        co_return std::unexpected(failed(PairingFailure::invalid));
    const QString token = textField(*fields, "t").value_or(QString());
    const auto invite = net_->invites.constFind(token);
    if (invite == net_->invites.constEnd()) co_return std::unexpected(failed(PairingFailure::notFound));
    if (invite->fake == this) co_return std::unexpected(failed(PairingFailure::ownCard));
    // An accepted invite stays in the net's list, so a second attempt ends here as alreadyUsed and
    // not as notFound.
    if (net_->usedTokens.contains(token)) co_return std::unexpected(failed(PairingFailure::alreadyUsed));
    const auto e = fields->find("e");
    // A missing or non-integer expiry counts as 0, and so as long past.
    const std::int64_t expiry = e != fields->end() && e->is_number_integer() ? e->get<std::int64_t>() : 0;
    if (expiry <= now()) co_return std::unexpected(failed(PairingFailure::expired));
    // The inviting service may be gone; its invite then leads nowhere.
    const QPointer<FakePairing> inviter = invite->fake;
    const QString inviterId = invite->id;
    net_->usedTokens.insert(token);
    const QString id = nextId(QStringLiteral("device"));
    PairingRecord r = privateStart(id, PairingState::pendingReply, false, now());
    r.name = textField(*fields, "n").value_or(QString());
    r.homeRelay = QString();
    r.expiresAtMs = now() + 3'600'000;
    // The relay waits here, while homeRelay stays empty, until collectPrivate takes the confirm
    // and moves it into the record.
    meetingRelays_.insert(id, textField(*fields, "r").value_or(defaultRelay_) + QStringLiteral(":443"));
    putPrivate(r);
    // With the inviter gone, the record is still kept as pendingReply and the token stays used;
    // only the answer is left out.
    if (inviter) {
        PrivateMail answer;
        answer.kind = MailKind::answer;
        answer.toId = inviterId;
        answer.sender = this;
        answer.senderId = id;
        answer.senderName = name;
        answer.token = token;
        inviter->mail(std::move(answer));
    }
    co_return r;
}

QCoro::Task<AppResult<std::vector<PairingRecord>>> FakePairing::privatePairings() {
    // A copy by name: the list itself must not be moved out.
    std::vector<PairingRecord> listed = private_;
    co_return listed;
}

// Carries the handshake on: a collected answer pairs the inviter and sends a confirm, and the
// collected confirm pairs the accepting side. The count covers pairings that changed, so payloads
// do not add to it.
QCoro::Task<int> FakePairing::collectPrivate(QStringList ids) {
    calls_ << QStringLiteral("collectPrivate");
    int count = 0;
    // The inbox is taken whole first, so mail for ids not asked for can be pushed back during the
    // loop without disturbing the list being walked.
    const std::vector<PrivateMail> arrived = std::move(inbox_);
    inbox_.clear();
    for (const PrivateMail& m : arrived) {
        if (!ids.contains(m.toId)) {
            inbox_.push_back(m);
            continue;
        }
        const int at = privateIndex(m.toId);
        // Mail for a requested id whose record is gone is dropped, not put back.
        if (at < 0) continue;
        PairingRecord r = private_[std::size_t(at)];
        switch (m.kind) {
            case MailKind::answer: {
                // Only the first answer takes effect; a later one finds the record already past
                // pendingInvite.
                if (r.state != PairingState::pendingInvite) break;
                privatePeers_.insert(r.id, PrivatePeer{m.sender, m.senderId});
                r.state = PairingState::paired;
                if (!m.senderName.isEmpty()) r.name = m.senderName;
                // The confirm case uses the same prefix and token, so both sides show the same
                // words.
                r.sas = fakeSasWords(QStringLiteral("private:") + m.token);
                putPrivate(r);
                if (m.sender) {
                    PrivateMail confirm;
                    confirm.kind = MailKind::confirm;
                    confirm.toId = m.senderId;
                    confirm.sender = this;
                    confirm.senderId = r.id;
                    confirm.token = m.token;
                    m.sender->mail(std::move(confirm));
                }
                ++count;
                break;
            }
            case MailKind::confirm:
                if (r.state != PairingState::pendingReply) break;
                privatePeers_.insert(r.id, PrivatePeer{m.sender, m.senderId});
                r.state = PairingState::paired;
                r.sas = fakeSasWords(QStringLiteral("private:") + m.token);
                // take() also removes the stored relay, so it is used once.
                if (meetingRelays_.contains(r.id)) r.homeRelay = meetingRelays_.take(r.id);
                putPrivate(r);
                ++count;
                break;
            case MailKind::payload:
                if (!carriesPayloads(r)) break;
                // The number comes from the counter on the shared net, raised before use;
                // ackPayloads later removes the payload by this id.
                receivedPayloads_.push_back(
                    PairingPayload{QStringLiteral("payload-") + QString::number(++net_->counter), r.id, m.bytes});
                break;
            case MailKind::unpaired:
                // The state stays as it was; the flag alone makes carriesPayloads refuse from now
                // on.
                r.removedByPeer = true;
                putPrivate(r);
                ++count;
                break;
        }
    }
    co_return count;
}

QCoro::Task<AppResult<void>> FakePairing::postPayload(QByteArray bytes, QString id) {
    const auto found = privateRecord(id);
    if (!found) co_return std::unexpected(found.error());
    if (!carriesPayloads(*found)) co_return std::unexpected(failed(PairingFailure::invalid));
    // Exactly 32768 bytes still pass; 32769 are refused.
    if (bytes.size() > 32768) co_return std::unexpected(refused("payload too large"));
    postedPayloads_.emplace_back(bytes, id);
    const auto peer = privatePeers_.constFind(id);
    // A post also succeeds when the peer is unknown or gone, and is then kept only in
    // postedPayloads_.
    if (peer != privatePeers_.constEnd() && peer->fake) {
        PrivateMail m;
        m.kind = MailKind::payload;
        m.toId = peer->id;
        m.bytes = bytes;
        peer->fake->mail(std::move(m));
    }
    co_return AppResult<void>{};
}

// Reading removes nothing: the same payloads are listed again until ackPayloads names them.
QCoro::Task<AppResult<std::vector<PairingPayload>>> FakePairing::payloads() {
    std::vector<PairingPayload> listed = receivedPayloads_;
    co_return listed;
}

QCoro::Task<AppResult<void>> FakePairing::ackPayloads(QStringList ids) {
    std::erase_if(receivedPayloads_, [&](const PairingPayload& p) { return ids.contains(p.id); });
    co_return AppResult<void>{};
}

// A match returns the verified record. A mismatch deletes the pairing and returns an empty
// optional, which is a success and not an error. Skip is refused here.
AppResult<std::optional<PairingRecord>> FakePairing::checkPrivate(const QString& id, PairingCheck check) {
    auto found = privateRecord(id);
    if (!found) return std::unexpected(found.error());
    if (!finished(found->state) || check == PairingCheck::skip) return std::unexpected(failed(PairingFailure::invalid));
    if (check == PairingCheck::mismatch) {
        // The other side is not told.
        private_.erase(private_.begin() + privateIndex(id));
        privatePeers_.remove(id);
        return std::optional<PairingRecord>();
    }
    PairingRecord r = *found;
    r.state = PairingState::verified;
    r.verifiedAtMs = now();
    r.checkSkipped = false;
    putPrivate(r);
    return std::optional<PairingRecord>(r);
}

// The peer keeps its own record and learns of the removal when it collects the unpaired mail.
void FakePairing::removePrivate(const QString& id) {
    std::erase_if(private_, [&](const PairingRecord& r) { return r.id == id; });
    if (privatePeers_.contains(id)) {
        const PrivatePeer peer = privatePeers_.take(id);
        if (peer.fake) {
            PrivateMail m;
            m.kind = MailKind::unpaired;
            m.toId = peer.id;
            peer.fake->mail(std::move(m));
        }
    }
    // Withdraws the invites still registered for this pairing, so accepting their link later gives
    // notFound. erase() returns the next entry, hence the step forward only in the other branch.
    for (auto it = net_->invites.begin(); it != net_->invites.end();) {
        if (it->fake == this && it->id == id)
            it = net_->invites.erase(it);
        else
            ++it;
    }
}

// Adds a verified pairing made 12 days back, without a peer entry of its own to deliver payloads
// to.
void FakePairing::seedPrivate(const QString& pairingId, const QString& homeRelay) {
    PairingRecord r;
    r.id = pairingId;
    r.state = PairingState::verified;
    r.way = PairingWay::link;
    r.createdAtMs = now() - 12 * kDayMs;
    r.verifiedAtMs = r.createdAtMs;
    r.homeRelay = homeRelay;
    r.sas = fakeSasWords(pairingId);
    // Seeding an id again replaces its record and moves it to the end, unlike putPrivate.
    std::erase_if(private_, [&](const PairingRecord& x) { return x.id == pairingId; });
    private_.push_back(std::move(r));
}

}  // namespace korvo::app::desk
