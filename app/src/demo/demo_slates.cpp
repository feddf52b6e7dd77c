// The demonstration's payments by file: slates received and finalized from files or
// text, and a slate's QR parts.
#include "demo_slates.hpp"

#include "l10n/app_localizations.h"

#include <QRegularExpression>

#include "mock_desk_wallet.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::desk {

namespace {

// Only the beginning is tested, after surrounding blanks are cut. A text such as `{}` passes, so
// this is no proof of a well-formed slate.
bool looksLikeSlate(const QString& text) {
    const QString t = text.trimmed();
    return t.startsWith(QLatin1Char('{')) || t.startsWith(QLatin1String("BEGINMURASEALED"));
}

}  // namespace

// The common end of receiving by file and by text: it books an incoming payment of a fixed amount,
// whatever the slate held, and pairs it with the given response name. Callers do their refusals
// first, since this changes the ledger.
DeskResult<ReceivedFile> DemoSlates::received(const QString& responseName) {
    run_.ledger.ensureTransactions();
    Tx t;
    t.fallbackId = run_.ledger.nextId++;
    // Six digits from the run's sequence and the fixed six characters after them fill the last
    // group of twelve. The first eight characters are the same for each payment made here.
    t.slateId = QStringLiteral("a1b2c3d4-e5f6-4789-8abc-%1d0e1f2").arg(run_.slateDigits());
    t.direction = TxDirection::received;
    t.state = TxState::waitingRecipient;
    t.method = TxMethod::file;
    t.amount = 150'000'000;
    t.time = run_.clock->now();
    t.confirmationsNeeded = run_.minConfirmations;
    run_.ledger.transactions->insert(run_.ledger.transactions->begin(), t);
    // Emitted after the insert, so a listener that looks the payment up finds it.
    emit run_.events.transactionChanged(TxChange::of(t));
    return ReceivedFile{t, responseName};
}

DeskTask<ReceivedFile> DemoSlates::receiveFile(QString path) {
    co_await run_.wait(3);
    // The demonstration reads no files: a name with "damaged" stands for one
    // that cannot be read, one with "notes" for a file that is no slate.
    const QString name = path.section(QLatin1Char('/'), -1);
    if (name.contains(QLatin1String("damaged")))
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrFileNotReadable));
    if (name.contains(QLatin1String("notes")))
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrNotTxFile2));
    // The response is named beside the input: `/a/pay.tx` gives `/a/pay.tx.response`. Only the
    // name is made; no file is written.
    co_return received(path + QStringLiteral(".response"));
}

DeskTask<ReceivedFile> DemoSlates::receiveText(QString text) {
    co_await run_.wait(3);
    if (!looksLikeSlate(text))
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrNotTxFile2));
    // The response name is taken from the slate id, which exists only once the payment is booked,
    // so it starts empty and is filled in afterwards as `a1b2c3d4.response`.
    auto r = received(QString());
    if (r) r->path = r->tx.slateId.left(8) + QStringLiteral(".response");
    co_return r;
}

// Takes the first match from the front, where new transactions are inserted. The response's
// content plays no part in the choice, so callers check its name or text beforehand.
DeskResult<Tx> DemoSlates::finalizedNewestFile() {
    run_.ledger.ensureTransactions();
    // The loop needs a reference, since the state is changed in the ledger itself. The test for a
    // sent payment matters because received() leaves its payments in the same waiting state with
    // the same method, and they must not be posted here.
    for (auto& t : *run_.ledger.transactions)
        if (t.direction == TxDirection::sent && t.method == TxMethod::file && t.state == TxState::waitingRecipient) {
            t.state = TxState::posted;
            emit run_.events.transactionChanged(TxChange::of(t));
            emit run_.events.balanceChanged();
            return t;
        }
    return std::unexpected(DeskError::of(QStringLiteral("No payment of this wallet waits for this response.")));
}

DeskTask<Tx> DemoSlates::finalizeFile(QString path) {
    co_await run_.wait(3);
    const QString name = path.section(QLatin1Char('/'), -1);
    if (name.contains(QLatin1String("damaged")))
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrFileNotReadable));
    // Refused before the ledger is touched, so the payment goes on waiting and a later attempt can
    // still finalize it.
    if (name.contains(QLatin1String("offline")))
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrNodeNotAnswering));
    co_return finalizedNewestFile();
}

DeskTask<Tx> DemoSlates::finalizeText(QString text) {
    co_await run_.wait(3);
    if (!looksLikeSlate(text))
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrNotTxFile2));
    co_return finalizedNewestFile();
}

DeskTask<bool> DemoSlates::isResponseText(QString text) {
    co_await run_.wait(0.3);
    // Blanks around the colon are allowed: `"sta" : "S2"` matches, while stage S1 does not. The
    // text must also begin like a slate, and a sealed one in which this field cannot be read
    // answers false.
    static const QRegularExpression stage(QStringLiteral("\"sta\"\\s*:\\s*\"(S2|I2)\""));
    co_return looksLikeSlate(text) && stage.match(text).hasMatch();
}

// The demonstration's QR parts only look like parts: three of them for any
// file, numbered as real parts are, and read back by their numbers alone.
DeskTask<QStringList> DemoSlates::slateQrParts(QString path) {
    co_await run_.wait(0.5);
    if (path.section(QLatin1Char('/'), -1).contains(QLatin1String("damaged")))
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrFileNotReadable));
    QStringList parts;
    // One arg() call fills both places marked %1, so the second part carries 2-3 in its head and
    // ends in PART2.
    for (int i = 1; i <= 3; ++i) parts << QStringLiteral("UR:MURA-SLATE/%1-3/LPAHAXCSFTGHKKJLPDEMOWALLETPART%1").arg(i);
    co_return parts;
}

DeskTask<QrPartsRead> DemoSlates::readQrParts(QStringList parts) {
    co_await run_.wait(0.3);
    // Case is ignored because slateQrParts writes its parts in capitals. The captures are the
    // part's number and the total.
    static const QRegularExpression head(QStringLiteral("^ur:mura-slate/(\\d+)-(\\d+)/\\S+$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Each refusal shows the same text; walletKind is what tells an invalid code from a mixed set.
    auto refused = [](core::WalletErrorKind kind) {
        DeskError e = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrNotTxFile);
        e.walletKind = kind;
        return std::unexpected(e);
    };
    QrPartsRead read;
    // A set, so a part scanned twice counts once: 1-3, 1-3 and 2-3 give two received of three
    // expected.
    QSet<int> seen;
    for (const QString& part : parts) {
        const auto m = head.match(part.trimmed());
        if (!m.hasMatch()) co_return refused(core::WalletErrorKind::invalidQrCode);
        const int n = m.captured(2).toInt();
        // The first part fixes the total, with 0 meaning none seen yet. A 1-3 followed by a 2-4 is
        // refused as mixed.
        if (read.expected != 0 && n != read.expected) co_return refused(core::WalletErrorKind::mixedQrCodes);
        read.expected = n;
        seen.insert(m.captured(1).toInt());
    }
    read.received = static_cast<int>(seen.size());
    // The test for a positive total keeps an empty list from passing as complete, as 0 of 0 would.
    // Until the parts suffice, the slate stays unset and only the progress is reported.
    if (read.expected > 0 && read.received >= read.expected)
        read.slate = QStringLiteral("{\"ver\":\"4:3\",\"sta\":\"S1\",\"amt\":\"150000000\"}");
    co_return read;
}

}  // namespace korvo::app::desk
