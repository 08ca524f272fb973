#pragma once

#include <QString>

#include <functional>

namespace qn {

// The user's own folders as the desktop names them, asked each time they matter: its documents
// folder (empty where it names none; it may name one that does not exist) and the home folder. One
// left empty stands for the desktop's own (QStandardPaths, QDir::homePath()).
struct UserFolders {
    std::function<QString()> documents;
    std::function<QString()> home;
};

} // namespace qn
