// Log files sent by the tool, kept below DATA/uploads/<serial>/<session>/<folder>/<name>.
// A file is written whole under a temporary name and then linked into place, so a reader never
// sees half a file, and an existing upload is never replaced: a second file of the same name in
// the same folder gets ".1", ".2", ... appended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivra::server {

class UploadStore {
  public:
    explicit UploadStore(std::filesystem::path uploadsRoot);

    // `serial` must satisfy IsSafeSerial, `dir` be empty or satisfy IsSafeRelativeDir, `name`
    // satisfy IsPlainFileName; the final path is checked to stay inside the session's folder.
    // Returns the stored path relative to the uploads folder, or nullopt with `error`.
    std::optional<std::string> Store(std::string_view serial, int64_t sessionId,
                                     std::string_view dir, std::string_view name,
                                     std::string_view contents, std::string* error);

  private:
    std::filesystem::path root_;
};

}  // namespace kivra::server
