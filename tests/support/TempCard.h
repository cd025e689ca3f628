// A temporary card folder for a test: created empty inside a private parent folder, made the
// current directory (the card's root) for the test's lifetime, then removed with its parent and
// the old current directory restored.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kivra::test {

// The whole file's bytes; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& file);

class TempCard {
  public:
    TempCard();
    ~TempCard();
    TempCard(const TempCard&) = delete;
    TempCard& operator=(const TempCard&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Writes a file below the card (folders created); `path` uses '/'.
    void Write(std::string_view path, std::string_view contents) const;
    // The file's bytes; empty when it does not exist.
    std::string Read(std::string_view path) const;
    bool Exists(std::string_view path) const;

  private:
    std::filesystem::path parent_;
    std::filesystem::path root_;
    std::filesystem::path previous_;
};

}  // namespace kivra::test
