#pragma once
// The files the user picks and saves for history backups and contact
// imports: the chooser is the screens' own file dialog, handed in as a
// function; reading and writing happen here, off the UI thread, with the
// size limit checked before a byte is read.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <variant>

#include <qcoro/qcorotask.h>

class AppLocalizations;

namespace korvo::app::desk {

enum class HistoryFileProblem { damaged, newer, notOurs, otherChain, otherWallet, tooLarge, unreadable };

/// A history (or contact) file that cannot be taken.
struct HistoryFileError {
    HistoryFileProblem problem{HistoryFileProblem::damaged};
    /// English.
    QString text;
    std::function<QString(const AppLocalizations&)> l10n;
    QString shown(const AppLocalizations& l) const { return l10n ? l10n(l) : text; }
};

/// A file over the size limit: "The file is too large to be one."
HistoryFileError tooLargeHistoryFile();

struct PickedFile {
    QByteArray bytes;
    /// The file's name without its folder.
    QString name;
};

/// The screens' folder chooser, handed in as a function: the chosen
/// folder's path, none when the user cancelled.
using DeskFolderChooser = std::function<QCoro::Task<std::optional<QString>>(QString title)>;

/// The slate file a payment by file starts from.
class DeskFiles {
  public:
    virtual ~DeskFiles() = default;
    /// The chosen file's path; none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> pickSlate(QString title) = 0;
};

/// Over the screens' file dialog.
class SystemDeskFiles : public DeskFiles {
  public:
    using Chooser = std::function<QCoro::Task<std::optional<QString>>(QString title)>;
    explicit SystemDeskFiles(Chooser choose) : choose_(std::move(choose)) {}
    QCoro::Task<std::optional<QString>> pickSlate(QString title) override;

  private:
    Chooser choose_;
};

class DeskHistoryFiles {
  public:
    static constexpr qint64 kMaxBytes = 33554432;
    virtual ~DeskHistoryFiles() = default;
    /// None when nothing was chosen.
    virtual QCoro::Task<std::expected<std::optional<PickedFile>, HistoryFileError>> pick(
        QString title, QStringList extensions = {QStringLiteral("vora")}, qint64 maxBytes = kMaxBytes) = 0;
    /// Where the file went; none when the user cancelled.
    virtual QCoro::Task<std::expected<std::optional<QString>, HistoryFileError>> save(QByteArray bytes, QString name,
                                                                                      QString title) = 0;
};

/// Over the screens' file dialogs: each chooser answers a local path or none.
class SystemDeskHistoryFiles : public DeskHistoryFiles {
  public:
    using OpenChooser = std::function<QCoro::Task<std::optional<QString>>(QString title, QStringList extensions)>;
    using SaveChooser = std::function<QCoro::Task<std::optional<QString>>(QString title, QString name)>;
    SystemDeskHistoryFiles(OpenChooser open, SaveChooser save) : open_(std::move(open)), save_(std::move(save)) {}

    QCoro::Task<std::expected<std::optional<PickedFile>, HistoryFileError>> pick(
        QString title, QStringList extensions = {QStringLiteral("vora")}, qint64 maxBytes = kMaxBytes) override;
    /// Written beside the target and renamed into place: an existing file is
    /// replaced whole or not at all.
    QCoro::Task<std::expected<std::optional<QString>, HistoryFileError>> save(QByteArray bytes, QString name,
                                                                              QString title) override;

    /// Reads at most `maxBytes`; a larger file is refused before it is read.
    static std::expected<PickedFile, HistoryFileError> readLimited(const QString& path, qint64 maxBytes);

  private:
    OpenChooser open_;
    SaveChooser save_;
};

/// The demonstration's and the tests' files: queued answers, else a sample.
class MockDeskHistoryFiles : public DeskHistoryFiles {
  public:
    using PickAnswer = std::variant<std::optional<PickedFile>, HistoryFileError>;
    using SaveAnswer = std::variant<std::optional<QString>, HistoryFileError>;
    std::deque<PickAnswer> picks;
    std::deque<SaveAnswer> saves;
    QStringList saved;

    QCoro::Task<std::expected<std::optional<PickedFile>, HistoryFileError>> pick(
        QString title, QStringList extensions = {QStringLiteral("vora")}, qint64 maxBytes = kMaxBytes) override;
    QCoro::Task<std::expected<std::optional<QString>, HistoryFileError>> save(QByteArray bytes, QString name,
                                                                              QString title) override;
};

struct DeskProviders;
/// The history files of this run: the ones start-up put there, else a new
/// demonstration's (kept for the run).
DeskHistoryFiles& deskHistoryFiles(DeskProviders& providers);

}  // namespace korvo::app::desk
