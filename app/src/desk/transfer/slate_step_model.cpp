/*
 * Takes a slate from the user as a file, pasted text or QR parts, and has the wallet either sign
 * it or finalize and post it. runFile and runText receive the input; QR parts collect in runParts
 * until they yield a slate, and when signing, tryRequest first looks for a payment request. The
 * rest reaches run, which records the outcome in tx_, error_ and state_, from which the getters
 * derive their texts. busy_ keeps slate steps from overlapping, and paying_ does so for payments.
 * Coroutines that await the wallet directly test a QPointer to the model before touching it again.
 */
#include "slate_step_model.hpp"

#include "amount.hpp"
#include "invoices/desk_invoices.hpp"
#include "l10n/app_localizations.h"
#include "net_views.hpp"
#include "peer_text.hpp"
#include "records/wallet_error.hpp"
#include "slate_qr.hpp"

namespace korvo::app::desk::transfer {

namespace {

/// The controller's wallet, looked up at each step (the wallet object
/// stays, its open wallet may change).
class ApiSteps final : public SlateSteps {
  public:
    explicit ApiSteps(QPointer<DeskController> c) : c_(std::move(c)) {}
    DeskTask<Tx> finalizeFile(QString path) override { return api()->slates.finalizeFile(std::move(path)); }
    DeskTask<Tx> finalizeText(QString text) override { return api()->slates.finalizeText(std::move(text)); }
    DeskTask<ReceivedFile> receiveFile(QString path) override { return api()->slates.receiveFile(std::move(path)); }
    DeskTask<ReceivedFile> receiveText(QString text) override { return api()->slates.receiveText(std::move(text)); }
    DeskTask<QrPartsRead> readQrParts(QStringList parts) override {
        return api()->slates.readQrParts(std::move(parts));
    }
    DeskTask<std::optional<RequestFile>> readRequestFile(QString path) override {
        // Without requestFiles the base class answers: reading finds no request, and paying is
        // refused.
        if (!api()->requestFiles) return SlateSteps::readRequestFile(std::move(path));
        return api()->requestFiles->readRequestFile(std::move(path));
    }
    DeskTask<std::optional<RequestFile>> readRequestText(QString text) override {
        if (!api()->requestFiles) return SlateSteps::readRequestText(std::move(text));
        return api()->requestFiles->readRequestText(std::move(text));
    }
    bool supportsRequestFiles() const override { return api()->requestFiles != nullptr; }
    bool invoicesOn() const override { return deskInvoicesOn(c_->state()); }
    bool demonstration() const override { return api()->demonstration; }
    DeskTask<SendFileReady> payRequestFile(RequestFile request, QString password) override {
        if (!api()->requestFiles) return SlateSteps::payRequestFile(std::move(request), std::move(password));
        return api()->requestFiles->payRequestFile(std::move(request), std::move(password));
    }

