// The program itself, run as a second process under the offscreen platform with a private runtime
// folder and home. The test plays the first instance where it needs to control its timing.

#include "host/qt/single_instance.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include <cstring>

#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qn::host {
namespace {

using namespace std::string_literals;

constexpr int kProcessLimitMs = 60000;

// Hands the argument to the program's first instance as a second start would. The first instance
// may still be busy starting when the answer wait ends: the message is then queued in its socket
// and reaches it when it goes on, which counts as delivered too.
bool reachesFirstInstance(const QString& socketPath, const std::string& argument) {
    const HandOverResult result = handOverToFirstInstance(socketPath, argument, [](std::chrono::milliseconds) {});
    return result == HandOverResult::answered || result == HandOverResult::queued;
}

class ProgramTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(tempDir().mkdir(QStringLiteral("runtime")));
        ASSERT_TRUE(tempDir().mkdir(QStringLiteral("home")));
        runtime = tempFile(QStringLiteral("runtime"));
        ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner));
    }

    void TearDown() override {
        for (const auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kProcessLimitMs);
            }
        }
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = tempFile(QStringLiteral("home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    QProcess* start(const QStringList& arguments, const QProcessEnvironment& env,
                    const QString& program = QStringLiteral(QN_HOST_PROGRAM)) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(kProcessLimitMs));
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    static int exitCodeOf(QProcess* process) {
        if (process->state() != QProcess::NotRunning) {
            QSignalSpy finished(process, &QProcess::finished);
            finished.wait(kProcessLimitMs);
        }
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        return process->exitCode();
    }

    // The test as the running first instance: it holds the lock and, once told, serves the socket.
    struct FakeFirstInstance {
        explicit FakeFirstInstance(const QString& runtime) : lock(runtime), server(::getuid()) {
            EXPECT_EQ(lock.acquire(), SingleInstance::Role::first);
        }
        bool listen() { return server.listen(lock.socketPath()); }
        SingleInstance lock;
        HandOverServer server;
    };

    // The environment of a real first instance: a guest without a reachable sign-in service.
    QProcessEnvironment guestEnvironment() const {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("SUPABASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        env.insert(QStringLiteral("SUPABASE_ANON_KEY"), QStringLiteral("test-key"));
        return env;
    }

    QString lockPath() const { return runtime + QStringLiteral("/quorvelin.lock"); }
    // Where the library keeps the database for the environment's home.
    QString dataFolder() const { return tempFile(QStringLiteral("home")) + QStringLiteral("/data/Quorvelin/Quorvelin"); }
    QString socketPath() const { return runtime + QStringLiteral("/quorvelin.socket"); }

    // Waits until the program serves the hand-over socket (or has ended).
    static bool waitUntilServing(QProcess* program, const QString& socket) {
        return QTest::qWaitFor(
                   [&] { return QFile::exists(socket) || program->state() == QProcess::NotRunning; }, kProcessLimitMs) &&
               program->state() == QProcess::Running;
    }

    // Reads the program's output until every expected line has appeared (or it has ended).
    static QByteArray waitForOutput(QProcess* program, const std::vector<QByteArray>& expected) {
        QByteArray output;
        (void)QTest::qWaitFor(
            [&] {
                output += program->readAllStandardOutput();
                const bool all = std::all_of(expected.begin(), expected.end(),
                                             [&](const QByteArray& line) { return output.contains(line); });
                return all || output.contains("Startup aborted") || program->state() == QProcess::NotRunning;
            },
            kProcessLimitMs);
        return output;
    }

    QString runtime;
    std::vector<std::unique_ptr<QProcess>> processes;
};

// Tells whether a file has been read since the watch began, without reading it.
class ReadWatch {
public:
    explicit ReadWatch(const QString& path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        m_watching = m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_ACCESS) >= 0;
    }
    ~ReadWatch() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    bool watching() const { return m_watching; }
    // Other events come regardless (the file's removal ends the watch).
    bool wasRead() const {
        alignas(inotify_event) char events[4096];
        const ssize_t length = ::read(m_fd, events, sizeof(events));
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->mask & IN_ACCESS) {
                return true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        return false;
    }

private:
    int m_fd;
    bool m_watching = false;
};

