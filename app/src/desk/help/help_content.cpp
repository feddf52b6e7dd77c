/*
 * Turns JSON help files from the application's resources into sections and topics, and settles
 * which language's help is read. A language code goes through loadHelpContent, which admits only
 * codes in helpLanguages and hands the bytes to parseHelpContent, where the confirmation phrase is
 * put into the topic texts. localizedHelpSections and localizedHelpTopics sit on top of that and
 * fall back to English, while the pairing topics come from the interface catalogue. Inline markup
 * stays in the stored texts until helpInline splits it into runs.
 */
#include "help_content.hpp"

#include <QFile>
#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include "l10n/plural_rules.h"

namespace korvo::app::desk::help {

namespace {

const QString kConfirmations = QStringLiteral("{confirmations}");

// An unknown or empty name gives no kind, and parseHelpContent then rejects the whole file.
std::optional<HelpBlockKind> blockKindOf(const std::string& name) {
    if (name == "p") return HelpBlockKind::p;
    if (name == "ol") return HelpBlockKind::ol;
    if (name == "ul") return HelpBlockKind::ul;
    if (name == "h") return HelpBlockKind::h;
    return std::nullopt;
}

// A missing key, a value of another type and a non-object all read as an empty string, so callers
// test for empty where a text is required.
QString textOf(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

/// "6 confirmations" in the file's forms ("{n}" stands for the number).
QString confirmationsText(const nlohmann::json& forms, const QString& language, int count) {
    using l10n::PluralCategory;
    // The order must match PluralCategory, because the index is cast to the enum here and the
    // chosen form is cast back to an index below.
    static constexpr const char* kNames[] = {"zero", "one", "two", "few", "many", "other"};
    l10n::PluralForms have;
    // Only forms the file holds as strings are offered to the choice. If the forms are not an
    // object, none is added and the phrase comes out empty.
    for (int c = 0; c < 6; ++c)
        if (forms.is_object() && forms.contains(kNames[c]) && forms[kNames[c]].is_string()) have.add(PluralCategory(c));
    const PluralCategory form = l10n::choosePluralForm(count, language, have);
    QString text = textOf(forms, kNames[int(form)]);
    return text.replace(QStringLiteral("{n}"), QString::number(count));
}

// Keeps just the shown text of each run: "Open [[Knoten|Node]] **now**" becomes "Open Knoten now".
QString plainOf(const QString& text) {
    QString out;
    for (const HelpRun& run : helpInline(text)) out += run.text;
    return out;
}

}  // namespace

// One scan from left to right, without nesting: what lies between a pair of marks is taken as it
// stands, so "**[[a]]**" is a single term with the text "[[a]]".
std::vector<HelpRun> helpInline(const QString& text) {
    std::vector<HelpRun> runs;
    QString plain;
    // Has to run before a marked run is added, or the plain text ahead of it would land after it.
    // Adjacent marks leave nothing to flush, so no empty run arises.
    auto flush = [&] {
        if (!plain.isEmpty()) runs.push_back(HelpRun::plain(plain));
        plain.clear();
    };
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.mid(i, 2) == QLatin1String("**")) {
            const qsizetype end = text.indexOf(QLatin1String("**"), i + 2);
            // Covers both a missing end (-1) and an empty pair, where the end sits right at i + 2.
            // For "**fee**" the end is 5, the term is the 3 characters from 2, and the scan
            // resumes at 7.
            if (end > i + 2) {
                flush();
                runs.push_back(HelpRun::termOf(text.mid(i + 2, end - i - 2)));
                i = end + 2;
                continue;
            }
        }
        if (text.mid(i, 2) == QLatin1String("[[")) {
            const qsizetype end = text.indexOf(QLatin1String("]]"), i + 2);
            if (end > i + 2) {
                flush();
                const QString inner = text.mid(i + 2, end - i - 2);
                const qsizetype bar = inner.indexOf(QLatin1Char('|'));
                // The first bar splits shown text from target: "[[Knoten | Node]]" shows "Knoten"
                // and leads to "Node" once trimmed. Without a bar the same text serves as both.
                const QString shown = bar < 0 ? inner : inner.left(bar);
                const QString target = bar < 0 ? inner : inner.mid(bar + 1);
                runs.push_back(HelpRun::placeOf(target.trimmed(), shown.trimmed()));
                i = end + 2;
                continue;
            }
        }
        // An opening mark without a usable end also arrives here and gives up one character at a
        // time, so later marks in the text are still found.
        plain += text[i];
        ++i;
    }
    flush();
    return runs;
}

// Items of a list block stay separated by line breaks, since joined() puts them there; the space
// goes between blocks. Title and summary are not part of the result.
QString HelpTopic::bodyText() const {
    QStringList parts;
    for (const HelpBlock& block : blocks) parts << plainOf(block.joined());
    return parts.join(QLatin1Char(' '));
}

