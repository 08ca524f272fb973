#include "quorvelin_app.h"

#include "core/domain/repositories/stream.h"
#include "core/utils/plugin_registry.h"
#include "core/errors/app_exception.h"
#include "core/utils/clock.h"
#include "database/app_database.h"
#include "database/db_connection.h"
#include "screens/window/app_shell.h"
#include "services/share_intake/share_intent_source.h"
#include "shell/app_services.h"

#include <QDir>
#include <QPointer>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTextStream>

#include <stdexcept>

namespace qn {

namespace {

// The share-intake channels as the library reaches them, over the host's side. The host hears of
// a listen after the listening subscription stands, so an item it emits at once reaches it.
class HostShareIntakeChannel final : public ShareIntakeChannel {
public:
    explicit HostShareIntakeChannel(std::shared_ptr<HostShareChannel> host) : m_host(std::move(host)) {
        std::weak_ptr<HostShareChannel> weakHost = m_host;
        QPointer<QObject> context = &m_context;
        const auto tell = [weakHost, context](bool listening) {
            if (!context) {
                return;
            }
            QMetaObject::invokeMethod(
                context.data(),
                [weakHost, listening] {
                    if (const auto host = weakHost.lock()) {
                        host->setListening(listening);
                    }
                },
                Qt::QueuedConnection);
        };
        m_events->setOnListen([tell] { tell(true); });
        m_events->setOnCancel([tell] { tell(false); });
    }

    QCoro::Task<std::optional<QString>> invokeMethod(QString method) override {
        const HostShareChannel::Answer answer = m_host->invokeMethod(method);
        if (!answer.implemented) {
            throw std::runtime_error("Method not implemented: " + method.toStdString());
        }
        co_return answer.value;
    }

    Stream<std::optional<QString>> events() override { return m_events->stream(); }

    void deliver(const QString& itemsJson) { m_events->add(itemsJson); }

private:
    std::shared_ptr<HostShareChannel> m_host;
    QObject m_context;
    std::shared_ptr<StreamController<std::optional<QString>>> m_events =
        std::make_shared<StreamController<std::optional<QString>>>();
};

// The standard folders the run writes to exist before anything opens a file in them.
void makeStandardFolders() {
    for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            throw std::runtime_error("cannot create " + folder.toStdString());
        }
    }
}

} // namespace

HostShareChannel::~HostShareChannel() = default;

QStringList registerPlatformLayers() {
    // The other layers are built by the composition root from its configuration and need no
    // process-wide step; the registry skips a layer given nothing.
    PluginRegistry registry;
    registry.set(PlatformPlugin::pathProvider, makeStandardFolders);
    QTextStream out(stdout);
    QStringList failed;
    for (const PlatformPlugin plugin : registry.registerAll(out)) {
        failed << platformPluginName(plugin);
    }
    return failed;
}

struct QuorvelinApp::Parts {
    std::shared_ptr<HostShareIntakeChannel> shareChannel;
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<QObject> frameContext;
};

QString databaseOpenProblem(const QString& dataFolder) {
    const QString folder =
        dataFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : dataFolder;
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("Could not create the folder ") + folder;
    }
    // A connection of its own, opened and closed before the library's worker opens the file.
    try {
        db::DbConnection connection(makeSystemClock());
        connection.open(QDir(folder).filePath(QString::fromLatin1(AppDatabase::kFileName)));
        // Opening alone may leave the file untouched; a read does not.
        connection.select(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    } catch (const std::exception& error) {
        return describeError(error);
    }
    return {};
}

QuorvelinApp::QuorvelinApp(QString dataFolder, std::shared_ptr<HostShareChannel> shareChannel)
    : m_parts(std::make_unique<Parts>()) {
    StartupPlatform platform;
    platform.dataFolder = dataFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                               : std::move(dataFolder);
    QDir().mkpath(platform.dataFolder);
    if (shareChannel) {
        m_parts->shareChannel = std::make_shared<HostShareIntakeChannel>(std::move(shareChannel));
        std::shared_ptr<ShareIntakeChannel> channel = m_parts->shareChannel;
        platform.configure = [channel](AppServicesConfig& config) { config.shareChannel = channel; };
    }
    m_parts->shell = std::make_unique<AppShell>(std::move(platform));
}

QuorvelinApp::~QuorvelinApp() {
    m_parts->frameContext.reset();
    m_parts->shell.reset();
}

QQuickWindow* QuorvelinApp::window() const {
    return m_parts->shell->window();
}

void QuorvelinApp::show() {
    m_parts->shell->window()->show();
}

void QuorvelinApp::deliverSharePayload(const QString& itemsJson) {
    if (m_parts->shareChannel) {
        m_parts->shareChannel->deliver(itemsJson);
    }
}

void QuorvelinApp::openAddress(const QString& address) {
    m_parts->shell->openAddress(address);
}

void QuorvelinApp::whenFirstFrame(std::function<void()> callback) {
    // Frames are reported from the render thread; the callback runs on the window's.
    m_parts->frameContext = std::make_unique<QObject>();
    QObject* context = m_parts->frameContext.get();
    auto pending = std::make_shared<std::function<void()>>(std::move(callback));
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        window(), &QQuickWindow::frameSwapped, context,
        [connection, pending] {
            QObject::disconnect(*connection);
            if (auto run = std::exchange(*pending, {})) {
                run();
            }
        },
        Qt::QueuedConnection);
}

} // namespace qn
