#pragma once
// Payment by slate: receiving and finalizing by file or pasted text, and the
// animated QR parts of a slate.
#include <QString>
#include <QStringList>

#include "desk_models.hpp"
#include "desk_records.hpp"

namespace korvo::app::desk {

class SlatesApi {
  public:
    virtual ~SlatesApi() = default;

    /// Signs the sender's slate file and writes the response beside it.
    virtual DeskTask<ReceivedFile> receiveFile(QString path) = 0;
    /// The same for pasted slate text (the response goes to the save folder).
    virtual DeskTask<ReceivedFile> receiveText(QString text) = 0;
    /// Finalizes and posts a payment from the recipient's response file. A
    /// payment finalized and stored that the node did not take comes back as
    /// its row, with `notPosted` set.
    virtual DeskTask<Tx> finalizeFile(QString path) = 0;
    virtual DeskTask<Tx> finalizeText(QString text) = 0;
    /// True when the text is a slate at the response stage (or the answer to a
    /// request); false for anything else, and on any failure.
    virtual DeskTask<bool> isResponseText(QString text) = 0;
    /// A slate file as the text parts of an animated QR code, in order.
    virtual DeskTask<QStringList> slateQrParts(QString path) = 0;
    /// The slate text from the parts scanned or pasted so far, in any order
    /// and with repeats; fails when they are no slate parts or mix codes.
    virtual DeskTask<QrPartsRead> readQrParts(QStringList parts) = 0;
};

}  // namespace korvo::app::desk
