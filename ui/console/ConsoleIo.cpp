/*
 * Wraps the three console streams so that every write and line read happens under mutex_. Flags
 * track where the cursor stands, so output, prompts and the in-place progress line do not
 * overwrite one another. When standard output and standard error share a terminal, Out holds back
 * an unfinished last line in held_ and writes only whole lines. Err and ReadLine release that held
 * text first and, if the cursor is left inside a line, end it on standard error. DrawProgress
 * redraws a single line cut to the terminal's width, and any other output clears that line first.
 */
#include "ui/console/ConsoleIo.h"

#include <algorithm>

#include "platform/Terminal.h"

namespace kivra::console {

namespace {

// Columns a UTF-8 sequence's character takes: two for the wide East Asian ranges.
int Columns(char32_t c) {
    // Code points outside these ranges, including controls and combining marks, count as one
    // column.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                   (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                   (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                   (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD)
               ? 2
               : 1;
}

// The line cut to fit `width` columns, so that it never wraps: a wrapped line would leave its
// first rows behind when it is redrawn in place.
std::string FitToWidth(std::string_view line, int width) {
    std::string out;
    int used = 0;
    size_t i = 0;
    while (i < line.size()) {
        const unsigned char lead = static_cast<unsigned char>(line[i]);
        // The lead byte sets the sequence length, cut short at the end of the input. For C3 A9:
        // length 2, c = (0xC3 & 0x1F) << 6 | 0x29 = 0xE9, one column.
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        length = std::min(length, line.size() - i);
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (size_t k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        }
        const int columns = Columns(c);
        // The loop stops before the first character that would overflow, so a wide character
        // reaching the last column is dropped whole.
        if (used + columns > width) {
            break;
        }
        out.append(line.substr(i, length));
        used += columns;
        i += length;
    }
    return out;
}

int TerminalWidth(FILE* stream) {
    const size_t columns = TerminalColumns(stream);
    // An unknown width, or one of a single column, falls back to 80.
    return columns > 1 ? static_cast<int>(columns) : 80;
}

}  // namespace

ConsoleIo::ConsoleIo(FILE* in, FILE* out, FILE* err)
    : in_(in),
      out_(out),
      err_(err),
      inIsTerminal_(IsTerminal(in)),
      errIsTerminal_(IsTerminal(err)),
      sharedTerminal_(SameTerminal(out, err)) {}

ConsoleIo::~ConsoleIo() {
    Flush();
}

void ConsoleIo::ClearProgressLocked() {
    if (progressShown_) {
        // CR returns to column 0 and ESC[K erases to the line's end, wiping the bar.
        std::fputs("\r\033[K", err_);
        std::fflush(err_);
        progressShown_ = false;
    }
}

void ConsoleIo::WriteOutLocked(std::string_view text) {
    if (text.empty()) {
        return;
    }
    ClearProgressLocked();
    const bool written = std::fwrite(text.data(), 1, text.size(), out_) == text.size();
    if ((!written || std::fflush(out_) != 0) && outputLost_ && !outputLostCalled_) {
        outputLostCalled_ = true;
        // The handler ends the run; it must not find the lock taken by this thread's caller.
        mutex_.unlock();
        outputLost_();
        // The lock is taken again before returning, so the caller's guard still owns it when it
        // unlocks.
        mutex_.lock();
    }
    if (sharedTerminal_) {
        // The cursor flag follows standard output only when it is the same screen.
        screenAtLineStart_ = text.back() == '\n';
    }
}

void ConsoleIo::ReleaseHeldLocked() {
    WriteOutLocked(held_);
    held_.clear();
    // Held text without a line end left the cursor inside a line; a line feed on standard error
    // ends it before the next text appears.
    if (sharedTerminal_ && !screenAtLineStart_) {
        ClearProgressLocked();
        std::fputc('\n', err_);
        screenAtLineStart_ = true;
    }
}

void ConsoleIo::Out(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (text.empty()) {
        return;
    }
    // This records the end of the text as given, held part included, which OutLine relies on.
    outAtLineStart_ = text.back() == '\n';
    if (!sharedTerminal_) {
        WriteOutLocked(text);
        return;
    }
    held_.append(text);
    // With held_ "a\nb", "a\n" is written and "b" waits for its line end.
    const size_t end = held_.rfind('\n');
    if (end != std::string::npos) {
        WriteOutLocked(std::string_view(held_).substr(0, end + 1));
        held_.erase(0, end + 1);
    }
}

void ConsoleIo::OutLine(std::string_view text) {
    std::string line = outAtLineStart_ ? std::string() : std::string("\n");
    line.append(text);
    line.push_back('\n');
    Out(line);
}

void ConsoleIo::Flush() {
    std::lock_guard lock(mutex_);
    WriteOutLocked(held_);
    held_.clear();
    ClearProgressLocked();
}

void ConsoleIo::FinishOutput() {
    bool atLineStart = false;
    {
        std::lock_guard lock(mutex_);
        atLineStart = outAtLineStart_;
    }
    if (!atLineStart) {
        Out("\n");
    }
    Flush();
}

void ConsoleIo::Err(std::string_view text) {
    std::lock_guard lock(mutex_);
    ReleaseHeldLocked();
    ClearProgressLocked();
    // Standard output is flushed first, so the screen shows both streams in call order.
    std::fflush(out_);
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fflush(err_);
    if (!text.empty()) {
        screenAtLineStart_ = text.back() == '\n';
    }
}

std::optional<std::string> ConsoleIo::ReadLine(std::string_view prompt) {
    std::lock_guard lock(mutex_);
    ReleaseHeldLocked();
    ClearProgressLocked();
    std::fflush(out_);
    std::fwrite(prompt.data(), 1, prompt.size(), err_);
    std::fflush(err_);
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(in_)) != EOF) {
        // Any byte read, even a lone line feed, gives a line; only immediate end of input gives
        // nothing.
        any = true;
        if (c == '\n') {
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!inIsTerminal_) {
        // Nothing echoed the answer: end the prompt's line so what follows starts a line.
        std::fputc('\n', err_);
        std::fflush(err_);
    }
    screenAtLineStart_ = true;
    if (!any) {
        return std::nullopt;
    }
    // A CR left by CR LF input is stripped.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

void ConsoleIo::DrawProgress(std::string_view line) {
    if (!errIsTerminal_) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (!screenAtLineStart_ && !progressShown_) {
        // Standard output is another file, but our own error output left the cursor inside a
        // line: the bar goes below it.
        std::fputc('\n', err_);
        screenAtLineStart_ = true;
    }
    std::fputs("\r\033[K", err_);
    // The line is cut one column short of the terminal's width.
    const std::string fitted = FitToWidth(line, TerminalWidth(err_) - 1);
    std::fwrite(fitted.data(), 1, fitted.size(), err_);
    std::fflush(err_);
    progressShown_ = true;
}

}  // namespace kivra::console
