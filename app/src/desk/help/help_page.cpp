/*
 * Builds the lists and maps the help page draws, from the help language, the user's feature
 * choices, the search and the argument the page was opened with. The setters here store their
 * input and call refresh, which compares a signature of the inputs and calls rebuild only when it
 * differs. What the signature does not cover must clear it first, as the argument and the built
 * test do. A rebuild fills either the search results or the sections and chips, each topic passing
 * through topicView, rich and marked. Presses on links go back out through openLink to the place
 * table.
 */
#include "help_page.hpp"

#include <QLocale>
#include <QUrl>

#include "help_search.hpp"
#include "screen_table.hpp"
#include "session/contact_store.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk::help {

namespace {

// Joins the texts of the inline runs, so the markup that helpInline reads is left out. Paragraphs
// and list items need this; headings are shown without inline parsing and use their joined text
// directly.
QString plainOf(const QString& text) {
    QString out;
    for (const HelpRun& run : helpInline(text)) out += run.text;
    return out;
}

// The html goes in as it is, so it must be escaped before; the callers pass what marked returns or
// has escaped.
QString styled(const QString& html, const QString& style) {
    return QStringLiteral("<span style=\"%1\">%2</span>").arg(style, html);
}

/// The opening tag of a place link; its underline has its own colour.
QString linkOpen(const QString& href, const QString& colour, const QString& underline) {
    // Both rich and hovered must make the tag here, because hovered finds a link by comparing this
    // exact text. The three values are filled in one pass, so percent codes in the href, such as
    // %20, are not taken for place markers.
    return QStringLiteral(
               "<a href=\"%1\" style=\"color:%2;font-weight:500;text-decoration:underline;"
               "text-decoration-color:%3\">")
        .arg(href, colour, underline);
}

/// The key of the target topic of a HelpAt and of its target block.
const QString kTopicKey = QStringLiteral("help topic");

// One start function shared by every model in the process. As a local static it exists from its
// first use, whatever the order in which other statics are made.
std::function<void()>& tourStart() {
    static std::function<void()> start;
    return start;
}

}  // namespace

// Must run before a page reads tourShown, which is a CONSTANT property and signals no change. An
// empty function hides the button and turns startTour into a no-op.
void setHelpTourStart(std::function<void()> start) { tourStart() = std::move(start); }

bool SettingsHelpModel::tourShown() const { return bool(tourStart()); }

// Empty as well when no host settings are installed or the entry holds only spaces.
QString SettingsHelpModel::supportEmail() const {
    const auto host = settings::hostSettings();
    return host ? host->config().text(QStringLiteral("support.email")).trimmed() : QString();
}

void SettingsHelpModel::startTour() {
    if (tourStart()) tourStart()();
}

QString SettingsHelpModel::donationAddress() const {
    // The address of the maker's donation contact, the one every wallet is seeded with.
    for (const auto& seed : core::bundledSeedContacts())
        if (seed.id == QLatin1String("tessel")) return seed.address;
    return {};
}

// A built signature holds nine separators and so is never empty, while signature_ starts empty.
// This first refresh therefore always rebuilds, and the lists are filled before any property is
// set.
SettingsHelpModel::SettingsHelpModel(QObject* parent) : QObject(parent) { refresh(); }

// The old connection is cut first, or the former controller would go on refreshing this model. A
// null controller is allowed: the default settings then apply.
void SettingsHelpModel::setController(DeskController* controller) {
    if (controller_ == controller) return;
    disconnect(stateWatch_);
    controller_ = controller;
    if (controller) stateWatch_ = connect(controller, &DeskController::stateChanged, this, &SettingsHelpModel::refresh);
    refresh();
}

// The texts object can change its contents while the pointer stays the same, so its revision is
// watched too, and the revision number is part of the signature.
void SettingsHelpModel::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    disconnect(textsWatch_);
    texts_ = texts;
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &SettingsHelpModel::refresh);
    refresh();
}

