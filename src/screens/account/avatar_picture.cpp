/*
 * Downloads the profile picture and publishes it as a local file. A new address, a new state or a
 * change of the run's services starts fetch(), which raises the generation, empties the file and
 * spawns a task. The task's bytes come back to arrived(), which checks them, writes them to a
 * temporary folder and sets the file. The generation ties a result to its request, so the latest
 * address wins in whatever order the downloads end.
 */
#include "screens/account/avatar_picture.h"

#include "backend/network/public_fetch.h"
#include "backend/network/network_access.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "core/utils/web_url_policy.h"
#include "screens/window/app_state.h"
#include "shell/app_services.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <functional>
#include <optional>

namespace qn {

namespace {

// Holds shared copies of what it uses: it may outlive the view that asked.
QCoro::Task<std::optional<QByteArray>> download(std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                                                QUrl address) {
    return fetchPublicBytes(std::move(network), std::move(clock), std::move(address),
                            std::chrono::duration_cast<std::chrono::milliseconds>(AvatarPicture::kTimeout),
                            AvatarPicture::kMaxBytes);
}

QCoro::Task<> fetchInto(QPointer<AvatarPicture> view, quint64 generation, std::shared_ptr<NetworkAccess> network,
                        std::shared_ptr<Clock> clock, QUrl address,
                        std::function<void(AvatarPicture*, quint64, const QByteArray&)> done) {
    const std::optional<QByteArray> bytes = co_await download(std::move(network), std::move(clock), std::move(address));
    // The view may be destroyed during the wait; the QPointer is then null and the bytes are
    // dropped. A failed download is passed on as empty bytes, which arrived() ignores.
    if (view) {
        done(view.data(), generation, bytes.value_or(QByteArray()));
    }
}

} // namespace

AvatarPicture::AvatarPicture(QObject* parent) : QObject(parent) {}

AvatarPicture::~AvatarPicture() = default;

void AvatarPicture::setAppState(AppState* state) {
    if (m_appState == state) {
        return;
    }
    if (m_appState) {
        // Without this, a services change in the old state would still start a fetch here.
        disconnect(m_appState, nullptr, this, nullptr);
    }
    m_appState = state;
    if (m_appState) {
        // Another run has other connections (and maybe another proxy): fetch again over them.
        connect(m_appState, &AppState::servicesChanged, this, &AvatarPicture::fetch);
    }
    emit appStateChanged();
    fetch();
}

void AvatarPicture::setUrl(const QString& url) {
    if (m_url == url) {
        return;
    }
    m_url = url;
    emit urlChanged();
    fetch();
}

void AvatarPicture::fetch() {
    // Raised even when nothing is fetched below, so that a download still under way for the old
    // address cannot fill the file later. If request 4 ends after request 5 was started, arrived()
    // sees 4 against 5 and returns.
    const quint64 generation = ++m_generation;
    setFile(QUrl());
    AppServices* run = m_appState ? m_appState->services() : nullptr;
    // Web addresses only: the address comes from the account's sign-in provider.
    const std::optional<QUrl> address = tryParseWebUrl(std::optional<QString>(m_url.trimmed()));
    if (!run || !address) {
        return;
    }
    // arrived() is private, so the free coroutine gets it through a lambda made inside the class.
    auto done = [](AvatarPicture* view, quint64 asked, const QByteArray& bytes) { view->arrived(asked, bytes); };
    run->tasks()->spawn(fetchInto(QPointer<AvatarPicture>(this), generation, run->network(), run->clock(), *address,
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
    // Made for the first picture and kept for later ones; the folder and its files are removed
    // together with this object.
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
    // Closed before the address is published, so that no bytes are still buffered when a view
    // opens the file.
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