TEST_F(ProgramTest, ASecondStartHandsItsFirstUsableArgumentOverAndExits0) {
    FakeFirstInstance first(runtime);
    ASSERT_TRUE(first.listen());
    QSignalSpy handed(&first.server, &HandOverServer::handedOver);
    QProcess* second = start({QStringLiteral("notes.txt"), QStringLiteral("HTTPS://EXAMPLE.ORG"),
                              QStringLiteral("https://example.org/a?b=1"), QStringLiteral("/tmp/x")},
                             environment());
    ASSERT_TRUE(handed.wait(kProcessLimitMs));
    EXPECT_EQ(handed.at(0).at(0).toByteArray(), QByteArray("https://example.org/a?b=1"));
    EXPECT_EQ(exitCodeOf(second), 0);
    EXPECT_EQ(handed.size(), 1);
}

TEST_F(ProgramTest, ASecondStartWithoutArgumentOnlyAsksForTheWindow) {
    FakeFirstInstance first(runtime);
    ASSERT_TRUE(first.listen());
    QSignalSpy handed(&first.server, &HandOverServer::handedOver);
    QProcess* second = start({}, environment());
    ASSERT_TRUE(handed.wait(kProcessLimitMs));
    EXPECT_EQ(handed.at(0).at(0).toByteArray(), QByteArray());
    EXPECT_EQ(exitCodeOf(second), 0);
}

TEST_F(ProgramTest, ASecondStartWaitsForAFirstInstanceThatIsStillStarting) {
    FakeFirstInstance first(runtime);
    QSignalSpy handed(&first.server, &HandOverServer::handedOver);
    // The second start reads the lock file when it finds it taken: from then on it is looking for
    // the first instance's socket, which appears only a little later.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(runtime + QStringLiteral("/quorvelin.lock")).constData(),
                                  IN_OPEN),
              0);
    QSocketNotifier opened(watch, QSocketNotifier::Read);
    QSignalSpy lockRead(&opened, &QSocketNotifier::activated);
    QProcess* second = start({QStringLiteral("quorvelin://join/T")}, environment());
    ASSERT_TRUE(lockRead.wait(kProcessLimitMs));
    opened.setEnabled(false);
    ::close(watch);
    QTest::qWait(300); // a few of the second start's 50 ms pauses
    ASSERT_NE(second->state(), QProcess::NotRunning);
    ASSERT_TRUE(first.listen());
    ASSERT_TRUE(handed.wait(kProcessLimitMs));
    EXPECT_EQ(handed.at(0).at(0).toByteArray(), QByteArray("quorvelin://join/T"));
    EXPECT_EQ(exitCodeOf(second), 0);
}

TEST_F(ProgramTest, WithoutADisplayItSaysSoInOneLineAndExits1) {
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess* program = start({}, env);
    EXPECT_EQ(exitCodeOf(program), 1);
    const QByteArray error = program->readAllStandardError();
    EXPECT_TRUE(error.startsWith("quorvelin: no display found")) << error.constData();
    EXPECT_EQ(error.count('\n'), 1) << error.constData();
}

// The start registers the library's platform layers: with the configuration folder impossible to
// make (its parent is a plain file), the registration of the standard folders names itself and the
// cause on standard output, and the start goes on to serve later starts.
TEST_F(ProgramTest, TheStartRegistersThePlatformLayers) {
    QProcessEnvironment env = guestEnvironment();
    const QString blocked = tempFile(QStringLiteral("home")) + QStringLiteral("/not-a-folder");
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), blocked);
    QProcess* program = start({}, env);
    const QByteArray expected = "path_provider registration failed: cannot create " + blocked.toUtf8();
    const QByteArray output = waitForOutput(program, {expected});
    EXPECT_TRUE(output.contains(expected)) << output.right(4000).constData()
                                           << program->readAllStandardError().right(2000).constData();
    EXPECT_TRUE(waitUntilServing(program, socketPath())) << program->readAllStandardError().right(2000).constData();
}

