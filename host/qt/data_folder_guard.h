#pragma once

// Two instances never run over one data folder: two windows over one database, two sync engines.
// The single-instance lock in the runtime folder decides who serves the hand-over, but it can be
// removed or replaced while its instance runs; this guard lies with the data itself. A start holds
// it from before the library opens the database until the process ends.

#include <QString>

namespace qn::host {

class DataFolderGuard {
public:
    enum class State {
        // This process holds the folder.
        held,
        // A running process holds it.
        heldElsewhere,
        // It cannot be taken (the folder cannot be made or locked, something else lies where the
        // guard's file goes): problem() says why.
        unavailable,
    };

    // The file in the folder that the guard locks besides the folder itself. It is never read or
    // written, and never removed.
    static constexpr const char* kFileName = "quorvelin.instance";

    // Makes the folder when it is missing and takes an exclusive lock on the folder and on the
    // guard's file in it, without waiting. The locks go with the process (never to a program it
    // starts) and end with it, however it ends.
    explicit DataFolderGuard(const QString& folder);
    ~DataFolderGuard();
    DataFolderGuard(const DataFolderGuard&) = delete;
    DataFolderGuard& operator=(const DataFolderGuard&) = delete;

    State state() const { return m_state; }
    const QString& folder() const { return m_folder; }
    // What went wrong when the guard is unavailable: what could not be done, and the system's words.
    const QString& problem() const { return m_problem; }

private:
    State take();
    State fail(const QString& what);

    QString m_folder;
    int m_folderFd = -1;
    int m_fileFd = -1;
    State m_state = State::unavailable;
    QString m_problem;
};

} // namespace qn::host