// A map given first also uses up the chance to start a search: a text given after it leaves the
// query alone. Invalid and null values do not count as a first argument.
void SettingsHelpModel::setArg(const QVariant& arg) {
    // The first argument given may start the search; later ones only move the target.
    if (!argSeen_ && arg.isValid() && !arg.isNull()) {
        argSeen_ = true;
        // Written directly, because setQuery would rebuild at once with the former argument still
        // in arg_.
        if (arg.typeId() == QMetaType::QString) query_ = arg.toString();
    }
    arg_ = arg;
    // The argument decides which topic is open and which block is the target but is not in the
    // signature, so without this the refresh could return early.
    signature_.clear();
    refresh();
}

void SettingsHelpModel::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    refresh();
}

void SettingsHelpModel::setColors(const QVariantMap& colors) {
    if (colors == colors_) return;
    colors_ = colors;
    refresh();
}

// Functions cannot be compared, so a new one always forces a rebuild. An empty one brings back
// deskScreenBuilt.
void SettingsHelpModel::setBuilt(std::function<bool(DeskRoute)> built) {
    built_ = std::move(built);
    signature_.clear();
    refresh();
}

// The locales matter only through the language chosen from them, which is in the signature, so
// nothing needs clearing.
void SettingsHelpModel::setSystemLocales(QStringList locales) {
    systemLocales_ = std::move(locales);
    refresh();
}

bool SettingsHelpModel::built(DeskRoute route) const { return built_ ? built_(route) : deskScreenBuilt(route); }

// Works on a copy and only ever switches features off, so what the user has off stays off and the
// stored settings are untouched. Pairing is not handled here; pairingShown tests its page itself.
platform::AdvancedPrefs SettingsHelpModel::prefs() const {
    using F = platform::AdvancedFeature;
    platform::AdvancedPrefs p = controller_ ? controller_->state().settings.advanced : platform::AdvancedPrefs{};
    // A feature whose page is not there is off for the help: nothing describes it.
    if (!built(DeskRoute::outputs)) p = p.withFeature(F::outputs, false);
    if (!built(DeskRoute::invoices)) p = p.withFeature(F::invoices, false);
    if (!built(DeskRoute::settingsDevices)) p = p.withFeature(F::linkedDevices, false);
    return p;
}

bool SettingsHelpModel::pairingShown() const { return built(DeskRoute::pair) && prefs().pairingOn(); }

// The 6 without a controller equals the starting value of HelpHandshakeModel.
int SettingsHelpModel::confirmations() const { return controller_ ? controller_->minConfirmations() : 6; }

QVariantList SettingsHelpModel::languages() const {
    // The language choice's items (names and flags) of the languages with help.
    QVariantList out;
    const AppLocalizations& l = texts_ ? *texts_ : AppLocalizations::english();
    for (const QVariant& item : l.languageItems())
        if (helpLanguages().contains(item.toMap().value(QStringLiteral("value")).toString())) out.append(item);
    return out;
}

// Returns only a section the page can have. Pairing is tested apart because rebuild adds that
// section only while pairingShown holds; an unknown section gives an empty text.
QString SettingsHelpModel::startSection() const {
    const auto a = at();
    if (!a) return {};
    if (helpSectionIds().contains(a->section) || (a->section == QLatin1String("pairing") && pairingShown()))
        return a->section;
    return {};
}

// Looks in the shown topics, so a target hidden with its feature gives false. refresh emits
// changed after rebuild, so a reader of the signal sees the new list.
bool SettingsHelpModel::startTopic() const {
    const auto a = at();
    if (!a || a->topic.isEmpty()) return false;
    return std::any_of(topics_.begin(), topics_.end(), [&](const HelpTopic& t) { return t.id == a->topic; });
}

// An anchor counts only inside its topic: without a shown target topic it is not looked for at
// all.
bool SettingsHelpModel::startAnchor() const {
    const auto a = at();
    if (!startTopic() || a->anchor.isEmpty()) return false;
    for (const HelpTopic& t : topics_)
        if (t.id == a->topic)
            return std::any_of(t.blocks.begin(), t.blocks.end(),
                               [&](const HelpBlock& b) { return b.anchor == a->anchor; });
    return false;
}

