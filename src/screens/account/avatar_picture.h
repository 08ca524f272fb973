#pragma once

// The profile's picture, fetched through the run's own connections so the user's proxy choice
// applies to it as to every other request (a plain Image would fetch it past the proxy).

#include "screens/window/app_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <memory>

namespace qn {

// Give it the run's state and the picture's address; `file` names the fetched picture (a local
// file of its own) once it has arrived, and is empty before, for an address that is not a web
// address, and after a failed fetch (the view keeps its initials then, without a message).
class AvatarPicture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qn::AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QUrl file READ file NOTIFY fileChanged)

public:
    static constexpr std::chrono::seconds kTimeout{20};
    // A profile picture larger than this is not fetched to the end.
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

    explicit AvatarPicture(QObject* parent = nullptr);
    ~AvatarPicture() override;

    AppState* appState() const { return m_appState; }
    void setAppState(AppState* state);
    const QString& url() const { return m_url; }
    void setUrl(const QString& url);
    const QUrl& file() const { return m_file; }

signals:
    void appStateChanged();
    void urlChanged();
    void fileChanged();

private:
    void fetch();
    void arrived(quint64 generation, const QByteArray& bytes);
    void setFile(const QUrl& file);

    QPointer<AppState> m_appState;
    QString m_url;
    QUrl m_file;
    quint64 m_generation = 0;
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace qn
