// The facade's side of linked devices: the device host the linked-devices
// service reaches the open wallet through, the coins a linked installation
// holds (they reach the open wallet's session, which leaves them out of
// every coin selection and refuses the sends to self that would touch them,
// and the balance counts them as locked), and the book the rows and outputs
// read the linked installation's payments from.
#include <QDateTime>
#include <QPointer>

#include "devices/coin_holds.hpp"
#include "devices/link_flow.hpp"
#include "devices/pairing_carrier.hpp"
#include "korvo_desk_wallet.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk::facade {

namespace {

/// The wallet's private pairings as the notices' carrier.
using PairingCarrier = devices::PairingCarrierOver<PairingApi>;

/// The device host bound to the wallet open when it was made: it answers
/// through that wallet's session (the last one it saw once the wallet is
/// locked, whose calls then fail) and drops held coins meant for it while
/// another wallet is open.
class DeskDeviceHost : public devices::DeviceHost {
  public:
    DeskDeviceHost(KorvoDeskWallet* wallet, QString walletId, std::function<bool()> online, core::SessionPtr last)
        : wallet_(wallet), walletId_(std::move(walletId)), online_(std::move(online)), last_(std::move(last)) {}

    std::shared_ptr<devices::DeviceCarrier> pairing() override {
        auto s = session();
        std::shared_ptr<PairingApi> api;
        if (s)
            api = std::make_shared<KorvoPairingApi>(s->pairing().shared_from_this());
        else
            api = std::make_shared<NoPairing>();
        return std::make_shared<PairingCarrier>(std::move(api));
    }
    bool online() const override { return online_ && online_(); }
    QCoro::Task<core::AppResult<void>> cancelTransaction(std::int64_t id) override {
        auto s = session();
        auto cancelling = s->cancelTransaction(static_cast<std::uint32_t>(id));
        co_return co_await cancelling;
    }
    QCoro::Task<core::AppResult<std::optional<std::int64_t>>> tipHeight() override {
        auto s = session();
        auto reading = s->summary();
        auto summary = co_await reading;
        if (!summary) co_return std::unexpected(summary.error());
        co_return std::optional<std::int64_t>(static_cast<std::int64_t>(summary->lastConfirmedHeight));
    }
    void setHeldOutputs(QSet<QString> held) override {
        if (wallet_ && wallet_->sessionOf(walletId_)) wallet_->setHeldOutputs(std::move(held));
    }
    QCoro::Task<core::AppResult<std::vector<core::TxEntry>>> transactions() override {
        auto s = session();
        auto reading = s->transactions();
        co_return co_await reading;
    }
    QCoro::Task<core::AppResult<std::vector<core::WalletOutput>>> outputs() override {
        auto s = session();
        auto reading = s->outputs();
        co_return co_await reading;
    }

    QCoro::Task<core::AppResult<std::optional<core::ChainPoint>>> chainFirst() override {
        auto s = session();
        auto reading = s->chainFirst();
        co_return co_await reading;
    }
    QCoro::Task<core::AppResult<bool>> offerChainFirst(core::ChainPoint point) override {
        auto s = session();
        auto offering = s->offerChainFirst(point);
        co_return co_await offering;
    }

    QCoro::Task<core::AppResult<QString>> walletKey() override {
        auto s = session();
        auto reading = s->muraboxAddress();
        auto address = co_await reading;
        if (!address) co_return std::unexpected(address.error());
        // The relay address is the key, "@" and the relay; both installations share the key.
        relay_ = devices::relayOfAddress(*address);
        core::AppResult<QString> key = address->section(QLatin1Char('@'), 0, 0);
        co_return key;
    }
    QCoro::Task<core::AppResult<QString>> signProof(QByteArray message) override {
        auto s = session();
        auto signing = s->signWithAddressKey(std::move(message));
        co_return co_await signing;
    }
    core::AppResult<bool> verifyProof(QString key, QByteArray message, QString proof) override {
        // The check reads a whole relay address; only its key part counts.
        const QString address = key.contains(QLatin1Char('@'))
                                    ? key
                                    : key + QLatin1Char('@') + relay_.value_or(QStringLiteral("localhost"));
        return core::KorvoWalletSession::verifyAddressSignature(address, std::move(message), std::move(proof));
    }
    // The relay the wallet uses now: a switch to another relay (or a start
    // without a link made in this run) must not leave the last address read.
    std::optional<QString> walletRelay() override {
        if (wallet_)
            if (auto now = wallet_->relayOf(walletId_)) relay_ = devices::linkServerOf(*now);
        return relay_;
    }

