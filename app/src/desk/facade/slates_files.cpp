// Payment by file: the receiver signs the sender's slate and writes the
// response, the sender finalizes the response and posts it; slates as animated-QR text parts. Every slate, read from a
// file or pasted, goes through the one slate check before it reaches the wallet, so the screens can tell a file they
// could not read from one that is no slate and from a wallet that refused it.
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "bridge/call.hpp"
#include "desk_errors.hpp"
#include "facade_slates.hpp"
#include "log/app_log.hpp"
#include "slate_files.hpp"

namespace korvo::app::desk::facade {

namespace {

constexpr Refusal kNotReadable{&::AppLocalizations::deskErrFileNotReadable};
constexpr Refusal kNotSlate{&::AppLocalizations::deskErrNotTxFile2};

template <typename T>
DeskResult<T> refuse(Refusal refusal) {
    return std::unexpected(deskFailure(refusal));
}

/// The checked slate text of a file: a file that cannot be opened or read is
/// "File not readable", bytes that are no slate "Not a transaction file".
DeskResult<QString> readSlate(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return refuse<QString>(kNotReadable);
    // One byte past the limit, so an over-long file is told apart.
    const QByteArray bytes = f.read(transfer::slateFileMaxBytes + 1);
    if (f.error() != QFileDevice::NoError) return refuse<QString>(kNotReadable);
    auto text = transfer::decodeSlateFile(bytes);
    if (!text) return refuse<QString>(kNotSlate);
    return *text;
}

DeskResult<QString> checkedText(const QString& text) {
    auto slate = transfer::decodeSlateText(text);
    if (!slate) return refuse<QString>(kNotSlate);
    return *slate;
}

/// What a slate the wallet refused as invalid really is, where it tells: one the core cannot read at all (cut off,
/// say) is "File not readable"; one of the other step (a transaction file given to finalize, a response given to
/// sign) is "Not a transaction file". Any other refusal keeps the wallet's own text.
QCoro::Task<std::optional<DeskError>> slateRefusal(core::KorvoWalletService* korvo, QString slate, bool finalize) {
    if (!korvo) co_return std::nullopt;
    auto inspecting = korvo->inspectSlate(std::move(slate));
    auto info = co_await inspecting;
    if (!info) {
        if (info.error().isWallet(core::WalletErrorKind::invalidSlate)) co_return deskFailure(kNotReadable);
        co_return std::nullopt;
    }
    if (!info->stage) co_return std::nullopt;
    const bool answer = *info->stage == core::SlateStage::response || *info->stage == core::SlateStage::requestAnswer;
    if (finalize != answer) co_return deskFailure(kNotSlate);
    co_return std::nullopt;
}

}  // namespace

DeskTask<ReceivedFile> FacadeSlates::receiveFile(QString path) {
    auto slate = readSlate(path);
    if (!slate) co_return std::unexpected(slate.error());
    auto receiving = receiveSlate(*slate, path);
    co_return co_await receiving;
}

DeskTask<ReceivedFile> FacadeSlates::receiveText(QString text) {
    auto slate = checkedText(text);
    if (!slate) co_return std::unexpected(slate.error());
    auto receiving = receiveSlate(*slate, std::nullopt);
    co_return co_await receiving;
}

DeskTask<ReceivedFile> FacadeSlates::receiveSlate(QString slate, std::optional<QString> slatePath) {
    auto admitting = c_.admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    FacadeContext::OpGuard guard{&c_};
    auto receiving = (*session)->receiveSlate(slate);
    auto answer = co_await receiving;
    if (!answer) {
        if (answer.error().isWallet(core::WalletErrorKind::invalidSlate)) {
            auto telling = slateRefusal(c_.korvo_, slate, false);
            if (auto refusal = co_await telling) co_return std::unexpected(*refusal);
        }
        co_return std::unexpected(deskError(answer.error()));
    }
    // The response goes beside the received file, named after it; pasted
    // text is answered into the save folder under the slate's own name.
    const QString name = transfer::replyFileName(answer->slateId, slatePath);
    const QString stem = name.chopped(static_cast<qsizetype>(QStringLiteral(".response").size()));
    const QString folder = slatePath ? QFileInfo(*slatePath).absolutePath() : c_.saveFolder();
    auto writing = c_.writeSlateFile(folder, stem + QStringLiteral(".response"), answer->text);
    auto written = co_await writing;
    if (!written && slatePath) {
        platform::logWarn(QStringLiteral("desk"),
                          QStringLiteral("response not written beside the slate: ") + written.error().logText());
        auto again = c_.writeSlateFile(c_.saveFolder(), stem + QStringLiteral(".response"), answer->text);
        written = co_await again;
    }
    if (!written) co_return refuse<ReceivedFile>(Refusal{&::AppLocalizations::deskErrResponseNotSaved});
    auto reading = c_.txsAfterReload();
    auto rows = co_await reading;
    Tx tx;
    tx.slateId = answer->slateId;
    if (rows)
        for (const auto& r : *rows)
            if (r.slateId == answer->slateId) tx = r;
    co_return ReceivedFile{tx, *written};
}

DeskTask<Tx> FacadeSlates::finalizeFile(QString path) {
    auto slate = readSlate(path);
    if (!slate) co_return std::unexpected(slate.error());
    auto finalizing = finalizeSlate(*slate);
    co_return co_await finalizing;
}

DeskTask<Tx> FacadeSlates::finalizeText(QString text) {
    auto slate = checkedText(text);
    if (!slate) co_return std::unexpected(slate.error());
    auto finalizing = finalizeSlate(*slate);
    co_return co_await finalizing;
}

DeskTask<Tx> FacadeSlates::finalizeSlate(QString slate) {
    auto admitting = c_.admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    FacadeContext::OpGuard guard{&c_};
    auto checking = answerRefusal(*session, slate);
    if (auto refusal = co_await checking) co_return std::unexpected(*refusal);
    auto finalizing = (*session)->finalizeAndPost(slate);
    auto done = co_await finalizing;
    if (!done) {
        if (done.error().isWallet(core::WalletErrorKind::invalidSlate)) {
            auto telling = slateRefusal(c_.korvo_, slate, true);
            if (auto refusal = co_await telling) co_return std::unexpected(*refusal);
        }
        DeskError failed = deskError(done.error());
        // Finalized and stored, but the node did not take it: the payment's
        // row says so, and the page offers to post it again.
        if (done.error().isWallet(core::WalletErrorKind::notPosted) && c_.korvo_) {
            auto inspecting = c_.korvo_->inspectSlate(slate);
            auto info = co_await inspecting;
            if (info && !info->slateId.isEmpty()) {
                auto reading = c_.txsAfterReload();
                auto rows = co_await reading;
                if (rows)
                    for (const auto& r : *rows)
                        if (r.slateId == info->slateId && r.notPosted) co_return r;
            }
        }
        co_return std::unexpected(failed);
    }
    auto reading = c_.txsAfterReload();
    auto rows = co_await reading;
    const QString slateId = done->slateId.value_or(QString());
    if (rows)
        for (const auto& r : *rows)
            if (r.slateId == slateId) co_return r;
    co_return c_.deskTx(*done, -1, c_.minConf());
}

QCoro::Task<std::optional<DeskError>> FacadeSlates::answerRefusal(core::SessionPtr session, QString slate) {
    using L = ::AppLocalizations;
    if (!c_.korvo_) co_return std::nullopt;
    // A wallet that cannot tell leaves the answer to the finalize itself.
    auto inspecting = c_.korvo_->inspectSlate(slate);
    auto info = co_await inspecting;
    if (!info || info->stage != core::SlateStage::requestAnswer) co_return std::nullopt;
    auto looking = session->issuedInvoice(info->slateId, invoiceExpiry_ ? invoiceExpiry_() : std::chrono::seconds(0));
    auto issued = co_await looking;
    if (!issued) co_return std::nullopt;
    if (!*issued) {
        // Told as the wallet tells an invoice it does not have.
        DeskError e = DeskError::keyed(DeskErrorKind::invalid, &L::reqAnswerUnknown);
        e.walletKind = core::WalletErrorKind::invoiceNotFound;
        co_return e;
    }
    switch ((*issued)->state) {
        case core::IssuedInvoiceState::waiting: co_return std::nullopt;
        case core::IssuedInvoiceState::paid:
            co_return DeskError::keyed(DeskErrorKind::alreadyAnswered, &L::reqFileAlreadyPaid);
        case core::IssuedInvoiceState::declined:
        case core::IssuedInvoiceState::withdrawn:
        case core::IssuedInvoiceState::expired:
        case core::IssuedInvoiceState::bounced: break;
    }
    co_return DeskError::keyed(DeskErrorKind::expired, &L::reqFileEnded);
}

DeskTask<bool> FacadeSlates::isResponseText(QString text) {
    auto slate = checkedText(text);
    if (!slate || !c_.korvo_) co_return false;
    auto inspecting = c_.korvo_->inspectSlate(*slate);
    auto info = co_await inspecting;
    if (!info || !info->stage) co_return false;
    co_return *info->stage == core::SlateStage::response || *info->stage == core::SlateStage::requestAnswer;
}

// Payment by QR code: the wallet core cuts a slate into the text parts of
// an animated QR code and puts scanned parts back together; neither needs
// an open wallet. The parts are small enough for one QR frame each.
DeskTask<QStringList> FacadeSlates::slateQrParts(QString path) {
    namespace calls = korvo::bridge::calls;
    auto slate = readSlate(path);
    if (!slate) co_return std::unexpected(slate.error());
    if (!c_.korvo_) co_return refuse<QStringList>(refusals::notAvailable);
    auto encoding = bridge::callPort<calls::encode_ur_slate>(slate->toStdString(), kQrPartBytes);
    auto parts = co_await encoding;
    if (!parts) co_return std::unexpected(deskError(core::AppError::of(parts.error())));
    QStringList out;
    for (const auto& p : *parts) out << QString::fromStdString(p);
    co_return out;
}

DeskTask<QrPartsRead> FacadeSlates::readQrParts(QStringList parts) {
    namespace calls = korvo::bridge::calls;
    if (!c_.korvo_) co_return refuse<QrPartsRead>(refusals::notAvailable);
    korvo::bridge::List<korvo::bridge::Text> texts;
    texts.reserve(static_cast<std::size_t>(parts.size()));
    for (const QString& p : parts) texts.push_back(p.trimmed().toStdString());
    auto decoding = bridge::callPort<calls::decode_ur_slate>(std::move(texts));
    auto progress = co_await decoding;
    if (!progress) co_return std::unexpected(deskError(core::AppError::of(progress.error())));
    QrPartsRead read;
    read.received = static_cast<int>(std::min<std::uint32_t>(progress->received, 1'000'000));
    read.expected = static_cast<int>(std::min<std::uint32_t>(progress->expected, 1'000'000));
    if (progress->complete && progress->slate) read.slate = QString::fromStdString(*progress->slate);
    co_return read;
}

}  // namespace korvo::app::desk::facade
