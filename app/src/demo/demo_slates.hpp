#pragma once
// The demonstration's payments by file: slates received and finalized from
// files or text, answered by name only, and a slate's QR parts.

#include "demo_run.hpp"
#include "slates_api.hpp"

namespace korvo::app::desk {

class DemoSlates : public SlatesApi {
  public:
    explicit DemoSlates(DemoRun& run) : run_(run) {}

    DeskTask<ReceivedFile> receiveFile(QString path) override;
    DeskTask<ReceivedFile> receiveText(QString text) override;
    DeskTask<Tx> finalizeFile(QString path) override;
    DeskTask<Tx> finalizeText(QString text) override;
    DeskTask<bool> isResponseText(QString text) override;
    DeskTask<QStringList> slateQrParts(QString path) override;
    DeskTask<QrPartsRead> readQrParts(QStringList parts) override;

  private:
    DemoRun& run_;
    DeskResult<ReceivedFile> received(const QString& responseName);
    DeskResult<Tx> finalizedNewestFile();
};

}  // namespace korvo::app::desk
