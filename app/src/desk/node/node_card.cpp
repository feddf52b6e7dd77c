/*
 * Builds the texts and tones of a remote node's card from one set of inputs, and keeps them ready
 * for the interface. A free function does the whole composition without stored state; the model
 * holds the last inputs and its result, and runs it again when new inputs or another language
 * arrive. Missing readings mostly become a dash rather than a missing row. The offer to switch
 * nodes exists only when the node is down and a target is known, and the switch request relies on
 * that text.
 */
#include "node_card.hpp"

#include <tuple>

#include "desk_node.hpp"
#include "l10n/locale_format.h"
#include "rows.hpp"

namespace korvo::app::desk {

using korvo::l10n::localInt;

namespace {
const QString kDash = QStringLiteral("–");
const QString kJoin = QStringLiteral(" · ");
}  // namespace

// Units change late, so the whole-number division stays fairly exact: 5399 s reads as 89 minutes
// and 5400 s as 1 hour, 172799 s as 47 hours and 172800 s as 2 days. A negative age, as from a
// clock that runs behind, counts as 0.
QString ageText(const AppLocalizations& l, std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 60) return l.deskKitAgoSeconds(int(seconds));
    if (seconds < 90 * 60) return l.deskSetAboutAgoMin(int(seconds / 60));
    if (seconds < 48 * 3600) return l.deskSetAboutAgoHours(int(seconds / 3600));
    return l.deskSetAboutAgoDays(int(seconds / 86400));
}

// The flag returned is true when the nodes are on different chains, so that the card can mark the
// line. An unknown fork state counts as no fork.
std::pair<QString, bool> networkLine(const AppLocalizations& l, const node::NetworkStatus& s) {
    QStringList parts;
    const bool forked = s.forked.value_or(false);
    // During a fork there is no single agreed height, so the tip height is left out even when it
    // is known.
    if (forked)
        parts << l.deskKitNodesDisagree();
    else if (s.tipHeight)
        parts << l.deskKitNodesAgree(localInt(l, *s.tipHeight));
    // A count is shown only with its total; with one of the two missing the part is dropped.
    if (s.nodesHealthy && s.nodesTotal) parts << l.deskKitNodesUp(int(*s.nodesHealthy), int(*s.nodesTotal));
    if (s.muraboxHealthy && s.muraboxTotal) parts << l.deskKitMuraboxUp(int(*s.muraboxHealthy), int(*s.muraboxTotal));
    if (s.tipAgeS) parts << l.deskKitLastBlock(ageText(l, *s.tipAgeS));
    return {parts.isEmpty() ? kDash : parts.join(kJoin), forked};
}

QString limitedNetworkLine(const AppLocalizations& l, const QString& siteHost) {
    return l.deskKitLimitedNetwork(siteHost);
}

// None when no latency is shown, so a place never stands beside a dash. The site's own measurement
// is tested before Tor, because the wallet's connection says nothing about a value measured
// elsewhere.
std::optional<QString> latencyWhere(const AppLocalizations& l, const node::NodeInfo& info, bool torOn,
                                    const QString& siteHost) {
    if (!shownLatency(info, torOn)) return std::nullopt;
    if (info.latencyFromSite) return l.deskKitFromStatusSite(siteHost);
    if (info.viaTor) return l.deskKitOverTor();
    return l.deskKitFromThisComputer();
}

namespace {

QString unknownReadiness(const AppLocalizations& l, const std::optional<QString>& version) {
    // A version that cannot be compared counts as equal to 4.1.0, and so falls through to the
    // no-answer text, as does a missing one.
    if (version && node::compareVersions(*version, QStringLiteral("4.1.0")).value_or(0) < 0)
        return l.deskKitNodeBefore410();
    return l.deskKitNodeNoAnswer();
}

// The value and the note both depend on the same shown latency, so they appear or stay empty
// together.
NodeCardFact latencyFact(const AppLocalizations& l, const std::optional<node::NodeInfo>& info, bool torOn,
                         const QString& siteHost) {
    NodeCardFact f{l.deskKitFactLatency(), kDash, {}, std::nullopt};
    if (!info) return f;
    if (const auto ms = shownLatency(*info, torOn)) f.value = l.deskSlLatency(localInt(l, *ms));
    f.note = latencyWhere(l, *info, torOn, siteHost).value_or(QString());
    return f;
}

}  // namespace

