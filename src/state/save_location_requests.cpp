#include "state/save_location_requests.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

namespace qn {

SaveLocationRequests::~SaveLocationRequests() {
    // Whoever still waits hears a cancel rather than waiting for ever.
    if (m_pending) {
        m_pending = false;
        emit settled(m_request, QString());
    }
}

QUrl SaveLocationRequests::suggestedFile() const {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) {
        folder = QDir::homePath();
    }
    // Only the name's last segment: a suggested name never leads the dialog elsewhere.
    const QString name = m_suggestedName.section(u'/', -1).section(u'\\', -1);
    return QUrl::fromLocalFile(QDir(folder).filePath(name));
}

void SaveLocationRequests::setHostAttached(bool attached) {
    if (m_hostAttached == attached) {
        return;
    }
    m_hostAttached = attached;
    if (!attached && m_pending) {
        settle(QString());
    }
    emit hostAttachedChanged();
}

QCoro::Task<std::optional<QString>> SaveLocationRequests::pickSaveLocation(QString dialogTitle, QString suggestedName) {
    if (!m_hostAttached) {
        throw SaveLocationUnavailable();
    }
    if (m_pending) {
        settle(QString());
    }
    const quint64 request = ++m_request;
    m_pending = true;
    m_title = dialogTitle;
    m_suggestedName = suggestedName;
    emit requestChanged();
    emit requested();
    QPointer<SaveLocationRequests> self(this);
    while (true) {
        const auto [ended, chosen] = co_await qCoro(this, &SaveLocationRequests::settled);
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

void SaveLocationRequests::answer(const QUrl& file) {
    settle(file.isLocalFile() ? file.toLocalFile() : QString());
}

void SaveLocationRequests::cancel() { settle(QString()); }

void SaveLocationRequests::settle(const QString& chosen) {
    if (!m_pending) {
        return;
    }
    m_pending = false;
    emit requestChanged();
    emit settled(m_request, chosen);
}

} // namespace qn
