// The terminal's three streams, shared by the user-interface thread and a job's thread: every
// write and every read of a line happens under one lock, so a message box never tears a status
// line apart.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kivra::console {

class ConsoleIo {
  public:
    ConsoleIo(FILE* in, FILE* out, FILE* err);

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
    // first clears it.
    void DrawProgress(std::string_view line);

  private:
    void ClearProgressLocked();

    FILE* in_;
    FILE* out_;
    FILE* err_;
    bool inIsTerminal_;
    bool errIsTerminal_;
    bool outAtLineStart_ = true;
    bool progressShown_ = false;
    std::mutex mutex_;
};

}  // namespace kivra::console