  private:
    core::SessionPtr session() {
        if (wallet_)
            if (auto open = wallet_->sessionOf(walletId_)) last_ = open;
        return last_;
    }
    QPointer<KorvoDeskWallet> wallet_;
    QString walletId_;
    std::function<bool()> online_;
    core::SessionPtr last_;
    /// The relay of the wallet's address as last read.
    std::optional<QString> relay_;
};

}  // namespace

void KorvoDeskWallet::setHeldOutputs(QSet<QString> held) {
    heldOutputs_ = std::move(held);
    if (session_) session_->setHeldOutputs(heldOutputs_);
}

core::SessionPtr KorvoDeskWallet::sessionOf(const QString& walletId) const {
    if (session_ && openEntry_ && openEntry_->id == walletId) return session_;
    return {};
}

std::optional<QString> KorvoDeskWallet::relayOf(const QString& walletId) const {
    if (!sessionOf(walletId) || !openConfig_ || openConfig_->muraboxDomain.isEmpty()) return std::nullopt;
    return net::MuraboxRelay{openConfig_->muraboxDomain, openConfig_->muraboxPort}.label();
}

std::shared_ptr<devices::DeviceHost> KorvoDeskWallet::deviceHost(std::function<bool()> online) {
    if (!session_ || !openEntry_) return nullptr;
    return std::make_shared<DeskDeviceHost>(this, openEntry_->id, std::move(online), session_);
}

void KorvoDeskWallet::useDevices(DeviceBookSource book) {
    deviceBook_ = std::move(book);
    // The rows and outputs are built again with (or without) the linked installation's.
    changed();
}

DeskTask<std::vector<LinkedDevice>> KorvoDeskWallet::linkedDevices() {
    std::vector<LinkedDevice> out;
    if (const auto book = deviceBook())
        for (const auto& d : book->devices) {
            LinkedDevice x;
            x.id = d.id;
            x.name = d.name;
            x.relay = d.relay;
            x.linkedAt = QDateTime::fromMSecsSinceEpoch(d.linkedAt, Qt::UTC);
            if (d.lastSeen) x.lastSeen = QDateTime::fromMSecsSinceEpoch(*d.lastSeen, Qt::UTC);
            out.push_back(std::move(x));
        }
    co_return out;
}

std::optional<devices::DeviceBook> KorvoDeskWallet::deviceBook() const {
    if (!deviceBook_) return std::nullopt;
    return deviceBook_();
}

DeskTask<std::int64_t> KorvoDeskWallet::heldValue(core::SessionPtr session) {
    const auto book = deviceBook();
    const QSet<QString> held = book ? book->heldCommitments() : QSet<QString>();
    if (held.isEmpty()) co_return std::int64_t{0};
    auto reading = session->outputs();
    auto outputs = co_await reading;
    // The balance stands without the holds when the outputs do not read.
    if (!outputs) co_return std::int64_t{0};
    std::int64_t value = 0;
    for (const auto& o : *outputs)
        if (o.status == core::WalletOutputStatus::unspent && o.category == core::OutputCategory::spendable &&
            held.contains(o.commitment))
            value += static_cast<std::int64_t>(o.value);
    co_return value;
}

}  // namespace korvo::app::desk::facade