  private:
    DeskWalletApi* api() const { return &c_->api(); }
    QPointer<DeskController> c_;
};

// signFailedText compares the wallet's text with this as a whole, so a single differing character
// leads to the general failure sentence instead.
const QString kRestoreNotFinished =
    QStringLiteral("Restore not finished. Receiving and sending open when the scan of the chain ends.");

/// A refusal of QR parts by the wallet error kind behind it.
SlateStepError qrErrorOf(const DeskError& error) {
    // runParts makes its second attempt only on qrMixed, so this mapping also decides when a new
    // code may replace the parts held.
    if (error.walletKind == core::WalletErrorKind::mixedQrCodes) return SlateStepError::qrMixed;
    if (error.walletKind == core::WalletErrorKind::foreignQrCode) return SlateStepError::wrongType;
    return SlateStepError::qrUnreadable;
}

}  // namespace

// These base versions serve steps without QR or request support. Reading parts and paying are
// refused as unavailable.
DeskTask<QrPartsRead> SlateSteps::readQrParts(QStringList) { co_return std::unexpected(filesUnavailable()); }
// A successful result holding an empty optional means the input is no request, so tryRequest lets
// the caller go on to sign it.
DeskTask<std::optional<RequestFile>> SlateSteps::readRequestFile(QString) { co_return std::optional<RequestFile>(); }
DeskTask<std::optional<RequestFile>> SlateSteps::readRequestText(QString) { co_return std::optional<RequestFile>(); }
DeskTask<SendFileReady> SlateSteps::payRequestFile(RequestFile, QString) {
    co_return std::unexpected(filesUnavailable());
}

namespace {

/// The refusals of an answer to one of this wallet's invoices, by the kind
/// of the wallet's error (its words are the wallet's own, "Invoice not
/// found"): the notice shows the refusal in the user's language.
std::optional<QString> requestRefusal(const AppLocalizations& l, const DeskError& error) {
    using W = core::WalletErrorKind;
    if (error.walletKind == W::invoiceNotFound) return l.reqAnswerUnknown();
    // The same refusal can arrive as the wallet's error kind or as the desk's own, so both are
    // checked.
    if (error.walletKind == W::invoiceAlreadyPaid || error.kind == DeskErrorKind::alreadyAnswered)
        return l.reqFileAlreadyPaid();
    if (error.kind == DeskErrorKind::expired) return l.reqFileEnded();
    // No value tells errorText to use its general sentence for a failed finalization.
    return std::nullopt;
}

// Cuts to 4 decimals, whereas amountText formats through displayMura; the two can show the same
// amount differently.
QString muraL(const AppLocalizations& l, std::int64_t amount) { return localDecimal(cutMura(amount, 4), l); }

}  // namespace

SlateStepError slateStepErrorOf(const DeskError& error, bool finalize) {
    // The facade's fixed refusals are told apart by their English words; nothing here is shown.
    const QString& m = error.logText();  // not shown
    if (m == QLatin1String("File not readable")) return SlateStepError::unreadable;
    if (m == QLatin1String("Not a transaction file")) return SlateStepError::wrongType;
    // The same words while signing give failed, since nothing was due to be posted then.
    if (finalize && m == QLatin1String("Node not answering")) return SlateStepError::notPosted;
    return SlateStepError::failed;
}

QString signFailedText(const AppLocalizations& l10n, const QString& walletText) {
    // The text may come in English or already in the catalogue's language, so both forms are
    // recognized.
    if (walletText == kRestoreNotFinished || walletText == l10n.deskErrRestoreScanRequired())
        return l10n.deskErrRestoreScanRequired();
    QString detail = walletText;
    // One closing full stop, Latin or ideographic, is removed before the detail goes into the
    // catalogue's sentence: "Node busy." is inserted as "Node busy".
    if (detail.endsWith(QLatin1Char('.')) || detail.endsWith(QChar(0x3002))) detail.chop(1);
    return l10n.deskImpFailedDetail(detail);
}

SlateStepModel::SlateStepModel(QObject* parent) : QObject(parent) {}

void SlateStepModel::setController(DeskController* c) {
    if (controller_ == c) return;
    // Without this, state changes of the former controller would still refresh this model.
    if (controller_) disconnect(controller_, nullptr, this, nullptr);
    controller_ = c;
    // The review follows the balance and the node; the notices the network mode.
    if (controller_) connect(controller_, &DeskController::stateChanged, this, &SlateStepModel::changed);
    emit changed();
}

bool SlateStepModel::technicalDetails() const {
    return controller_ && controller_->state().settings.advanced.has(platform::AdvancedFeature::technicalDetails);
}

bool SlateStepModel::offlineUsesNode() const { return controller_ && deskOfflineUsesNode(controller_->state()); }

QObject* SlateStepModel::l10nObject() const { return l10n_; }
void SlateStepModel::setL10nObject(QObject* catalogue) { setL10n(qobject_cast<AppLocalizations*>(catalogue)); }
void SlateStepModel::setL10n(AppLocalizations* catalogue) {
    if (l10n_) disconnect(l10n_, nullptr, this, nullptr);
    l10n_ = catalogue;
    // The texts are built when they are read, so a new language needs no more than the changed
    // signal.
    if (l10n_) connect(l10n_, &AppLocalizations::revisionChanged, this, &SlateStepModel::changed);
    emit changed();
}
const AppLocalizations& SlateStepModel::l10n() const { return l10n_ ? *l10n_ : AppLocalizations::english(); }

std::shared_ptr<SlateSteps> SlateStepModel::steps() const {
    // Steps set on the model take precedence over the controller's wallet. An ApiSteps is made
    // anew for each call, so a coroutine keeps the shared pointer in a local variable to hold the
    // object alive while it waits.
    if (steps_) return steps_;
    if (controller_) return std::make_shared<ApiSteps>(controller_);
    return nullptr;
}

QString SlateStepModel::errorKind() const {
    if (!error_) return {};
    // With no default branch, a compiler can warn about an enumerator that has no name here. The
    // return after the switch is the fallback.
    switch (*error_) {
        case SlateStepError::wrongType: return QStringLiteral("wrongType");
        case SlateStepError::unreadable: return QStringLiteral("unreadable");
        case SlateStepError::failed: return QStringLiteral("failed");
        case SlateStepError::notPosted: return QStringLiteral("notPosted");
        case SlateStepError::qrUnreadable: return QStringLiteral("qrUnreadable");
        case SlateStepError::qrMixed: return QStringLiteral("qrMixed");
    }
    return {};
}

QString SlateStepModel::errorTitle() const {
    if (!error_) return {};
    const auto& c = l10n();
    switch (*error_) {
        case SlateStepError::wrongType: return finalize_ ? c.deskFinWrongType() : c.deskImpWrongType();
        case SlateStepError::unreadable: return pasted_ ? c.deskSlateTextNotReadable() : c.deskErrFileNotReadable();
        case SlateStepError::failed: return finalize_ ? c.deskFinFailed() : c.deskImpFailed();
        case SlateStepError::notPosted: return c.deskFinNotPosted();
        case SlateStepError::qrUnreadable:
        case SlateStepError::qrMixed: return c.slateQrNotRead();
    }
    return {};
}

QString SlateStepModel::errorText() const {
    if (!error_) return {};
    const auto& c = l10n();
    // Set by runText for a paste over the size limit. It comes before the switch because error_ is
    // wrongType in that case, whose text would hide the real reason.
    if (readError_) return readError_->text(c);
    switch (*error_) {
        case SlateStepError::wrongType:
            if (finalize_) return c.deskFinWrongTypeText();
            return pasted_ ? c.deskImpWrongTypePasted() : c.deskImpWrongTypeText();
        case SlateStepError::unreadable: return pasted_ ? c.deskSlateTextNotReadableText() : c.deskFinUnreadableText();
        case SlateStepError::failed:
            if (finalize_) {
                // Only the refusals known to requestRefusal replace the general text when
                // finalizing. Signing, further down, shows the wallet's own words for any error it
                // holds.
                if (walletError_)
                    if (auto refusal = requestRefusal(c, *walletError_)) return *refusal;
                return c.deskFinFailedText();
            }
            return walletError_ ? signFailedText(c, walletError_->text(c)) : c.deskImpFailedText();
        case SlateStepError::notPosted: return c.deskFinNotPostedText();
        case SlateStepError::qrUnreadable: return c.slateQrNotReadText();
        case SlateStepError::qrMixed: return c.slateQrMixedText();
    }
    return {};
}

QString SlateStepModel::amountText() const {
    // An amount of zero or less gives no text instead of a "0".
    if (!tx_ || tx_->amount <= 0) return {};
    return localDecimal(displayMura(tx_->amount), l10n());
}

bool SlateStepModel::canPostAgain() const {
    // error_ alone is not enough: slateStepErrorOf also gives notPosted when the node did not
    // answer, and then no finalized transaction was recorded. notPostedTx_ is set only when the
    // wallet returned one marked as not posted.
    return finalize_ && notPostedTx_ && tx_ && error_ == SlateStepError::notPosted && !busy_;
}

void SlateStepModel::postAgain() {
    postAgainTask().then([] {});
}

QCoro::Task<void> SlateStepModel::postAgainTask() {
    // The controller is required besides canPostAgain because reposting goes through it and not
    // through the steps, which may have been set separately.
    if (!canPostAgain() || !controller_) co_return;
    busy_ = true;
    emit changed();
    QPointer<SlateStepModel> self(this);
    // Sends the transaction that is already finalized; the slate is not finalized a second time.
    auto posting = controller_->repostTx(tx_->fallbackId);
    const DeskResult<void> posted = co_await std::move(posting);
    if (!self) co_return;
    busy_ = false;
    if (posted) {
        // The traces of the failure go before the signals, so listeners read a finished step and
        // canPostAgain turns false.
        notPostedTx_ = false;
        error_.reset();
        walletError_.reset();
        tx_->notPosted = false;
        state_ = QStringLiteral("done");
        emit changed();
        emit succeeded();
        co_return;
    }
    // On failure error_ and notPostedTx_ are unchanged, so another attempt stays possible.
    emit changed();
}

// Drops the result and any open request, but neither the QR parts collected so far nor the error
// fields. reset calls this and clears those as well.
void SlateStepModel::again() {
    notPostedTx_ = false;
    state_.clear();
    responsePath_.clear();
    tx_.reset();
    invoiceAnswer_.reset();
    request_.reset();
    answered_ = false;
    emit changed();
}

QString SlateStepModel::doneTitle() const {
    const auto& c = l10n();
    if (finalize_) return c.deskFinPosted();
    // answered_ is set by a paid request, which separates that ending from a slate that was
    // signed.
    return answered_ ? c.reqAnswerTitle() : c.deskImpSaved();
}

QString SlateStepModel::doneText() const {
    const auto& c = l10n();
    if (finalize_) {
        // For the answer to an own invoice, the sentence with its amount goes before the general
        // one.
        if (invoiceAnswer_)
            return c.slateIncomingRequestAnswer(muraL(c, invoiceAnswer_->amount)) + QLatin1Char(' ') +
                   c.deskFinPostedText();
        return c.deskFinPostedText();
    }
    return answered_ ? c.reqAnswerLead() : c.deskImpSavedText();
}

bool SlateStepModel::requestNodeDown() const {
    if (!controller_) return true;
    const auto& status = controller_->state().status;
    // A state not known yet counts as down, as does a missing controller.
    if (!status) return true;
    if (status->nodeHealth == ServiceHealth::ok) return false;
    // A slow node is good enough once it reports a height: slow with tipHeight 1200 is not down,
    // slow with 0 is.
    return !(status->nodeHealth == ServiceHealth::slow && status->tipHeight > 0);
}

bool SlateStepModel::requestShort() const {
    // An unknown balance is not reported as short.
    if (!requestOpen() || !controller_ || !controller_->state().balance) return false;
    // An unknown fee counts as 0, so the test can only err towards enough. With spendable 100 and
    // amount 95, a known fee of 10 makes it short, an unknown one does not. Exactly enough is not
    // short.
    return controller_->state().balance->spendable < request_->amount + (request_->feeKnown ? request_->fee : 0);
}

QString SlateStepModel::requestShortText() const {
    if (!requestShort()) return {};
    const auto& c = l10n();
    // requestShort has just returned true, so the controller and its balance are present.
    const Balance& b = *controller_->state().balance;
    return c.deskInvPayerShortText(muraL(c, request_->amount + (request_->feeKnown ? request_->fee : 0)),
                                   muraL(c, b.spendable), int(b.minConfirmations));
}

QString SlateStepModel::requestAmount() const { return request_ ? muraL(l10n(), request_->amount) : QString(); }
QString SlateStepModel::requestFee() const {
    if (!request_) return {};
    return request_->feeKnown ? muraL(l10n(), request_->fee) : QStringLiteral("—");
}
QString SlateStepModel::requestTotal() const {
    if (!request_) return {};
    // With the fee unknown the total is a dash too, since the bare amount would look like the full
    // cost.
    return request_->feeKnown ? muraL(l10n(), request_->amount + request_->fee) : QStringLiteral("—");
}
QString SlateStepModel::requestBalanceAfter() const {
    if (!requestOpen() || !controller_ || !controller_->state().balance) return {};
    // The words take the place of what would be a negative number.
    if (requestShort()) return l10n().deskInvPayerShort();
    // Without the fee the figure would come out too high, so none is given. With spendable 100,
    // amount 80 and fee 5 the result is 15.
    if (!request_->feeKnown) return {};
    return muraL(l10n(), controller_->state().balance->spendable - request_->amount - request_->fee);
}
QString SlateStepModel::requestMessage() const {
    if (!request_) return {};
    // A file of unknown origin: hidden and control characters never reach the screen.
    return cleanInvoiceText(request_->message);
}

void SlateStepModel::clearPay() {
    // During a payment the messages are left alone, because payRequestTask sets them when the
    // answer arrives.
    if (paying_) return;
    payPasswordError_.clear();
    payProblem_.clear();
    payEnded_.clear();
    emit changed();
}

void SlateStepModel::clearPasswordError() {
    if (payPasswordError_.isEmpty()) return;
    payPasswordError_.clear();
    emit changed();
}

QCoro::Task<void> SlateStepModel::payRequestTask(QString password) {
    auto steps = this->steps();
    // A text in payEnded_ means this request was refused for good, so further attempts stop here
    // until clearPay empties it.
    if (paying_ || !payEnded_.isEmpty() || !request_ || !steps) co_return;
    const auto& c = l10n();
    // An empty password is answered here and never reaches the wallet.
    if (password.isEmpty()) {
        payPasswordError_ = c.deskInvPayerEnterPassword();
        emit changed();
        co_return;
    }
    paying_ = true;
    payPasswordError_.clear();
    payProblem_.clear();
    emit changed();
    QPointer<SlateStepModel> self(this);
    // The request is passed by value, so the call does not depend on request_ staying set during
    // the wait.
    auto paying = steps->payRequestFile(*request_, std::move(password));
    const DeskResult<SendFileReady> paid = co_await std::move(paying);
    if (!self) co_return;
    paying_ = false;
    if (paid) {
        // Without its request the model has nothing left to pay, and answered_ switches the
        // closing texts to those of an answer.
        request_.reset();
        answered_ = true;
        tx_ = paid->tx;
        // The text field of this result is taken as the path of the response file, and its folder
        // is where the next chooser opens.
        responsePath_ = paid->text;
        folders_->remember(responsePath_);
        state_ = QStringLiteral("done");
        emit changed();
        emit requestPaid();
        co_return;
    }
    const DeskError& e = paid.error();
    // Fetched again, because the catalogue may have been replaced or destroyed during the wait.
    const auto& l = l10n();
    // A wrong password or a node that is down leaves the request payable, so these go to
    // payPasswordError_ and payProblem_. The other kinds go to payEnded_, which blocks another
    // attempt. The specific kinds come before the isInvoiceProblem test so that their own words
    // win.
    if (e.kind == DeskErrorKind::wrongPassword)
        payPasswordError_ = l.deskInvPayerWrongPassword();
    else if (e.kind == DeskErrorKind::nodeDown)
        payProblem_ = l.deskInvPayerNodeDownPay();
    else if (e.kind == DeskErrorKind::alreadyAnswered)
        payEnded_ = l.reqFileAlreadyPaid();
    else if (e.kind == DeskErrorKind::expired)
        payEnded_ = l.reqFileEnded();
    else if (e.kind == DeskErrorKind::lockedAboveTip)
        payEnded_ = l.deskInvPayerLocked();
    else if (isInvoiceProblem(e.kind))
        payEnded_ = l.deskInvPayerCannotPay();
    else
        payEnded_ = e.localized.of ? e.text(l) : l.deskInvPayerCannotPay();
    emit changed();
}

QString SlateStepModel::qrProgress() const {
    // Nothing to report before a first set of parts has been accepted and its expected count is
    // known.
    if (qrParts_.isEmpty() || qrExpected_ <= 0) return {};
    return l10n().slateQrPartsRead(qrReceived_, qrExpected_);
}

void SlateStepModel::reset() {
    qrParts_.clear();
    qrReceived_ = qrExpected_ = 0;
    again();
    error_.reset();
    readError_.reset();
    walletError_.reset();
    // again has already signalled, but at that moment the error fields were still set, so a second
    // signal follows.
    emit changed();
}

QUrl SlateStepModel::startFolder() const { return QUrl::fromLocalFile(folders_->startFolder()); }

void SlateStepModel::openFile(const QUrl& file) {
    // A URL that is not a local file goes on as its text; without an absolute path it leaves the
    // remembered folder as it was.
    runFile(file.isLocalFile() ? file.toLocalFile() : file.toString()).then([] {});
}
void SlateStepModel::openText(const QString& text) {
    runText(text, true).then([] {});
}

bool SlateStepModel::choosesFile() const {
    const auto s = steps();
    // Without steps the chooser is still offered; only a demonstration does without it.
    return !s || !s->demonstration();
}

void SlateStepModel::openDemoFile() {
    runDemoFile().then([] {});
}

QCoro::Task<void> SlateStepModel::runDemoFile() {
    // Covers missing steps as well, since choosesFile returns true for them.
    if (choosesFile()) co_return;
    if (finalize_) {
        co_await run(kDemoResponseFile, true, false, true);
        co_return;
    }
    auto trying = tryRequest(kDemoSlateFile, true, false);
    if (co_await std::move(trying)) co_return;
    co_await run(kDemoSlateFile, true, false, true);
}

QCoro::Task<void> SlateStepModel::runFile(QString path) {
    // The next choice opens where this file was, whatever the step gives.
    folders_->remember(path);
    // Requests are looked for only when signing. When tryRequest returns true, the input has been
    // dealt with and must not be signed too.
    if (!finalize_) {
        auto trying = tryRequest(path, true, false);
        if (co_await std::move(trying)) co_return;
    }
    // A file chosen in the demonstration is marked as its own: it writes none.
    const auto steps = this->steps();
    const bool demonstration = steps && steps->demonstration();
    co_await run(std::move(path), true, false, demonstration);
}

// True means the input was a request and has been handled: opened, refused as unsupported, or
// reported through invoicesOff. False sends the caller on to run.
QCoro::Task<bool> SlateStepModel::tryRequest(QString input, bool file, bool pasted) {
    auto steps = this->steps();
    if (busy_ || !steps) co_return false;
    QPointer<SlateStepModel> self(this);
    auto reading = file ? steps->readRequestFile(input) : steps->readRequestText(input);
    const DeskResult<std::optional<RequestFile>> read = co_await std::move(reading);
    // A failed read is no request: the input is then signed, and a wrong
    // input shows as the signing error.
    if (!self || !read || !*read) co_return false;
    // Only the signal is sent here; the state and any earlier result stay as they were.
    if (!steps->invoicesOn()) {
        emit invoicesOff();
        co_return true;
    }
    pasted_ = pasted;
    walletError_.reset();
    readError_.reset();
    // Steps may recognize a request without being able to pay it, and the input is then shown as
    // the wrong type.
    if (steps->supportsRequestFiles()) {
        request_ = **read;
        error_.reset();
        state_.clear();
        // Removes messages left from an earlier request. A remaining payEnded_ would make
        // payRequestTask return at once for this one.
        clearPay();
    } else {
        error_ = SlateStepError::wrongType;
        state_ = QStringLiteral("error");
    }
    emit changed();
    co_return true;
}

QCoro::Task<void> SlateStepModel::runText(QString text, bool pasted) {
    // Comes before the slate check, which would turn the frames down because they match none of
    // the slate forms.
    if (const QStringList parts = qrPartsOf(text); !parts.isEmpty()) {
        co_await runParts(parts, pasted);
        co_return;
    }
    // Pasted text is checked here first: a paste that is no slate never
    // reaches the wallet, and one over the limit says so.
    const auto slate = decodeSlateText(text);
    if (!slate) {
        // A bad paste must not put its error over the state of a step still running.
        if (busy_) co_return;
        // Only the size refusal keeps its own words. Otherwise the field is emptied so that
        // errorText picks the sentence for pasted text of the wrong type.
        readError_ = slate.error().kind == SlateFileError::Kind::tooLarge ? std::optional(slate.error()) : std::nullopt;
        fail(SlateStepError::wrongType, pasted);
        co_return;
    }
    if (!finalize_) {
        auto trying = tryRequest(*slate, false, pasted);
        if (co_await std::move(trying)) co_return;
    }
    co_await run(*slate, false, pasted);
}

// Leaves readError_ as it is, because runText sets it just before the call and errorText needs it.
void SlateStepModel::fail(SlateStepError error, bool pasted) {
    pasted_ = pasted;
    walletError_.reset();
    error_ = error;
    state_ = QStringLiteral("error");
    emit changed();
}

QCoro::Task<void> SlateStepModel::runParts(QStringList parts, bool pasted) {
    auto steps = this->steps();
    if (busy_ || !steps) co_return;
    busy_ = true;
    error_.reset();
    readError_.reset();
    emit changed();
    QPointer<SlateStepModel> self(this);
    // Kept in a local list until the wallet accepts it, so qrParts_ is untouched by a failed read.
    QStringList merged = mergedQrParts(qrParts_, parts);
    auto reading = steps->readQrParts(merged);
    DeskResult<QrPartsRead> read = co_await reading;
    if (!self) co_return;
    // Parts of another code than those held start that code afresh.
    if (!read && !qrParts_.isEmpty() && qrErrorOf(read.error()) == SlateStepError::qrMixed) {
        // With A1 and A2 held and B1 pasted, the merged list is refused as mixed and B1 is read
        // alone; if that works, B1 replaces both. If the paste itself mixes codes, this read fails
        // too and A1 and A2 stay.
        merged = mergedQrParts({}, parts);
        auto again = steps->readQrParts(merged);
        read = co_await again;
        if (!self) co_return;
    }
    // Must be released before run, which returns at once while it is set.
    busy_ = false;
    if (!read) {
        // The parts held so far stay: one damaged paste loses nothing.
        fail(qrErrorOf(read.error()), pasted);
        co_return;
    }
    // More parts are needed: progress is stored and the empty state_ marks the step as neither
    // done nor failed.
    if (!read->slate) {
        qrParts_ = merged;
        qrReceived_ = read->received;
        qrExpected_ = read->expected;
        state_.clear();
        emit changed();
        co_return;
    }
    // Emptied before run, so the next code starts afresh whether or not this slate is accepted.
    qrParts_.clear();
    qrReceived_ = qrExpected_ = 0;
    co_await run(*read->slate, false, pasted);
}

// The caller has already sorted the input: file tells whether it is a path or slate text.
// demonstration matters only when signing, where it decides which response path is recorded.
QCoro::Task<void> SlateStepModel::run(QString input, bool file, bool pasted, bool demonstration) {
    auto steps = this->steps();
    if (busy_ || !steps) co_return;
    pasted_ = pasted;
    busy_ = true;
    // The earlier outcome is cleared before the wait, so an old error is not shown beside the
    // running step.
    error_.reset();
    readError_.reset();
    walletError_.reset();
    invoiceAnswer_.reset();
    notPostedTx_ = false;
    state_.clear();
    emit changed();
    QPointer<SlateStepModel> self(this);
    std::optional<DeskError> failure;
    if (finalize_) {
        QCoro::Task<DeskResult<Tx>> step = file ? steps->finalizeFile(input) : steps->finalizeText(input);
        const DeskResult<Tx> r = co_await std::move(step);
        if (!self) co_return;
        // The wallet succeeded but the node did not take the transaction. It is shown as an error,
        // yet tx_ is kept so that canPostAgain can offer to repost it.
        if (r && r->notPosted) {
            // Finalized and stored, not taken by the node.
            tx_ = *r;
            failure = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrNotPosted);
            notPostedTx_ = true;
        } else if (r) {
            tx_ = *r;
            // The answer to one of this wallet's own invoices.
            if (r->flow == TxFlow::invoice && r->direction == TxDirection::received) invoiceAnswer_ = *r;
        } else {
            failure = r.error();
        }
    } else {
        QCoro::Task<DeskResult<ReceivedFile>> step = file ? steps->receiveFile(input) : steps->receiveText(input);
        const DeskResult<ReceivedFile> r = co_await std::move(step);
        if (!self) co_return;
        if (r) {
            tx_ = r->tx;
            if (demonstration) {
                responsePath_ = kDemoResponseFile;  // the demonstration writes no file
            } else {
                responsePath_ = r->path;
                // Replaces the folder that runFile remembered for the input, so the next chooser
                // opens beside the response.
                folders_->remember(responsePath_);
            }
        } else {
            failure = r.error();
        }
    }
    // Cleared before the signals: canPostAgain requires it, and a listener may start the next step
    // straight away.
    busy_ = false;
    if (failure) {
        walletError_ = failure;
        // The flag decides first; the words of the error are looked at only when no finalized
        // transaction is waiting.
        error_ = notPostedTx_ ? SlateStepError::notPosted : slateStepErrorOf(*failure, finalize_);
        state_ = QStringLiteral("error");
    } else {
        state_ = QStringLiteral("done");
    }
    emit changed();
    // Follows changed, so listeners find state_ and the result already in place.
    if (!failure) emit succeeded();
}

}  // namespace korvo::app::desk::transfer
