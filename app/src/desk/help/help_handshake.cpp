/*
 * Holds the steps, the parties and the active party of a payment handshake for three ways of
 * carrying it out, and a model that walks through them. The free functions are fixed tables per
 * way; the model keeps the chosen way and a zero-based step and looks everything else up from
 * those on each read. Each change that takes effect ends in changed(), so readers fetch the values
 * again.
 */
#include "help_handshake.hpp"

namespace korvo::app::desk::help {

namespace {
// In the order of HandshakeWay, since wayName() indexes with the enum and choose() casts the index
// back.
const char* const kWayNames[] = {"murabox", "link", "file"};
}

// The number of steps must equal the number of entries handshakeActive gives for the same way: 6,
// 4 and 6.
QStringList handshakeSteps(const AppLocalizations& l, HandshakeWay way, int confirmations) {
    switch (way) {
        case HandshakeWay::murabox:
            return {l.deskSetHelpMb1(), l.deskSetHelpMb2(),   l.deskSetHelpMb3(),
                    l.deskSetHelpMb4(), l.deskSetHelpSigns(), l.deskSetHelpFinal(confirmations)};
        case HandshakeWay::link:
            return {l.handshakeLink1(), l.handshakeLink2(), l.handshakeFinish(), l.deskSetHelpFinal(confirmations)};
        case HandshakeWay::file:
            return {l.deskSetHelpFile1(), l.deskSetHelpFile2(), l.deskSetHelpFile3(),
                    l.deskSetHelpFile4(), l.deskSetHelpSigns(), l.deskSetHelpFinal(confirmations)};
    }
    return {};
}

// The number identifies a party and is not its position: the link way has no party 1, so its
// numbers run 0, 2, 3.
std::vector<HandshakeParty> handshakeParties(const AppLocalizations& l, HandshakeWay way) {
    switch (way) {
        case HandshakeWay::murabox:
            return {{l.deskSetHelpSender(), 0},
                    {QStringLiteral("Murabox"), 1},
                    {l.deskSetHelpRecipient(), 2},
                    {l.deskSetHelpNetwork(), 3}};
        case HandshakeWay::link:
            return {{l.deskSetHelpSender(), 0}, {l.deskSetHelpRecipient(), 2}, {l.deskSetHelpNetwork(), 3}};
        case HandshakeWay::file:
            return {{l.deskSetHelpSender(), 0},
                    {l.deskSetHelpFileTransfer(), 1},
                    {l.deskSetHelpRecipient(), 2},
                    {l.deskSetHelpNetwork(), 3}};
    }
    return {};
}

// Entry i is the number of the party active at step i.
std::vector<int> handshakeActive(HandshakeWay way) {
    if (way == HandshakeWay::link) return {2, 2, 0, 3};
    return {1, 2, 1, 0, 3, 3};
}

void HelpHandshakeModel::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    // The former catalogue must be let go first, or its revisions would still trigger changed().
    disconnect(textsWatch_);
    texts_ = texts;
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &HelpHandshakeModel::changed);
    emit changed();
}

void HelpHandshakeModel::setConfirmations(int count) {
    if (count == confirmations_) return;
    confirmations_ = count;
    emit changed();
}

QString HelpHandshakeModel::wayName() const { return QString::fromLatin1(kWayNames[int(way_)]); }

int HelpHandshakeModel::stepCount() const { return int(handshakeActive(way_).size()); }

// value() gives an empty string for a step outside the list.
QString HelpHandshakeModel::stepText() const { return handshakeSteps(l10n(), way_, confirmations_).value(step_); }

QString HelpHandshakeModel::counter() const { return l10n().helpStepOf(step_ + 1, stepCount()); }

// These values must stay equal to kWayNames, because choose() compares against those.
QVariantList HelpHandshakeModel::ways() const {
    const AppLocalizations& l = l10n();
    auto way = [](const char* value, const QString& label) {
        return QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)}, {QStringLiteral("label"), label}};
    };
    return {way("murabox", l.deskSetHelpOverMurabox()), way("link", l.helpWayLink()),
            way("file", l.deskSetHelpWithFile())};
}

QVariantList HelpHandshakeModel::parties() const {
    // The index is unchecked, so step_ must lie within the current way's steps. At step 3 of the
    // murabox way the entry is 0, which marks the sender.
    const int active = handshakeActive(way_)[std::size_t(step_)];
    QVariantList out;
    for (const HandshakeParty& p : handshakeParties(l10n(), way_))
        out.append(QVariantMap{{QStringLiteral("name"), p.name}, {QStringLiteral("active"), p.number == active}});
    return out;
}

// An unknown name changes nothing and emits nothing; choosing the current way again returns to its
// first step.
void HelpHandshakeModel::choose(const QString& way) {
    for (int i = 0; i < 3; ++i)
        if (way == QLatin1String(kWayNames[i])) {
            way_ = HandshakeWay(i);
            // Needed because the ways differ in length: step 5 of the file way would lie past the
            // link way's 4 entries.
            step_ = 0;
            emit changed();
        }
}

void HelpHandshakeModel::next() {
    if (!canNext()) return;
    ++step_;
    emit changed();
}

void HelpHandshakeModel::previous() {
    if (!canPrevious()) return;
    --step_;
    emit changed();
}

}  // namespace korvo::app::desk::help
