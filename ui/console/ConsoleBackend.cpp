/*
 * Plays the dialog framework on a terminal. A modal dialog runs the presenter function registered
 * for its template id, and messages and cross-thread calls pass through a UiThreadQueue that
 * PumpUntil drains. Changes to the main dialog's controls become output: the status box reaches
 * standard output through StatusWriter, and the two bars with their labels are redrawn as one
 * progress line on standard error. Message boxes and the save dialog use ConsoleIo. Each box and
 * the chosen path are recorded under mutex_, so another thread can read them after the run.
 */
#include "ui/console/ConsoleBackend.h"

#include <algorithm>
#include <cctype>

#include "catalog/MessageCatalog.h"
#include "catalog/MessageIds.h"
#include "job/MessageBoxKinds.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "res/ControlIds.h"
#include "res/DialogTemplate.h"
#include "ui/CDialog.h"
#include "ui/console/TerminalText.h"

namespace kivra::console {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // Bytes are passed to tolower as unsigned char, so bytes above 0x7F never arrive as negative
    // values; only ASCII letters change.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string Trim(std::string_view s) {
    // Only spaces and tabs are stripped: " yes\t" gives "yes", and an all-blank line gives an
    // empty string.
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

const char* KindOf(unsigned type) {
    // The icon bits choose the kind: MB_YESNO | MB_ICONWARNING is 0x34, masked to 0x30, giving
    // "warning". Without an icon, a Yes/No box still counts as a question.
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return "error";
        case MB_ICONQUESTION:
            return "question";
        case MB_ICONWARNING:
            return "warning";
        case MB_ICONINFORMATION:
            return "information";
        default:
            return (type & 0x0F) == MB_YESNO ? "question" : "message";
    }
}

std::string Bar(const CWnd& bar, size_t width) {
    const int span = bar.RangeUpper() - bar.RangeLower();
    // The position is clamped into the range, and an empty or inverted range fills nothing. With
    // range 0..100, position 50 and width 20, filled = 20 * 50 / 100 = 10, giving
    // "[##########----------]".
    const int pos = std::clamp(bar.GetPos() - bar.RangeLower(), 0, std::max(span, 0));
    const size_t filled =
        span > 0 ? width * static_cast<size_t>(pos) / static_cast<size_t>(span) : 0;
    std::string text(width + 2, '-');
    text.front() = '[';
    text.back() = ']';
    std::fill_n(text.begin() + 1, filled, '#');
    return text;
}
// Whether `path` can be a file to save: something after its last separator, and not "." or "..".
bool NamesAFile(std::string_view path) {
    // Only '/' counts as a separator: "docs/" leaves an empty name and fails, while "a/b.pdf"
    // leaves "b.pdf" and passes.
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return !name.empty() && name != "." && name != "..";
}

}  // namespace

std::string FormatMessageBox(std::u16string_view text, unsigned type) {
    // Line feeds continue the box on the next line; other control characters are escaped.
    std::u16string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        // The CR of a CR LF pair is dropped and its LF is handled on the next pass; a lone CR is
        // escaped.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            continue;
        }
        if (text[i] == u'\n') {
            shown.push_back(u'\n');
        } else {
            AppendForTerminal(text[i], shown);
        }
    }
    const std::string body = Utf16ToUtf8(shown);
    std::string out = KindOf(type);
    out += ": ";
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        out.push_back(c);
        if (c == '\n') {
            // Continuation lines are indented: "A\nB" in a plain box gives "message: A\n  B\n".
            out += "  ";
        }
    }
    out.push_back('\n');
    return out;
}

bool IsYes(std::string_view line) {
    // "Y " counts as yes, but "yeah" does not.
    const std::string answer = Lower(Trim(line));
    return answer == "y" || answer == "yes";
}

ConsoleBackend::ConsoleBackend(ConsoleIo& io) : io_(io) {}

void ConsoleBackend::SetPresenter(int templateId, Presenter presenter) {
    presenters_[templateId] = std::move(presenter);
}

void ConsoleBackend::SetSavePath(std::optional<std::string> path, std::string directory) {
    savePath_ = std::move(path);
    saveDirectory_ = std::move(directory);
}

std::vector<ConsoleBackend::BoxRecord> ConsoleBackend::Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

std::optional<std::pair<size_t, std::string>> ConsoleBackend::SavedPath() const {
    std::lock_guard lock(mutex_);
    return saved_;
}

void ConsoleBackend::PumpUntil(const std::function<bool()>& done) {
    queue_.PumpUntil(done);
}

void ConsoleBackend::Unrealise(CDialog& dialog) {
    queue_.Forget(dialog);
}

