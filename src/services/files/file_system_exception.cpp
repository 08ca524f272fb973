/*
 * Formats a file error's message and path into one text, which the base exception stores and
 * toString() reads back.
 */
#include "services/files/file_system_exception.h"

namespace qn {

namespace {

std::string describe(const QString& message, const QString& path) {
    return (QStringLiteral("FileSystemException: ") + message + QStringLiteral(", path = '") + path +
            QStringLiteral("'"))
        .toStdString();
}

} // namespace

// The base is initialised before the members, so describe() reads both strings before they are
// moved from.
FileSystemException::FileSystemException(QString message, QString path)
    : std::runtime_error(describe(message, path)), m_message(std::move(message)), m_path(std::move(path)) {}

QString FileSystemException::toString() const { return QString::fromStdString(what()); }

FileTooLargeException::FileTooLargeException(QString path, qint64 bytesSeen, qint64 limit)
    : FileSystemException(QStringLiteral("File exceeds %1 bytes").arg(limit), std::move(path)),
      m_bytesSeen(bytesSeen), m_limit(limit) {}

} // namespace qn
