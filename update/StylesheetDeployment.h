// After an update run fetched a new report stylesheet, the master copy "Reports/table.css" is
// spread over the card: every "table.css" in a folder below "Reports" is replaced (none is
// created), and "AppData/DIZ/Reports/table.css" is written, its folders made as needed. Each
// copy is whole or not at all; nothing is reported; the current directory is not changed.
#pragma once

namespace kivra {

void DeployReportStylesheet();

}  // namespace kivra