// The real first instance: a second start hands a web address over, and the library's share
// intake takes it in.
TEST_F(ProgramTest, TheRunningProgramTakesAHandedOverAddressIntoShareIntake) {
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("SUPABASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("SUPABASE_ANON_KEY"), QStringLiteral("test-key"));
    QProcess* first = start({}, env);
    first->setReadChannel(QProcess::StandardOutput);
    const QString socket = runtime + QStringLiteral("/quorvelin.socket");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket) || first->state() == QProcess::NotRunning; },
                                kProcessLimitMs));
    ASSERT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().constData();

    QProcess* second = start({QStringLiteral("https://example.org/handed-over")}, env);
    EXPECT_EQ(exitCodeOf(second), 0);

    QByteArray output;
    const QByteArray expected = "onPayload start type=url path=https://example.org/handed-over";
    const bool taken = QTest::qWaitFor(
        [&] {
            output += first->readAllStandardOutput();
            return output.contains(expected) || output.contains("Startup aborted") ||
                   first->state() == QProcess::NotRunning;
        },
        kProcessLimitMs);
    // Share intake runs once the library's start-up has reached the root view, which a build
    // without the hosted sign-in address reaches too (as a guest).
    EXPECT_FALSE(output.contains("Startup aborted")) << output.right(4000).constData();
    EXPECT_TRUE(taken && output.contains(expected)) << output.right(4000).constData();
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Several addresses arrive before the library listens: a first start with several arguments, and
// starts that hand theirs over the moment the socket appears (a file manager opens one process per
// selected file). Every one of them reaches share intake, in order.
TEST_F(ProgramTest, AddressesArrivingBeforeTheLibraryListensAreAllTakenIn) {
    const QProcessEnvironment env = guestEnvironment();
    QProcess* first = start({QStringLiteral("https://example.org/one"), QStringLiteral("https://example.org/two")}, env);
    first->setReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(waitUntilServing(first, socketPath())) << first->readAllStandardError().constData();
    EXPECT_TRUE(reachesFirstInstance(socketPath(), "https://example.org/three"));
    EXPECT_TRUE(reachesFirstInstance(socketPath(), "https://example.org/four"));

    const std::vector<QByteArray> expected{"onPayload start type=url path=https://example.org/one",
                                           "onPayload start type=url path=https://example.org/two",
                                           "onPayload start type=url path=https://example.org/three",
                                           "onPayload start type=url path=https://example.org/four"};
    const QByteArray output = waitForOutput(first, expected);
    for (const QByteArray& line : expected) {
        EXPECT_TRUE(output.contains(line)) << line.constData() << "\n" << output.right(4000).constData();
    }
    for (std::size_t i = 1; i < expected.size(); ++i) {
        EXPECT_LT(output.indexOf(expected[i - 1]), output.indexOf(expected[i])) << expected[i].constData();
    }
    EXPECT_EQ(first->state(), QProcess::Running);
}

// A lock file left behind in a state no running instance holds it in: the next start replaces it
// and opens the program, which then serves later starts.
struct AbandonedLockCase {
    const char* name;
    // Writes the lock file's leftover into the runtime folder.
    std::function<bool(const QString& lockPath)> leave;
    // What must be left as it was (a link's target), when anything.
    std::function<bool(const QString& lockPath)> untouched = nullptr;
    // The leftover must never be read.
    bool neverRead = false;
};

class AbandonedLockTest : public ProgramTest, public ::testing::WithParamInterface<AbandonedLockCase> {};

TEST_P(AbandonedLockTest, IsReplacedByTheNextStart) {
    ASSERT_TRUE(GetParam().leave(lockPath()));
    const ReadWatch reads(lockPath());
    ASSERT_TRUE(!GetParam().neverRead || reads.watching());
    const QProcessEnvironment env = guestEnvironment();
    QProcess* program = start({QStringLiteral("https://example.org/after-a-crash")}, env);
    program->setReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(waitUntilServing(program, socketPath()))
        << "exit " << program->exitCode() << ": " << program->readAllStandardError().constData();
    if (GetParam().neverRead) {
        EXPECT_FALSE(reads.wasRead());
    }
    // It runs as the first instance: its own address reaches share intake.
    const QByteArray taken = "onPayload start type=url path=https://example.org/after-a-crash";
    const QByteArray output = waitForOutput(program, {taken});
    EXPECT_TRUE(output.contains(taken)) << output.right(4000).constData();
    QProcess* later = start({}, env);
    EXPECT_EQ(exitCodeOf(later), 0);
    EXPECT_EQ(program->state(), QProcess::Running);
    EXPECT_EQ(pathKindAt(lockPath()), PathKind::regularFile);
    if (GetParam().untouched) {
        EXPECT_TRUE(GetParam().untouched(lockPath()));
    }
}

bool writeLockFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool makeNamedPipe(const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

// A socket file nobody listens on.
bool makeSocketFile(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), name.size());
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// A gigabyte of zeros that takes no room on the disk.
bool makeFileTooLargeToBeALock(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
}

