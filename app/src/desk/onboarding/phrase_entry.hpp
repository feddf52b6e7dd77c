#pragma once
// The recovery-phrase input of the restore and reset-password pages: 24 word
// boxes, pasting and typing turned into words, words off the BIP39 list
// marked, completion of a partly typed word, the phrase's length and whether
// its checksum holds. The checksum is asked of the checker handed in (the
// wallet's own check), at most once per distinct candidate phrase.
#include <QObject>
#include <QSet>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace korvo::app::desk::onboarding {

/// The BIP39 English list in its published order.
const QStringList& bip39Words();
bool isBip39Word(const QString& word);

class PhraseEntry : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList texts READ texts NOTIFY changed)
    Q_PROPERTY(QList<int> invalid READ invalidList NOTIFY changed)
    Q_PROPERTY(int filled READ filled NOTIFY changed)
    Q_PROPERTY(int span READ span NOTIFY changed)
    Q_PROPERTY(int length READ length NOTIFY changed)
    /// -1 cannot be told yet, 0 fails, 1 holds.
    Q_PROPERTY(int checksum READ checksumValue NOTIFY changed)
    Q_PROPERTY(bool complete READ complete NOTIFY changed)
    Q_PROPERTY(bool checksumFirm READ checksumFirm NOTIFY changed)
    Q_PROPERTY(bool submittable READ submittable NOTIFY changed)
    Q_PROPERTY(bool typingLast READ typingLast NOTIFY changed)
    Q_PROPERTY(int firstInvalid READ firstInvalidValue NOTIFY changed)
    Q_PROPERTY(int pasteCount READ pasteCountValue NOTIFY changed)
  public:
    static constexpr int kBoxes = 24;
    using Checker = std::function<bool(const QStringList&)>;

    explicit PhraseEntry(Checker checker, QObject* parent = nullptr);
    ~PhraseEntry() override;

    /// The words found in a text: lower-cased, cut at blanks, commas and
    /// semicolons, numbering ("1.", "2)") and a final full stop removed,
    /// pieces without a letter a–z dropped.
    static QStringList split(const QString& text);

    QStringList texts() const;
    QString text(int index) const;
    /// Trimmed, lower-cased box texts.
    QStringList words() const;
    int span() const;
    bool contiguous() const;
    int filled() const;
    std::optional<bool> checksumOk() const;
    int checksumValue() const;
    int length() const;
    /// The first `length` words.
    QStringList phrase() const;
    bool complete() const { return checksumOk() == true; }
    bool checksumFirm() const { return pastedLength_.has_value() || span() == kBoxes; }
    bool submittable() const { return complete() && checksumFirm(); }
    bool typingLast() const;
    std::optional<int> firstInvalid() const;
    int firstInvalidValue() const { return firstInvalid().value_or(-1); }
    std::optional<int> pastedLength() const { return pastedLength_; }
    std::optional<int> pasteCount() const { return pasteCount_; }
    int pasteCountValue() const { return pasteCount_.value_or(-1); }
    const QSet<int>& invalidIndexes() const { return invalid_; }
    QList<int> invalidList() const;
    int checkerCalls() const { return checkerCalls_; }

    Q_INVOKABLE QStringList paste(const QString& text);
    Q_INVOKABLE void pasteInto(int index, const QString& text);
    Q_INVOKABLE QStringList pasteAndFocus(const QString& text);
    /// After every edit of a box, with its new text.
    Q_INVOKABLE void edited(int index, const QString& text);
    Q_INVOKABLE void validate(int index);
    Q_INVOKABLE QString suggestion(int index) const;
    Q_INVOKABLE bool accept(int index);
    Q_INVOKABLE bool acceptsOnEnter(int index) const;
    Q_INVOKABLE void focusField(int index);
    Q_INVOKABLE void clear();
    /// The box with focus now (-1 for none); the grid reports every change.
    Q_INVOKABLE void setFocused(int index);
    /// Empties every box and mark, and silences the entry for good.
    void wipe();

  signals:
    void changed();
    /// The grid moves focus to this box with the caret at its end.
    void focusRequested(int index);

  private:
    void notify();
    void focusAfter(int count);
    bool listed(int n) const;
    std::optional<int> typedLength() const;
    bool check(const QStringList& words) const;

    Checker checker_;
    std::array<QString, kBoxes> boxes_;
    QSet<int> invalid_;
    std::optional<int> pastedLength_;
    std::optional<int> pasteCount_;
    int focused_{-1};
    bool disposed_{false};
    mutable std::optional<QString> lastChecked_;
    mutable bool lastResult_{false};
    mutable int checkerCalls_{0};
};

}  // namespace korvo::app::desk::onboarding
