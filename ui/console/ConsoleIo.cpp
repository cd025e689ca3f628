#include "ui/console/ConsoleIo.h"

#include "platform/Terminal.h"

namespace kivra::console {

ConsoleIo::ConsoleIo(FILE* in, FILE* out, FILE* err)
    : in_(in),
      out_(out),
      err_(err),
      inIsTerminal_(IsTerminal(in)),
      errIsTerminal_(IsTerminal(err)) {}

void ConsoleIo::ClearProgressLocked() {
    if (progressShown_) {
        std::fputs("\r\033[K", err_);
        progressShown_ = false;
    }
}

void ConsoleIo::Out(std::string_view text) {
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
    if (!text.empty()) {
        outAtLineStart_ = text.back() == '\n';
    }
}

void ConsoleIo::OutLine(std::string_view text) {
    std::string line = outAtLineStart_ ? std::string() : std::string("\n");
    line.append(text);
    line.push_back('\n');
    Out(line);
}

void ConsoleIo::Err(std::string_view text) {
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    std::fflush(out_);
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fflush(err_);
}

std::optional<std::string> ConsoleIo::ReadLine(std::string_view prompt) {
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    std::fflush(out_);
    std::fwrite(prompt.data(), 1, prompt.size(), err_);
    std::fflush(err_);
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(in_)) != EOF) {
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
    if (!any) {
        return std::nullopt;
    }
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
    std::fputs("\r\033[K", err_);
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
    progressShown_ = true;
}

}  // namespace kivra::console
