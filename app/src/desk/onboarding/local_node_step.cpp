/*
 * Backs the choice between the built-in node and one already running on this computer, as a step
 * of its own and as a dialog with port fields. start() launches two independent coroutines, one
 * for the disk facts and one for a first probe, and each reports through changed() when its answer
 * arrives. typedGeneration_ ties a probe to the address text it was started for, so an answer that
 * comes back after an edit is dropped. The dialog model forwards changed() from its step and
 * ports, and confirm() ends in chosen(), either at once or after a port check.
 */
#include "local_node_step.hpp"

#include <QUrl>

#include "l10n/app_localizations.h"
#include "l10n/locale_format.h"
#include "local_address.hpp"
#include "node_views.hpp"

namespace korvo::app::desk::onboarding {

QString LocalNodeStepModel::hostOf(const QString& address) { return net::nodeAddressShown(address); }

void LocalNodeStepModel::start(std::shared_ptr<OnbServices> services) {
    services_ = std::move(services);
    if (!services_) return;
    // Preset from the services without setting chosen_, so the first probe may still pick the kind
    // of node.
    useFallback_ = !services_->nodeFallback().isEmpty();
    existingText_ = QStringLiteral("http://127.0.0.1:%1").arg(services_->localApiPort());
    emit changed();
    readFacts();
    firstProbe();
}

void LocalNodeStepModel::setHow(const QString& how) {
    // Anything but "existing" falls back to "bundled", so how_ holds one of these two values only.
    how_ = how == QLatin1String("existing") ? how : QStringLiteral("bundled");
    chosen_ = true;
    emit changed();
}

void LocalNodeStepModel::setUseFallback(bool on) {
    useFallback_ = on;
    chosen_ = true;
    emit changed();
}

QString LocalNodeStepModel::fallbackHost() const {
    const QString f = services_ ? services_->nodeFallback() : QString();
    // QUrl finds a host only behind a scheme; a bare "host:port" would otherwise be read as a
    // scheme or a path and give an empty host.
    return f.isEmpty() ? QString() : QUrl(f.contains(QLatin1String("://")) ? f : QStringLiteral("http://") + f).host();
}

QString LocalNodeStepModel::existingUrl() const {
    // The probed address wins even when the node did not answer; typeExisting() clears the probe,
    // so it cannot hide newer text.
    if (probe_) return probe_->url;
    const QString t = existingText_.trimmed();
    return t.contains(QLatin1String("://")) ? t : QStringLiteral("http://") + t;
}

QCoro::Task<void> LocalNodeStepModel::readFacts() {
    QPointer<LocalNodeStepModel> self(this);
    // This copy keeps the services alive across the wait even if the model is destroyed, while
    // self tells whether members may still be touched.
    auto services = services_;
    auto asking = services->nodeFacts();
    std::optional<node::LocalNodeFacts> facts = co_await std::move(asking);
    if (!self || !facts) co_return;
    facts_ = facts;
    emit changed();
}

QString LocalNodeStepModel::diskText(AppLocalizations* texts) const {
    const AppLocalizations& l = texts ? *texts : AppLocalizations::english();
    // Before the facts are known: the usual size of the chain.
    if (!facts_) return l.deskOnbNodeDiskAbout(korvo::l10n::localGigabytes(l, 5));
    const QString size = bytesText(facts_->expectedBytes, l);
    return facts_->measured ? l.deskOnbNodeDisk(size) : l.deskOnbNodeDiskAbout(size);
}

QString LocalNodeStepModel::freeText(AppLocalizations* texts) const {
    const AppLocalizations& l = texts ? *texts : AppLocalizations::english();
    return facts_ && facts_->freeBytes ? l.deskOnbNodeFreeHere(bytesText(*facts_->freeBytes, l))
                                       : l.deskOnbNodeFreeUnknown();
}

QVariantMap LocalNodeStepModel::probeMap() const {
    if (!probe_) return {};
    return {{QStringLiteral("url"), probe_->url},
            {QStringLiteral("host"), hostOf(probe_->url)},
            {QStringLiteral("answered"), probe_->answered},
            {QStringLiteral("version"), probe_->version.value_or(QStringLiteral("?"))},
            {QStringLiteral("height"), qint64(probe_->height.value_or(-1))},
            {QStringLiteral("synced"), probe_->synced.value_or(false)}};
}

QCoro::Task<void> LocalNodeStepModel::firstProbe() {
    QPointer<LocalNodeStepModel> self(this);
    auto services = services_;
    const quint64 generation = typedGeneration_;
    NodeProbe p = co_await services->probe(std::nullopt);
    // A probe answer never replaces what the user typed since it started.
    if (!self || generation != typedGeneration_) co_return;
    // Assigned directly, since typeExisting() would count this as an edit by the user.
    existingText_ = p.url;
    // A late answer shows what it found but never overturns the user's choice.
    if (p.answered && !p.own) {
        if (!chosen_) how_ = QStringLiteral("existing");
        probe_ = p;
    } else {
        // No answer, or an answer from a node marked as own, leads to the built-in choice and
        // leaves no existing node to show.
        if (!chosen_) how_ = QStringLiteral("bundled");
        probe_.reset();
    }
    emit changed();
}

void LocalNodeStepModel::typeExisting(const QString& text) {
    // Setting the same text again is no edit; without this test it would throw away a probe that
    // is still valid.
    if (text == existingText_) return;
    existingText_ = text;
    ++typedGeneration_;
    probe_.reset();
    emit changed();
}

void LocalNodeStepModel::checkExisting() {
    QString url = existingText_.trimmed();
    if (url.isEmpty() || !services_) return;
    // Only the address sent to the probe gains the scheme; the text in the field stays as typed.
    if (!url.contains(QLatin1String("://"))) url.prepend(QStringLiteral("http://"));
    runCheck(url, typedGeneration_);
}

// The url is taken by value because the coroutine outlives the caller's local string. A current
// answer selects "existing" even when the node stayed silent; existingReady() then keeps the
// dialog from confirming.
QCoro::Task<void> LocalNodeStepModel::runCheck(QString url, quint64 generation) {
    QPointer<LocalNodeStepModel> self(this);
    auto services = services_;
    checking_ = true;
    emit changed();
    NodeProbe p = co_await services->probe(url);
    if (!self) co_return;
    // Cleared before the stale test, so that a dropped answer also ends the checking state.
    checking_ = false;
    // The address was edited while this check ran: its answer is stale.
    if (generation == typedGeneration_) {
        probe_ = p;
        how_ = QStringLiteral("existing");
    }
    emit changed();
}

// ---------------------------------------------------------------- the set-up dialog

LocalNodeSetupModel::LocalNodeSetupModel(QObject* parent) : OnbModel(parent), step_(new LocalNodeStepModel(this)) {
    connect(step_, &LocalNodeStepModel::changed, this, &LocalNodeSetupModel::changed);
}

void LocalNodeSetupModel::setTexts(AppLocalizations* texts) {
    texts_ = texts;
    // The catalogue may be set before or after ready(): an existing ports model gets it here, a
    // later one through its constructor.
    if (ports_) ports_->setTexts(texts);
    emit changed();
}

// The ports model exists only from here on, so until then canConfirm() refuses the built-in node.
// Without services it is given a null node API, and the step's start() returns early.
void LocalNodeSetupModel::ready() {
    auto services = this->services();
    ports_ = new LocalNodePortsModel(services ? services->nodeApi() : nullptr, texts_.data(), this);
    connect(ports_, &LocalNodePortsModel::changed, this, &LocalNodeSetupModel::changed);
    step_->start(services);
    emit changed();
}

bool LocalNodeSetupModel::canConfirm() const {
    if (busy()) return false;
    if (step_->how() == QLatin1String("existing")) return step_->existingReady();
    return ports_ && ports_->valid();
}

QVariantMap LocalNodeSetupModel::choice() const {
    QVariantMap c{{QStringLiteral("how"), step_->how()},
                  {QStringLiteral("existingUrl"), step_->existingUrl()},
                  {QStringLiteral("useFallback"), step_->useFallback()}};
    if (ports_) {
        // A port the fields do not hold is passed on as 0.
        c.insert(QStringLiteral("apiPort"), ports_->ports().api().value_or(0));
        c.insert(QStringLiteral("p2pPort"), ports_->ports().p2p().value_or(0));
    }
    return c;
}

void LocalNodeSetupModel::confirm() {
    if (!canConfirm()) return;
    if (step_->how() == QLatin1String("existing")) {
        emit chosen(choice());
        return;
    }
    starting();
}

QCoro::Task<void> LocalNodeSetupModel::starting() {
    QPointer<LocalNodeSetupModel> self(this);
    // confirm() comes here only after canConfirm() has found a ports model, so the pointer is set
    // when checkNow() is called.
    QPointer<LocalNodePortsModel> ports(ports_);
    auto checking = ports->checkNow();
    const bool free = co_await std::move(checking);
    // Taken ports keep the dialog open with their warnings and free suggestions.
    if (!self || !free) co_return;
    // The choice is read after the wait and so carries the values held when the port check ended.
    emit chosen(choice());
}

}  // namespace korvo::app::desk::onboarding
