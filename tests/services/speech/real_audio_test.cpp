// The device's speech engine (Qt TextToSpeech with flite) and audio player (Qt Multimedia) for
// real, through a PulseAudio server of the test's own with a null sink. Skipped, saying why, only
// when that server cannot start; a missing engine or a file that does not play fails.

#include "services/speech/qt_audio_player.h"
#include "services/speech/qt_speech_engine.h"
#include "services/speech/tts_preferences.h"

#include "support/await.h"
#include "support/pulse_audio_server.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace qn {
namespace {

class RealAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<test::PulseAudioServer>();
        s_started = s_server->start();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        if (!s_started) {
            GTEST_SKIP() << "The PulseAudio server could not start: " << s_server->error().toStdString();
        }
    }

    // Waits for the signal (real time: the audio plays at its pace; the limit is a hang guard).
    static bool waitFor(QSignalSpy& spy, int count, int guardMs) {
        QDeadlineTimer guard(guardMs);
        while (spy.count() < count && !guard.hasExpired()) {
            spy.wait(50);
        }
        return spy.count() >= count;
    }

    static std::unique_ptr<test::PulseAudioServer> s_server;
    static bool s_started;
};

std::unique_ptr<test::PulseAudioServer> RealAudioTest::s_server;
bool RealAudioTest::s_started = false;

TEST_F(RealAudioTest, TheEngineSpeaksTwoChunksAndAnnouncesTheEndOfEach) {
    QtSpeechEngine engine;
    ASSERT_TRUE(engine.isAvailable()) << "flite engine: " << engine.errorText().toStdString();
    const QList<TtsVoice> voices = test::awaitTask(loadDeviceTtsVoices(&engine));
    ASSERT_FALSE(voices.isEmpty());
    EXPECT_FALSE(ttsLanguageCodes(voices).isEmpty());
    test::awaitTask(applyDeviceTts(&engine, QStringLiteral("en"), QString(), 2.0, QStringLiteral("One.")));

    QSignalSpy completed(&engine, &SpeechEngine::completed);
    test::awaitTask(engine.speak(QStringLiteral("One.")));
    ASSERT_TRUE(waitFor(completed, 1, 30000)) << s_server->log().toStdString();
    test::awaitTask(engine.speak(QStringLiteral("Two.")));
    ASSERT_TRUE(waitFor(completed, 2, 30000)) << s_server->log().toStdString();
    EXPECT_EQ(completed.count(), 2);
}

TEST_F(RealAudioTest, AStoppedTextIsNotAnnouncedAsSpoken) {
    QtSpeechEngine engine;
    ASSERT_TRUE(engine.isAvailable()) << engine.errorText().toStdString();
    QSignalSpy completed(&engine, &SpeechEngine::completed);
    test::awaitTask(engine.speak(QStringLiteral("This sentence is stopped before it is over, so it never ends.")));
    QDeadlineTimer guard(30000);
    while (!engine.speaking() && !guard.hasExpired()) {
        completed.wait(20);
    }
    ASSERT_TRUE(engine.speaking());
    test::awaitTask(engine.stop());
    // A following text is announced, the stopped one is not.
    test::awaitTask(engine.speak(QStringLiteral("Done.")));
    ASSERT_TRUE(waitFor(completed, 1, 30000));
    completed.wait(200);
    EXPECT_EQ(completed.count(), 1);
}

TEST_F(RealAudioTest, ThePlayerPlaysASpeechFileToItsEnd) {
    QtAudioPlayer player;
    QSignalSpy states(&player, &AudioPlayer::processingStateChanged);
    test::awaitTask(player.openFile(QStringLiteral(QN_SPEECH_FIXTURE)));
    test::awaitTask(player.setSpeed(1.5));
    player.play();
    QDeadlineTimer guard(30000);
    while (player.processingState() != AudioProcessingState::completed && !guard.hasExpired()) {
        states.wait(50);
    }
    EXPECT_EQ(player.processingState(), AudioProcessingState::completed) << s_server->log().toStdString();
}

TEST_F(RealAudioTest, AFileThatIsNoAudioFailsToOpen) {
    QtAudioPlayer player;
    EXPECT_ANY_THROW(test::awaitTask(player.openFile(QStringLiteral(QN_SPEECH_FIXTURE ".missing"))));
}

} // namespace
} // namespace qn