// Composes one of two sets of facts: four for limited information, with whether the node accepts
// transactions, and six otherwise, with uptime, peers and operator. The time comes in as `now`, so
// the same inputs give the same ages.
NodeCardView nodeCardView(const AppLocalizations& l, const QString& address, ServiceHealth health, bool torOn,
                          const std::optional<node::NodeInfo>& info, const std::optional<SwitchTarget>& target,
                          const QDateTime& now, const QString& siteHost) {
    NodeCardView v;
    // The directory's health counts only when it is ok; anything else is not known.
    const NodeView nv =
        remoteNodeView(l, address, info, health == ServiceHealth::ok ? ServiceHealth::ok : ServiceHealth::checking,
                       std::nullopt, false, torOn);
    v.host = nodeHost(address);
    v.statusWord = nv.title;
    v.tone = nv.tone;
    v.down = nv.tone == NodeTone::risk;
    v.limited = info && info->source == node::NodeInfoSource::limited;
    // An empty text counts as unknown, so the card shows the dash instead of a blank value.
    const auto known = [](const std::optional<QString>& t) { return t && !t->isEmpty(); };

    if (v.limited) {
        const node::NodeInfo& i = *info;
        NodeCardFact height{l.deskKitFactHeight(), i.height ? localInt(l, *i.height) : kDash, {}, std::nullopt};
        // A tip time later than `now` gives negative seconds, which the age text turns into 0.
        if (i.tipTime) height.note = l.deskKitLastBlock(ageText(l, i.tipTime->secsTo(now)));
        v.facts.push_back(height);
        v.facts.push_back({l.deskKitFactVersion(), known(i.version) ? *i.version : kDash, {}, std::nullopt});
        NodeCardFact accepts{l.deskKitFactAccepts(), l.deskKitFactUnknown(), {}, std::nullopt};
        // Three cases: yes, not yet with a warning tone, and unknown. The unknown case keeps a
        // neutral tone and gives the reason in its note.
        if (i.readyForTxs) {
            accepts.value = *i.readyForTxs ? l.deskKitFactYes() : l.deskKitFactNotYet();
            if (!*i.readyForTxs) accepts.tone = NodeTone::warn;
        } else {
            accepts.note = unknownReadiness(l, i.version);
        }
        v.facts.push_back(accepts);
        v.facts.push_back(latencyFact(l, info, torOn, siteHost));
    } else {
        NodeCardFact height{l.deskKitFactHeight(), kDash, {}, std::nullopt};
        // The height of a node that is down stays a dash even if the information still holds one,
        // since it would read as current.
        if (info && info->height && !v.down) height.value = localInt(l, *info->height);
        // Being down wins over the distance to the tip, so an old `behind` value cannot put an
        // at-tip note on a node that does not answer.
        if (v.down) {
            height.note = l.deskKitNodeNoAnswer();
            height.tone = NodeTone::risk;
        } else if (info && info->behind) {
            // With `behind` at 3 the note names 3 blocks in a warning tone; 0 or less counts as at
            // the tip.
            if (*info->behind > 0) {
                height.note = l.deskKitBehind(localInt(l, *info->behind));
                height.tone = NodeTone::warn;
            } else {
                height.note = l.deskKitAtTip();
                height.tone = NodeTone::ok;
            }
        }
        v.facts.push_back(height);

        NodeCardFact version{l.deskKitFactVersion(), kDash, {}, std::nullopt};
        if (info && known(info->version)) {
            version.value = *info->version;
            // The note names the newer version, so it needs that version as well as the finding
            // that an update exists.
            if (info->updateAvailable().value_or(false) && info->latestVersion) {
                version.note = l.deskKitVersionOut(*info->latestVersion);
                version.tone = NodeTone::warn;
            } else if (info->latestVersion) {
                version.note = l.deskKitVersionLatest();
            }
        }
        v.facts.push_back(version);
        v.facts.push_back(latencyFact(l, info, torOn, siteHost));
        v.facts.push_back({l.deskKitFactUptime(),
                           info && info->uptime24h ? design::uptimeText(*info->uptime24h) : kDash,
                           l.deskKitUptimeWindow(), std::nullopt});
        NodeCardFact peers{
            l.deskKitFactPeers(), info && info->peers ? QString::number(*info->peers) : kDash, {}, std::nullopt};
        // The peer count stays visible for a node that is down, so the time of the check is put
        // beside it.
        if (v.down && info && info->checkedAt.isValid()) peers.note = l.deskKitAtTime(hhmm(info->checkedAt));
        v.facts.push_back(peers);
        NodeCardFact op{
            l.deskKitFactOperator(), info && known(info->operatorName) ? *info->operatorName : kDash, {}, std::nullopt};
        if (info && info->listing == QStringLiteral("official")) op.note = l.deskKitListedOfficial();
        v.facts.push_back(op);
    }

    // Stays empty without a target, and `switchNow` takes an empty text to mean that no switch is
    // offered.
    if (v.down && target) v.switchText = l.deskKitNodeDownText(target->host);

    // Only directory information brings a network summary. Limited information names the site
    // instead, and whatever is left shows a dash with `disagree` unset.
    if (info && info->source == node::NodeInfoSource::directory && info->network) {
        std::tie(v.networkLine, v.disagree) = networkLine(l, *info->network);
    } else if (v.limited && !siteHost.isEmpty()) {
        // Without a status site there is no site to name as out of reach.
        v.networkLine = limitedNetworkLine(l, siteHost);
    } else {
        v.networkLine = kDash;
    }

    if (info && info->source == node::NodeInfoSource::directory) {
        QStringList parts{l.deskKitSourceChecked(hhmm(info->checkedAt), siteHost)};
        const auto place = latencyWhere(l, *info, torOn, siteHost);
        // A latency from the site is already covered by the first part, which names the site; only
        // a measurement made elsewhere gets its own part.
        if (place && !info->latencyFromSite) parts << l.deskKitLatencyMeasured(*place);
        v.sourceLine = parts.join(kJoin);
    } else if (v.limited && info->directoryCheckedAt) {
        v.sourceLine = l.deskKitSiteLastReached(hhmm(*info->directoryCheckedAt));
    }
    v.label = l.deskKitNodeSemantics(v.statusWord, v.host);
    return v;
}

