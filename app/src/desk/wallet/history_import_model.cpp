/*
 * Imports a wallet's history file through a chain of coroutines and tells the outcome through
 * properties. openFile starts read, whose bytes go to merge; a finished merge goes on to settle,
 * which plans the file's settings, and ask puts up to two questions before applySettings and
 * finish. A merge that needs choices parks the bytes in held_ until resolve or dropConflicts.
 * reading_ is both the name shown and the busy flag: while it is set, openFile, reset, resolve and
 * dropConflicts do nothing. The coroutines watch the model through a QPointer, since it may be
 * destroyed while they wait.
 */
#include "history_import_model.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <qcoro/qcorofuture.h>

#include "backup_settings.hpp"
#include "history/restored_text.hpp"
#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "logs/desk_files.hpp"
#include "wallet_words.hpp"

namespace korvo::app::desk::wallet {

// The counts are read as flags, so one gain of any kind is enough. alreadyHere is left out on
// purpose of the result: a file whose records are all present already gives false.
bool historyImportBrought(const HistoryImport& r) {
    return r.merged || r.added || r.contactsAdded || r.replaced || r.pairingsAdded || r.notesGained || r.labelsGained ||
           r.detailsFilled || r.invoicesAdded || r.starsAdded;
}

namespace {

const QString kTag = QStringLiteral("desk");

// Has no default branch, so a compiler can warn when a problem is added without a title.
// unreadable leaves the switch and gets the general "not imported" title.
QString titleOfProblem(const AppLocalizations& l, HistoryFileProblem problem) {
    switch (problem) {
        case HistoryFileProblem::otherWallet: return l.deskErrHistOtherWallet();
        case HistoryFileProblem::otherChain: return l.deskErrHistOtherChain();
        case HistoryFileProblem::notOurs:
        case HistoryFileProblem::tooLarge: return l.deskErrHistNotOurs();
        case HistoryFileProblem::newer: return l.deskErrHistNewer();
        case HistoryFileProblem::damaged: return l.deskErrHistDamaged();
        case HistoryFileProblem::unreadable: break;
    }
    return l.deskSetBackupNotImported();
}

// Built on first use and handed out by reference, so setHistoryImportSettings replaces the value
// in place and a reference taken earlier sees the new one.
HistoryImportSettings& installedSettings() {
    static HistoryImportSettings s;
    return s;
}

}  // namespace

// Compares whole texts, so an entry matches only while the refusal is worded by the very same
// catalogue call. unreadable is not in the table: it yields nullopt, which leads to the same
// general title that titleOfProblem gives it.
std::optional<HistoryFileProblem> historyImportProblem(const DeskError& error) {
    // The import's refusals are told in the catalogue's words; their English
    // form names the problem.
    const AppLocalizations& en = AppLocalizations::english();
    // Rendered in English whatever language the dialog uses, so that the comparison does not
    // depend on the language.
    const QString text = error.text(en);
    const std::pair<QString, HistoryFileProblem> known[] = {
        {en.deskErrHistOtherWalletText(), HistoryFileProblem::otherWallet},
        {en.deskErrHistChains(), HistoryFileProblem::otherChain},
        {en.deskErrHistNotOursText(), HistoryFileProblem::notOurs},
        {en.deskErrHistTooLarge(), HistoryFileProblem::tooLarge},
        {en.deskErrHistNewerText(), HistoryFileProblem::newer},
        {en.deskErrHistDamagedText(), HistoryFileProblem::damaged},
    };
    for (const auto& [words, problem] : known) {
        if (text == words) return problem;
    }
    return std::nullopt;
}

QString historyImportFailureTitle(const AppLocalizations& texts, const DeskError& error) {
    const auto problem = historyImportProblem(error);
    return problem ? titleOfProblem(texts, *problem) : texts.deskSetBackupNotImported();
}

// Both functions hold a copy of the shared pointer, so the host notifier lives as long as these
// settings are installed. The view is built anew in each call and so picks up the output
// preferences installed at that moment.
HistoryImportSettings historyImportSettingsOver(std::shared_ptr<settings::HostSettingsNotifier> host,
                                                std::function<void()> serverListsChanged) {
    HistoryImportSettings s;
    s.plan = [host, serverListsChanged](DeskController* controller, HistoryImport import) {
        return planDeskBackupSettings(
            DeskBackupView{controller, host.get(), serverListsChanged, DeskOutputPrefs::installed()},
            std::move(import));
    };
    s.apply = [host, serverListsChanged](DeskController* controller, backup::BackupSettingsPlan plan,
                                         bool takeConflicts, bool takeServers) {
        return applyDeskBackupSettings(
            DeskBackupView{controller, host.get(), serverListsChanged, DeskOutputPrefs::installed()}, std::move(plan),
            takeConflicts, takeServers);
    };
    return s;
}

// A default-made value turns the settings step off: settle tests it as a bool and goes straight to
// finish.
void setHistoryImportSettings(HistoryImportSettings settings) { installedSettings() = std::move(settings); }

const HistoryImportSettings& historyImportSettings() { return installedSettings(); }

// The functions ask for texts() each time they run instead of keeping a catalogue. Capturing this
// is enough because conflicts_ is a member and goes with the model.
HistoryImportModel::HistoryImportModel(QObject* parent) : WalletViewModel(parent) {
    // The rows speak the catalogue the dialog is given.
    conflicts_.setWords({[this](std::int64_t atomic) { return formatMuraL(texts(), atomic); },
                         [this](const QDateTime& time) { return shortDay(texts(), time); },
                         [this](const QString& word) { return methodLabelOfTransport(texts(), word); }});
}

QUrl HistoryImportModel::startFolder() { return QUrl::fromLocalFile(QDir::homePath()); }

// Tied to held_, so the count is 0 as soon as no file waits for choices.
int HistoryImportModel::conflictPayments() const { return held_ ? conflicts_.paymentCount() : 0; }

// nameTaken_ is tested apart because settingsChanged_ does not count the wallet's name: a file
// that brought nothing but a name still counts.
bool HistoryImportModel::brought() const {
    return result_ && (historyImportBrought(*result_) || settingsChanged_ > 0 || nameTaken_);
}

QString HistoryImportModel::doneTitle() const {
    if (!result_) return QString();
    return brought() ? texts().deskSetBackupImported() : texts().deskSetBackupNothingNew();
}

// Under the "imported" title the text is just the file name; with nothing new it is a sentence
// that contains the name.
QString HistoryImportModel::doneText() const {
    if (!result_) return QString();
    return brought() ? name_ : texts().deskSetBackupNothingNewBody(name_);
}

// brought() is true only when result_ is set, so the dereference below relies on that first check.
// Replaced details are not part of this sentence; replacedText tells them.
QString HistoryImportModel::summaryText() const {
    if (!brought()) return QString();
    const HistoryImport& r = *result_;
    history::BackupRestored restored;
    restored.alreadyHere = r.alreadyHere;
    restored.contacts = r.contactsAdded;
    restored.invoices = r.invoicesAdded;
    restored.labels = r.labelsGained;
    restored.notes = r.notesGained;
    restored.pairings = r.pairingsAdded;
    // Merged and added records are told as one number: 2 merged and 3 added read as 5 payments.
    restored.payments = r.merged + r.added;
    restored.settings = settingsChanged_ > 0;
    restored.stars = r.starsAdded;
    restored.walletName = nameTaken_;
    return history::backupRestoredText(texts(), restored);
}

QString HistoryImportModel::settingsQuestion() const {
    switch (question_) {
        case Question::servers: return QStringLiteral("servers");
        case Question::settings: return QStringLiteral("settings");
        case Question::none: break;
    }
    return QString();
}

QString HistoryImportModel::replacedText() const {
    return result_ && result_->replaced > 0 ? texts().deskHistImportedReplaced(result_->replaced) : QString();
}

// Refused while a file is in work. That also covers an open settings question, because reading_
// stays set from the merge until finish; plan_, merged_ and question_ therefore need no clearing
// here.
void HistoryImportModel::reset() {
    if (!reading_.isEmpty()) return;
    pairingsElsewhere_ = 0;
    problemTitle_.clear();
    problemText_.clear();
    held_.reset();
    conflicts_.ask({}, false);
    result_.reset();
    settingsChanged_ = 0;
    nameTaken_ = false;
    name_.clear();
    emit changed();
}

// Only stores the words. The caller clears reading_ and emits changed afterwards, so the failure
// and the end of the work show together.
void HistoryImportModel::fail(QString title, QString text) {
    problemTitle_ = std::move(title);
    problemText_ = std::move(text);
}

// Takes a file URL or a plain path. A path such as /home/a/x has no file scheme, so isLocalFile is
// false and the string is used as it came.
void HistoryImportModel::openFile(const QVariant& target) {
    const QUrl url = target.toUrl();
    const QString path = url.isValid() && url.isLocalFile() ? url.toLocalFile() : target.toString();
    // A finished import blocks the next one until reset clears result_.
    if (!controller() || !reading_.isEmpty() || path.isEmpty() || result_) return;
    problemTitle_.clear();
    problemText_.clear();
    // A file still waiting for choices is dropped here, so that answers to its question cannot be
    // applied to the new file.
    held_.reset();
    conflicts_.ask({}, false);
    name_ = QFileInfo(path).fileName();
    reading_ = name_;
    emit changed();
    auto running = read(path);
    // read reports through the properties and signals, so the continuation has nothing to do.
    std::move(running).then([] {});
}

// The path is taken by value because the coroutine goes on after openFile has returned.
QCoro::Task<void> HistoryImportModel::read(QString path) {
    QPointer self(this);
    // Read off the UI thread, and refused before a byte is read when over the limit.
    QFuture<std::expected<PickedFile, HistoryFileError>> reading =
        QtConcurrent::run([path] { return SystemDeskHistoryFiles::readLimited(path, DeskHistoryFiles::kMaxBytes); });
    auto file = co_await reading;
    // The model may have been destroyed while the worker thread was reading; no member may be
    // touched before this test.
    if (!self) co_return;
    if (!file) {
        const HistoryFileError& e = file.error();
        self->fail(titleOfProblem(self->texts(), e.problem), e.shown(self->texts()));
        self->reading_.clear();
        emit self->changed();
        co_return;
    }
    // No choices on the first pass: the history either merges or answers with the details to ask
    // about.
    auto merging = self->merge(file->bytes, std::nullopt);
    co_await std::move(merging);
}

// Runs once without choices and, after a question, again with them from resolve. It ends in one of
// three ways: a failure is shown, the bytes are held for a question, or the merged result goes to
// settle.
QCoro::Task<void> HistoryImportModel::merge(QByteArray bytes, std::optional<std::map<QString, bool>> choices) {
    QPointer self(this);
    DeskController* c = controller();
    if (!c) co_return;
    // Without a history API a refusal takes the place of the import, so that case runs through the
    // same error branch as a refused file.
    auto importing = (c->api().history ? c->api().history->importHistory(bytes, std::move(choices))
                                       : deskRefused<HistoryImport>(historyBackupUnavailable()));
    auto r = co_await std::move(importing);
    if (!self) co_return;
    // held_ is not cleared here. When the second pass fails, the file and its question remain and
    // the choices can be sent again.
    if (!r) {
        // In the dialog's language, titled by the file's problem where it has one.
        self->fail(historyImportFailureTitle(self->texts(), r.error()), r.error().text(self->texts()));
    } else if (!r->done) {
        // Other details for payments the user described: the user decides.
        self->held_ = bytes;
        self->conflicts_.ask(r->choices, false);
        // Must be cleared before conflictsAsked goes out, because resolve and dropConflicts refuse
        // while reading_ is set.
        self->reading_.clear();
        emit self->changed();
        emit self->conflictsAsked();
        co_return;
    } else {
        self->held_.reset();
        self->conflicts_.ask({}, false);
        const HistoryImport result = *r;
        // Told before the settings questions, since the records are in the wallet whatever the
        // answers will be. reading_ stays set until finish.
        emit self->imported();
        auto settling = self->settle(result);
        co_await std::move(settling);
        co_return;
    }
    self->reading_.clear();
    emit self->changed();
}

// Decides whether the settings step runs at all. Without installed steps, a controller or settings
// in the file, the import finishes at once with 0 settings changed.
QCoro::Task<void> HistoryImportModel::settle(HistoryImport result) {
    QPointer self(this);
    const HistoryImportSettings& steps = historyImportSettings();
    DeskController* c = controller();
    if (!steps || !c || !result.settings) {
        auto finishing = finish(std::move(result), 0, false);
        co_await std::move(finishing);
        co_return;
    }
    // result is passed as a copy, because finish or the questions still need it afterwards.
    auto planning = steps.plan(c, result);
    auto plan = co_await std::move(planning);
    if (!self) co_return;
    if (!plan) {
        // The history is merged: the import is told as done, its settings untouched.
        platform::logWarn(kTag, QStringLiteral("settings of the history file not planned: ") + plan.error().logText());
        auto finishing = self->finish(std::move(result), 0, false);
        co_await std::move(finishing);
        co_return;
    }
    // The answers arrive in later calls from the dialog, so the import and its plan wait in
    // members. The flags are set back so that no answer from an earlier import carries over.
    self->merged_ = std::move(result);
    self->plan_ = std::move(*plan);
    self->serversAsked_ = false;
    self->conflictsAsked_ = false;
    self->takeServers_ = false;
    self->takeConflicts_ = false;
    self->ask();
}

// Steps through the questions, one per call, and is called again by each answer. With server lists
// to ask about and 2 differing settings, the first call asks for the servers, the second for the
// settings and the third applies. With neither, the first call applies.
void HistoryImportModel::ask() {
    if (!plan_) return;
    if (plan_->asksServers() && !serversAsked_) {
        // Marked as asked, and question_ set, before the signals: a slot that answers at once then
        // passes the check in answerServers and moves on instead of asking again.
        serversAsked_ = true;
        question_ = Question::servers;
        emit changed();
        emit settingsAsked();
        return;
    }
    if (!plan_->conflicts.empty() && !conflictsAsked_) {
        conflictsAsked_ = true;
        question_ = Question::settings;
        emit changed();
        emit settingsAsked();
        return;
    }
    // Closes the questions before applying, so a late answer is ignored.
    question_ = Question::none;
    emit changed();
    auto running = applySettings();
    std::move(running).then([] {});
}

// Counts only while this very question is open; a second answer finds question_ moved on and
// changes nothing.
void HistoryImportModel::answerServers(bool useFile) {
    if (question_ != Question::servers) return;
    takeServers_ = useFile;
    ask();
}

void HistoryImportModel::answerSettings(bool useFile) {
    if (question_ != Question::settings) return;
    takeConflicts_ = useFile;
    ask();
}

// Applies the plan with the stored answers and passes the outcome to finish. A failure is only
// logged, since the history is already merged, and the import is then told with no settings
// changed.
QCoro::Task<void> HistoryImportModel::applySettings() {
    QPointer self(this);
    // Taken out and cleared before the first wait, so settingsDiffering drops to 0 and a further
    // call of ask finds no plan.
    HistoryImport result = *merged_;
    backup::BackupSettingsPlan plan = *plan_;
    merged_.reset();
    plan_.reset();
    // Must be read before the plan is moved into apply. Whether the name is among the values
    // depends on both answers.
    const bool nameTaken = plan.values(takeConflicts_, takeServers_).count(QStringLiteral("walletName")) > 0;
    int changedCount = 0;
    DeskController* c = controller();
    const HistoryImportSettings& steps = historyImportSettings();
    if (c && steps) {
        auto applying = steps.apply(c, std::move(plan), takeConflicts_, takeServers_);
        auto applied = co_await std::move(applying);
        if (!self) co_return;
        if (applied)
            changedCount = *applied;
        else
            platform::logWarn(kTag,
                              QStringLiteral("settings of the history file not applied: ") + applied.error().logText());
    }
    // The wallet's name is told apart from the other settings.
    const int others = std::max(0, changedCount - (nameTaken ? 1 : 0));
    auto finishing = self->finish(std::move(result), others, nameTaken && changedCount > 0);
    co_await std::move(finishing);
}

// result_ is set only after the refresh, so done() does not turn true over old state. A failed
// refresh is logged and the import is still told as done.
QCoro::Task<void> HistoryImportModel::finish(HistoryImport result, int settingsChanged, bool nameTaken) {
    QPointer self(this);
    // The outcome shows once the state holds what came in.
    if (DeskController* reload = controller()) {
        auto reloading = reload->refresh();
        auto reloaded = co_await std::move(reloading);
        if (!reloaded)
            platform::logWarn(kTag,
                              QStringLiteral("refresh after history import: ") + walletKindName(reloaded.error()));
        if (!self) co_return;
    }
    self->result_ = std::move(result);
    self->settingsChanged_ = settingsChanged;
    self->nameTaken_ = nameTaken;
    self->pairingsElsewhere_ = std::max(0, self->result_->pairingsOtherDevice);
    // Ends the busy time that openFile or resolve began; reset works again from here.
    self->reading_.clear();
    emit self->changed();
    if (self->pairingsElsewhere_ > 0) emit self->pairingsAsked();
}

// The number is cleared first, so a second answer does nothing. A "no" ends there and leaves the
// pairings as they are.
void HistoryImportModel::answerPairings(bool useHere) {
    if (pairingsElsewhere_ == 0) return;
    pairingsElsewhere_ = 0;
    emit changed();
    DeskController* c = controller();
    // pairing is itself a function that may be unset, and it may also return no API; both are
    // tested.
    if (!useHere || !c || !c->api().pairing) return;
    std::shared_ptr<PairingApi> pairing = c->api().pairing();
    if (!pairing) return;
    // The API is a parameter, not a capture: the coroutine keeps its parameters, while the lambda
    // object is gone once this statement ends.
    auto running = [](std::shared_ptr<PairingApi> api) -> QCoro::Task<void> {
        auto using_ = api->useImportedPairings();
        auto used = co_await std::move(using_);
        // The merge is done and told; a failure here is only logged.
        if (!used) qWarning("imported pairings not taken: %s", qPrintable(used.error().text()));
    }(std::move(pairing));
    std::move(running).then([] {});
}

void HistoryImportModel::keepAllMine() { resolve(conflicts_.keepAll()); }

// A map starts the second merge; an invalid or null value, or one that is no map, cancels the
// question.
void HistoryImportModel::resolve(const QVariant& choices) {
    if (!held_ || !reading_.isEmpty()) return;
    if (!choices.isValid() || choices.isNull() || !choices.canConvert<QVariantMap>()) {
        dropConflicts();
        return;
    }
    const QVariantMap given = choices.toMap();
    // Every asked detail gets an answer; only a true flag takes the file's.
    std::map<QString, bool> answer = keepAllChoices(conflicts_.conflicts());
    // With a and b asked and a and c given as true, the answer is a true and b false; c is never
    // looked up.
    for (auto& [id, useFile] : answer) useFile = given.value(id, false).toBool();
    reading_ = name_;
    emit changed();
    // merge gets its own copy of the bytes, so clearing held_ after success does not touch them.
    auto running = merge(*held_, std::move(answer));
    std::move(running).then([] {});
}

void HistoryImportModel::dropConflicts() {
    if (!reading_.isEmpty()) return;
    held_.reset();
    conflicts_.ask({}, false);
    emit changed();
}

}  // namespace korvo::app::desk::wallet