// Undoes the encoding made in rich: "Settings%20%E2%80%BA%20Node" becomes "Settings › Node", the
// form the place table knows.
void SettingsHelpModel::openLink(const QString& href) { openPlace(QUrl::fromPercentEncoding(href.toUtf8())); }

void SettingsHelpModel::openPlace(const QString& path) {
    if (nav_) openDeskHelpPlace(*nav_, SettingsPrefsController::installed(), path);
}

// Ignored without a controller or for a language that has no help. The model itself is not changed
// here; refresh reads the language from the controller's state.
void SettingsHelpModel::setHelpLanguage(const QString& code) {
    if (!controller_ || !helpLanguages().contains(code)) return;
    DeskSettings settings = controller_->state().settings;
    const QString interfaceLanguage = texts_ ? texts_->localeName() : QStringLiteral("en");
    // With the interface in "de", and help in both languages, choosing "de" clears the setting and
    // choosing "fr" stores "fr".
    settings.helpLanguage = code == interfaceLanguage ? std::nullopt : std::optional<QString>(code);
    if (settings.helpLanguage == controller_->state().settings.helpLanguage) return;
    controller_->saveSettings(std::move(settings)).then([](const DeskResult<void>&) {});
}

// Swaps the opening tag for the same one with the accent as underline, in every link of the block
// with that href. The html must come from the current colours, or the tag is not found and the
// text returns unchanged.
QString SettingsHelpModel::hovered(const QString& html, const QString& href) const {
    const QString accent = colors_.value(QStringLiteral("accent")).toString();
    const QString underline = colors_.value(QStringLiteral("linkLine"), accent).toString();
    if (href.isEmpty() || underline == accent) return html;
    QString out = html;
    return out.replace(linkOpen(href, accent, underline), linkOpen(href, accent, accent));
}

// A topic id wins over section and index. The position counts only the shown topics of the
// section, so index 2 opens the third one shown, and the index -1 of a place without a number
// opens none.
bool SettingsHelpModel::openAtStart(const HelpTopic& topic, int position) const {
    const auto a = at();
    if (!a) return false;
    if (!a->topic.isEmpty()) return topic.id == a->topic;
    return topic.section == a->section && position == a->index;
}

// The words are searched in the raw text, so a search for "amp" cannot hit an escaped "&". Each
// piece is escaped before the line breaks and spans are added, or those tags would be escaped too.
QString SettingsHelpModel::marked(const QString& text) const {
    const QString mark = QStringLiteral("background-color:%1;color:%2;font-weight:700")
                             .arg(colors_.value(QStringLiteral("highlight")).toString(),
                                  colors_.value(QStringLiteral("strong")).toString());
    QString html;
    for (const HelpSpan& span : markedSpans(text, words_)) {
        QString piece = span.text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        html += span.marked ? styled(piece, mark) : piece;
    }
    return html;
}

// A place becomes a link only when its page exists and its feature is on; otherwise its name is
// drawn strong like a term and cannot be pressed. The links are appended to the caller's list, so
// all items of one list block share it.
QString SettingsHelpModel::rich(const QString& text, QVariantList& links) const {
    const QString strong = colors_.value(QStringLiteral("strong")).toString();
    const QString accent = colors_.value(QStringLiteral("accent")).toString();
    const QString underline = colors_.value(QStringLiteral("linkLine"), accent).toString();
    const platform::AdvancedPrefs p = prefs();
    auto isBuilt = [this](DeskRoute r) { return built(r); };
    QString html;
    for (const HelpRun& run : helpInline(text)) {
        if (run.place && deskHelpPlaceShown(p, run.target, isBuilt)) {
            // The encoded target is pure ASCII without quotes, so it fits the attribute and loses
            // nothing in fromLatin1.
            const QString href = QString::fromLatin1(QUrl::toPercentEncoding(run.target));
            html += linkOpen(href, accent, underline) + marked(run.text) + QStringLiteral("</a>");
            links.append(QVariantMap{{QStringLiteral("text"), run.text}, {QStringLiteral("href"), href}});
        } else if (run.place || run.term) {
            html += styled(marked(run.text), QStringLiteral("color:%1;font-weight:600").arg(strong));
        } else {
            html += marked(run.text);
        }
    }
    return html;
}

