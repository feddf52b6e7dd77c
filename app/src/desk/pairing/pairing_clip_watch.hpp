#pragma once
// Finding the next pairing text on the clipboard: when the user comes back
// to the window (and only then) on a page of the contacts section, the
// clipboard is read once, 300 ms later (after the shell has asked the linked
// devices to sync), a pairing link this wallet waits for is offered, and
// nothing is opened or sent before the user says "Use it". One look runs at
// a time in the whole application. Of what it read the watch keeps only the fingerprint
// of the offered link; using it reads the clipboard again and goes on only
// while the same link is there.
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include "desk_clock.hpp"
#include "desk_pairing.hpp"
#include "transfer/send_pairing.hpp"

namespace korvo::app::desk::pairing {

/// What the clipboard tells without being read.
struct ClipStamp {
    std::optional<qint64> count;  ///< changes with the content; none when the platform cannot tell
    bool hasText{true};
};

/// The clipboard as the watch sees it.
class ClipboardProbe {
  public:
    virtual ~ClipboardProbe() = default;
    virtual std::optional<QString> read() = 0;
    virtual std::optional<ClipStamp> stamp() = 0;
};

/// The system clipboard; its stamp has no count, so every look reads it.
class PlatformClipboardProbe : public ClipboardProbe {
  public:
    std::optional<QString> read() override;
    std::optional<ClipStamp> stamp() override { return ClipStamp{}; }
};

struct PairingClipOffer {
    transfer::PairingLinkKind kind;
    QString link;
};

/// The link in the text when this wallet takes its kind now and never offered it before.
std::optional<PairingClipOffer> pairingClipOffer(const QString& text, const PairingClipPending& wanted,
                                                 const PairingClipSeen& seen);

/// Reads the clipboard only when its stamp says it may hold something new.
class PairingClipReader {
  public:
    explicit PairingClipReader(std::shared_ptr<ClipboardProbe> probe) : probe_(std::move(probe)) {}
    std::optional<PairingClipOffer> look(bool on, const PairingClipPending& wanted, const PairingClipSeen& seen);

  private:
    std::shared_ptr<ClipboardProbe> probe_;
    std::optional<qint64> lastCount_;
};

class PairingClipWatch : public QObject {
    Q_OBJECT
    /// A dialog is up over the screen: the clipboard is not read.
    Q_PROPERTY(bool calm READ calm WRITE setCalm NOTIFY calmChanged)
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY calmChanged)
    /// Cards of this wallet are shown: card links are taken too.
    Q_PROPERTY(bool cardOpen READ cardOpen WRITE setCardOpen NOTIFY calmChanged)
  public:
    /// How long after the window came back the clipboard is read.
    static constexpr Millis kResumeDelay{300};

    explicit PairingClipWatch(QObject* parent = nullptr);
    /// A watch over another clipboard, and the application's state told by hand.
    PairingClipWatch(std::shared_ptr<ClipboardProbe> probe, bool followApplication, QObject* parent = nullptr);
    ~PairingClipWatch() override;
    /// The clock of the delay after a return; the system's by default.
    void setClock(DeskClockPtr clock) { clock_ = std::move(clock); }

    bool calm() const { return calm_; }
    void setCalm(bool on);
    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    bool cardOpen() const { return cardOpen_; }
    void setCardOpen(bool on);

    /// The window came back (active after inactive): one look, if calm, after `kResumeDelay`.
    void applicationStateChanged(Qt::ApplicationState state);
    /// "Use it": the offered link, when the clipboard still holds it.
    Q_INVOKABLE QString take();
    /// "Not now".
    Q_INVOKABLE void decline() { offered_.clear(); }
    /// The fingerprint of the link on offer; empty without one.
    const QString& offered() const { return offered_; }

  signals:
    void calmChanged();
    /// A pairing link is on the clipboard: "invite", "reply", "confirm" or "card".
    void offer(const QString& kind);

  private:
    void look();
    DeskPairing* pairing() const;

    std::shared_ptr<ClipboardProbe> probe_;
    PairingClipReader reader_;
    DeskClockPtr clock_{systemDeskClock()};
    int pending_{0};
    QPointer<DeskController> controller_;
    bool calm_{true};
    bool cardOpen_{false};
    bool away_{false};
    QString offered_;
};

}  // namespace korvo::app::desk::pairing
