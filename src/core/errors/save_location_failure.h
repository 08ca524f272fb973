#pragma once

namespace qn {

// Why a file could not be written where the user chose, as the user is told it (beside the folder,
// in the user's language); the path and the system's own text go to the log only.
enum class SaveLocationFailure {
    // No reason we can name.
    general,
    // The folder is not there (or a file stands where the folder should be).
    folderMissing,
    // The folder (or the file to replace) may not be written by this user.
    noPermission,
    // The name is longer than the folder's file system holds.
    nameTooLong,
    // A folder has the name chosen.
    folderNamed,
    // The disk holds no room for the file.
    diskFull,
};

} // namespace qn
