#pragma once

// The profile's picture, fetched through the run's own connections so the user's proxy choice
// applies to it as to every other request (a plain Image would fetch it past the proxy).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <memory>

namespace qn {

class Clock;
class NetworkAccess;
class TaskScope;

struct AvatarPictureDeps {
    std::weak_ptr<NetworkAccess> network;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskScope> tasks;
};

// Made for the screen that shows it (`AppState.avatarPicture(screen)`); give it the picture's
// address: `file` names the fetched picture (a local
// file of its own) once it has arrived, and is empty before, for an address that is not a web
// address, and after a failed fetch (the view keeps its initials then, without a message).
class AvatarPicture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QUrl file READ file NOTIFY fileChanged)

public:
    static constexpr std::chrono::seconds kTimeout{20};
    // A profile picture larger than this is not fetched to the end.
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

    explicit AvatarPicture(AvatarPictureDeps deps, QObject* parent = nullptr);
    ~AvatarPicture() override;

    const QString& url() const { return m_url; }
    void setUrl(const QString& url);
    const QUrl& file() const { return m_file; }

signals:
    void urlChanged();
    void fileChanged();

private:
    void fetch();
    void arrived(quint64 generation, const QByteArray& bytes);
    void setFile(const QUrl& file);

    AvatarPictureDeps m_deps;
    QString m_url;
    QUrl m_file;
    quint64 m_generation = 0;
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace qn
