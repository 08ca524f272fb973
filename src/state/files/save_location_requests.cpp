#include "state/files/save_location_requests.h"

#include "core/errors/app_exception.h"

#include <QDir>
#include <QPointer>

namespace qn {

QUrl SaveLocationRequests::suggestedFile() const {
    // Only the name's last segment: a suggested name never leads the dialog elsewhere.
    const QString name = m_suggestedName.section(u'/', -1).section(u'\\', -1);
    return QUrl::fromLocalFile(QDir(documentsFolder()).filePath(name));
}

QCoro::Task<std::optional<QString>> SaveLocationRequests::pickSaveLocation(QString dialogTitle, QString suggestedName) {
    if (!hostAttached()) {
        throw SaveLocationUnavailable();
    }
    m_suggestedName = suggestedName;
    QPointer<SaveLocationRequests> self(this);
    std::optional<QString> chosen = co_await ask(std::move(dialogTitle));
    // Saved was pressed on something that is no file here: the save says so rather than ending as
    // quietly as a cancel.
    if (!chosen && self && !self->unusableAnswer().isEmpty()) {
        throw StorageException(QStringLiteral("Cannot save to ") + self->unusableAnswer().toDisplayString() +
                               QStringLiteral(": not a file on this computer"));
    }
    co_return chosen;
}

} // namespace qn
