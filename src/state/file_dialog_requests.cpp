#include "state/file_dialog_requests.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

namespace qn {

FileDialogRequests::FileDialogRequests(QObject* parent) : FileDialogRequests(UserFolders{}, parent) {}

FileDialogRequests::FileDialogRequests(UserFolders folders, QObject* parent)
    : QObject(parent), m_folders(std::move(folders)) {
    if (!m_folders.documents) {
        m_folders.documents = [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };
    }
    if (!m_folders.home) {
        m_folders.home = [] { return QDir::homePath(); };
    }
}

FileDialogRequests::~FileDialogRequests() {
    // Whoever still waits hears a cancel rather than waiting for ever.
    if (m_pending) {
        m_pending = false;
        emit settled(m_request, QString());
    }
}

QString FileDialogRequests::documentsFolder() const {
    // A desktop names its documents folder whether or not it exists (a fresh account on a minimal
    // desktop has none): a dialog opened there would save nowhere. The home folder stands in then;
    // nothing is made behind the user's back.
    const QString folder = m_folders.documents();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : m_folders.home();
}

QUrl FileDialogRequests::startFolder() const {
    return QUrl::fromLocalFile(documentsFolder());
}

void FileDialogRequests::setHostAttached(bool attached) {
    if (m_hostAttached == attached) {
        return;
    }
    m_hostAttached = attached;
    if (!attached && m_pending) {
        settle(QString());
    }
    emit hostAttachedChanged();
}

QCoro::Task<std::optional<QString>> FileDialogRequests::ask(QString dialogTitle) {
    if (m_pending) {
        settle(QString());
    }
    const quint64 request = ++m_request;
    m_pending = true;
    m_title = dialogTitle;
    emit requestChanged();
    emit requested();
    QPointer<FileDialogRequests> self(this);
    while (true) {
        const auto [ended, chosen] = co_await qCoro(this, &FileDialogRequests::settled);
        if (ended == request) {
            if (chosen.isEmpty()) {
                co_return std::nullopt;
            }
            std::optional<QString> picked = chosen;
            co_return picked;
        }
        if (!self) {
            co_return std::nullopt;
        }
    }
}

bool FileDialogRequests::offers(const QString& /*path*/) const { return true; }

void FileDialogRequests::answer(const QUrl& file) {
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    settle(!path.isEmpty() && offers(path) ? path : QString());
}

void FileDialogRequests::cancel() { settle(QString()); }

void FileDialogRequests::settle(const QString& chosen) {
    if (!m_pending) {
        return;
    }
    m_pending = false;
    emit requestChanged();
    emit settled(m_request, chosen);
}

} // namespace qn