void ConsoleBackend::ControlChanged(CDialog& dialog, CWnd& control) {
    if (dialog.TemplateId() != IDD_KIVRA_DIALOG) {
        return;
    }
    switch (control.GetDlgCtrlID()) {
        case kivra_dlg::IDC_STATUS: {
            std::u16string_view appended;
            std::string part;
            // CatchUp measures the box against statusShown_. Appended text is passed on alone, and
            // a replaced text whole, so output already written is not repeated.
            switch (control.CatchUp(statusShown_, appended)) {
                case CWnd::TextUpdate::None:
                    break;
                case CWnd::TextUpdate::Append:
                    part = status_.Append(appended);
                    break;
                case CWnd::TextUpdate::Replace:
                    part = status_.Update(control.GetWindowText());
                    break;
            }
            // A part can come back empty, for instance when only a CR is held back; nothing is
            // written then.
            if (!part.empty()) {
                io_.Out(part);
            }
            break;
        }
        case kivra_dlg::IDC_COUNT_BAR:
        case kivra_dlg::IDC_COUNT_LABEL:
        case kivra_dlg::IDC_FILE_BAR:
        case kivra_dlg::IDC_FILE_LABEL:
            DrawProgress(dialog);
            break;
        default:
            break;
    }
}

void ConsoleBackend::DrawProgress(CDialog& dialog) {
    if (!io_.ErrIsTerminal()) {
        return;
    }
    std::string line;
    for (auto [barId, labelId] : {std::pair{kivra_dlg::IDC_COUNT_BAR, kivra_dlg::IDC_COUNT_LABEL},
                                  {kivra_dlg::IDC_FILE_BAR, kivra_dlg::IDC_FILE_LABEL}}) {
        const CWnd* bar = dialog.GetDlgItem(barId);
        const CWnd* label = dialog.GetDlgItem(labelId);
        if (bar && bar->IsWindowVisible()) {
            // Label text is escaped with its line feeds, so the progress output stays on one row.
            line += Bar(*bar, 20) + " ";
        }
        if (label && label->IsWindowVisible() && !label->GetWindowText().empty()) {
            line += Utf16ToUtf8(ForTerminal(label->GetWindowText(), false)) + "  ";
        }
    }
    if (!line.empty()) {
        io_.DrawProgress(line);
    }
}

int ConsoleBackend::RunModal(CDialog& dialog) {
    auto it = presenters_.find(dialog.TemplateId());
    if (it != presenters_.end()) {
        it->second(dialog);
    }
    // A dialog the presenter left open, or one without a presenter, is ended with IDCANCEL before
    // its result is read.
    if (dialog.IsOpen()) {
        dialog.EndDialog(IDCANCEL);
    }
    return dialog.Result();
}

void ConsoleBackend::EndModal(CDialog&) {
    // Re-tests a PumpUntil condition that may be waiting for this dialog to end.
    queue_.Wake();
}

void ConsoleBackend::Post(CDialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
    queue_.Post(dialog, message, wParam, lParam);
}

void ConsoleBackend::RunOnUiThread(const std::function<void()>& call) {
    queue_.RunOnUiThread(call);
}

int ConsoleBackend::MessageBox(CDialog*, const std::u16string& text, unsigned type) {
    {
        std::lock_guard lock(mutex_);
        // The box is recorded before it is shown, so Boxes reports it even when reading the answer
        // ends the run.
        boxes_.push_back({text, type});
    }
    io_.Err(FormatMessageBox(text, type));
    // Only Yes/No boxes read an answer; every other type answers IDOK.
    if ((type & 0x0F) != MB_YESNO) {
        return IDOK;
    }
    const auto line = io_.ReadLine(Utf16ToUtf8(MessageCatalog::GetText(msg::kAnswerYesNo)));
    // End of input counts as No.
    return line && IsYes(*line) ? IDYES : IDNO;
}

std::optional<std::string> ConsoleBackend::RunSaveDialog(const std::u16string& proposedName) {
    std::string given;
    if (savePath_) {
        // A path from the command line is used without prompting and without the replace question.
        given = *savePath_;
    } else {
        const std::string proposed = Utf16ToUtf8(proposedName);
        // An empty answer takes the proposal; a proposal or an answer that names no file (an
        // address ending in "docs/" proposes "docs/") is asked again.
        for (;;) {
            auto line = io_.ReadLine(Utf16ToUtf8(FormatText(
                MessageCatalog::GetText(msg::kSaveManualAs), {ForTerminal(proposedName, false)})));
            if (!line) {
                return std::nullopt;  // end of input cancels
            }
            given = Trim(*line).empty() ? proposed : *line;
            if (NamesAFile(given)) {
                break;
            }
        }
        // For the existence check, a relative name is looked up in saveDirectory_. Any existing
        // entry asks before replacing, and anything but yes cancels.
        if (GetPathKind(IsAbsolutePath(given) ? given : saveDirectory_ + "/" + given) !=
            PathKind::Missing) {
            auto replace = io_.ReadLine(Utf16ToUtf8(MessageCatalog::GetText(msg::kReplaceFile)));
            if (!replace || !IsYes(*replace)) {
                return std::nullopt;
            }
        }
    }
    // The prompting loop never yields an empty name, so only an empty path from the command line
    // stops here.
    if (given.empty()) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    // The path is paired with the number of boxes shown so far, which places the save among them.
    saved_ = std::pair{boxes_.size(), given};
    // A leading '/' or an empty save directory returns the path unchanged; otherwise it is joined
    // to saveDirectory_.
    if (given.front() == '/' || saveDirectory_.empty()) {
        return given;
    }
    return saveDirectory_ + "/" + given;
}

void ConsoleBackend::OpenDocument(const std::string&) {}

}  // namespace kivra::console