// A lock file of a process that has ended, which QLockFile removes behind its ".rmlock" guard.
QByteArray lockOfAnEndedProcess() {
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    EXPECT_TRUE(ended.waitForStarted(kProcessLimitMs));
    const qint64 pid = ended.processId();
    EXPECT_TRUE(ended.waitForFinished(kProcessLimitMs));
    return QByteArray::number(pid) + "\nquorvelin\n" + QSysInfo::machineHostName().toUtf8() + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, AbandonedLockTest,
    ::testing::Values(
        AbandonedLockCase{"Empty", [](const QString& path) { return writeLockFile(path, QByteArray()); }},
        AbandonedLockCase{"Garbled",
                          [](const QString& path) { return writeLockFile(path, QByteArray("\xff\xfe not a pid\n\n")); }},
        AbandonedLockCase{"NamesALiveProcessItDoesNotHold",
                          [](const QString& path) {
                              return writeLockFile(path, QByteArray::number(::getpid()) + "\nquorvelin\nelsewhere\n");
                          }},
        AbandonedLockCase{"DanglingLink",
                          [](const QString& path) { return QFile::link(path + QStringLiteral(".gone"), path); }},
        // What no lock can be: opening a named pipe to read it would wait for a writer for ever.
        AbandonedLockCase{"NamedPipe", makeNamedPipe},
        AbandonedLockCase{"Socket", makeSocketFile},
        AbandonedLockCase{"LinkToANamedPipe",
                          [](const QString& path) {
                              return makeNamedPipe(path + QStringLiteral(".pipe")) &&
                                     QFile::link(path + QStringLiteral(".pipe"), path);
                          },
                          [](const QString& path) {
                              return pathKindAt(path + QStringLiteral(".pipe")) == PathKind::namedPipe;
                          }},
        AbandonedLockCase{"LinkToADirectory",
                          [](const QString& path) {
                              return QDir().mkdir(path + QStringLiteral(".d")) &&
                                     QFile::link(path + QStringLiteral(".d"), path);
                          },
                          [](const QString& path) {
                              return pathKindAt(path + QStringLiteral(".d")) == PathKind::directory;
                          }},
        // Never read: a lock holds a few short lines, and reading this one whole would take a gigabyte.
        AbandonedLockCase{"TooLargeToBeALock", makeFileTooLargeToBeALock, nullptr, true},
        // Only a user other than root is kept from reading it.
        AbandonedLockCase{"Unreadable",
                          [](const QString& path) {
                              return writeLockFile(path, lockOfAnEndedProcess()) &&
                                     QFile::setPermissions(path, QFileDevice::Permissions());
                          }},
        AbandonedLockCase{"NamedPipeWhereTheStaleLockIsRemoved",
                          [](const QString& path) {
                              return writeLockFile(path, lockOfAnEndedProcess()) &&
                                     makeNamedPipe(path + QStringLiteral(".rmlock"));
                          }}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory where the lock file goes cannot be replaced (it may hold anything): the start says
// what it found and runs on its own, as it does when no lock can be made.
TEST_F(ProgramTest, ADirectoryInPlaceOfTheLockIsNamedAndTheStartRunsOnItsOwn) {
    ASSERT_TRUE(QDir().mkdir(lockPath()));
    QProcess* program = start({QStringLiteral("https://example.org/beside-a-directory")}, guestEnvironment());
    program->setReadChannel(QProcess::StandardOutput);
    const QByteArray taken = "onPayload start type=url path=https://example.org/beside-a-directory";
    const QByteArray output = waitForOutput(program, {taken});
    const QByteArray error = program->readAllStandardError();
    EXPECT_TRUE(output.contains(taken)) << output.right(4000).constData() << error.constData();
    EXPECT_EQ(program->state(), QProcess::Running);
    const QByteArray line = "quorvelin: the lock file " + QFile::encodeName(lockPath()) +
                            " is a directory, not a file; this start runs on its own and later starts cannot hand "
                            "over to it\n";
    EXPECT_TRUE(error.contains(line)) << error.constData();
    EXPECT_FALSE(error.contains("another instance holds the lock")) << error.constData();
    EXPECT_EQ(pathKindAt(lockPath()), PathKind::directory);
    // It does not take over the socket a running instance might serve.
    EXPECT_FALSE(QFile::exists(socketPath()));
}

// A first instance that does not serve its connection in time (busy, or stopped): the message of a
// second start waits in the connection and reaches it when it goes on. The start says so, and
// not that nothing was handed over.
TEST_F(ProgramTest, AHandOverLeftUnansweredIsSaidToBeOnItsWay) {
    FakeFirstInstance first(runtime);
    ASSERT_TRUE(first.listen());
    QSignalSpy handed(&first.server, &HandOverServer::handedOver);
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QUORVELIN_HAND_OVER_WAIT_MS"), QStringLiteral("300"));
    QProcess* second = start({QStringLiteral("https://example.org/on-its-way")}, env);
    // This waits without running the test's event loop: the first instance serves nothing meanwhile.
    ASSERT_TRUE(second->waitForFinished(kProcessLimitMs));
    EXPECT_EQ(second->exitCode(), 1);
    const QByteArray error = second->readAllStandardError();
    EXPECT_TRUE(error.contains("quorvelin: the running instance did not answer in time; what this start handed over "
                               "waits for it and may still arrive\n"))
        << error.constData();
    EXPECT_FALSE(error.contains("nothing was handed over")) << error.constData();
    ASSERT_TRUE(handed.wait(kProcessLimitMs));
    EXPECT_EQ(handed.at(0).at(0).toByteArray(), QByteArray("https://example.org/on-its-way"));
}

// Bytes on the command line that are no UTF-8 text are not turned into replacement characters that
// pass for an address: that argument is skipped, and the next usable one is handed over.
TEST_F(ProgramTest, AnArgumentThatIsNoTextIsNeverHandedOver) {
    FakeFirstInstance first(runtime);
    ASSERT_TRUE(first.listen());
    QSignalSpy handed(&first.server, &HandOverServer::handedOver);
    // The shell puts the raw bytes on the program's command line.
    QProcess* second = start({QStringLiteral("-c"),
                              QStringLiteral("exec \"$0\" \"$(printf 'https://example.org/\\377\\376')\" "
                                             "https://example.org/next"),
                              QStringLiteral(QN_HOST_PROGRAM)},
                             environment(), QStringLiteral("/bin/sh"));
    ASSERT_TRUE(handed.wait(kProcessLimitMs));
    EXPECT_EQ(handed.at(0).at(0).toByteArray(), QByteArray("https://example.org/next"));
    EXPECT_EQ(exitCodeOf(second), 0);
}

// Control characters, line and paragraph separators inside an address, over the socket or decoded
// from a share address, keep it out of share intake; the address after them is taken in as usual.
TEST_F(ProgramTest, AnAddressWithAControlCharacterIsNotTakenIn) {
    QProcess* first = start({}, guestEnvironment());
    first->setReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(waitUntilServing(first, socketPath())) << first->readAllStandardError().constData();
    for (const std::string& refused : {"https://example.org/nul\0inside"s, "https://example.org/escape\x1B[2J"s,
                                       "quorvelin://share?url=https%3A%2F%2Fexample.org%2Fencoded%00nul"s,
                                       "https://www.bank.example\xE2\x80\xA8@evil.example/line"s,
                                       "quorvelin://share?url=https%3A%2F%2Fwww.bank.example%E2%80%A9%40evil.example%2Fparagraph"s}) {
        EXPECT_TRUE(reachesFirstInstance(socketPath(), refused));
    }
    EXPECT_TRUE(reachesFirstInstance(socketPath(), "https://example.org/after"));
    const QByteArray taken = "onPayload start type=url path=https://example.org/after";
    const QByteArray output = waitForOutput(first, {taken});
    ASSERT_TRUE(output.contains(taken)) << output.right(4000).constData();
    EXPECT_EQ(output.indexOf("onPayload start"), output.indexOf(taken)) << output.right(4000).constData();
    EXPECT_FALSE(output.contains("example.org/nul")) << output.right(4000).constData();
    EXPECT_FALSE(output.contains("example.org/escape")) << output.right(4000).constData();
    EXPECT_FALSE(output.contains("example.org/encoded")) << output.right(4000).constData();
    EXPECT_FALSE(output.contains("evil.example")) << output.right(4000).constData();
}

// A running instance holds the lock but never answers: the start cannot hand over and cannot lock,
// says so and fails.
TEST_F(ProgramTest, AStartThatCanNeitherHandOverNorLockSaysSoAndFails) {
    FakeFirstInstance first(runtime);
    QProcess* second = start({QStringLiteral("https://example.org/lost")}, environment());
    EXPECT_NE(exitCodeOf(second), 0);
    const QByteArray error = second->readAllStandardError();
    EXPECT_TRUE(error.contains("quorvelin: another instance holds the lock but does not answer")) << error.constData();
    EXPECT_TRUE(first.lock.ownsLock());
}

// The lock of a running instance is taken away or replaced under it. A later start still finds the
// instance by the data folder it holds and hands its address over, or, when the instance cannot be
// reached either, says so and fails; it never opens the library over the same data.
struct TamperedLockCase {
    const char* name;
    std::function<bool(const QString& lockPath, const QString& socketPath)> tamper;
    // Whether the start's address reaches the running instance (and the start exits with 0).
    bool handedOver;
};

class TamperedLockTest : public ProgramTest, public ::testing::WithParamInterface<TamperedLockCase> {};

TEST_P(TamperedLockTest, ALaterStartNeverRunsBesideTheRunningInstance) {
    const QProcessEnvironment env = guestEnvironment();
    QProcess* first = start({}, env);
    first->setReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(waitUntilServing(first, socketPath())) << first->readAllStandardError().constData();
    ASSERT_TRUE(GetParam().tamper(lockPath(), socketPath()));
    // What now lies at the lock's path is no business of the start.
    const ReadWatch reads(lockPath());

    QProcess* second = start({QStringLiteral("https://example.org/second-start")}, env);
    EXPECT_EQ(exitCodeOf(second), GetParam().handedOver ? 0 : 1);
    EXPECT_FALSE(reads.watching() && reads.wasRead());
    const QByteArray error = second->readAllStandardError();
    // Nothing of the library started: it prints its start-up on standard output.
    EXPECT_EQ(second->readAllStandardOutput(), QByteArray()) << error.constData();
    const QByteArray taken = "onPayload start type=url path=https://example.org/second-start";
    if (GetParam().handedOver) {
        const QByteArray output = waitForOutput(first, {taken});
        EXPECT_TRUE(output.contains(taken)) << output.right(4000).constData() << error.constData();
    } else {
        const QByteArray line = "quorvelin: another instance runs over the data folder " +
                                QFile::encodeName(dataFolder()) + " but does not answer; nothing was handed over\n";
        EXPECT_TRUE(error.contains(line)) << error.constData();
    }
    EXPECT_EQ(first->state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(
    Tampered, TamperedLockTest,
    ::testing::Values(
        TamperedLockCase{"LockRemoved", [](const QString& lock, const QString&) { return QFile::remove(lock); },
                         true},
        TamperedLockCase{"LockReplacedByANamedPipe",
                         [](const QString& lock, const QString&) { return QFile::remove(lock) && makeNamedPipe(lock); },
                         true},
        TamperedLockCase{"LockReplacedByAFileTooLargeToBeALock",
                         [](const QString& lock, const QString&) {
                             return QFile::remove(lock) && makeFileTooLargeToBeALock(lock);
                         },
                         true},
        TamperedLockCase{"LockAndSocketRemoved",
                         [](const QString& lock, const QString& socket) {
                             return QFile::remove(lock) && QFile::remove(socket);
                         },
                         false}),
    [](const auto& info) { return std::string(info.param.name); });

// The lock file is gone but an instance still serves the socket (here one that keeps no data
// folder): the start that takes the free lock asks first, hands its address over and leaves the
// socket to it.
TEST_F(ProgramTest, AStartThatFindsTheLockGoneHandsOverToTheInstanceStillServing) {
    FakeFirstInstance first(runtime);
    ASSERT_TRUE(first.listen());
    ASSERT_TRUE(QFile::remove(lockPath()));
    QSignalSpy handed(&first.server, &HandOverServer::handedOver);
    QProcess* second = start({QStringLiteral("https://example.org/lock-gone")}, environment());
    ASSERT_TRUE(handed.wait(kProcessLimitMs)) << second->readAllStandardError().constData();
    EXPECT_EQ(handed.at(0).at(0).toByteArray(), QByteArray("https://example.org/lock-gone"));
    EXPECT_EQ(exitCodeOf(second), 0);
    EXPECT_TRUE(first.server.isListening());
}

// A start that cannot hold the data folder says so, with the folder and the reason, and never opens
// the library: it hands over to an instance that answers, or fails.
struct UnguardedCase {
    const char* name;
    // Spoils the data folder of the home; may change the environment.
    std::function<bool(const QString& home, QProcessEnvironment& env)> spoil;
    // Where the data folder is then looked for, below the home.
    const char* folderBelowHome;
    bool instanceServing;
};

class UnguardedDataFolderTest : public ProgramTest, public ::testing::WithParamInterface<UnguardedCase> {};

TEST_P(UnguardedDataFolderTest, TheStartSaysSoAndNeverOpensTheLibrary) {
    const UnguardedCase& c = GetParam();
    QProcessEnvironment env = environment();
    const QString home = tempFile(QStringLiteral("home"));
    ASSERT_TRUE(c.spoil(home, env));
    std::optional<FakeFirstInstance> first;
    if (c.instanceServing) {
        first.emplace(runtime);
        ASSERT_TRUE(first->listen());
    }
    std::optional<QSignalSpy> handed;
    if (first) {
        handed.emplace(&first->server, &HandOverServer::handedOver);
    }
    QProcess* second = start({QStringLiteral("https://example.org/unguarded")}, env);
    if (handed) {
        ASSERT_TRUE(handed->wait(kProcessLimitMs)) << second->readAllStandardError().constData();
        EXPECT_EQ(handed->at(0).at(0).toByteArray(), QByteArray("https://example.org/unguarded"));
    }
    EXPECT_EQ(exitCodeOf(second), c.instanceServing ? 0 : 1);
    const QByteArray error = second->readAllStandardError();
    const QByteArray said = "quorvelin: cannot guard the data folder " +
                            QFile::encodeName(home + QLatin1String(c.folderBelowHome)) + " (";
    EXPECT_TRUE(error.startsWith(said)) << error.constData();
    EXPECT_TRUE(error.contains("; this start does not open it\n")) << error.constData();
    EXPECT_EQ(error.contains("quorvelin: no running instance answered; nothing was handed over\n"),
              !c.instanceServing)
        << error.constData();
    EXPECT_EQ(second->readAllStandardOutput(), QByteArray()) << error.constData();
}

bool directoryInPlaceOfTheGuardFile(const QString& home, QProcessEnvironment&) {
    return QDir().mkpath(home + QStringLiteral("/data/Quorvelin/Quorvelin/quorvelin.instance"));
}

bool dataHomeIsAFile(const QString& home, QProcessEnvironment& env) {
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/plain"));
    QFile file(home + QStringLiteral("/plain"));
    return file.open(QIODevice::WriteOnly);
}

INSTANTIATE_TEST_SUITE_P(
    Unguarded, UnguardedDataFolderTest,
    ::testing::Values(
        UnguardedCase{"DirectoryInPlaceOfTheGuardFile", directoryInPlaceOfTheGuardFile, "/data/Quorvelin/Quorvelin",
                      false},
        UnguardedCase{"DirectoryInPlaceOfTheGuardFileBesideAServingInstance", directoryInPlaceOfTheGuardFile,
                      "/data/Quorvelin/Quorvelin", true},
        UnguardedCase{"DataFolderCannotBeMade", dataHomeIsAFile, "/plain/Quorvelin/Quorvelin", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A data folder the guard holds but SQLite cannot open (a path longer than SQLite takes, shorter
// than the system's limit): the start says so, with the folder and SQLite's reason, and fails,
// instead of opening a window that reads nothing.
TEST_F(ProgramTest, ADatabaseSqliteCannotOpenEndsTheStartWithOne) {
    QProcessEnvironment env = guestEnvironment();
    QString dataHome = tempFile(QStringLiteral("home")) + QStringLiteral("/data");
    while (dataHome.size() < 3000) {
        dataHome += QLatin1Char('/') + QString(200, u'd');
    }
    ASSERT_TRUE(QDir().mkpath(dataHome));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    const QString folder = dataHome + QStringLiteral("/Quorvelin/Quorvelin");
    ASSERT_LT(folder.size(), 4096) << "the guard can hold it";

    QProcess* process = start({}, env);
    EXPECT_EQ(exitCodeOf(process), 1);
    const QByteArray error = process->readAllStandardError();
    EXPECT_TRUE(error.contains("quorvelin: cannot open the database in the data folder " + QFile::encodeName(folder) +
                               " ("))
        << error.right(400).constData();
    EXPECT_TRUE(error.contains("unable to open database file)\n")) << error.right(400).constData();
}

} // namespace
} // namespace qn::host
