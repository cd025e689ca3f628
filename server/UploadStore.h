// Log files sent by the tool, kept below DATA/uploads/<serial>/<session>/<folder>/<name>, each
// with its row in the state. An upload counts as kept only when both are durable:
//   1. a journal row names the staged file about to be written;
//   2. the file is written under DATA/uploads/.staging and synced;
//   3. it is hard-linked into place (never replacing an existing upload: a second file of the
//      same name in the same folder gets ".1", ".2", ... appended) and its folder synced;
//   4. the upload's row replaces the journal row in one transaction;
//   5. the staged name is removed.
// A failure at any step undoes the steps before it; a crash leaves a journal row or a staged
// file, which Recover undoes at the next start, so no file is left without its row.
#pragma once

#include "server/StateStore.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivra::server {

class UploadStore {
  public:
    UploadStore(std::filesystem::path uploadsRoot, StateStore& state);

    // Makes the uploads folder private (0700) and undoes uploads a crash interrupted. Returns a
    // line for the log when there was something to undo.
    std::string Recover();

    // `serial` must satisfy IsSafeSerial, `dir` be empty or satisfy IsSafeRelativeDir, `name`
    // satisfy IsPlainFileName; the final path is checked to stay inside the session's folder.
    // Returns the stored record, or nullopt with `error` (and nothing left behind).
    std::optional<UploadRecord> Store(std::string_view serial, int64_t sessionId,
                                      std::string_view dir, std::string_view name,
                                      std::string_view contents, std::string* error);

  private:
    std::filesystem::path staging() const { return root_ / ".staging"; }

    std::filesystem::path root_;
    StateStore& state_;
};

}  // namespace kivra::server
