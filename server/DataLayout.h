// Where the server keeps things below its data folder.
#pragma once

#include <filesystem>

namespace kivra::server {

// Names each place the server keeps under one data folder, fixed at construction; the accessors
// only join names onto `root` and touch nothing on disk, so a returned path may not exist yet.
struct DataLayout {
    explicit DataLayout(std::filesystem::path dataDir) : root(std::move(dataDir)) {}

    std::filesystem::path root;

    std::filesystem::path repository() const { return root / "repository"; }
    std::filesystem::path manifest() const { return root / "repository.manifest"; }
    std::filesystem::path stateFile() const { return root / "state.sqlite"; }
    std::filesystem::path uploads() const { return root / "uploads"; }
    std::filesystem::path clientDir() const { return root / "client"; }
    std::filesystem::path manualDir() const { return root / "manual"; }
};

}  // namespace kivra::server
