#pragma once

#include <filesystem>
#include <string>

namespace duskvane {

// Whether this user may create files in `folder`: asked by creating one, since only the
// file system knows what the folder's access list and the user's groups add up to.
bool FolderTakesNewFiles(const std::filesystem::path& folder);
// Whether `file` exists and this user may write it.
bool FileWritable(const std::filesystem::path& file);
// %APPDATA% as UTF-8 (the known folder, else the variable); empty when neither is known.
std::string WindowsAppDataFolder();
// %LOCALAPPDATA% as UTF-8, found the same way; empty when neither is known.
std::string WindowsLocalAppDataFolder();

}  // namespace duskvane
