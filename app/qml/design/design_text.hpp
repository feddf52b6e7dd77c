// The text algorithms and layout decisions, for QML bindings.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QObject>
#include <QVariantMap>

class DesignText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
  public:
    explicit DesignText(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QVariantMap splitAddress(const QString& address) const;
    Q_INVOKABLE bool isUrl(const QString& address) const;
    Q_INVOKABLE QString shortAddress(const QString& address, bool compact) const;
    // The full address as styled text: lines of lineLength, emphasised ends, dim tail.
    Q_INVOKABLE QString fullAddressHtml(const QString& address, int lineLength, const QColor& emph,
                                        const QColor& dim) const;
    // The address block's head with gold ends, as styled text.
    Q_INVOKABLE QString blockHeadHtml(const QString& head, const QColor& gold) const;
    Q_INVOKABLE QString middleEllipsis(const QString& text, const QFont& font, double width) const;
    Q_INVOKABLE int textWidth(const QString& text, const QFont& font) const;
    // The first of `sizes` (design units, `scale` pixels each) at which the text
    // in `font` fits maxWidth with `extra` reserved; the last size when none
    // does. The font's letter spacing keeps its share of the size.
    Q_INVOKABLE double fitFontSize(const QString& text, const QFont& font, const QVariantList& sizes, double scale,
                                   double maxWidth, double extra) const;
    Q_INVOKABLE QString initials(const QString& name) const;
    Q_INVOKABLE bool wraps(double available, double controlWidth, double gap, double minWords) const;
    Q_INVOKABLE int seedColumns(double width, double scale) const;
    Q_INVOKABLE bool onboardingWide(double width, double scale) const;
    Q_INVOKABLE int gutter(double width, double scale) const;
    Q_INVOKABLE bool rowShowsName(double width, double scale) const;
    Q_INVOKABLE bool rowShowsVersion(double width, double scale) const;
    Q_INVOKABLE QString reachAddress(const QString& ip, int port) const;
    // A title and its text read as one, with one mark between them.
    Q_INVOKABLE QString sentences(const QString& first, const QString& second) const;
    Q_INVOKABLE QString localInt(qlonglong value) const;
    // An amount in atomic units with all 8 decimals and digit groups in the
    // catalogue's number format, then " MURA"; English without a catalogue.
    Q_INVOKABLE QString muraExact(QObject* catalogue, double atomic) const;
    // The exact-amount tooltip: "Exact amount: " and the exact amount.
    Q_INVOKABLE QString exactTip(QObject* catalogue, double atomic) const;
    // The exact-amount tooltip of an exact text made already.
    Q_INVOKABLE QString exactTipOf(QObject* catalogue, const QString& exact) const;
    // The index of the field after current among rects, or -1 to submit.
    Q_INVOKABLE QDate firstDay() const;
    Q_INVOKABLE QDate today() const;
    Q_INVOKABLE QDate clampDay(const QDate& day) const;
    Q_INVOKABLE qlonglong heightForDate(const QDate& day) const;
    // The start-date button's texts for a chosen day in a language: label
    // "From <day>" and note "Scanning starts two days before this date, from
    // block <height>." (the height with digit groups).
    Q_INVOKABLE QString startDateLabel(const QString& language, const QDate& day) const;
    Q_INVOKABLE QString startDateNote(const QString& language, const QDate& day) const;
    // A calendar's month ("January 2027", "2027年1月"; month from 0 as in a
    // script's date) and a day of it ("Friday 1 January 2027") in a language.
    Q_INVOKABLE QString monthTitle(const QString& language, int year, int month) const;
    Q_INVOKABLE QString dayName(const QString& language, const QDate& day) const;
    // The country of a language's flag ("gb" for "en"); empty for a code
    // without a catalogue.
    Q_INVOKABLE QString languageFlag(const QString& code) const;
    Q_INVOKABLE int nextField(const QVariantList& rects, int current) const;
    // One run of styled text: the text escaped, in a colour, bold or not, in a face.
    Q_INVOKABLE QString span(const QString& text, const QColor& color, bool bold = false,
                             const QString& face = QString()) const;
    // Escapes a text for styled text.
    Q_INVOKABLE QString html(const QString& text) const { return text.toHtmlEscaped(); }
    // Puts a text on the clipboard; false when there is no clipboard.
    Q_INVOKABLE bool copy(const QString& text) const;
    // One try of the copy button: 0 copied; 1 refused (the clipboard holds
    // another text right after, as when the platform or another program
    // keeps it); 2 no clipboard at all. A refusal is worth one more try
    // (`again` false), anything else is not; each failure is logged.
    Q_INVOKABLE int copyTry(const QString& text, bool again) const;
    // A dialog's close button in a language: "Close (Esc)".
    Q_INVOKABLE QString closeEscLabel(const QString& language) const;
    // The copy button's feedback in a language: "Copied" or "Not copied".
    Q_INVOKABLE QString copyFeedback(const QString& language, bool copied) const;
};
