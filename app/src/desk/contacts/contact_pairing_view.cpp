/*
 * Builds the maps that the page draws for a pairing, from a record and a small context, without
 * keeping state or calling anything that changes the pairing. pairingBlock picks one of three
 * shapes, told apart by "state": "none", "removed" or "live". Only the live one has the trust,
 * seal, invoices and notices parts, so a reader must look at the state first. The action ids put
 * into notices come back through ContactPairingModel::act and must match the strings compared
 * there.
 */
#include "contact_pairing_view.hpp"

#include <QVariantList>

#include "pairing_failure_text.hpp"
#include "send_pairing.hpp"

namespace korvo::app::desk::contacts {

namespace {

using core::PairingState;

// The design's tones (E.ToneOk, E.ToneWarn, E.ToneInfo) of a notice.
constexpr int kToneOk = 1;
constexpr int kToneWarn = 2;
constexpr int kToneInfo = 4;

// The id must be Latin-1 text, as it is a fixed key and not shown; the label is the translated
// text.
QVariantMap action(const char* id, const QString& label, bool primary = false) {
    return QVariantMap{{QStringLiteral("id"), QString::fromLatin1(id)},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("primary"), primary}};
}

QVariantMap notice(int tone, const QString& title, const QString& text, const QVariantList& actions = {}) {
    return QVariantMap{{QStringLiteral("tone"), tone},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("actions"), actions}};
}

}  // namespace

// A label of nothing but spaces counts as missing: with label "  " and name "Ann" the result is
// "Ann". A usable label is returned as stored, not trimmed, and with neither the result is empty.
QString pairingLabel(const PairingRecord& record) {
    if (record.label && !record.label->trimmed().isEmpty()) return *record.label;
    return record.name.value_or(QString());
}

