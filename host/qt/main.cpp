// The program: one instance per user, and never two over one data folder. The first start holds
// the data folder, opens the main window over the library and serves the hand-over socket; a later
// start hands its first usable argument to it and leaves.

#include "quorvelin_app.h"

#include "host/core/display_check.h"
#include "host/core/hand_over.h"
#include "host/core/share_intake_state.h"
#include "host/core/window_reveal.h"
#include "host/qt/data_folder_guard.h"
#include "host/qt/qt_file_system.h"
#include "host/qt/single_instance.h"
#include "host/qt/window_drop_target.h"

#include <QGuiApplication>
#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace qn::host;

namespace {

// The host's side of the share channels over the one slot of shared items.
class SlotShareChannel final : public qn::HostShareChannel {
public:
    explicit SlotShareChannel(ShareIntakeState& state) : m_state(state) {}

    void attach(qn::QuorvelinApp* library) { m_library = library; }

    Answer invokeMethod(const QString& method) override {
        const MethodResult result = m_state.handleMethod(method.toStdString());
        Answer answer;
        answer.implemented = result.status == MethodResult::Status::success;
        if (result.value) {
            answer.value = QString::fromStdString(*result.value);
        }
        return answer;
    }

    void setListening(bool listening) override {
        if (!listening) {
            m_state.cancel();
            return;
        }
        m_state.listen([this](const std::string& item) {
            if (m_library) {
                m_library->deliverSharePayload(QString::fromStdString(item));
            }
        });
    }

private:
    ShareIntakeState& m_state;
    qn::QuorvelinApp* m_library = nullptr;
};

// The platform Qt will be asked for: "-platform <name>" on the command line, else the environment.
std::string requestedPlatform(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "-platform" || std::string(argv[i]) == "--platform") {
            return argv[i + 1];
        }
    }
    return qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
}

// How long a second start waits for the first instance's answer: QUORVELIN_HAND_OVER_WAIT_MS
// when it is a number of milliseconds up to a minute (tests shorten it), else the usual wait.
std::chrono::milliseconds handOverAnswerWait() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUORVELIN_HAND_OVER_WAIT_MS", &ok);
    return ok && ms >= 0 && ms <= 60000 ? std::chrono::milliseconds(ms) : kHandOverAnswerWait;
}

HandOverResult handOver(int argc, char** argv, const QString& socketPath) {
    QCoreApplication app(argc, argv);
    // The argument's bytes as they came (Qt has taken out only its own options): converting them
    // to text first would turn bytes that are no UTF-8 into replacement characters that pass for
    // an address.
    const std::string argument = firstHandOverArgument(collectCommandLineArguments(argc, argv));
    return handOverToFirstInstance(
        socketPath, argument,
        [](std::chrono::milliseconds pause) { QThread::msleep(static_cast<unsigned long>(pause.count())); },
        handOverAnswerWait());
}

// The exit code of a start whose hand-over reached a running instance; none when nothing reached one.
std::optional<int> exitAfterHandOver(HandOverResult result) {
    switch (result) {
    case HandOverResult::answered:
        return 0;
    case HandOverResult::queued:
        std::fputs("quorvelin: the running instance did not answer in time; what this start handed over waits "
                   "for it and may still arrive\n",
                   stderr);
        return 1;
    case HandOverResult::notDelivered:
        break;
    }
    return std::nullopt;
}

// A start that cannot hold the data folder never opens it: another instance runs over it (its
// lock in the runtime folder may be gone or replaced) and gets the argument, or the start says why
// and fails.
int startWithoutTheDataFolder(int argc, char** argv, const DataFolderGuard& guard, const QString& socketPath) {
    const QByteArray folder = QFile::encodeName(guard.folder());
    if (guard.state() == DataFolderGuard::State::unavailable) {
        std::fprintf(stderr, "quorvelin: cannot guard the data folder %s (%s); this start does not open it\n",
                     folder.constData(), guard.problem().toLocal8Bit().constData());
    }
    if (const std::optional<int> code = exitAfterHandOver(handOver(argc, argv, socketPath))) {
        return *code;
    }
    if (guard.state() == DataFolderGuard::State::heldElsewhere) {
        std::fprintf(stderr,
                     "quorvelin: another instance runs over the data folder %s but does not answer; nothing was "
                     "handed over\n",
                     folder.constData());
    } else {
        std::fputs("quorvelin: no running instance answered; nothing was handed over\n", stderr);
    }
    return 1;
}