QVariantMap SettingsHelpModel::topicView(const HelpTopic& topic, bool first, const QString& key, bool openAtStart,
                                         bool target) {
    const auto a = at();
    QVariantList blocks;
    for (const HelpBlock& block : topic.blocks) {
        QVariantMap b;
        QVariantList links;
        switch (block.kind) {
            case HelpBlockKind::h:
                b[QStringLiteral("kind")] = QStringLiteral("h");
                b[QStringLiteral("html")] = marked(block.joined());
                b[QStringLiteral("plain")] = block.joined();
                break;
            case HelpBlockKind::p:
                b[QStringLiteral("kind")] = QStringLiteral("p");
                b[QStringLiteral("html")] = rich(block.joined(), links);
                b[QStringLiteral("plain")] = plainOf(block.joined());
                break;
            case HelpBlockKind::ol:
            case HelpBlockKind::ul: {
                const bool numbered = block.kind == HelpBlockKind::ol;
                b[QStringLiteral("kind")] = numbered ? QStringLiteral("ol") : QStringLiteral("ul");
                // A list comes either as one text with an item per line or as separate items:
                // "a\nb" in an ol gives the rows "1." and "2.".
                const QStringList items = block.text ? block.text->split(QLatin1Char('\n')) : block.items;
                QVariantList rows;
                for (int i = 0; i < items.size(); ++i)
                    rows.append(QVariantMap{{QStringLiteral("marker"),
                                             numbered ? QStringLiteral("%1.").arg(i + 1) : QStringLiteral("\u2022")},
                                            {QStringLiteral("html"), rich(items[i], links)},
                                            {QStringLiteral("plain"), plainOf(items[i])}});
                b[QStringLiteral("items")] = rows;
                break;
            }
        }
        // Stored after the switch because rich fills the list there; a heading leaves it empty.
        b[QStringLiteral("links")] = links;
        b[QStringLiteral("target")] = target && a && !a->anchor.isEmpty() && block.anchor == a->anchor;
        blocks.append(b);
    }
    // For "open", what the user set under this key wins; openAtStart counts only while the key is
    // untouched.
    return {{QStringLiteral("id"), topic.id},
            {QStringLiteral("key"), key},
            {QStringLiteral("title"), marked(topic.title)},
            {QStringLiteral("titleText"), topic.title},
            {QStringLiteral("summary"), marked(topic.summary)},
            {QStringLiteral("summaryText"), topic.summary},
            {QStringLiteral("first"), first},
            {QStringLiteral("open"), open_.value(key, openAtStart)},
            {QStringLiteral("target"), target},
            {QStringLiteral("handshake"), topic.handshake},
            {QStringLiteral("sync"), topic.sync},
            {QStringLiteral("blocks"), blocks}};
}

void SettingsHelpModel::refresh() {
    const DeskSettings settings = controller_ ? controller_->state().settings : DeskSettings{};
    const QStringList locales = systemLocales_ ? *systemLocales_ : AppLocalizations::systemLocales();
    const QString language = deskHelpLanguage(settings.helpLanguage, settings.language, locales);
    const platform::AdvancedPrefs p = prefs();
    // Ten fields joined by a control character, so neighbours cannot run together: the colours
    // "ab", "c" and "a", "bc" give different signatures.
    const QString signature = QStringList{language,
                                          QString::number(confirmations()),
                                          QString::fromStdString(p.toJson().dump()),
                                          query_,
                                          colors_.value(QStringLiteral("highlight")).toString(),
                                          colors_.value(QStringLiteral("strong")).toString(),
                                          colors_.value(QStringLiteral("accent")).toString(),
                                          colors_.value(QStringLiteral("linkLine")).toString(),
                                          texts_ ? texts_->localeName() : QString(),
                                          QString::number(texts_ ? texts_->revision() : 0)}
                                  .join(QChar(0x1f));
    // Keeps state changes that do not concern the help from rebuilding every list and signalling
    // the page.
    if (signature == signature_) return;
    signature_ = signature;
    // Must be set before rebuild, which picks topics and sections by it.
    language_ = language;
    rebuild();
    emit changed();
}

