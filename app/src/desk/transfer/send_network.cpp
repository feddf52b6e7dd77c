/*
 * Works out whether the open send form can go out, what notice explains the obstacle, and which
 * switches that notice offers, and it runs those switches. Almost every answer is computed when
 * asked for, from a fresh snapshot that blockInput() takes of the form and the controller's state,
 * so titles, tone, actions and the Tor chip agree as long as they start from it. The switching
 * tasks all pass through runTurnOn(), which keeps a busy flag and the last failure for the page to
 * show. Changes travel one way: the page's changed signal is passed on as this object's own, and
 * new peer counts are sent to the page first. The free functions supply the peer count and one
 * shared views object for each controller.
 */
#include "send_network.hpp"

#include <QCoreApplication>
#include <QHostAddress>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "files/data_folder.hpp"
#include "l10n/app_localizations.h"
#include "local_node.hpp"
#include "net_views.hpp"
#include "node_config.hpp"
#include "payment_methods.hpp"
#include "send_model.hpp"

namespace korvo::app::desk::transfer {

// The page holds this object as a member and is also its QObject parent. That works because
// members are destroyed before the page's QObject base, so the child has left the parent's list by
// then. The planner, the codes and the form view are declared after the network in the page and do
// not exist yet here, so this constructor must not reach them.
SendNetwork::SendNetwork(SendModel& face) : QObject(&face), face_(face), controller_(face.controller_) {
    // What the network reads of the page (method, recipient, pairing, the
    // controller's state) changes with the page.
    connect(&face_, &SendModel::changed, this, &SendNetwork::changed);
}

// Without a controller only the method, pairing and recipient are filled in, and the other fields
// keep their defaults.
SendBlockInput SendNetwork::blockInput() const {
    SendBlockInput in;
    in.method = face_.method_;
    in.pairing = face_.pairing_.has_value();
    in.recipient = face_.recipient_;
    if (!controller_) return in;
    const DeskState& s = controller_->state();
    in.prefs = s.settings.payments;
    in.mode = s.settings.advanced.networkMode();
    in.status = s.status;
    // Tor counts as off only when the setting is off and the gate is not Tor-only. With the
    // setting off but the gate Tor-only, the branches below still decide between on, failed and
    // starting.
    if (!s.settings.tor && !net::NetGate::torOnly()) {
        in.tor = net::TorState::off;
    } else if (s.status && s.status->torConnected) {
        // Tested before the errors, so a connected Tor with a leftover error text still counts as
        // on.
        in.tor = net::TorState::on;
    } else if (s.status && (s.status->torError || s.status->torHealth == ServiceHealth::down)) {
        in.tor = net::TorState::failed;
    } else {
        // Also the answer while there is no status at all: Tor is wanted, but nothing has been
        // reported yet.
        in.tor = net::TorState::starting;
    }
    in.nodeLocal = deskLocalNode(s);
    if (netViews_ && netViews_->offlinePeers()) in.offlinePeers = static_cast<int>(*netViews_->offlinePeers());
    // A list that is absent is not an empty one: only a list that is there and holds nothing sets
    // these two flags.
    in.nodeListEmpty = s.nodes && s.nodes->empty();
    in.muraboxListEmpty = s.muraboxes && s.muraboxes->empty();
    return in;
}

QString SendNetwork::blockKey() const {
    const auto b = sendBlock(blockInput());
    return b ? sendBlockKey(*b) : QString();
}

// ---------------------------------------------------------------- the notice's action

QString SendNetwork::turnOnLabel() const {
    // An empty label means there is nothing to switch on. turnOnTask() and blockActions() both
    // rely on that, so a new label here also adds the button and lets the task run.
    const auto block = sendBlock(blockInput());
    if (!block) return {};
    const auto& t = face_.l10n();
    if (*block == SendBlock::muraboxNotOn) {
        // While the listener is still starting there is nothing to turn on.
        const bool off = controller_ && controller_->state().status &&
                         controller_->state().status->relayHealth == ServiceHealth::off;
        return off ? t.deskSendMuraboxTurnOn() : QString();
    }
    if (*block == SendBlock::methodOff && face_.method_ != TxMethod::murabox)
        return t.sendTurnOnMethod(face_.method_ == TxMethod::tor ? t.methodDirectTor() : t.methodDirectHttp());
    return {};
}

// The title is kept as a pointer to a catalogue text and looked up at each call, so it follows a
// change of language. The method name was already turned into text when the action started.
QString SendNetwork::actionFailedTitle() const {
    if (!actionFailure_) return {};
    if (actionFailure_->title) return (face_.l10n().*actionFailure_->title)();
    return face_.l10n().deskRecvTurnOnFailed(actionFailure_->method);
}

QCoro::Task<void> SendNetwork::turnOnTask() {
    // The busy flag is set inside runTurnOn() before its first suspension, so a second press
    // during the switch ends here.
    if (turningOn_ || !controller_ || turnOnLabel().isEmpty()) co_return;
    QPointer<DeskController> c = controller_;
    if (sendBlock(blockInput()) == SendBlock::muraboxNotOn) {
        auto running = runTurnOn(&SendNetwork::turningOn_, {&AppLocalizations::deskSendMuraboxOnFailed, {}, {}},
                                 [c] { return c->setMuraboxListening(true); });
        co_await std::move(running);
    } else if (face_.method_ == TxMethod::http) {
        // With no title of its own, a failure is shown by actionFailedTitle() through the general
        // sentence that names the method.
        auto running = runTurnOn(&SendNetwork::turningOn_, {nullptr, face_.l10n().methodDirectHttp(), {}},
                                 [c] { return c->setHttp(true); });
        co_await std::move(running);
    } else {
        // saveSettings() is given a whole settings object, so the current one is copied and only
        // the payment methods in it are changed.
        DeskSettings s = c->state().settings;
        s.payments = withMethod(s.payments, MethodKind::linkTor, true);
        auto running = runTurnOn(&SendNetwork::turningOn_, {nullptr, face_.l10n().methodDirectTor(), {}},
                                 [c, s] { return c->saveSettings(s); });
        co_await std::move(running);
    }
}

QCoro::Task<void> SendNetwork::turnOnTorTask() {
    // Runs only when torNote() asks for Tor and Tor was not reported as missing, which are the
    // same two answers the page can read.
    if (torSwitching_ || !controller_ || torNote() != QLatin1String("needs") || !torAvailable()) co_return;
    QPointer<DeskController> c = controller_;
    auto running = runTurnOn(&SendNetwork::torSwitching_, {&AppLocalizations::deskSendTorOnFailed, {}, {}},
                             [c] { return c->setTor(true); });
    co_await std::move(running);
}

// `busy` points to the member flag to hold, so one routine serves both the method switch and the
// Tor switch. The parameters are taken by value because the coroutine still needs them after it
// suspends.
QCoro::Task<void> SendNetwork::runTurnOn(bool SendNetwork::*busy, ActionFailure failure,
                                         std::function<DeskTask<void>()> action) {
    // Taken before the wait, since the page and this object with it may be destroyed while the
    // action runs. After the co_await no member may be touched until this pointer has been tested.
    QPointer<SendNetwork> self(this);
    this->*busy = true;
    actionFailure_.reset();
    // Tells the page before the action starts, so that it sees the busy flag and the previous
    // failure already gone.
    emit changed();
    auto running = action();
    const DeskResult<void> done = co_await std::move(running);
    // A page closed meanwhile changes nothing.
    if (!self) co_return;
    // The flag and the failure are both settled before the signal below, so a listener never reads
    // a finished switch without its error.
    this->*busy = false;
    if (!done) {
        failure.text = done.error().text(face_.l10n());
        actionFailure_ = failure;
    }
    emit changed();
}

// Two notes are possible. "needs" means the Tor method is chosen while Tor is off, unless being
// offline or having the method switched off is the real obstacle. "clearnet" marks an HTTP send
// while Tor is on, starting or failed; with Tor off, HTTP gets no note.
QString SendNetwork::torNote() const {
    const SendBlockInput in = blockInput();
    if (face_.method_ == TxMethod::tor && in.tor == net::TorState::off) {
        const net::NetBlock b = sendNetBlock(in);
        return b == net::NetBlock::offline || b == net::NetBlock::methodOff ? QString() : QStringLiteral("needs");
    }
    if (face_.method_ == TxMethod::http && in.tor != net::TorState::off) return QStringLiteral("clearnet");
    return {};
}

bool SendNetwork::torAvailable() const {
    // Unknown counts as available: only a status that says Tor was not found gives false.
    return !controller_ || !controller_->state().status || controller_->state().status->torFound;
}

// ---------------------------------------------------------------- whether a send can go

bool SendNetwork::canSend() const {
    // A visible notice does not by itself stop a send. The relay test below, for example, refuses
    // the health values off and checking but lets down pass, and a Tor way of clearnet, overTor or
    // none at all passes too. A new kind of block that must stop sending needs its own test here.
    if (face_.outcome_.isSent()) return false;
    const SendBlockInput in = blockInput();
    if (sendNetBlock(in) != net::NetBlock::none) return false;
    if (sendNodeBlocked(in)) return false;
    // The relay is not connected yet (a paired send waits in its mailbox instead).
    if (face_.method_ == TxMethod::murabox && !face_.pairing_ && in.status &&
        (in.status->relayHealth == ServiceHealth::off || in.status->relayHealth == ServiceHealth::checking))
        return false;
    // Tor holds the send: starting, failed, or needed for an onion address.
    if (const auto way = sendTorWay(in); way && *way != platform::TorWay::clearnet && *way != platform::TorWay::overTor)
        return false;
    // Tor only: an HTTP link has no way through Tor and never leaves directly.
    return sendBlock(in) != SendBlock::httpTorOnly;
}

// ---------------------------------------------------------------- the blocking notice

QString SendNetwork::blockTitle() const {
    // One snapshot serves both sendBlock() and sendNetBlock(), so the reason named for a net block
    // belongs to the block that was found.
    const SendBlockInput in = blockInput();
    const auto block = sendBlock(in);
    if (!block) return {};
    const auto& t = face_.l10n();
    switch (*block) {
        case SendBlock::muraboxOff: return t.netBlockMuraboxOff();
        case SendBlock::methodOff: return methodOffReason(t, kindOf(face_.method_));
        case SendBlock::netBlocked: return netBlockReason(t, sendNetBlock(in)).value_or(QString());
        case SendBlock::httpTorOnly: return t.deskNetTorOnlyLine();
        case SendBlock::noNode: return t.deskSlNoNodeTitle();
        case SendBlock::nodeDown: return t.deskErrNodeNotAnswering();
        case SendBlock::nodeNotSynced: return t.deskSendNodeNotSynced();
        case SendBlock::fileOfflineNode: return t.deskShellOffline();
        case SendBlock::torBlocked: return t.deskErrTorNotConnected();
        case SendBlock::torWait: return t.deskSendTorStarting();
        case SendBlock::noMurabox: return t.deskSlNoMuraboxTitle();
        case SendBlock::muraboxDown: return {};  // the relay-down notice speaks for itself
        case SendBlock::muraboxNotOn: return t.deskSendMuraboxOff();
        case SendBlock::offlineNoPeers: return t.deskNetOfflineNoPeers();
    }
    return {};
}

QString SendNetwork::blockText() const {
    const SendBlockInput in = blockInput();
    const auto block = sendBlock(in);
    if (!block) return {};
    const auto& t = face_.l10n();
    // A recipient that is a contact with one kind of address: say so.
    const Contact* k = face_.matchedContact();
    // Used for the two switched-off cases. If the recipient belongs to a contact with only an HTTP
    // address and HTTP is off, the text names that contact; with two kinds of address the text
    // stays empty and the title stands alone.
    const bool onlyKind = k && k->kinds().size() == 1;
    switch (*block) {
        case SendBlock::muraboxOff: return onlyKind ? t.sendContactOnlyMurabox(k->name) : QString();
        case SendBlock::methodOff:
            return onlyKind ? t.sendContactOnlyMethod(k->name, methodFullName(t, kindOf(face_.method_))) : QString();
        case SendBlock::netBlocked:
            return sendNetBlock(in) == net::NetBlock::waitingForTor ? t.deskNetSendFileHint() : QString();
        case SendBlock::httpTorOnly: return t.sendHttpTorOnlyText();
        case SendBlock::noNode: return t.deskSlNoNodeText();
        case SendBlock::nodeDown: return t.deskOvCantReachNodeText();
        case SendBlock::nodeNotSynced: return t.deskSendNodeSyncing();
        case SendBlock::fileOfflineNode: return t.netOfflineNodeHint();
        case SendBlock::torBlocked: return t.deskSendTorBlockedText();
        case SendBlock::torWait: return t.deskSendTorStartingText();
        case SendBlock::noMurabox: return t.deskSlNoMuraboxText();
        case SendBlock::muraboxDown: return {};
        case SendBlock::muraboxNotOn: return t.deskSendMuraboxOffText();
        case SendBlock::offlineNoPeers: return {};
    }
    return {};
}

QString SendNetwork::blockTone() const {
    // muraboxDown gets the tone "warn" although its title and text are empty, so an empty title
    // does not mean that nothing blocks; blockKey() tells that.
    const auto block = sendBlock(blockInput());
    if (!block) return {};
    switch (*block) {
        case SendBlock::torBlocked: return QStringLiteral("risk");
        case SendBlock::fileOfflineNode:
        case SendBlock::torWait: return QStringLiteral("info");
        case SendBlock::offlineNoPeers: return QStringLiteral("neutral");
        default: return QStringLiteral("warn");
    }
}

QStringList SendNetwork::blockActions() const {
    const auto block = sendBlock(blockInput());
    if (!block) return {};
    QStringList out;
    // The switch comes first, ahead of any settings link. A Tor method that is off gives "turnOn",
    // "settings"; a relay that is not on gives "turnOn" alone, or an empty list while
    // turnOnLabel() is empty.
    if (!turnOnLabel().isEmpty()) out << QStringLiteral("turnOn");
    switch (*block) {
        case SendBlock::muraboxOff:
        case SendBlock::methodOff:
        case SendBlock::noMurabox: out << QStringLiteral("settings"); break;
        case SendBlock::netBlocked:
        case SendBlock::httpTorOnly: out << QStringLiteral("advanced"); break;
        case SendBlock::noNode: out << QStringLiteral("nodeSettings"); break;
        case SendBlock::torBlocked: out << QStringLiteral("torRetry") << QStringLiteral("torOff"); break;
        default: break;
    }
    return out;
}

QCoro::Task<void> SendNetwork::switchTorTask(bool on) {
    // Shares its busy flag with turnOnTorTask(), so the two exclude each other. Unlike that task
    // it works in both directions and does not ask torNote() or torAvailable().
    if (torSwitching_ || !controller_) co_return;
    QPointer<DeskController> c = controller_;
    auto running =
        runTurnOn(&SendNetwork::torSwitching_,
                  {on ? &AppLocalizations::deskSendTorOnFailed : &AppLocalizations::deskSendTorOffFailed, {}, {}},
                  [c, on] { return c->setTor(on); });
    co_await std::move(running);
}

// The secret is read only when the address is that of the built-in node on this computer, so it is
// not handed to a node at another host or port. If the ports are unknown or the address differs,
// `give` stays empty and the count is asked for without a secret. `url` is taken by value because
// it is used again after the wait.
QCoro::Task<std::optional<std::int64_t>> offlineNodePeers(QString url) {
    // The node folder's files are read off the UI thread.
    auto reading = QtConcurrent::run([url]() -> std::optional<QString> {
        const auto ports = node::NodePorts::of();
        if (!ports) return std::nullopt;
        const auto location =
            node::BuiltInNodeLocation::of(platform::appDataDirectory(), QCoreApplication::applicationDirPath());
        const node::NodeFolder folder(location.root, net::Chain::mainnet);
        if (!builtInNodeAddress(url, folder.readPorts(*ports).apiPort)) return std::nullopt;
        return folder.readSecret();
    });
    const std::optional<QString> secret = co_await reading;
    node::NodeApiClient::Secret give;
    // The inner coroutine returns without suspending, so it reads its captured secret while the
    // closure is still there. A wait added before the co_return would break that.
    if (secret) give = [secret]() -> QCoro::Task<std::optional<QString>> { co_return secret; };
    auto asking = node::nodePeerCount(url, std::move(give));
    co_return co_await std::move(asking);
}

bool builtInNodeAddress(const QString& url, int apiPort) {
    const QUrl u(url.trimmed());
    // QUrl gives -1 for an address without a port, so the apiPort test keeps an unknown port from
    // matching a missing one. With apiPort 8080, localhost on port 8080 passes, while localhost
    // without a port or on 8081 does not.
    if (apiPort <= 0 || u.port() != apiPort) return false;
    const QString host = u.host().toLower();
    // A literal loopback address or the name of this computer, never a name that only begins with one.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// Creates the views at the first call and finds them again by object name among the controller's
// direct children, so reopening the page does not add another set. The controller owns them.
// `peerCount` matters only at that first call; later ones get the existing views and their
// argument is dropped.
DeskNetViews* sendNetViewsOf(DeskController* controller,
                             std::function<QCoro::Task<std::optional<std::int64_t>>(QString)> peerCount) {
    if (!controller) return nullptr;
    static const QString kName = QStringLiteral("send-net-views");
    if (auto* kept = controller->findChild<DeskNetViews*>(kName, Qt::FindDirectChildrenOnly)) return kept;
    auto* views = new DeskNetViews(std::move(peerCount), controller);
    views->setObjectName(kName);
    views->watch(controller);
    return views;
}

void SendNetwork::setNetViews(DeskNetViews* views) {
    // From now on follow() leaves the views alone when the controller changes, even if the views
    // given here are null.
    netViewsGiven_ = true;
    useNetViews(views);
}

void SendNetwork::follow(DeskController* controller) {
    if (!netViewsGiven_) useNetViews(sendNetViewsOf(controller));
}

// Disconnecting first also keeps the signal from being connected twice when the same views are
// passed again. Only the link to this page is cut; other listeners of the shared views stay
// connected.
void SendNetwork::useNetViews(DeskNetViews* views) {
    // The peer count is the page's too (its hint): it tells the page, which tells the network.
    if (netViews_) disconnect(netViews_, nullptr, &face_, nullptr);
    netViews_ = views;
    if (netViews_) connect(netViews_, &DeskNetViews::offlinePeersChanged, &face_, &SendModel::changed);
    emit face_.changed();
}

QString SendNetwork::linkReason() const {
    if (!controller_) return {};
    // A pairing is answered before any network state: its contact has no link to pay, whatever the
    // network allows.
    if (face_.pairing_) return face_.l10n().deskSendContactNoLink(face_.pairingName());
    NetAction a;
    a.nodeOnly = true;
    return netBlockReason(face_.l10n(), deskNetBlock(controller_->state(), a)).value_or(QString());
}

QString SendNetwork::muraboxReason() const {
    if (!controller_) return {};
    const DeskState& s = controller_->state();
    // A network obstacle is named before the switched-off method. The preference does not hold
    // back a paired recipient, so with a pairing only the network can give a reason.
    if (const auto r = netBlockReason(face_.l10n(), deskNetBlock(s))) return *r;
    if (!s.settings.payments.murabox && !face_.pairing_) return face_.l10n().netBlockMuraboxOff();
    return {};
}

bool SendNetwork::fileOffered() const {
    // The file method stays on offer while it is the chosen one, even if its setting is off.
    // Otherwise it is offered by its own setting, or as a way out when murabox is on but its relay
    // is off or down; a relay still being checked does not count.
    if (face_.method_ == TxMethod::file || !controller_) return true;
    const DeskState& s = controller_->state();
    if (s.settings.payments.directFile) return true;
    return s.settings.payments.murabox && s.status &&
           (s.status->relayHealth == ServiceHealth::off || s.status->relayHealth == ServiceHealth::down);
}

QString SendNetwork::fileNote() const {
    return controller_ && deskOfflineUsesNode(controller_->state()) ? face_.l10n().netOfflineNodeHint() : QString();
}

int SendNetwork::torChipWay() const {
    // -1 means no chip. The outcome is asked as well as the method, so a send that ended as a file
    // shows none even if the form's method is another.
    if (face_.method_ == TxMethod::file || face_.outcome_.kind() == QLatin1String("file")) return -1;
    const SendBlockInput in = blockInput();
    if (sendNetBlock(in) == net::NetBlock::offline) return -1;
    switch (sendTorWay(in).value_or(platform::TorWay::clearnet)) {
        case platform::TorWay::overTor: return 1;
        case platform::TorWay::wait: return 2;
        case platform::TorWay::blocked: return 3;
        case platform::TorWay::needsTor: return 4;
        default: return -1;
    }
}

QString SendNetwork::torChipLabel() const {
    if (torChipWay() < 0) return {};
    // The test above has already ruled out a missing way, which counts as clearnet and gives -1,
    // so the fallback here does not decide the text. The `desk::` is needed because this method's
    // own name hides the free function.
    return desk::torChipLabel(face_.l10n(), sendTorWay(blockInput()).value_or(platform::TorWay::clearnet));
}

}  // namespace korvo::app::desk::transfer
