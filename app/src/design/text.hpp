// Text algorithms of the design system: address splitting and shortening,
// the full address in fixed-width lines, the middle cut and avatar initials.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace korvo::design {

struct AddressParts {
    QString main;
    QString tail;
};

// The tail starts at the first "@" when that is not the first character; a
// text without "@" ending in ".onion" (any case) keeps its last six as tail.
AddressParts splitAddress(const QString& address);

// True for optional leading white space followed by http:// or https://.
bool isUrlAddress(const QString& address);

// One-line shortened address; compact drops the relay tail, ".onion" and the scheme.
QString shortAddress(const QString& address, bool compact = false);

// The full address cut into runs: lines of lineLength characters with the
// first and last six characters of a long non-URL main part emphasised.
struct AddressRun {
    QString text;
    bool emphasis = false;
    bool breakBefore = false;  // starts a new line
    bool tail = false;         // the relay or onion tail, drawn dim
};
std::vector<AddressRun> fullAddressRuns(const QString& address, int lineLength);
// The same runs joined into lines (for checks and plain-text forms).
QStringList fullAddressLines(const QString& address, int lineLength);

// The head of the address block: emphasised ends when longer than 14 and not a URL.
bool addressBlockEmphasised(const QString& head);

// The shortest middle cut that fits: "fits" answers whether a candidate fits
// the width. Texts under 5 characters and texts that fit are returned whole;
// when no cut fits the whole text is returned (and clipped by the caller).
QString middleEllipsis(const QString& text, const std::function<bool(const QString&)>& fits);

// The first of `sizes` at which a text's one-line width (`widthAt` a size)
// plus `extra` is at most maxWidth; the last size when even that does not fit.
double fitFontSize(const std::vector<double>& sizes, double maxWidth, double extra,
                   const std::function<double(double)>& widthAt);

// Initials of a name: words split at runs of non-letters, marks and digits;
// one word gives its first two graphemes, two or more the first grapheme of
// the first two words; upper case. Empty when there is no word.
QString nameInitials(const QString& name);
// The avatar's text: the initials, or a middle dot when there are none.
QString avatarInitials(const QString& name);

// "http://" + ip + ":" + port, or empty without an ip.
QString reachAddress(const QString& ip, int port);

// Two texts read as one (a notice's title and its text, for a screen
// reader): a first one that ends its sentence already ("?", ".", "。"…) is
// not given a second full stop; a full-width mark needs no space after it.
QString joinSentences(const QString& first, const QString& second);

// The unit of an age: seconds under 60 s, minutes under 90 min, hours under 48 h, else days.
enum class AgeUnit { seconds, minutes, hours, days };
struct Age {
    long long value;
    AgeUnit unit;
};
Age ageOf(long long seconds);

}  // namespace korvo::design