// Two languages meet here: l is the interface's, for the counts and the result line, while topics
// and sections use the help language.
void SettingsHelpModel::rebuild() {
    const AppLocalizations& l = texts_ ? *texts_ : AppLocalizations::english();
    words_ = queryWords(query_);
    const platform::AdvancedPrefs p = prefs();
    topics_ = helpTopicsShown(localizedHelpTopics(language_, confirmations()), p);
    std::vector<HelpSection> sections = localizedHelpSections(language_);
    if (pairingShown()) {
        auto catalogue = AppLocalizations::lookup(language_);
        const AppLocalizations& help = catalogue ? **catalogue : AppLocalizations::english();
        for (HelpTopic& t : helpTopicsShown(pairingHelpTopics(help), p)) topics_.push_back(std::move(t));
        // Pairing goes just before "trouble"; if that section is missing, find_if gives the end
        // and pairing comes last.
        const auto trouble = std::find_if(sections.begin(), sections.end(),
                                          [](const HelpSection& s) { return s.id == QLatin1String("trouble"); });
        sections.insert(trouble, HelpSection{QString(), QStringLiteral("pairing"), help.helpPairingLede(),
                                             help.helpPairingTitle()});
    }
    // Emptied in both modes, so browsing leaves no old results and searching leaves no old
    // sections or chips.
    sections_.clear();
    chips_.clear();
    results_.clear();
    resultLine_.clear();
    const auto a = at();
    if (!words_.isEmpty()) {
        const std::vector<HelpResult> found = searchTopics(topics_, words_);
        resultLine_ =
            found.empty() ? l.deskSetHelpNoMatchText(query_.trimmed()) : l.deskSetHelpFound(qint64(found.size()));
        // The key joins title and words, such as "Fees-tor", so another search does not inherit
        // what was opened in this one. A match in the body opens the topic, and no result is a
        // scroll target.
        for (std::size_t i = 0; i < found.size(); ++i)
            results_.append(topicView(found[i].topic, i == 0,
                                      found[i].topic.title + QLatin1Char('-') + words_.join(QLatin1Char(' ')),
                                      found[i].inBody, false));
        return;
    }
    for (const HelpSection& section : sections) {
        QVariantList topics;
        int position = 0;
        for (const HelpTopic& t : topics_) {
            if (t.section != section.id) continue;
            // The target gets a key of its own, so having closed the same topic under its title
            // does not keep it closed when the page is sent there.
            const bool target = a && !a->topic.isEmpty() && a->topic == t.id;
            topics.append(topicView(t, position == 0, target ? kTopicKey : t.title, openAtStart(t, position), target));
            ++position;
        }
        // A section whose topics are all hidden gets neither heading nor chip; chips and sections
        // stay in the same order.
        if (topics.isEmpty()) continue;
        chips_.append(QVariantMap{{QStringLiteral("id"), section.id}, {QStringLiteral("title"), section.title}});
        sections_.append(QVariantMap{{QStringLiteral("id"), section.id},
                                     {QStringLiteral("title"), section.title},
                                     {QStringLiteral("lede"), section.lede},
                                     {QStringLiteral("art"), section.art},
                                     {QStringLiteral("count"), l.deskSetHelpTopics(qint64(topics.size()))},
                                     {QStringLiteral("topics"), topics}});
    }
}

}  // namespace korvo::app::desk::help
