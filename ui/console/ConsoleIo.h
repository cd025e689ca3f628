// The terminal's three streams, shared by the user-interface thread and a job's thread: every
// write and every read of a line happens under one lock, so a message box never tears a status
// line apart.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kivra::console {

class ConsoleIo {
  public:
    ConsoleIo(FILE* in, FILE* out, FILE* err);
    ~ConsoleIo();

    void Out(std::string_view text);
    // Writes `text` as a line of its own: after a line feed when the output so far does not end
    // with one.
    void OutLine(std::string_view text);
    void Err(std::string_view text);
    // Writes `prompt` to standard error and reads one line (without its line end); nothing at
    // the end of input.
    std::optional<std::string> ReadLine(std::string_view prompt);

    // Whether standard error is a terminal (progress bars are drawn only then).
    bool ErrIsTerminal() const { return errIsTerminal_; }

    // A line of progress drawn on standard error and overwritten in place; any other output
    // first clears it. It never covers status text: see sharedTerminal_.
    void DrawProgress(std::string_view line);

    // Writes what is held back of an unfinished status line.
    void Flush();
    // At the end of a run: standard output ends with a line end, whatever the last status was.
    void FinishOutput();

    // Called (once, without the lock) when standard output cannot be written any more, as when
    // the reader of a pipe has gone.
    void SetOutputLostHandler(std::function<void()> handler) { outputLost_ = std::move(handler); }

  private:
    void ClearProgressLocked();
    void WriteOutLocked(std::string_view text);
    // Before standard error gets text: what is held goes out, and on a shared terminal the
    // text starts a line of its own.
    void ReleaseHeldLocked();

    FILE* in_;
    FILE* out_;
    FILE* err_;
    bool inIsTerminal_;
    bool errIsTerminal_;
    // Standard output and standard error are the same terminal. Then an unfinished status line
    // ("Downloading file: X - 5 bytes:") is held back until its end arrives, so the progress
    // line, redrawn in place on the cursor's row, never erases it.
    bool sharedTerminal_;
    std::string held_;
    bool screenAtLineStart_ = true;  // the terminal's cursor, as far as our output moved it
    bool outAtLineStart_ = true;
    bool progressShown_ = false;
    bool outputLostCalled_ = false;
    std::function<void()> outputLost_;
    std::mutex mutex_;
};

}  // namespace kivra::console
