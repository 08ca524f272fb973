#pragma once

#include "services/share/desktop_share_sheet.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

// The save dialog as the window shows it: a request waits here until the window's dialog host
// answers with the chosen file or a cancel. One request at a time: a new one cancels the one
// before. Without a host (no window shows the dialog) a request is refused as unavailable.
class SaveLocationRequests : public QObject, public SaveLocationPicker {
    Q_OBJECT
    Q_PROPERTY(bool pending READ pending NOTIFY requestChanged)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY requestChanged)
    Q_PROPERTY(QString suggestedName READ suggestedName NOTIFY requestChanged)
    // The suggested name in the user's documents folder, where the dialog starts.
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile NOTIFY requestChanged)
    // Set by the window's dialog host while it stands.
    Q_PROPERTY(bool hostAttached READ hostAttached WRITE setHostAttached NOTIFY hostAttachedChanged)
public:
    using QObject::QObject;
    ~SaveLocationRequests() override;

    QCoro::Task<std::optional<QString>> pickSaveLocation(QString dialogTitle, QString suggestedName) override;

    bool pending() const { return m_pending; }
    const QString& dialogTitle() const { return m_title; }
    const QString& suggestedName() const { return m_suggestedName; }
    QUrl suggestedFile() const;
    bool hostAttached() const { return m_hostAttached; }
    void setHostAttached(bool attached);

    // The host's answers: a local file URL (anything else counts as a cancel), or a cancel.
    Q_INVOKABLE void answer(const QUrl& file);
    Q_INVOKABLE void cancel();

signals:
    void requestChanged();
    void hostAttachedChanged();
    // The host opens its dialog.
    void requested();
    // A request ended (`chosen` empty: cancelled).
    void settled(quint64 request, QString chosen);

private:
    void settle(const QString& chosen);

    bool m_pending = false;
    bool m_hostAttached = false;
    quint64 m_request = 0;
    QString m_title;
    QString m_suggestedName;
};

} // namespace qn
