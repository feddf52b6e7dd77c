#pragma once
// A slate as an animated QR code: the text parts of a slate file shown one
// frame after another with their texts to copy, and the recognition of
// pasted text that is made of such parts. The wallet core writes and reads
// the parts; this side only shows and collects them.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "desk_api_pointer.hpp"
#include "desk_controller.hpp"

class AppLocalizations;

namespace korvo::app::desk::transfer {

/// The parts in a pasted text: every non-empty line a frame of an
/// animated-QR slate (blanks around them dropped); empty when any line is
/// something else, or there is none.
QStringList qrPartsOf(const QString& text);
/// The frames of a code that carry its pieces as they are: a part numbered
/// n of m is one for n up to m; a code of one part is that part.
QStringList plainQrParts(const QStringList& parts);
/// The parts read so far with the new ones after them, each part once.
QStringList mergedQrParts(const QStringList& held, const QStringList& added);

/// The label under an animated QR code's frame: "Part 5 of 7" by the
/// frame's own numbering, "Extra part 2" for a frame past the parts.
QString qrFrameLabel(const AppLocalizations& l10n, const QStringList& frames, int index);

class SlateQrModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(QObject* l10n READ l10nObject WRITE setL10nObject NOTIFY changed)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QStringList parts READ parts NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(QString part READ part NOTIFY changed)
    Q_PROPERTY(QString partLabel READ partLabel NOTIFY changed)
    Q_PROPERTY(QStringList textParts READ textParts NOTIFY changed)
    Q_PROPERTY(QString allParts READ allParts NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
  public:
    explicit SlateQrModel(QObject* parent = nullptr);

    DeskController* controller() const { return controller_; }
    void setController(DeskController* c) {
        controller_ = c;
        emit changed();
    }
    QObject* l10nObject() const;
    void setL10nObject(QObject* catalogue);
    void setL10n(AppLocalizations* catalogue);
    /// Reads parts from this wallet instead of the controller's (tests).
    void setApi(DeskWalletApi* api) { api_ = api; }

    /// The slate file shown; another file drops the parts shown.
    QString path() const { return path_; }
    void setPath(const QString& path);
    bool loading() const { return loading_; }
    QStringList parts() const { return parts_; }
    int index() const { return index_; }
    /// The part of the frame shown now.
    QString part() const { return parts_.isEmpty() ? QString() : parts_.at(index_); }
    /// "Part 2 of 5"; "" for a code of one part.
    QString partLabel() const;
    /// The parts shown as text: those that carry the slate's pieces as
    /// they are. The frames after them mix pieces for a camera that missed
    /// some; a text copied whole needs none of them.
    QStringList textParts() const;
    /// The text parts, one a line, as they are copied.
    QString allParts() const { return textParts().join(QLatin1Char('\n')); }
    /// Why the parts could not be made, in the catalogue's language.
    QString error() const;

    /// Asks the wallet for the parts of the file.
    Q_INVOKABLE void show();
    QCoro::Task<void> showTask();
    /// The next frame, after the last the first.
    Q_INVOKABLE void next();

  signals:
    void changed();

  private:
    const AppLocalizations& l10n() const;
    DeskWalletApi* api() const;

    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> l10n_;
    DeskApiPointer api_;
    QString path_;
    bool loading_{false};
    QStringList parts_;
    int index_{0};
    bool failed_{false};
    /// Numbers the requests: only the answer to the newest is taken.
    quint64 serial_{0};
};

}  // namespace korvo::app::desk::transfer
