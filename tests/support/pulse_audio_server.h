#pragma once

// A PulseAudio server of the test's own with a null sink, so the real speech engine and audio
// player run as on a desktop without a sound card. It listens on a socket in a private folder;
// PULSE_SERVER points the process at it (set before the first audio object is made).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace qn::test {

class PulseAudioServer {
public:
    PulseAudioServer() = default;
    ~PulseAudioServer() { stop(); }
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Starts the server and points this process at it; false with a reason when it cannot start.
    bool start() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) {
            m_error = QStringLiteral("pulseaudio is not installed");
            return false;
        }
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder for the audio server");
            return false;
        }
        m_socket = m_dir.path() + QStringLiteral("/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.remove(QStringLiteral("PULSE_SERVER"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                  QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"),
                                  QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=qn_test_sink"),
                                  QStringLiteral("-L"),
                                  QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + m_socket});
        if (!m_process.waitForStarted(10000)) {
            m_error = QStringLiteral("pulseaudio did not start: ") + m_process.errorString();
            return false;
        }
        // The socket appears once the server accepts clients (real time only as a hang guard).
        QDeadlineTimer guard(15000);
        while (!QFileInfo::exists(m_socket)) {
            if (m_process.state() != QProcess::Running || guard.hasExpired()) {
                m_error = QStringLiteral("pulseaudio did not come up: ") + QString::fromLocal8Bit(m_process.readAll());
                stop();
                return false;
            }
            m_process.waitForReadyRead(20);
            QCoreApplication::processEvents();
        }
        qputenv("PULSE_SERVER", ("unix:" + m_socket).toLocal8Bit());
        return true;
    }

    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    const QString& error() const { return m_error; }
    QString log() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_socket;
    QString m_error;
};

} // namespace qn::test