// Built on the first call and kept for the life of the process.
const QStringList& helpLanguages() {
    // The languages of the language choice, in its order, that have help.
    static const QStringList languages = [] {
        QStringList codes;
        for (const QVariant& item : AppLocalizations::english().languageItems()) {
            const QString code = item.toMap().value(QStringLiteral("value")).toString();
            if (!code.isEmpty() && QFile::exists(QStringLiteral(":/help/%1.json").arg(code))) codes << code;
        }
        return codes;
    }();
    return languages;
}

// parseHelpContent refuses any section id missing from this list, so a new section must be entered
// here before a content file can use it.
const QStringList& helpSectionIds() {
    static const QStringList ids{QStringLiteral("start"),   QStringLiteral("how"),     QStringLiteral("safety"),
                                 QStringLiteral("network"), QStringLiteral("trouble"), QStringLiteral("maintenance")};
    return ids;
}

std::expected<HelpContent, QString> parseHelpContent(const QByteArray& json, const QString& language,
                                                     int confirmations) {
    // The last argument turns exceptions off: malformed input yields a discarded value, which
    // fails the object test below like any other non-object.
    const nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!doc.is_object()) return std::unexpected(QStringLiteral("the help content is not a JSON object"));
    const QString count =
        confirmationsText(doc.value("confirmations", nlohmann::json::object()), language, confirmations);
    // The placeholder stands for the whole phrase, number and noun, so with a count of 6 an
    // English text gains "6 confirmations" and must not add the noun itself.
    auto fill = [&](QString text) { return text.replace(kConfirmations, count); };

    HelpContent content;
    content.language = language;
    // Topics are checked against the sections this file declares, not against the full id list, so
    // the sections must be read first.
    QSet<QString> sectionIds;
    for (const auto& s : doc.value("sections", nlohmann::json::array())) {
        // Filled by position in the order of HelpSection's fields. All four are strings, so a
        // swapped pair would still compile.
        HelpSection section{textOf(s, "art"), textOf(s, "id"), textOf(s, "lede"), textOf(s, "title")};
        if (!helpSectionIds().contains(section.id))
            return std::unexpected(QStringLiteral("unknown help section \"%1\"").arg(section.id));
        sectionIds.insert(section.id);
        content.sections.push_back(std::move(section));
    }
    QSet<QString> topicIds;
    for (const auto& t : doc.value("topics", nlohmann::json::array())) {
        HelpTopic topic;
        topic.section = textOf(t, "section");
        topic.id = textOf(t, "id");
        topic.title = fill(textOf(t, "title"));
        topic.summary = fill(textOf(t, "summary"));
        topic.handshake = t.value("handshake", false);
        topic.sync = t.value("sync", false);
        if (!sectionIds.contains(topic.section))
            return std::unexpected(QStringLiteral("help topic \"%1\" is in no section of the file").arg(topic.id));
        // Ids must be unique because localizedHelpTopics matches translations to English topics by
        // id alone.
        if (topic.id.isEmpty() || topicIds.contains(topic.id))
            return std::unexpected(QStringLiteral("help topic id \"%1\" is empty or repeated").arg(topic.id));
        if (topic.title.isEmpty())
            return std::unexpected(QStringLiteral("help topic \"%1\" has no title").arg(topic.id));
        topicIds.insert(topic.id);
        for (const auto& b : t.value("blocks", nlohmann::json::array())) {
            const auto kind = blockKindOf(b.value("kind", std::string()));
            if (!kind)
                return std::unexpected(QStringLiteral("a block of help topic \"%1\" has no known kind").arg(topic.id));
            HelpBlock block;
            block.kind = *kind;
            block.anchor = textOf(b, "anchor");
            // The text stays unset unless the file gives a string, because joined() prefers a set
            // text, even an empty one, and would then hide the items.
            if (b.contains("text") && b["text"].is_string()) block.text = fill(textOf(b, "text"));
            // An item that is not a string is dropped without an error.
            for (const auto& item : b.value("items", nlohmann::json::array()))
                if (item.is_string()) block.items << fill(QString::fromStdString(item.get<std::string>()));
            topic.blocks.push_back(std::move(block));
        }
        content.topics.push_back(std::move(topic));
    }
    return content;
}

// Every failure ends in an empty result, and the parser's message is dropped.
std::optional<HelpContent> loadHelpContent(const QString& language, int confirmations) {
    if (!helpLanguages().contains(language)) return std::nullopt;
    QFile file(QStringLiteral(":/help/%1.json").arg(language));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    auto content = parseHelpContent(file.readAll(), language, confirmations);
    if (!content) return std::nullopt;
    return std::move(*content);
}

std::vector<HelpSection> localizedHelpSections(const QString& language) {
    // The count of 6 has no effect on the result, as parseHelpContent fills the placeholder in
    // topics and not in sections.
    auto content = loadHelpContent(language, 6);
    if (!content || content->sections.empty()) content = loadHelpContent(QStringLiteral("en"), 6);
    return content ? content->sections : std::vector<HelpSection>{};
}

