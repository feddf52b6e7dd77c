#include "contact_pairing_view.hpp"

#include <QVariantList>

#include "send_pairing.hpp"

namespace korvo::app::desk::contacts {

namespace {

using core::PairingState;

// The design's tones (E.ToneOk, E.ToneWarn, E.ToneInfo) of a notice.
constexpr int kToneOk = 1;
constexpr int kToneWarn = 2;
constexpr int kToneInfo = 4;

QVariantMap notice(int tone, const QString& title, const QString& text) {
    return QVariantMap{
        {QStringLiteral("tone"), tone}, {QStringLiteral("title"), title}, {QStringLiteral("text"), text}};
}

}  // namespace

QString pairingLabel(const PairingRecord& record) {
    if (record.label && !record.label->trimmed().isEmpty()) return *record.label;
    return record.name.value_or(QString());
}

QVariantMap pairingBlock(const AppLocalizations& t, const QString& name, const std::optional<PairingRecord>& pairing,
                         DeskPairNet net, const QSet<QString>& keysBack) {
    if (!pairing)
        return QVariantMap{{QStringLiteral("state"), QStringLiteral("none")},
                           {QStringLiteral("title"), t.pairNotPaired()},
                           {QStringLiteral("text"), t.pairNotPairedHint()},
                           {QStringLiteral("pair"), true}};
    const PairingRecord& p = *pairing;
    if (p.removedByPeer)
        return QVariantMap{{QStringLiteral("state"), QStringLiteral("removed")},
                           {QStringLiteral("title"), t.trustRemovedBy(name)},
                           {QStringLiteral("text"), t.noticeUnpaired(name)},
                           {QStringLiteral("pair"), true}};
    const bool keysChanged = p.state == PairingState::keysChanged;
    const bool relayOff = net == DeskPairNet::muraboxOff;
    QVariantList notices;
    if (keysChanged)
        notices << notice(kToneWarn, t.contactKeysChangedTitle(name), t.contactKeysChangedBody());
    else if (keysBack.contains(p.id))
        notices << notice(kToneOk, t.contactKeysBack(name), t.contactKeysBackBody());
    if (p.relayDown && !relayOff) notices << notice(kToneWarn, t.contactRelayDownTitle(name), t.contactRelayDownBody());
    if (p.seal == core::SealMode::degraded && !keysChanged)
        notices << notice(kToneInfo, t.contactSealDegradedTitle(name), t.contactSealDegradedBody(name));
    if (relayOff) notices << notice(kToneInfo, t.contactPausedMuraboxOff(), t.contactPausedMuraboxOffBody());
    QString delivery;
    if (relayOff)
        delivery = t.contactPausedMuraboxOff();
    else if (p.homeRelay && !p.homeRelay->isEmpty())
        delivery = t.contactDeliveredVia(*p.homeRelay);
    const QVariantMap badge = transfer::trustBadge(t, p, false);
    return QVariantMap{{QStringLiteral("state"), QStringLiteral("live")},
                       {QStringLiteral("title"), badge.value(QStringLiteral("label")).toString()},
                       {QStringLiteral("badge"), badge},
                       {QStringLiteral("delivery"), delivery},
                       {QStringLiteral("notices"), notices},
                       {QStringLiteral("pair"), false}};
}

QVariantMap orphanRow(const AppLocalizations& t, const PairingRecord& record) {
    return QVariantMap{{QStringLiteral("id"), record.id},
                       {QStringLiteral("label"), pairingLabel(record)},
                       {QStringLiteral("badge"), transfer::trustBadge(t, record, true)}};
}

}  // namespace korvo::app::desk::contacts