QVariantMap pairingBlock(const AppLocalizations& t, const QString& name, const std::optional<PairingRecord>& pairing,
                         const PairingBlockContext& context) {
    if (!pairing)
        return QVariantMap{{QStringLiteral("state"), QStringLiteral("none")},
                           {QStringLiteral("title"), t.pairNotPaired()},
                           {QStringLiteral("text"), t.pairNotPairedHint()},
                           {QStringLiteral("pair"), true}};
    const PairingRecord& p = *pairing;
    // Comes before the checks of keys and relay, as those no longer matter once the other side has
    // ended the pairing. The page can offer to pair again, as with no record.
    if (p.removedByPeer)
        return QVariantMap{{QStringLiteral("state"), QStringLiteral("removed")},
                           {QStringLiteral("title"), t.trustRemovedBy(name)},
                           {QStringLiteral("text"), t.noticeUnpaired(name)},
                           {QStringLiteral("pair"), true}};
    const bool keysChanged = p.state == PairingState::keysChanged;
    const bool verified = p.state == PairingState::verified;
    const bool relayOff = context.net == DeskPairNet::muraboxOff;
    // Locks the two switches for any of the three reasons. Removing the pairing is held back by
    // busy alone, so it stays possible with changed keys or with the relay off.
    const bool locked = context.busy || relayOff || keysChanged;
    QVariantList notices;
    // Changed keys win over the notice that the keys are back, so the two are not shown together.
    if (keysChanged)
        notices << notice(kToneWarn, t.contactKeysChangedTitle(name), t.contactKeysChangedBody(),
                          {action("verify", t.noticeCheckWords(), true), action("keepOld", t.contactKeepOldKeys()),
                           action("useNew", t.contactUseNewKeys())});
    else if (context.keysBack.contains(p.id))
        notices << notice(kToneOk, t.contactKeysBack(name), t.contactKeysBackBody(),
                          {action("keysBackOk", t.commonOk(), true)});
    // With the relay switched off on this side, the general notice below covers it and the
    // contact's own relay is not mentioned.
    if (p.relayDown && !relayOff) notices << notice(kToneWarn, relayDownTitle(t, name), t.contactRelayDownBody());
    // Held back while the keys are changed, since sealing is shown as paused then. A record with
    // changed keys, a relay that is down and a degraded seal gives two notices: keys and relay.
    if (p.seal == core::SealMode::degraded && !keysChanged)
        notices << notice(kToneInfo, t.contactSealDegradedTitle(name), t.contactSealDegradedBody(name));
    if (relayOff) notices << notice(kToneInfo, t.contactPausedMuraboxOff(), t.contactPausedMuraboxOffBody());

    QVariantMap trust;
    if (keysChanged) {
        // No button here: the notice above already carries the one for checking the words.
        trust = {{QStringLiteral("title"), t.trustKeysChanged()},
                 {QStringLiteral("text"), t.contactKeysChangedStatus()},
                 {QStringLiteral("button"), QString()},
                 {QStringLiteral("recheck"), false}};
    } else {
        trust = {{QStringLiteral("title"), verified ? t.trustVerified() : t.trustPaired()},
                 {QStringLiteral("text"),
                  verified && !context.verifiedOn.isEmpty() ? t.contactWordsChecked(context.verifiedOn) : QString()},
                 {QStringLiteral("button"), verified ? t.contactCheckAgain() : t.noticeCheckWords()},
                 {QStringLiteral("recheck"), verified}};
    }
    // The switch shows off during changed keys whatever the record says, and p.seal itself is not
    // touched, so the stored choice shows again afterwards. A degraded seal still counts as on.
    const QVariantMap seal{{QStringLiteral("shown"), true},
                           {QStringLiteral("title"), t.contactSealPayments()},
                           {QStringLiteral("text"), keysChanged ? t.contactPausedUntilChecked() : QString()},
                           {QStringLiteral("info"), t.contactSealInfo(name)},
                           {QStringLiteral("on"), !keysChanged && p.seal != core::SealMode::off},
                           {QStringLiteral("enabled"), !locked}};
    // Changed keys are tested first because such a record is not verified either, and would
    // otherwise get the plain request to check the words.
    QString invoicesText;
    if (keysChanged)
        invoicesText = t.contactPausedUntilChecked();
    else if (!verified)
        invoicesText = t.contactCheckWordsFirst();
    // Invoices need a verified pairing: a record that is just paired shows off and locked even
    // with allowInvoices set. The whole row is hidden when invoices are off in the settings.
    const QVariantMap invoices{{QStringLiteral("shown"), context.invoicesOn},
                               {QStringLiteral("title"), t.contactAllowInvoices()},
                               {QStringLiteral("text"), invoicesText},
                               {QStringLiteral("info"), t.contactAllowInfoDesktop(name)},
                               {QStringLiteral("on"), verified && p.allowInvoices},
                               {QStringLiteral("enabled"), verified && !locked}};
    // Stays empty when the relay is on but the record names no home relay.
    QString delivery;
    if (relayOff)
        delivery = t.contactPausedMuraboxOff();
    else if (p.homeRelay && !p.homeRelay->isEmpty())
        delivery = t.contactDeliveredVia(*p.homeRelay);
    // The block's title is taken from the badge, so the two cannot say different things.
    const QVariantMap badge = transfer::trustBadge(t, p, false);
    return QVariantMap{{QStringLiteral("state"), QStringLiteral("live")},
                       {QStringLiteral("title"), badge.value(QStringLiteral("label")).toString()},
                       {QStringLiteral("badge"), badge},
                       {QStringLiteral("trust"), trust},
                       {QStringLiteral("seal"), seal},
                       {QStringLiteral("invoices"), invoices},
                       {QStringLiteral("delivery"), delivery},
                       {QStringLiteral("notices"), notices},
                       {QStringLiteral("removeEnabled"), !context.busy},
                       {QStringLiteral("pair"), false}};
}

// With 0 declined the text is empty and the title stands alone.
QVariantMap invoicesOffToast(const AppLocalizations& t, const QString& name, int declined) {
    return QVariantMap{{QStringLiteral("title"), t.invSetSwitchedOff(name)},
                       {QStringLiteral("text"), declined > 0 ? t.invSetDeclinedCount(declined) : QString()}};
}

// An orphan has no contact to name it, so the label comes from the record and may be empty.
QVariantMap orphanRow(const AppLocalizations& t, const PairingRecord& record) {
    return QVariantMap{{QStringLiteral("id"), record.id},
                       {QStringLiteral("label"), pairingLabel(record)},
                       {QStringLiteral("badge"), transfer::trustBadge(t, record, true)}};
}

}  // namespace korvo::app::desk::contacts