// Decides what this start is, holding the data folder: none when it is the first instance, else
// its exit code once it has handed over (or failed to).
std::optional<int> handOverUnlessFirst(int argc, char** argv, SingleInstance& instance) {
    if (instance.acquire() == SingleInstance::Role::second) {
        if (const std::optional<int> code = exitAfterHandOver(handOver(argc, argv, instance.socketPath()))) {
            return code;
        }
        // Nobody answered: a lock no running process holds is left over from a crash and is
        // replaced, and this start opens the window; one that a running process holds leaves
        // this start nothing to do but say so.
        if (!instance.replaceAbandonedLock() && !instance.lockObstacle()) {
            std::fputs("quorvelin: another instance holds the lock but does not answer; nothing was handed over\n",
                       stderr);
            return 1;
        }
    } else if (instance.ownsLock() && anInstanceListensAt(instance.socketPath())) {
        // The lock was free, yet an instance serves the socket (its lock was removed under it): it
        // gets the argument, and its socket is not taken from it.
        if (const std::optional<int> code = exitAfterHandOver(handOver(argc, argv, instance.socketPath()))) {
            return code;
        }
        std::fputs("quorvelin: an instance serves the hand-over socket but does not answer; nothing was handed "
                   "over\n",
                   stderr);
        return 1;
    }
    return std::nullopt;
}

// The first instance's run: the window over the library, the share slot fed by the start
// arguments, hand-overs and drops, until the window closes.
int run(QGuiApplication& app, const SingleInstance& instance, const QString& dataFolder,
        const std::vector<std::string>& arguments) {
    ShareIntakeState shareState;
    QtFileSystem files;
    auto channel = std::make_shared<SlotShareChannel>(shareState);
    qn::QuorvelinApp library(dataFolder, channel);
    channel->attach(&library);
    ShareArgumentHandler share(shareState, files, [&library](const std::string& address) {
        library.openAddress(QString::fromStdString(address));
    });

    QQuickWindow* quickWindow = library.window();
    applyDefaultGeometry(quickWindow);
    // Qt Quick draws only into a window on screen: where the window system applies opacity the
    // window goes on screen transparent and appears with the library's first frame.
    if (windowReveal(QGuiApplication::platformName().toStdString()) == WindowReveal::transparentUntilFirstFrame) {
        quickWindow->setOpacity(0.0);
        library.whenFirstFrame([quickWindow] { quickWindow->setOpacity(1.0); });
    }

    for (const std::string& argument : arguments) {
        share.handleShareArgument(argument);
    }

    HandOverServer server(::getuid());
    QObject::connect(&server, &HandOverServer::handedOver, &app, [&share, quickWindow](const QByteArray& argument) {
        if (!argument.isEmpty()) {
            share.handleShareArgument(argument.toStdString());
        }
        raiseWindow(quickWindow);
    });
    QObject::connect(&server, &HandOverServer::refused, &app,
                     [] { std::fputs("quorvelin: refused a hand-over from another user\n", stderr); });
    if (instance.ownsLock() && !server.listen(instance.socketPath())) {
        std::fputs("quorvelin: cannot serve the hand-over socket; later starts cannot hand over to this one\n", stderr);
    }

    WindowDropTarget drops(
        quickWindow, [&share](const std::string& text) { share.handleShareArgument(text); },
        [quickWindow] { raiseWindow(quickWindow); });

    library.show();
    return QGuiApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    // The library's folders are named after these.
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvelin"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvelin"));
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Held from before the library opens the database until the process ends.
    const DataFolderGuard guard(dataFolder);
    SingleInstance instance(privateRuntimeFolder());
    if (guard.state() != DataFolderGuard::State::held) {
        return startWithoutTheDataFolder(argc, argv, guard, instance.socketPath());
    }
    if (const std::optional<int> code = handOverUnlessFirst(argc, argv, instance)) {
        return *code;
    }
    if (const auto& obstacle = instance.lockObstacle()) {
        std::fprintf(stderr,
                     "quorvelin: the lock file %s is %s; this start runs on its own and later starts cannot hand "
                     "over to it\n",
                     QFile::encodeName(obstacle->path).constData(), describeLockObstacle(*obstacle).constData());
    }
    // SQLite refuses some folders the guard can hold (a path longer than it takes): the window
    // would read nothing from them.
    const QString databaseProblem = qn::databaseOpenProblem(dataFolder);
    if (!databaseProblem.isEmpty()) {
        std::fprintf(stderr, "quorvelin: cannot open the database in the data folder %s (%s)\n",
                     QFile::encodeName(dataFolder).constData(), databaseProblem.toLocal8Bit().constData());
        return 1;
    }
    if (!displayAvailable(requestedPlatform(argc, argv), !qEnvironmentVariableIsEmpty("DISPLAY"),
                          !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))) {
        std::fprintf(stderr, "%s\n", std::string(kNoDisplayMessage).c_str());
        return 1;
    }

    QGuiApplication app(argc, argv);
    // Ties the window to the desktop entry that declares the quorvelin:// handler.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvelin"));
    qn::registerPlatformLayers();

    // The window, or the engine of its screens, cannot be made: the start fails with 1.
    try {
        // The arguments' bytes as they came, past Qt's own options.
        return run(app, instance, dataFolder, collectCommandLineArguments(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvelin: the window cannot be opened: %s\n", e.what());
        return 1;
    }
}