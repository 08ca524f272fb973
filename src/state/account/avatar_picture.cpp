#include "state/account/avatar_picture.h"

#include "backend/network/public_fetch.h"
#include "backend/network/network_access.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "core/utils/web_url_policy.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <functional>
#include <optional>

namespace qn {

namespace {

// Holds shared copies of what it uses: it may outlive the view that asked.
QCoro::Task<std::optional<QByteArray>> avatarDownload(std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                                                QUrl address) {
    return fetchPublicBytes(std::move(network), std::move(clock), std::move(address),
                            std::chrono::duration_cast<std::chrono::milliseconds>(AvatarPicture::kTimeout),
                            AvatarPicture::kMaxBytes);
}

QCoro::Task<> avatarFetchInto(QPointer<AvatarPicture> view, quint64 generation, std::shared_ptr<NetworkAccess> network,
                        std::shared_ptr<Clock> clock, QUrl address,
                        std::function<void(AvatarPicture*, quint64, const QByteArray&)> done) {
    const std::optional<QByteArray> bytes = co_await avatarDownload(std::move(network), std::move(clock), std::move(address));
    if (view) {
        done(view.data(), generation, bytes.value_or(QByteArray()));
    }
}

} // namespace

// Made for one run: another run (its connections, maybe another proxy) makes another picture.
AvatarPicture::AvatarPicture(AvatarPictureDeps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {}

AvatarPicture::~AvatarPicture() = default;

void AvatarPicture::setUrl(const QString& url) {
    if (m_url == url) {
        return;
    }
    m_url = url;
    emit urlChanged();
    fetch();
}

void AvatarPicture::fetch() {
    const quint64 generation = ++m_generation;
    setFile(QUrl());
    // Web addresses only: the address comes from the account's sign-in provider.
    const std::optional<QUrl> address = tryParseWebUrl(std::optional<QString>(m_url.trimmed()));
    const std::shared_ptr<NetworkAccess> network = m_deps.network.lock();
    if (!network || !m_deps.tasks || !address) {
        return;
    }
    auto done = [](AvatarPicture* view, quint64 asked, const QByteArray& bytes) { view->arrived(asked, bytes); };
    m_deps.tasks->spawn(avatarFetchInto(QPointer<AvatarPicture>(this), generation, network, m_deps.clock, *address,
                                  std::move(done)),
                        QStringLiteral("ProfileScreen"), QStringLiteral("loading the avatar"));
}

void AvatarPicture::arrived(quint64 generation, const QByteArray& bytes) {
    if (generation != m_generation || bytes.isEmpty()) {
        return;
    }
    // Only a picture that decodes is shown; anything else leaves the initials.
    QBuffer buffer;
    buffer.setData(bytes);
    if (!QImageReader(&buffer).canRead()) {
        return;
    }
    if (!m_folder) {
        m_folder = std::make_unique<QTemporaryDir>();
    }
    if (!m_folder->isValid()) {
        return;
    }
    // A new name for each picture: the views' image cache knows pictures by their address.
    const QString path = m_folder->filePath(QStringLiteral("avatar-%1").arg(generation));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        return;
    }
    out.close();
    setFile(QUrl::fromLocalFile(path));
}

void AvatarPicture::setFile(const QUrl& file) {
    if (m_file == file) {
        return;
    }
    m_file = file;
    emit fileChanged();
}

} // namespace qn
