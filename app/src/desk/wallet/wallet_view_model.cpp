/*
 * Connects the wallet screens to the controller, its pairing state and the text catalogue, and
 * turns their signals into rebuilds or single row redraws. A full refresh runs rebuild() first and
 * emits changed() after it, so listeners read finished rows. Names for waiting payments are looked
 * up by slate while rows are being built; the answer comes later through the event loop, lands in
 * slatePairing_ and redraws the row. slateAsked_ holds back repeated questions until the pairing
 * records change.
 */
#include "wallet_view_model.hpp"

#include "transfer/send_pairing.hpp"

namespace korvo::app::desk::wallet {

bool deskLinkOffersOn(const DeskController& controller) {
    return controller.state().settings.advanced.linkedDevicesOn() && controller.hasDeviceService();
}

namespace {
DeskClockPtr& defaultClockSlot() {
    // The clock is created on first use, so callers during static start-up do not depend on the
    // initialization order of source files.
    static DeskClockPtr clock = systemDeskClock();
    return clock;
}
}  // namespace

void WalletViewModel::setDefaultClock(DeskClockPtr clock) { defaultClockSlot() = std::move(clock); }
DeskClockPtr WalletViewModel::defaultClock() { return defaultClockSlot(); }

WalletViewModel::WalletViewModel(QObject* parent) : QObject(parent) {}

void WalletViewModel::setController(DeskController* c) {
    if (c == controller_) return;
    disconnect(stateConn_);
    disconnect(pairingConn_);
    disconnect(pairingApiConn_);
    controller_ = c;
    // Both caches hold answers from the previous controller's pairing records, so they must not
    // name rows of the new one.
    slatePairing_.clear();
    slateAsked_.clear();
    if (c) {
        stateConn_ = connect(c, &DeskController::stateChanged, this, [this] {
            if (rowsInPlace_ && controller_ && controller_->changedRow())
                emit rowChanged(*controller_->changedRow());
            else
                refresh();
        });
        // Pairing names and records arrive after the state: the mailbox words follow them.
        DeskPairing* p = pairing();
        pairingConn_ = connect(p, &DeskPairing::recordsChanged, this, [this] {
            // A pairing event may have noted the slate of a payment shown already.
            slateAsked_.clear();
            // The hook runs before refresh(), so the rebuild already works without the lookups it
            // dropped. slatePairing_ stays filled, which keeps known names on show while their
            // slates are asked again.
            pairingRecordsChanged();
            refresh();
        });
        pairingApiConn_ = connect(p, &DeskPairing::apiChanged, this, &WalletViewModel::refresh);
    }
    emit controllerChanged();
    refresh();
}

void WalletViewModel::setTexts(AppLocalizations* t) {
    if (t == texts_) return;
    disconnect(textsConn_);
    texts_ = t;
    if (t) textsConn_ = connect(t, &AppLocalizations::revisionChanged, this, &WalletViewModel::refresh);
    refresh();
}

void WalletViewModel::refresh() {
    rebuild();
    emit changed();
}

DeskPairing* WalletViewModel::pairing() const { return transfer::sendPairingOf(controller_); }

TxMailbox WalletViewModel::mailboxOf(const Tx& tx) const {
    const DeskPairing* p = pairing();
    if (!p) return {};
    TxMailbox m;
    m.name = txMailboxName(tx, p->pairs(), [p](const QString& id) { return p->name(id); });
    m.relayOff = m.name && p->pairNet() == DeskPairNet::muraboxOff;
    return m;
}

TxMailbox WalletViewModel::rowMailboxOf(const Tx& tx) const {
    TxMailbox m = mailboxOf(tx);
    DeskPairing* p = pairing();
    const bool bySlate = tx.direction == TxDirection::sent && tx.state == TxState::waitingRecipient &&
                         tx.flow == TxFlow::payment && !tx.fromBackup && !tx.pairingId &&
                         (!tx.counterparty || tx.counterparty->isEmpty()) && !tx.slateId.isEmpty();
    if (m.name || !bySlate || !p || !p->pairs()) return m;
    if (const auto known = slatePairing_.constFind(tx.slateId); known != slatePairing_.cend()) {
        // An empty id is a recorded answer of "no pairing" and gives no name.
        if (const QString name = known->isEmpty() ? QString() : p->name(*known); !name.isEmpty()) {
            m.name = name;
            m.relayOff = p->pairNet() == DeskPairNet::muraboxOff;
        }
    }
    if (slateAsked_.contains(tx.slateId)) return m;
    // Marked before the call, so a rebuild that happens while the answer is pending does not ask a
    // second time.
    slateAsked_.insert(tx.slateId);
    QPointer self(const_cast<WalletViewModel*>(this));
    const QString slate = tx.slateId;
    const QString key = tx.key();
    p->slateOf(slate).then([self, slate, key](AppResult<std::optional<PairingSlate>> r) {
        // A failed lookup, a slate without a record and a purpose other than payment all end as an
        // empty id.
        const bool payment = r && *r && (*r)->purpose == core::PairingSlatePurpose::payment;
        const QString pairingId = payment ? (*r)->contactId : QString();
        // Told after the row being built, also when the answer is at hand at once.
        QMetaObject::invokeMethod(
            self,
            [self, slate, key, pairingId] {
                if (!self) return;
                const auto known = self->slatePairing_.constFind(slate);
                // An unchanged answer stops here; without this, asking again after a pairing event
                // would redraw every row that was asked about.
                if (known != self->slatePairing_.cend() && *known == pairingId) return;
                self->slatePairing_.insert(slate, pairingId);
                if (self->rowsInPlace_)
                    emit self->rowChanged(key);
                else
                    self->refresh();
            },
            Qt::QueuedConnection);
    });
    return m;
}

void WalletViewModel::toggleHideAmounts() {
    if (!controller_) return;
    // Works on a copy: hideAmounts() keeps reading the controller's state, so the display follows
    // only once that state changes.
    DeskSettings next = controller_->state().settings;
    next.hideAmounts = !next.hideAmounts;
    QPointer self(this);
    controller_->saveSettings(next).then([self](DeskResult<void> r) {
        if (!self || r) return;
        emit self->toast(3, self->texts().deskActNotUpdated(), r.error().text(self->texts()));
    });
}

}  // namespace korvo::app::desk::wallet
