#include "state/save_location_requests.h"

#include <QDir>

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
    co_return co_await ask(std::move(dialogTitle));
}

} // namespace qn
