#include "slate_step_model.hpp"

#include "amount.hpp"
#include "slate_qr.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk::transfer {

namespace {

/// The controller's wallet, looked up at each step (the wallet object
/// stays, its open wallet may change).
class ApiSteps final : public SlateSteps {
public:
    explicit ApiSteps(QPointer<DeskController> c) : c_(std::move(c)) {}
    DeskTask<Tx> finalizeFile(QString path) override { return api()->finalizeFile(std::move(path)); }
    DeskTask<Tx> finalizeText(QString text) override { return api()->finalizeText(std::move(text)); }
    DeskTask<ReceivedFile> receiveFile(QString path) override { return api()->receiveFile(std::move(path)); }
    DeskTask<ReceivedFile> receiveText(QString text) override { return api()->receiveText(std::move(text)); }
    DeskTask<QrPartsRead> readQrParts(QStringList parts) override { return api()->readQrParts(std::move(parts)); }

private:
    DeskWalletApi* api() const { return &c_->api(); }
    QPointer<DeskController> c_;
};

const QString kRestoreNotFinished =
    QStringLiteral("Restore not finished. Receiving and sending open when the scan of the chain ends.");

/// A refusal of QR parts by the wallet error kind behind it.
SlateStepError qrErrorOf(const DeskError& error) {
    const QString kind = error.walletKind.value_or(QString());
    if (kind == QLatin1String("mixedQrCodes")) return SlateStepError::qrMixed;
    if (kind == QLatin1String("foreignQrCode")) return SlateStepError::wrongType;
    return SlateStepError::qrUnreadable;
}

}  // namespace

DeskTask<QrPartsRead> SlateSteps::readQrParts(QStringList) { co_return std::unexpected(filesUnavailable()); }

SlateStepError slateStepErrorOf(const DeskError& error, bool finalize) {
    const QString& m = error.message;
    if (m == QLatin1String("File not readable")) return SlateStepError::unreadable;
    if (m == QLatin1String("Not a transaction file")) return SlateStepError::wrongType;
    if (finalize && m == QLatin1String("Node not answering")) return SlateStepError::notPosted;
    return SlateStepError::failed;
}

QString signFailedText(const AppLocalizations& l10n, const QString& walletText) {
    if (walletText == kRestoreNotFinished || walletText == l10n.deskErrRestoreScanRequired())
        return l10n.deskErrRestoreScanRequired();
    QString detail = walletText;
    if (detail.endsWith(QLatin1Char('.')) || detail.endsWith(QChar(0x3002))) detail.chop(1);
    return l10n.deskImpFailedDetail(detail);
}

SlateStepModel::SlateStepModel(QObject* parent) : QObject(parent) {}
SlateStepModel::~SlateStepModel() { *alive_ = false; }

QObject* SlateStepModel::l10nObject() const { return l10n_; }
void SlateStepModel::setL10nObject(QObject* catalogue) { setL10n(qobject_cast<AppLocalizations*>(catalogue)); }
void SlateStepModel::setL10n(AppLocalizations* catalogue) {
    if (l10n_) disconnect(l10n_, nullptr, this, nullptr);
    l10n_ = catalogue;
    if (l10n_) connect(l10n_, &AppLocalizations::revisionChanged, this, &SlateStepModel::changed);
    emit changed();
}
const AppLocalizations& SlateStepModel::l10n() const { return l10n_ ? *l10n_ : AppLocalizations::english(); }

std::shared_ptr<SlateSteps> SlateStepModel::steps() const {
    if (steps_) return steps_;
    if (controller_) return std::make_shared<ApiSteps>(controller_);
    return nullptr;
}

QString SlateStepModel::errorKind() const {
    if (!error_) return {};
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
        case SlateStepError::unreadable: return c.deskErrFileNotReadable();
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
    if (readError_) return readError_->text(c);
    switch (*error_) {
        case SlateStepError::wrongType:
            if (finalize_) return c.deskFinWrongTypeText();
            return pasted_ ? c.deskImpWrongTypePasted() : c.deskImpWrongTypeText();
        case SlateStepError::unreadable: return c.deskFinUnreadableText();
        case SlateStepError::failed:
            if (finalize_) return c.deskFinFailedText();
            return walletError_ ? signFailedText(c, walletError_->message) : c.deskImpFailedText();
        case SlateStepError::notPosted: return c.deskFinNotPostedText();
        case SlateStepError::qrUnreadable: return c.slateQrNotReadText();
        case SlateStepError::qrMixed: return c.slateQrMixedText();
    }
    return {};
}

