#pragma once

#include <QString>

#include <stdexcept>

namespace qn {

// A failed file operation: what failed and the path it failed on.
class FileSystemException : public std::runtime_error {
public:
    FileSystemException(QString message, QString path);
    const QString& message() const noexcept { return m_message; }
    const QString& path() const noexcept { return m_path; }
    // "FileSystemException: <message>, path = '<path>'"
    QString toString() const;

private:
    QString m_message;
    QString m_path;
};

// A copy stopped because the source turned out larger than its limit.
class FileTooLargeException : public FileSystemException {
public:
    FileTooLargeException(QString path, qint64 bytesSeen, qint64 limit);
    // The bytes read before the copy stopped: more than the limit, not necessarily the whole file.
    qint64 bytesSeen() const noexcept { return m_bytesSeen; }
    qint64 limit() const noexcept { return m_limit; }

private:
    qint64 m_bytesSeen;
    qint64 m_limit;
};

} // namespace qn
