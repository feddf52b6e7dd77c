// The theme of the design system: the scale helper, the palette of the current
// brightness, text sizes, motion. One instance per engine. Views read it
// through the Theme singleton, whose functions also read the property they
// depend on, so every binding follows a change of scale or brightness.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

class DeskTheme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DeskTheme)
    QML_SINGLETON
    Q_PROPERTY(int percent READ percent WRITE setPercent NOTIFY scaleChanged)
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY paletteChanged)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY motionChanged)
    // The window's language (the catalogue the QML's L10n reads; empty
    // without one). The faces follow it: a language's own Han face is put
    // before the system's choice, which follows the system's language.
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(QString display READ display NOTIFY languageChanged)
    Q_PROPERTY(QString mono READ mono NOTIFY languageChanged)
    Q_PROPERTY(QString body READ body NOTIFY languageChanged)
    Q_PROPERTY(QString figures READ figures NOTIFY languageChanged)
    Q_PROPERTY(QColor background READ background NOTIFY paletteChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY paletteChanged)
    Q_PROPERTY(QColor raised READ raised NOTIFY paletteChanged)
    Q_PROPERTY(QColor track READ track NOTIFY paletteChanged)
    Q_PROPERTY(QColor dialog READ dialog NOTIFY paletteChanged)
    Q_PROPERTY(QColor line READ line NOTIFY paletteChanged)
    Q_PROPERTY(QColor lineStrong READ lineStrong NOTIFY paletteChanged)
    Q_PROPERTY(QColor controlBorder READ controlBorder NOTIFY paletteChanged)
    Q_PROPERTY(QColor text READ text NOTIFY paletteChanged)
    Q_PROPERTY(QColor textDim READ textDim NOTIFY paletteChanged)
    Q_PROPERTY(QColor textFaint READ textFaint NOTIFY paletteChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY paletteChanged)
    Q_PROPERTY(QColor gold READ gold NOTIFY paletteChanged)
    Q_PROPERTY(QColor goldDeep READ goldDeep NOTIFY paletteChanged)
    Q_PROPERTY(QColor goldFaint READ goldFaint NOTIFY paletteChanged)
    Q_PROPERTY(QColor accentGlow READ accentGlow NOTIFY paletteChanged)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY paletteChanged)
    Q_PROPERTY(QColor ok READ ok NOTIFY paletteChanged)
    Q_PROPERTY(QColor warn READ warn NOTIFY paletteChanged)
    Q_PROPERTY(QColor risk READ risk NOTIFY paletteChanged)
    Q_PROPERTY(QColor info READ info NOTIFY paletteChanged)
    Q_PROPERTY(QColor okSoft READ okSoft NOTIFY paletteChanged)
    Q_PROPERTY(QColor warnSoft READ warnSoft NOTIFY paletteChanged)
    Q_PROPERTY(QColor riskSoft READ riskSoft NOTIFY paletteChanged)
    Q_PROPERTY(QColor infoSoft READ infoSoft NOTIFY paletteChanged)
    Q_PROPERTY(QColor goldSoft READ goldSoft NOTIFY paletteChanged)
    Q_PROPERTY(QColor gridLine READ gridLine NOTIFY paletteChanged)
    Q_PROPERTY(QColor hover READ hover NOTIFY paletteChanged)
    Q_PROPERTY(QColor pressed READ pressed NOTIFY paletteChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY paletteChanged)
    Q_PROPERTY(QColor qrInk READ qrInk NOTIFY paletteChanged)
    Q_PROPERTY(QColor qrMark READ qrMark NOTIFY paletteChanged)
    Q_PROPERTY(QColor white READ white NOTIFY paletteChanged)

  public:
    explicit DeskTheme(QObject* parent = nullptr);

    int percent() const { return m_percent; }
    void setPercent(int p);
    double scale() const;
    bool dark() const { return m_dark; }
    void setDark(bool d);
    bool reducedMotion() const { return m_reducedMotion; }
    void setReducedMotion(bool r);
    QString language() const { return m_language; }
    QString display() const;
    QString mono() const;
    QString body() const;
    QString figures() const;

    QColor background() const;
    QColor surface() const;
    QColor raised() const;
    QColor track() const;
    QColor dialog() const;
    QColor line() const;
    QColor lineStrong() const;
    QColor controlBorder() const;
    QColor text() const;
    QColor textDim() const;
    QColor textFaint() const;
    QColor accent() const;
    QColor gold() const;
    QColor goldDeep() const;
    QColor goldFaint() const;
    QColor accentGlow() const;
    QColor onAccent() const;
    QColor ok() const;
    QColor warn() const;
    QColor risk() const;
    QColor info() const;
    QColor okSoft() const;
    QColor warnSoft() const;
    QColor riskSoft() const;
    QColor infoSoft() const;
    QColor goldSoft() const;
    QColor gridLine() const;
    QColor hover() const;
    QColor pressed() const;
    QColor scrim() const;
    QColor qrInk() const;
    QColor qrMark() const;
    QColor white() const;

    // A design length: value x scale, rounded.
    Q_INVOKABLE int px(double value) const;
    // A breakpoint: value x scale / 1.0625.
    Q_INVOKABLE double sc(double value) const;
    // A font size: text follows the user scale, not rounded.
    Q_INVOKABLE double fs(double size) const { return size * scale(); }
    // An animation duration, 0 under reduced motion.
    Q_INVOKABLE int dur(int ms) const { return m_reducedMotion ? 0 : ms; }
    // Strong and soft colour of a badge tone (neutral, ok, warn, risk, info, gold).
    Q_INVOKABLE QColor toneStrong(int tone) const;
    Q_INVOKABLE QColor toneSoft(int tone) const;
    // Tone colour of a status (ok, active, warn, risk, off).
    Q_INVOKABLE QColor stateColor(int state) const;
    Q_INVOKABLE QColor alpha(const QColor& c, double opacity) const;

  signals:
    void scaleChanged();
    void paletteChanged();
    void motionChanged();
    void languageChanged();

  private:
    void followCatalogue();
    void followLanguage();

    QPointer<QObject> m_catalogue;
    QString m_language;
    int m_percent = 100;
    bool m_dark = true;
    bool m_reducedMotion = false;
};
