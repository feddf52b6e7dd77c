#pragma once
// The in-app help: sections and topics in every help language, read from
// one content file per language among the application's resources, with the
// open wallet's confirmation count filled in. A topic's texts hold two kinds
// of markup: a bold term between double asterisks and a place of the
// application between double square brackets ("[[Settings › Node]]", or
// "[[shown text|English path]]" in a translation).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <vector>

#include "l10n/app_localizations.h"
#include "prefs/advanced_prefs.hpp"

namespace korvo::app::desk::help {

using platform::AdvancedFeature;
using platform::AdvancedPrefs;

enum class HelpBlockKind { p, ol, ul, h };

struct HelpBlock {
    HelpBlockKind kind{HelpBlockKind::p};
    /// Set on the few headings other pages open the help at ("sending").
    QString anchor;
    QStringList items;
    std::optional<QString> text;
    /// The text, or the items joined by line breaks.
    QString joined() const { return text ? *text : items.join(QLatin1Char('\n')); }
    bool operator==(const HelpBlock&) const = default;
    static HelpBlock of(HelpBlockKind kind, QString text) {
        HelpBlock b;
        b.kind = kind;
        b.text = std::move(text);
        return b;
    }
    static HelpBlock list(HelpBlockKind kind, QStringList items) {
        HelpBlock b;
        b.kind = kind;
        b.items = std::move(items);
        return b;
    }
};

/// One run of a text: plain, a bold term, or a place reference.
struct HelpRun {
    bool place{false};
    QString target;
    bool term{false};
    QString text;
    bool operator==(const HelpRun&) const = default;
    static HelpRun plain(QString text) { return {false, {}, false, std::move(text)}; }
    static HelpRun termOf(QString text) { return {false, {}, true, std::move(text)}; }
    static HelpRun placeOf(QString target, QString text) { return {true, std::move(target), false, std::move(text)}; }
};
/// The runs of a text in order; an opening mark without its end is plain text.
std::vector<HelpRun> helpInline(const QString& text);

struct HelpTopic {
    QString section;
    QString id;
    QString title;
    QString summary;
    std::vector<HelpBlock> blocks;
    /// The topic ends with the payment handshake explainer.
    bool handshake{false};
    /// The topic shows the linked-devices sync diagram and status.
    bool sync{false};
    /// The plain text of the blocks (markup removed, places reduced to their
    /// shown text), joined by spaces.
    QString bodyText() const;
    bool operator==(const HelpTopic&) const = default;
};

struct HelpSection {
    QString art;
    QString id;
    QString lede;
    QString title;
    bool operator==(const HelpSection&) const = default;
};

/// The help content of one language.
struct HelpContent {
    QString language;
    std::vector<HelpSection> sections;
    std::vector<HelpTopic> topics;
};

/// The languages the help content exists in, in the order the page offers them.
const QStringList& helpLanguages();
/// The section ids in order; "pairing" is not among them.
const QStringList& helpSectionIds();

/// Reads a content file: every topic needs a known section, an id of its own,
/// a title and known block kinds; "{confirmations}" in a text becomes the
/// count in the file's plural forms of "confirmation".
std::expected<HelpContent, QString> parseHelpContent(const QByteArray& json, const QString& language,
                                                     int confirmations);
/// The content file of a help language from the resources; none for a language
/// without one or a file that does not read.
std::optional<HelpContent> loadHelpContent(const QString& language, int confirmations);

/// The sections of a language in order; English for a language without content.
std::vector<HelpSection> localizedHelpSections(const QString& language);
/// The English topics with the count filled in, each replaced by the language's
/// topic of the same id where it has one.
std::vector<HelpTopic> localizedHelpTopics(const QString& language, int confirmations);
/// The topics whose feature is on: strategy and split need the outputs,
/// invoices the invoices, the linked-device topics linked devices.
std::vector<HelpTopic> helpTopicsShown(const std::vector<HelpTopic>& topics, const AdvancedPrefs& prefs);
/// The pairing section's topics, with the texts of that catalogue.
std::vector<HelpTopic> pairingHelpTopics(const AppLocalizations& l);
/// The help language: the stored help language, else the interface language,
/// else the system's first language with a catalogue; a code without content
/// reads as English.
QString deskHelpLanguage(const std::optional<QString>& helpLanguage, const std::optional<QString>& language,
                         const QStringList& systemLocales);

}  // namespace korvo::app::desk::help