QString SlateStepModel::amountText() const {
    if (!tx_ || tx_->amount <= 0) return {};
    return localDecimal(displayMura(tx_->amount), l10n());
}

void SlateStepModel::again() {
    state_.clear();
    responsePath_.clear();
    tx_.reset();
    emit changed();
}

QString SlateStepModel::qrProgress() const {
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
    emit changed();
}

QUrl SlateStepModel::startFolder() const { return QUrl::fromLocalFile(folders_->startFolder()); }

void SlateStepModel::openFile(const QUrl& file) { runFile(file.isLocalFile() ? file.toLocalFile() : file.toString()).then([] {}); }
void SlateStepModel::openText(const QString& text) { runText(text, true).then([] {}); }

QCoro::Task<void> SlateStepModel::runFile(QString path) {
    // The next choice opens where this file was, whatever the step gives.
    folders_->remember(path);
    co_await run(std::move(path), true, false);
}

QCoro::Task<void> SlateStepModel::runText(QString text, bool pasted) {
    if (const QStringList parts = qrPartsOf(text); !parts.isEmpty()) {
        co_await runParts(parts, pasted);
        co_return;
    }
    // Pasted text is checked here first: a paste that is no slate never
    // reaches the wallet, and one over the limit says so.
    const auto slate = decodeSlateText(text);
    if (!slate) {
        if (busy_) co_return;
        readError_ = slate.error().kind == SlateFileError::Kind::tooLarge ? std::optional(slate.error()) : std::nullopt;
        fail(SlateStepError::wrongType, pasted);
        co_return;
    }
    co_await run(*slate, false, pasted);
}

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
    auto alive = alive_;
    QStringList merged = mergedQrParts(qrParts_, parts);
    auto reading = steps->readQrParts(merged);
    DeskResult<QrPartsRead> read = co_await reading;
    if (!*alive) co_return;
    // Parts of another code than those held start that code afresh.
    if (!read && !qrParts_.isEmpty() && qrErrorOf(read.error()) == SlateStepError::qrMixed) {
        merged = mergedQrParts({}, parts);
        auto again = steps->readQrParts(merged);
        read = co_await again;
        if (!*alive) co_return;
    }
    busy_ = false;
    if (!read) {
        // The parts held so far stay: one damaged paste loses nothing.
        fail(qrErrorOf(read.error()), pasted);
        co_return;
    }
    if (!read->slate) {
        qrParts_ = merged;
        qrReceived_ = read->received;
        qrExpected_ = read->expected;
        state_.clear();
        emit changed();
        co_return;
    }
    qrParts_.clear();
    qrReceived_ = qrExpected_ = 0;
    co_await run(*read->slate, false, pasted);
}

QCoro::Task<void> SlateStepModel::run(QString input, bool file, bool pasted) {
    auto steps = this->steps();
    if (busy_ || !steps) co_return;
    pasted_ = pasted;
    busy_ = true;
    error_.reset();
    readError_.reset();
    walletError_.reset();
    state_.clear();
    emit changed();
    auto alive = alive_;
    std::optional<DeskError> failure;
    if (finalize_) {
        QCoro::Task<DeskResult<Tx>> step = file ? steps->finalizeFile(input) : steps->finalizeText(input);
        const DeskResult<Tx> r = co_await std::move(step);
        if (!*alive) co_return;
        if (r) tx_ = *r;
        else failure = r.error();
    } else {
        QCoro::Task<DeskResult<ReceivedFile>> step = file ? steps->receiveFile(input) : steps->receiveText(input);
        const DeskResult<ReceivedFile> r = co_await std::move(step);
        if (!*alive) co_return;
        if (r) {
            tx_ = r->tx;
            responsePath_ = r->path;
            folders_->remember(responsePath_);
        } else {
            failure = r.error();
        }
    }
    busy_ = false;
    if (failure) {
        walletError_ = failure;
        error_ = slateStepErrorOf(*failure, finalize_);
        state_ = QStringLiteral("error");
    } else {
        state_ = QStringLiteral("done");
    }
    emit changed();
    if (!failure) emit succeeded();
}

}  // namespace korvo::app::desk::transfer
