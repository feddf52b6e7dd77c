// The pairing service's side of the wallet's events: they are queued and
// handled one at a time, each announced as a pairing event.
#include "log/app_log.hpp"
#include "session/contact_convert.hpp"
#include "session/korvo_pairing.hpp"
#include "session/korvo_pairing_texts.hpp"
#include "session/wallet_session.hpp"

namespace korvo::app::core {

namespace b = korvo::bridge;
namespace calls = korvo::bridge::calls;

namespace {
const QString& kTag = pairing_texts::tag();
using pairing_texts::errorText;
using pairing_texts::q;
}  // namespace

// ---------------------------------------------------------------- wallet events

void KorvoPairing::onWalletEvent(const b::WalletEvent& event) {
    events_.push_back(event);
    if (handling_) return;
    handling_ = true;
    // Handled one at a time and in order; the service stays alive while it works.
    [](std::shared_ptr<KorvoPairing> self) -> QCoro::Task<> {
        while (!self->events_.empty()) {
            auto next = std::move(self->events_.front());
            self->events_.pop_front();
            auto handling = self->handle(std::move(next));
            co_await handling;
        }
        self->handling_ = false;
    }(shared_from_this());
}

QCoro::Task<> KorvoPairing::handle(b::WalletEvent e) {
    using W = b::WalletEventKind;
    const auto contact = q(e.contact_id);
    const auto relay = q(e.relay);
    // Every collect (the contacts' and the linked devices') names a server
    // that does not answer again; it is told once until a collect finds it
    // answering.
    bool toldBefore = false;
    if (e.kind == W::homeRelayUnreachable && relay) {
        toldBefore = unreachableRelays_.contains(*relay);
        unreachableRelays_.insert(*relay);
    }
    if (e.kind == W::contactKeysRestored && contact)
        for (auto it = keyChecks_.begin(); it != keyChecks_.end();) {
            if (it.value() == *contact) {
                superseded_.insert(it.key());
                it = keyChecks_.erase(it);
            } else {
                ++it;
            }
        }
    if (e.kind == W::contactKeysChanged && contact) keyChecks_.remove(*contact);
    if (e.kind == W::contactPaymentFinalized && contact && e.slate_id)
        slates_.insert(q(*e.slate_id), PairingSlate{*contact, PairingSlatePurpose::payment, std::nullopt});
    if (e.kind == W::withdrawalFromContact && contact && e.slate_id)
        slates_.insert(q(*e.slate_id), PairingSlate{*contact, PairingSlatePurpose::withdrawal, q(e.note)});
    if (e.kind == W::contactUpdated && contact && invoicesAfterCheck_.contains(*contact)) {
        // The other side's "matched" came in after this side's.
        auto allowing = allowInvoicesOnceVerified(*contact);
        if (auto a = co_await allowing; !a)
            platform::logWarn(kTag, QStringLiteral("invoices not switched on: ") + errorText(a.error()));
    }
    if ((e.kind == W::pairingReplied || e.kind == W::pairingConfirmed) && contact) {
        waitingOnRelay_.remove(*contact);
        auto attaching = attachPending(*contact);
        co_await attaching;
    }
    const auto kind = korvoPairingEventKind(e);
    if (!kind || closed_ || toldBefore) co_return;
    std::optional<QString> id = contact;
    if (!id && relay) {
        auto listing = bridge::callPort<calls::DodiVoviru_contacts>(wallet_);
        if (auto views = co_await listing)
            for (const auto& v : *views)
                if (v.home_relay && q(*v.home_relay) == *relay) {
                    id = q(v.contact_id);
                    break;
                }
    }
    auto naming = nameOf(id);
    const QString name = co_await naming;
    PairingEvent out{*kind, id.value_or(QString()), name, {}, q(e.slate_id), e.amount, 0};
    if (e.pairing_failure) out.failure = korvoPairingFailureReason(*e.pairing_failure);
    announce(std::move(out));
}

QCoro::Task<QString> KorvoPairing::nameOf(std::optional<QString> id) {
    if (!id) co_return QString();
    auto reading = bridge::callPort<calls::DodiVoviru_contact>(wallet_, id->toStdString());
    auto v = co_await reading;
    if (!v) co_return QString();
    if (!v->label.empty()) co_return q(v->label);
    if (v->app_contact && contactName)
        if (auto known = contactName(q(*v->app_contact))) co_return QString(*known);
    co_return q(v->claimed_name).value_or(QString());
}

}  // namespace korvo::app::core
