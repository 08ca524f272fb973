#include "host/qt/qt_file_system.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace qn::host {

EntryKind QtFileSystem::kind(const std::string& path) const {
    const QByteArray native = QFile::encodeName(QString::fromStdString(path));
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        return EntryKind::missing;
    }
    if (S_ISDIR(info.st_mode)) {
        return EntryKind::directory;
    }
    // Devices, pipes and sockets are no files anybody shares.
    return S_ISREG(info.st_mode) ? EntryKind::regularFile : EntryKind::other;
}

std::optional<std::string> QtFileSystem::read(const std::string& path, std::size_t maxBytes) const {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.read(static_cast<qint64>(maxBytes));
    return bytes.toStdString();
}

} // namespace qn::host
