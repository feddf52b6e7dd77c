// The setup's save: what it applies, in its fixed order, and how a failure
// takes back what it changed.
#include "setup_model.hpp"

#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "onb_parts.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"

namespace korvo::app::desk::onboarding {

namespace {

/// What a save applies, copied from the screen when the save starts: the
/// switches run to their end, or are taken back, even when the screen is
/// closed meanwhile, and nothing of the screen is read after the first wait.
struct SetupPlan {
    bool first{false};
    bool builtin{false};
    bool wasBuiltin{false};
    bool useFallback{false};
    /// The local step was shown, so its answer about a public node while the
    /// built-in node syncs is the user's; otherwise the stored answer stays.
    bool fallbackAnswered{false};
    QDateTime at;
    /// The settings with the chosen language (reruns); none on a first run.
    std::optional<DeskSettings> settings;
    /// The node to use when the built-in node is not chosen; empty for none.
    QString nodeAddress;
    /// The relay to receive through; empty when receiving is off.
    QString relay;
    /// The built-in node's API and P2P ports, when they differ from the settings'.
    std::optional<std::pair<int, int>> ports;
};

/// How a save ended: the failure, and what stays stored after it.
struct SetupOutcome {
    std::optional<DeskError> error;
    /// "language", "node", "relay", "receiving".
    QStringList saved;
};

DeskError controllerGone() {
    return DeskError::l10n([](const AppLocalizations& l) { return l.deskErrSomethingWrong(); });
}

/// Puts the wallet back on the node it used before the save. Gives false
/// when it could not.
QCoro::Task<bool> nodeBack(QPointer<DeskController> controller, std::shared_ptr<OnbServices> services, bool wasBuiltin,
                           QString previous) {
    if (!controller) co_return false;
    if (wasBuiltin) {
        auto switching = moveToBuiltInNode(*controller, *services);
        const auto back = co_await std::move(switching);
        co_return back.has_value();
    }
    if (previous.isEmpty()) co_return false;
    auto switching = controller->useNode(previous);
    const auto back = co_await std::move(switching);
    co_return back.has_value();
}

QCoro::Task<bool> relayBack(QPointer<DeskController> controller, QString previous) {
    if (!controller || previous.isEmpty()) co_return false;
    auto switching = controller->useMurabox(previous);
    const auto back = co_await std::move(switching);
    co_return back.has_value();
}

/// Applies a save in its fixed order. A failure takes back the node and relay
/// switches and the built-in node preference made before it, so that either the
/// whole choice holds or none of it; what cannot be taken back is named as saved.
/// The outcome is written into `outcome` (a record of the caller's, not a task value).
QCoro::Task<void> applySetup(SetupPlan plan, QPointer<DeskController> controller, std::shared_ptr<OnbServices> services,
                             std::shared_ptr<SetupOutcome> outcome) {
    SetupOutcome& out = *outcome;
    const bool listening = !plan.relay.isEmpty();

    // The answer on the local node step: a public node while the built-in node syncs, or none.
    if (plan.builtin && plan.fallbackAnswered) {
        auto storing = services->setFallbackConsent(plan.useFallback, plan.at);
        const auto consent = co_await std::move(storing);
        if (!consent) {
            out.error = consent.error();
            co_return;
        }
        OnbSession::shared().fallbackAnswered = true;
    }

    if (plan.settings) {
        if (!controller) {
            out.error = controllerGone();
            co_return;
        }
        auto saving = controller->saveSettings(*plan.settings);
        const auto saved = co_await std::move(saving);
        if (!saved) {
            out.error = saved.error();
            co_return;
        }
        out.saved << QStringLiteral("language");
    }
    if (!controller) {
        out.error = controllerGone();
        co_return;
    }

    // The node and relay in use before the save, to take them back.
    std::optional<ServiceStatus> before = controller->state().status;
    if (!before) {
        auto reading = controller->api().nodes.status();
        const auto status = co_await std::move(reading);
        if (status) before = *status;
    }
    const QString previousNode = before ? before->node.url : QString();
    const QString previousRelay = before ? relayLabel(before->relay) : QString();
    bool nodeSwitched = false;
    bool relaySwitched = false;
    bool prefStored = false;

    if (!controller) out.error = controllerGone();
    if (!out.error && plan.builtin && plan.ports) {
        // The node starts on the ports chosen on the local step.
        bool written = false;
        if (auto host = settings::hostSettings()) {
            auto writing = settings::writeHostSettings(
                settings::localNodePortValues(*host, plan.ports->first, plan.ports->second));
            written = (co_await std::move(writing)).has_value();
        }
        if (!written) {
            platform::logWarn(QStringLiteral("desk"), QStringLiteral("setup: the local node's ports not saved"));
            out.error = DeskError::l10n([](const AppLocalizations& l) { return l.deskErrSettingsNotSaved(); });
        }
    }
    if (!out.error && plan.builtin && !plan.wasBuiltin) {
        auto switching = moveToBuiltInNode(*controller, *services);
        const auto r = co_await std::move(switching);
        if (r)
            nodeSwitched = true;
        else
            out.error = r.error();
    } else if (!out.error && !plan.builtin && !plan.nodeAddress.isEmpty() &&
               (plan.wasBuiltin || plan.nodeAddress != previousNode)) {
        auto switching = controller->useNode(plan.nodeAddress);
        const auto r = co_await std::move(switching);
        if (r)
            nodeSwitched = true;
        else
            out.error = r.error();
    }

    if (!out.error && !controller) out.error = controllerGone();
    if (!out.error && listening && plan.relay != previousRelay) {
        auto switching = controller->useMurabox(plan.relay);
        const auto r = co_await std::move(switching);
        if (r)
            relaySwitched = true;
        else
            out.error = r.error();
    }

    // The remembered choices follow only what was applied.
    if (!out.error) {
        auto storing = services->setBuiltinChosen(plan.builtin);
        const auto r = co_await std::move(storing);
        if (r)
            prefStored = plan.builtin != plan.wasBuiltin;
        else
            out.error = r.error();
    }
    if (!out.error) {
        auto storing = services->setRelayOnStart(listening);
        const auto r = co_await std::move(storing);
        if (r)
            out.saved << QStringLiteral("receiving");
        else
            out.error = r.error();
    }
    if (!out.error && !plan.first) {
        if (!controller) {
            out.error = controllerGone();
        } else {
            auto setting = controller->setListening(listening);
            const auto r = co_await std::move(setting);
            if (!r) out.error = r.error();
        }
    }

    if (!out.error) {
        if (!plan.first && controller) {
            auto refreshing = controller->refresh();
            (void)co_await std::move(refreshing);
        }
        co_return;
    }

    // Taken back in the reverse order.
    if (relaySwitched) {
        auto undoing = relayBack(controller, previousRelay);
        const bool back = co_await std::move(undoing);
        if (!back) {
            platform::logWarn(QStringLiteral("desk"), QStringLiteral("setup: relay switch not taken back"));
            out.saved << QStringLiteral("relay");
        }
    }
    if (nodeSwitched) {
        auto undoing = nodeBack(controller, services, plan.wasBuiltin, previousNode);
        const bool back = co_await std::move(undoing);
        if (!back) {
            platform::logWarn(QStringLiteral("desk"), QStringLiteral("setup: node switch not taken back"));
            out.saved << QStringLiteral("node");
        }
    }
    if (prefStored) {
        auto storing = services->setBuiltinChosen(plan.wasBuiltin);
        const auto r = co_await std::move(storing);
        if (!r && !out.saved.contains(QStringLiteral("node"))) out.saved << QStringLiteral("node");
    }
    co_return;
}

}  // namespace

QCoro::Task<void> SetupModel::runSave() {
    QPointer<SetupModel> self(this);
    QPointer<DeskController> controller(this->controller());
    auto services = this->services();
    const bool builtin = local_ && nodeKind() == QLatin1String("bundled");
    // A port another program holds is told on the local step with a free
    // port to take instead: saving again could not help.
    if (builtin && !wasBuiltin_) {
        auto checking = portsFree();
        const bool free = co_await std::move(checking);
        if (!self || !free) co_return;
    }
    // Chain data another node left here is offered before anything is stored.
    if (builtin && !wasBuiltin_ && !reuseAnswered_) {
        if (QPointer<DeskNodeApi> node = services->nodeApi()) {
            asking_ = true;
            emit changed();
            auto listing = node->chainDataCandidates();
            const std::vector<node::ChainDataInfo> found = co_await std::move(listing);
            if (!self) co_return;
            asking_ = false;
            if (!found.empty()) {
                openReuse(node);
                emit changed();
                co_return;
            }
            emit changed();
        }
    }
    if (!controller) co_return;
    saving_ = true;
    saveError_.reset();
    savedParts_.clear();
    emit changed();

    SetupPlan plan;
    plan.first = first_;
    plan.builtin = builtin;
    plan.wasBuiltin = wasBuiltin_;
    plan.useFallback = localStep_->useFallback();
    plan.fallbackAnswered = localStep_->chosen();
    plan.at = clock()->now();
    if (steps().contains(QStringLiteral("prefs"))) {
        DeskSettings settings = controller->state().settings;
        settings.language = language_.isEmpty() ? std::nullopt : std::optional<QString>(language_);
        plan.settings = std::move(settings);
    }
    if (!builtin)
        plan.nodeAddress =
            local_ ? (localStep_->probe() ? localStep_->probe()->url : nodeUrlOf(localStep_->existingText())) : picked_;
    plan.relay = relayOn_ ? relay_ : QString();
    if (builtin && ports_ && ports_->valid() && !(ports_->ports() == LocalNodePorts::fromSettings()))
        plan.ports = std::pair{*ports_->ports().api(), *ports_->ports().p2p()};

    auto outcome = std::make_shared<SetupOutcome>();
    auto applying = applySetup(std::move(plan), controller, services, outcome);
    co_await std::move(applying);
    if (!self) co_return;
    if (outcome->error) {
        // Another program took a port meanwhile: the local step offers a free one.
        if (builtin && !wasBuiltin_) {
            auto checking = portsFree();
            const bool free = co_await std::move(checking);
            if (!self) co_return;
            if (!free) {
                saving_ = false;
                savedParts_.clear();
                saveError_.reset();
                emit changed();
                co_return;
            }
        }
        savedParts_ = outcome->saved;
        failed(*outcome->error);
        co_return;
    }

    const QString id = added_.value(QStringLiteral("walletId")).toString();
    if (first_ && !id.isEmpty()) {
        auto clearing = clearMark(id);
        const bool up = co_await std::move(clearing);
        if (!up) co_return;
    }
    leave();
}

}  // namespace korvo::app::desk::onboarding
