#include "support/TempCard.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace kivra::test {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TempCard::TempCard() {
    // The card sits in a parent folder of its own, so what a test finds beside the card (or a
    // faulty path check writes there) belongs to this card alone. The parent is a new folder of
    // an unguessable name (create_directory fails on an existing one).
    std::random_device random;
    for (int attempt = 0; attempt < 100 && parent_.empty(); ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("kivra-card-" + std::to_string(random()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            parent_ = candidate;
        }
    }
    root_ = parent_ / "card";
    fs::create_directory(root_);
    previous_ = fs::current_path();
    fs::current_path(root_);
}

TempCard::~TempCard() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    // Undo read-only bits a test may have set, so removal works.
    for (auto it = fs::recursive_directory_iterator(parent_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink()) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(parent_, ec);
}

void TempCard::Write(std::string_view path, std::string_view contents) const {
    const fs::path full = root_ / fs::path(path);
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string TempCard::Read(std::string_view path) const {
    return ReadAll(root_ / fs::path(path));
}

bool TempCard::Exists(std::string_view path) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(root_ / fs::path(path), ec));
}

}  // namespace kivra::test