// English decides which topics exist and in what order. With English a, b, c and a translation
// holding c, a, x, the result is translated a, English b, translated c; x is left out.
std::vector<HelpTopic> localizedHelpTopics(const QString& language, int confirmations) {
    auto english = loadHelpContent(QStringLiteral("en"), confirmations);
    if (!english) return {};
    std::vector<HelpTopic> topics = std::move(english->topics);
    if (language == QLatin1String("en")) return topics;
    const auto translated = loadHelpContent(language, confirmations);
    if (!translated) return topics;
    // Holds pointers into the translated topics, which therefore must stay alive and unchanged
    // until the loop below has copied from them.
    QHash<QString, const HelpTopic*> byId;
    for (const HelpTopic& t : translated->topics) byId.insert(t.id, &t);
    for (HelpTopic& t : topics)
        if (const HelpTopic* other = byId.value(t.id)) t = *other;
    return topics;
}

// The id alone decides, not the section, so the pairing topic "invoices" falls under the same
// switch if that list is passed in. Ids not named here are kept, and the order is preserved.
std::vector<HelpTopic> helpTopicsShown(const std::vector<HelpTopic>& topics, const AdvancedPrefs& prefs) {
    auto needs = [](const QString& id) -> std::optional<AdvancedFeature> {
        if (id == QLatin1String("strategy") || id == QLatin1String("split")) return AdvancedFeature::outputs;
        if (id == QLatin1String("invoices")) return AdvancedFeature::invoices;
        if (id == QLatin1String("linked-devices") || id == QLatin1String("lost-device") ||
            id == QLatin1String("held-coins"))
            return AdvancedFeature::linkedDevices;
        return std::nullopt;
    };
    std::vector<HelpTopic> shown;
    for (const HelpTopic& t : topics) {
        const auto feature = needs(t.id);
        if (!feature || prefs.has(*feature)) shown.push_back(t);
    }
    return shown;
}

// Each entry is filled by position: section, id, title, summary, blocks. The handshake and sync
// flags are left out and keep their default of false.
std::vector<HelpTopic> pairingHelpTopics(const AppLocalizations& l) {
    auto p = [](QString text) { return HelpBlock::of(HelpBlockKind::p, std::move(text)); };
    const QString section = QStringLiteral("pairing");
    return {
        {section,
         QStringLiteral("pairing"),
         l.helpPairWhatTitle(),
         l.helpPairWhatShort(),
         {p(l.helpPairWhatP1()),
          HelpBlock::list(HelpBlockKind::ol, {l.helpPairWhatStep1(), l.helpPairWhatStep2(), l.helpPairWhatStep3()}),
          p(l.helpPairWhatP2()), p(l.helpPairWhatP3()), p(l.helpPairClipP())}},
        {section,
         QStringLiteral("pairing-ways"),
         l.helpPairWaysTitle(),
         l.helpPairWaysShort(),
         {p(l.helpPairWaysP1()), p(l.helpPairWaysP2()), p(l.helpPairWaysP3()), p(l.helpPairWaysP4())}},
        {section,
         QStringLiteral("check-words"),
         l.helpPairWhyTitle(),
         l.helpPairWhyShort(),
         {p(l.helpPairWhyP1()), p(l.helpPairWhyP2()), p(l.helpPairWhyP3()), p(l.helpPairWhyP4())}},
        {section,
         QStringLiteral("pairing-words"),
         l.helpPairWordsTitle(),
         l.helpPairWordsShort(),
         {p(l.helpPairWordsP1()), p(l.helpPairWordsP2()), p(l.helpPairWordsP3())}},
        {section,
         QStringLiteral("invoices"),
         l.helpPairInvTitle(),
         l.helpPairInvShortDesktop(),
         {p(l.helpPairInvP1()), p(l.helpPairInvP2Desktop()), p(l.helpPairInvP3()), p(l.helpPairInvP4())}},
        {section,
         QStringLiteral("pairing-restore"),
         l.helpPairRestoreTitle(),
         l.helpPairRestoreShort(),
         {p(l.helpPairRestoreP1()), p(l.helpPairRestoreP2()), p(l.helpPairRestoreP3()), p(l.helpPairRestoreP4())}},
    };
}

// A stored help language without content does not lead straight to English: the window's language
// is tried first, and English is used only if that has no content either.
QString deskHelpLanguage(const std::optional<QString>& helpLanguage, const std::optional<QString>& language,
                         const QStringList& systemLocales) {
    if (helpLanguage && helpLanguages().contains(*helpLanguage)) return *helpLanguage;
    // Else the window's language: the chosen one, or the system's first.
    const QString code = AppLocalizations::windowLanguage(language.value_or(QString()), systemLocales);
    return helpLanguages().contains(code) ? code : QStringLiteral("en");
}

}  // namespace korvo::app::desk::help
