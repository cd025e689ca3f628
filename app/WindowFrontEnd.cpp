#include "app/WindowFrontEnd.h"

#ifdef KIVRA_HAVE_GTK
#include "app/KivraDlg.h"
#include "job/UpdateJob.h"
#include "ui/gtk/GtkBackend.h"
#include "ui/gtk/TestScript.h"
#endif

namespace kivra {

#ifdef KIVRA_HAVE_GTK
namespace {

// The main dialog and every other dialog in GTK windows.
class GtkFrontEnd : public FrontEnd {
  public:
    GtkFrontEnd() { gtk::StartTestScriptFromEnvironment(backend_); }

    DialogBackend& Backend() override { return backend_; }

    // Exit, Esc or the window's close during a job: the job stops at its next transfer step and
    // removes its temporary file; what it still asks is answered as a user who cancels would.
    // The windows are gone; the main loop runs until the job has reported its end.
    void EndedDuringJob(CKivraDlg& dialog) override {
        RequestJobStop();
        backend_.BeginClosing();
        backend_.PumpUntil([&dialog] { return !dialog.JobRunning(); });
    }

  private:
    gtk::GtkBackend backend_;
};

}  // namespace

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(std::string& why) {
    if (!gtk::InitialiseGtk(why)) {
        return nullptr;
    }
    return std::make_unique<GtkFrontEnd>();
}
#else
std::unique_ptr<FrontEnd> MakeWindowFrontEnd(std::string& why) {
    why = "this build has no window";
    return nullptr;
}
#endif

}  // namespace kivra
