#include "update/StylesheetDeployment.h"

#include <string>
#include <string_view>
#include <vector>

#include "card/AtomicFileWriter.h"
#include "card/CardFiles.h"
#include "platform/DirectoryListing.h"
#include "platform/FileSystem.h"

namespace kivra {

namespace {

constexpr char kSourceFolder[] = "Reports";
constexpr char kStylesheet[] = "table.css";

// Walks `folder` depth-first, subfolders as the listing returns them. Links are not followed,
// so the walk stays on the card and cannot loop.
void ReplaceStylesheetCopies(const FolderIdentity& source, const std::string& master,
                             const std::string& folder) {
    FolderIdentity self;
    if (!GetFolderIdentity(folder, self)) {
        return;
    }
    // The master's own folder is recognised by identity, not by how its path is spelled.
    const bool isSource = self == source;
    std::vector<DirectoryEntry> entries;
    if (!ListDirectory(folder, entries)) {
        return;
    }
    std::vector<std::string> subfolders;
    std::vector<std::string> copies;
    for (const DirectoryEntry& entry : entries) {
        if (entry.folder) {
            subfolders.push_back(folder + "/" + entry.name);
        } else if (!isSource && entry.name == kStylesheet) {
            copies.push_back(folder + "/" + entry.name);
        }
    }
    for (const std::string& path : copies) {
        WriteFileAtomically(path, master);  // a failed copy leaves its target as it was
    }
    for (const std::string& path : subfolders) {
        ReplaceStylesheetCopies(source, master, path);
    }
}

}  // namespace

void DeployReportStylesheet() {
    // The master is read only where its path stays on the card: a Reports that is a link to a
    // folder elsewhere must not bring that folder's file onto the card.
    std::string master;
    std::string masterPath;
    const bool haveMaster =
        ResolveCardPath(std::string(kSourceFolder) + "\\" + kStylesheet, masterPath) &&
        ReadWholeFile(masterPath, master);
    FolderIdentity source;
    if (haveMaster && GetFolderIdentity(kSourceFolder, source)) {
        ReplaceStylesheetCopies(source, master, kSourceFolder);
    }
    // The folders are made whether or not there is a master, but never through a link that
    // leads off the card; their results are not looked at.
    std::string target;
    if (!ResolveCardPath("AppData\\DIZ\\Reports\\table.css", target)) {
        return;
    }
    MakeParentDirectories(target);
    if (haveMaster) {
        WriteFileAtomically(target, master);
    }
}

}  // namespace kivra