// The old connection is cut first, or a replaced text object would go on triggering rebuilds. Null
// is allowed: the card is then rebuilt in English.
void NodeCardModel::setTexts(AppLocalizations* texts) {
    if (texts == texts_) return;
    disconnect(textsWatch_);
    texts_ = texts;
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &NodeCardModel::rebuild);
    rebuild();
}

const AppLocalizations& NodeCardModel::texts() const { return texts_ ? *texts_ : AppLocalizations::english(); }

// Stores the inputs whole, so a language change can rebuild the card without the caller. `now` is
// stored too, so ages stay as of the last call and do not advance by themselves.
void NodeCardModel::show(QString address, ServiceHealth health, bool torOn, std::optional<node::NodeInfo> info,
                         std::optional<SwitchTarget> target, QDateTime now, QString siteHost) {
    input_ = Input{std::move(address), health, torOn, std::move(info), std::move(target), std::move(now),
                   std::move(siteHost)};
    rebuild();
}

void NodeCardModel::rebuild() {
    view_ = nodeCardView(texts(), input_.address, input_.health, input_.torOn, input_.info, input_.target, input_.now,
                         input_.siteHost);
    emit changed();
}

// A tone of -1 stands for a fact without one, since the map carries the tone as a plain number.
QVariantList NodeCardModel::facts() const {
    QVariantList out;
    for (const auto& f : view_.facts)
        out.append(QVariantMap{{QStringLiteral("label"), f.label},
                               {QStringLiteral("value"), f.value},
                               {QStringLiteral("note"), f.note},
                               {QStringLiteral("tone"), f.tone ? int(*f.tone) : -1}});
    return out;
}

// A target may be known while the node is up; the empty switch text then stops the request.
void NodeCardModel::switchNow() {
    if (input_.target && !view_.switchText.isEmpty()) emit switchRequested(input_.target->address);
}

}  // namespace korvo::app::desk
