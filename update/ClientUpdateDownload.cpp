#include "update/ClientUpdateDownload.h"

#include "card/AtomicFileWriter.h"
#include "job/JobMessageBoxes.h"
#include "job/UpdateProtocol.h"
#include "net/HttpClient.h"

namespace kivra {

namespace {

// Streams the body into the new client's file; the file is created with the first byte, so a
// download that fails before any byte arrives touches nothing.
class ClientFileSink : public ResponseSink {
  public:
    bool Write(const char* data, size_t size) override {
        if (failed_) {
            return false;
        }
        if ((!writer_.isOpen() && !writer_.Open(kNewClientFileName)) ||
            !writer_.Write(data, size)) {
            failed_ = true;
            writer_.Abandon();
            return false;
        }
        return true;
    }
    bool failed() const { return failed_; }
    // Puts the file in place; an empty body gives an empty file.
    bool Commit() {
        if (failed_ || (!writer_.isOpen() && !writer_.Open(kNewClientFileName))) {
            return false;
        }
        return writer_.Commit();
    }

  private:
    AtomicFileWriter writer_;
    bool failed_ = false;
};

}  // namespace

bool DownloadNewClient(UpdateJob& job, HttpClient& downloadClient, std::string_view reply) {
    if (ClassifyUpdateReply(reply) != UpdateReply::ClientUpdate) {
        ShowJobMessage(job, msg::kInvalidResponse, MB_OK);
        return false;
    }
    StatusLog.Replace(MessageCatalog::GetText(msg::kDownloadingClient));
    StatusHandOff(job);

    ClientFileSink sink;
    downloadClient.SetProgressHandler(ClientUpdateProgress, &job);
    downloadClient.SetUrl(ClientUpdateAddress(reply));
    downloadClient.SetResponseSink(&sink);
    const int result = downloadClient.Perform();
    downloadClient.SetResponseSink(nullptr);

    // The file is written as it arrives, so a card that refuses it shows as a failed write
    // (message 58, numbered 0: no list entry is involved), not as a failed download.
    if (sink.failed()) {
        ShowJobMessage(job, msg::kCannotCreateFile, MB_OK, {0});
        return false;
    }
    if (result != 0) {
        ShowJobMessage(job, msg::kErrorDownloadingData, MB_OK);
        return false;
    }
    if (!sink.Commit()) {
        ShowJobMessage(job, msg::kCannotCreateFile, MB_OK, {0});
        return false;
    }
    job.hwnd->PostJobMessage(WM_JOB_EXIT, 1, 0);
    return true;
}

}  // namespace kivra
