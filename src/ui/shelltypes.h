// File-type descriptions for the entry list's "Type" column, from the shared
// MIME database.
#pragma once

namespace pelmore::ui {

void InstallShellTypeNames();

}  // namespace pelmore::ui
