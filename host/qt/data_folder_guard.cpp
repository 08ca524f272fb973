#include "host/qt/data_folder_guard.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn::host {

namespace {

enum class LockTry { taken, heldElsewhere, failed };

// flock, not fcntl: an fcntl lock goes away when the process closes any descriptor of the file
// (the database's own code opens the folder to flush it), an flock only with its own descriptor.
LockTry lockExclusively(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return LockTry::heldElsewhere;
        }
        if (errno != EINTR) {
            return LockTry::failed;
        }
    }
    return LockTry::taken;
}

} // namespace

DataFolderGuard::DataFolderGuard(const QString& folder) : m_folder(folder) { m_state = take(); }

DataFolderGuard::~DataFolderGuard() {
    // Closing lets go of the locks.
    for (const int fd : {m_fileFd, m_folderFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

DataFolderGuard::State DataFolderGuard::fail(const QString& what) {
    m_problem = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return State::unavailable;
}

DataFolderGuard::State DataFolderGuard::take() {
    if (m_folder.isEmpty()) {
        m_problem = QStringLiteral("no data folder");
        return State::unavailable;
    }
    if (!QDir().mkpath(m_folder)) {
        return fail(QStringLiteral("cannot create the folder"));
    }
    m_folderFd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0) {
        return fail(QStringLiteral("cannot open the folder"));
    }
    // The folder's own lock holds even when the guard's file is removed under a running instance.
    // Some file systems lock no folder: the file's lock is the guard there.
    if (lockExclusively(m_folderFd) == LockTry::heldElsewhere) {
        return State::heldElsewhere;
    }
    // Never waits: a named pipe in its place opens at once and is refused below.
    m_fileFd = ::openat(m_folderFd, kFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (m_fileFd < 0) {
        return fail(QStringLiteral("cannot open ") + QLatin1String(kFileName));
    }
    struct stat info {};
    if (::fstat(m_fileFd, &info) != 0) {
        return fail(QStringLiteral("cannot look at ") + QLatin1String(kFileName));
    }
    if (!S_ISREG(info.st_mode)) {
        m_problem = QLatin1String(kFileName) + QStringLiteral(" is not a file");
        return State::unavailable;
    }
    switch (lockExclusively(m_fileFd)) {
    case LockTry::taken:
        return State::held;
    case LockTry::heldElsewhere:
        return State::heldElsewhere;
    case LockTry::failed:
        break;
    }
    return fail(QStringLiteral("cannot lock ") + QLatin1String(kFileName));
}

} // namespace qn::host
