#include "wallet_view_model.hpp"

#include "transfer/send_pairing.hpp"

namespace korvo::app::desk::wallet {

bool deskLinkOffersOn(const DeskController& controller) {
    return controller.state().settings.advanced.linkedDevicesOn() && controller.hasDeviceService();
}

namespace {
DeskClockPtr& defaultClockSlot() {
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
    if (c) {
        stateConn_ = connect(c, &DeskController::stateChanged, this, [this] {
            if (rowsInPlace_ && controller_ && controller_->changedRow())
                emit rowChanged(*controller_->changedRow());
            else
                refresh();
        });
        // Pairing names and records arrive after the state: the mailbox words follow them.
        DeskPairing* p = pairing();
        pairingConn_ = connect(p, &DeskPairing::recordsChanged, this, &WalletViewModel::refresh);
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

void WalletViewModel::toggleHideAmounts() {
    if (!controller_) return;
    DeskSettings next = controller_->state().settings;
    next.hideAmounts = !next.hideAmounts;
    QPointer self(this);
    controller_->saveSettings(next).then([self](DeskResult<void> r) {
        if (!self || r) return;
        emit self->toast(3, self->texts().deskActNotUpdated(), r.error().text(self->texts()));
    });
}

}  // namespace korvo::app::desk::wallet
