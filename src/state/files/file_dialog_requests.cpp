#include "state/files/file_dialog_requests.h"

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
    m_unusableAnswer.clear();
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

namespace {

// The local path a dialog's answer names, empty when it names none. Qt Quick's own dialog answers a
// name typed into its field as its folder's path and the name read as an address without a scheme:
// no file address, and a "#" or "?" in the name taken for the start of a fragment or a query.
QString fileDialogRequestsLocalPath(const QUrl& file, const QUrl& folder) {
    if (file.isLocalFile()) {
        return file.toLocalFile();
    }
    if (file.isEmpty() || !file.scheme().isEmpty() || !file.host().isEmpty()) {
        return {};
    }
    QString path = file.path(QUrl::FullyDecoded);
    if (file.hasQuery()) {
        path += u'?' + file.query(QUrl::FullyDecoded);
    }
    if (file.hasFragment()) {
        path += u'#' + file.fragment(QUrl::FullyDecoded);
    }
    if (path.isEmpty()) {
        return {};
    }
    if (QDir::isAbsolutePath(path)) {
        return QDir::cleanPath(path);
    }
    return folder.isLocalFile() ? QDir::cleanPath(QDir(folder.toLocalFile()).filePath(path)) : QString();
}

} // namespace

void FileDialogRequests::answer(const QUrl& file, const QUrl& folder) {
    const QString path = fileDialogRequestsLocalPath(file, folder);
    if (m_pending && path.isEmpty() && !file.isEmpty()) {
        m_unusableAnswer = file;
    }
    if (!m_pending) {
        return;
    }
    if (path.isEmpty() || !offers(path)) {
        settle(QString());
        return;
    }
    take(path);
}

void FileDialogRequests::take(const QString& path) { settle(path); }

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
