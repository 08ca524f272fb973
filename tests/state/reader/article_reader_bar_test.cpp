// The reader bar's state machine with a fake speech engine and audio player: chunk order, pause and
// continue, stop and end, speed steps, and the cloud path (cached file, shared fetch, failures,
// cancellation) with a fake speech request and download.

#include "state/reader/article_reader_bar.h"

#include "core/errors/quorvelin_api_exception.h"
#include "core/errors/transport_error.h"
#include "core/utils/task_scope.h"
#include "services/speech/article_reader_script.h"
#include "services/speech/cloud_speech_cache.h"
#include "support/await.h"
#include "support/fake_speech.h"
#include "support/memory_preferences_store.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <deque>

namespace qn {
namespace {

using test::FakeAudioPlayer;
using test::FakeSpeechEngine;

// What the fake backend answers a speech request with.
struct SpeechAnswer {
    // url gives a usable address, emptyUrl a reply whose address is empty, and failure throws a
    // backend error. held leaves the request open until its token is cancelled, so a test can act
    // while the speech is being prepared.
    enum class Kind { url, emptyUrl, failure, held } kind = Kind::url;
};

// Wires a reader bar to fakes and records what they are asked to do. The bars, the speech cache
// and the fixture share one task scope, so shutting that down ends the background work of all
// three.
class ArticleReaderBarTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TempDirTest::SetUp();
        m_support = tempPath();
        deps.preferences = prefs;
        deps.tasks = tasks;
        // The support folder is looked up through a callback, and the cache hands its downloads
        // back to the fixture, which notes them and writes a small file.
        deps.speechFiles = std::make_shared<SpeechFileCache>(
            [this]() { return m_support; },
            [this](QString address, QString savePath, std::shared_ptr<CancelToken> token) {
                return download(std::move(address), std::move(savePath), std::move(token));
            },
            tasks);
        // The bar receives the engine and the fixture keeps a plain pointer to it. The engine is
        // made along with the bar, not at the start, so a test can set its failure flags before
        // reading begins.
        deps.makeEngine = [this]() {
            auto made = std::make_unique<FakeSpeechEngine>();
            engines.push_back(made.get());
            return made;
        };
        // Unlike the engine, a player is made once there is a file to play, so an empty list of
        // players shows that playback was never reached.
        deps.makePlayer = [this]() {
            auto made = std::make_unique<FakeAudioPlayer>();
            players.push_back(made.get());
            return made;
        };
        // Read at each call, so a test may change the flag after set-up.
        deps.isGuest = [this]() { return guest; };
        deps.interfaceLocale = []() { return QStringLiteral("en_US"); };
        deps.postLinkSpeech = [this](QString linkId, std::shared_ptr<CancelToken> token, QString locale,
                                     QString source) { return postSpeech(linkId, token, locale, source); };
    }

    void TearDown() override {
        // The bars go first, while the tasks and callbacks they were given still exist.
        bars.clear();
        // A speech request still held ends now, so the tasks end at shutdown.
        if (heldToken) {
            heldToken->cancel();
        }
        tasks->shutdown();
    }

    // The arguments are taken by value because the coroutine may suspend, and references to a
    // caller's temporaries would dangle by the time it resumes.
    QCoro::Task<Json> postSpeech(QString linkId, std::shared_ptr<CancelToken> token, QString locale, QString source) {
        // Noted before the answer is chosen, so failed and held requests count too. The form is
        // id, locale, source, as in "l1 de original".
        speechRequests.append(linkId + QLatin1Char(' ') + locale + QLatin1Char(' ') + source);
        if (answer.kind == SpeechAnswer::Kind::held) {
            // Kept before suspending, so that the test can see the request is under way and can
            // cancel it.
            heldToken = token;
            co_await qCoro(token.get(), &CancelToken::cancelled);
            TransportRequest request;
            request.path = QStringLiteral("/links/") + linkId + QStringLiteral("/speech");
            // A cancellation has its own error kind, which lets the bar tell it from a failure and
            // show no failed notice.
            throw TransportError(TransportErrorKind::Cancel, request);
        }
        if (answer.kind == SpeechAnswer::Kind::failure) {
            throw QuorvelinApiException(QStringLiteral("speech failed"), 500);
        }
        if (answer.kind == SpeechAnswer::Kind::emptyUrl) {
            co_return Json{{"signed_url", ""}};
        }
        // The file name comes from the link id, so l1 is answered with l1.mp3.
        co_return Json{{"signed_url", "https://files.example/" + linkId.toStdString() + ".mp3"}};
    }

    // Finishes without suspending and ignores its token, so a cancellation can take effect during
    // the request but not during the download.
    QCoro::Task<> download(QString address, QString savePath, std::shared_ptr<CancelToken>) {
        downloads.append(address);
        QFile file(savePath);
        // Opening a file does not create its folder, so the cache must have made the folder before
        // it asks for the download.
        if (!file.open(QIODevice::WriteOnly)) {
            throw std::runtime_error("cannot write");
        }
        // The bytes are no real audio; the tests look at whether the file exists and which path
        // the player was given.
        file.write(QByteArray(200, 'm'));
        co_return;
    }

    // The description is the text read aloud. No content language or body hash is set, so a test
    // that depends on them fills them in.
    static LinkEntity entry(const QString& text, const QString& id = QStringLiteral("l1")) {
        LinkEntity link;
        link.id = id;
        link.title = QStringLiteral("A title");
        link.sourceType = QStringLiteral("web");
        link.description = text;
        return link;
    }

    ArticleReaderBar* makeBar(LinkEntity link, QString source = QStringLiteral("original")) {
        ArticleReaderBar::Inputs inputs;
        // The id is copied before the link is moved from on the next line.
        inputs.linkId = link.id;
        inputs.link = std::move(link);
        inputs.source = std::move(source);
        bars.push_back(std::make_unique<ArticleReaderBar>(std::move(inputs), deps));
        // The bar lives on the heap, so this pointer stays good when the vector grows, until the
        // bars are cleared.
        return bars.back().get();
    }

    // The engine of the bar made last. At least one bar must exist, and after a second one is made
    // this no longer means the first.
    FakeSpeechEngine& engine() { return *engines.back(); }

    // Three chunks of words (1,800 code units).
    static QString longText() {
        QStringList words;
        for (int i = 0; i < 300; ++i) {
            // Each word has five code units, so 300 words with 299 spaces come to 1,799.
            words.append(QStringLiteral("word%1").arg(i % 10));
        }
        return words.join(QLatin1Char(' '));
    }

    std::shared_ptr<test::MemoryPreferencesStore> prefs = std::make_shared<test::MemoryPreferencesStore>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    ArticleReaderDeps deps;
    QString m_support;
    // Observing pointers: ownership went out with the unique_ptr, so they may be used while the
    // bar that took the object is alive.
    std::vector<FakeSpeechEngine*> engines;
    std::vector<FakeAudioPlayer*> players;
    std::vector<std::unique_ptr<ArticleReaderBar>> bars;
    bool guest = false;
    SpeechAnswer answer;
    std::shared_ptr<CancelToken> heldToken;
    QStringList speechRequests;
    QStringList downloads;
};

// A body of megabytes takes seconds to make plain: the start hands it to the pool and the UI thread
// goes on meanwhile; the reading then speaks the script the whole body makes.
TEST_F(ArticleReaderBarTest, ALongBodyIsMadeReadyOffTheUiThread) {
    QString body;
    while (body.size() < 60'000) {
        body += QStringLiteral("## Part\n\nSome **words** with a [link](https://site.example/a) to read aloud. ");
    }
    ArticleReaderBar* bar = makeBar(entry(body));
    // The task runs at once up to its first suspension. Still having no chunks when the call
    // returns shows that the script was not made on this thread beforehand.
    QCoro::Task<> started = bar->startAsync();
    EXPECT_EQ(bar->chunkCount(), 0) << "the script was made before the start gave the thread back";
    test::awaitTask(std::move(started));
    // The expected script is made here in one go from the trimmed body, as the text ends in a
    // space.
    EXPECT_EQ(bar->chunks(), splitSpeechChunks(plainSpeech(body.trimmed())));
    // Guards against a shortened script: the whole body needs more than 40 chunks.
    ASSERT_GT(bar->chunkCount(), 40);
    // One chunk is spoken although many are ready; the next waits for the engine to finish.
    EXPECT_EQ(engine().spoken(), QStringList{bar->chunks().at(0)});
}

TEST_F(ArticleReaderBarTest, DeviceSpeechSpeaksTheChunksInOrderAndEndsIdle) {
    ArticleReaderBar* bar = makeBar(entry(longText()));
    test::awaitTask(bar->startAsync());
    ASSERT_EQ(bar->chunkCount(), 3);
    EXPECT_EQ(engine().spoken(), QStringList{bar->chunks().at(0)});
    EXPECT_TRUE(bar->playing());
    EXPECT_TRUE(bar->pauseEnabled());
    EXPECT_FALSE(bar->continueEnabled());
    EXPECT_EQ(bar->session(), 1);
    // The engine is stopped and set up before each chunk: language from the text, rate for 1.0.
    EXPECT_EQ(engine().calls.mid(0, 4), (QStringList{"stop", "voices", "language en", "rate 0.5"}));

    // The step to the next chunk may pass through the event loop, so each completion is followed
    // by a turn of it.
    engine().finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(engine().spoken(), (QStringList{bar->chunks().at(0), bar->chunks().at(1)}));
    EXPECT_EQ(bar->chunkIndex(), 1);
    engine().finish();
    QCoreApplication::processEvents();
    engine().finish();
    QCoreApplication::processEvents();
    // Three completions for three chunks: the last one ends the reading and does not go round to
    // the first chunk.
    EXPECT_EQ(engine().spoken(), bar->chunks());
    EXPECT_FALSE(bar->playing());
    // This tells a reading that ended by itself from a stopped one, which stays paused. Both go
    // back to chunk 0.
    EXPECT_FALSE(bar->paused());
    EXPECT_EQ(bar->chunkIndex(), 0);
    EXPECT_TRUE(bar->continueEnabled());
}

TEST_F(ArticleReaderBarTest, TheStoredLanguageAndVoiceApplyOnTheDeviceEngine) {
    // The device rate is half the speed: 1.5 is set as 0.75, as 1.0 is set as 0.5.
    prefs->values = {{"article_reader_language", "de"}, {"article_reader_voice", "Anna|de-DE"},
                     {"article_reader_speed", "1.5"}};
    ArticleReaderBar* bar = makeBar(entry(QStringLiteral("Die Katze und der Hund sind nicht zu Hause, sagt man.")));
    test::awaitTask(bar->startAsync());
    // A text decides the language; the stored voice is not applied while reading.
    EXPECT_EQ(engine().calls, (QStringList{"stop", "voices", "language de", "rate 0.75",
                                           "speak Die Katze und der Hund sind nicht zu Hause, sagt man."}));
    EXPECT_EQ(bar->speedLabel(), QStringLiteral("1.5\u00D7"));
}

TEST_F(ArticleReaderBarTest, AFileCaptureHasNothingToRead) {
    LinkEntity link = entry(longText());
    // The source type decides: the entry does carry text, and still no chunk is made.
    link.sourceType = QStringLiteral("document_pdf");
    ArticleReaderBar* bar = makeBar(link);
    test::awaitTask(bar->startAsync());
    EXPECT_EQ(bar->chunkCount(), 0);
    EXPECT_TRUE(engine().spoken().isEmpty());
    EXPECT_FALSE(bar->pauseEnabled());
    // With no chunks Continue is off as well, unlike after a finished reading, where it starts
    // again.
    EXPECT_FALSE(bar->continueEnabled());
    EXPECT_FALSE(bar->playing());
}

TEST_F(ArticleReaderBarTest, PauseThenContinueStartsAgainAtTheFirstChunk) {
    ArticleReaderBar* bar = makeBar(entry(longText()));
    test::awaitTask(bar->startAsync());
    engine().finish();
    QCoreApplication::processEvents();
    ASSERT_EQ(bar->chunkIndex(), 1);
    test::awaitTask(bar->pauseAsync());
    EXPECT_TRUE(bar->paused());
    // A paused reading still counts as playing, so a caller needs both flags to know whether there
    // is sound.
    EXPECT_TRUE(bar->playing());
    EXPECT_FALSE(bar->pauseEnabled());
    EXPECT_TRUE(bar->continueEnabled());
    EXPECT_EQ(engine().calls.back(), QStringLiteral("pause"));
    // A completion while paused does not advance.
    engine().finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(engine().spoken().size(), 2);

    test::awaitTask(bar->continueAsync());
    EXPECT_EQ(engine().spoken().last(), bar->chunks().at(0));
    EXPECT_EQ(bar->chunkIndex(), 0);
    // Continue on the device is a new start and raises the session from 1 to 2; the pause itself
    // did not count.
    EXPECT_EQ(bar->session(), 2);
}

TEST_F(ArticleReaderBarTest, AFailingPauseStopsTheEngine) {
    ArticleReaderBar* bar = makeBar(entry(longText()));
    test::awaitTask(bar->startAsync());
    engine().failPause = true;
    test::awaitTask(bar->pauseAsync());
    // When the engine cannot pause it is stopped instead, so it does not talk on while the bar
    // shows a pause.
    EXPECT_EQ(engine().calls.mid(engine().calls.size() - 2), (QStringList{"pause", "stop"}));
    EXPECT_TRUE(bar->paused());
}

TEST_F(ArticleReaderBarTest, StopKeepsTheBarAndEndReadClosesIt) {
    ArticleReaderBar* bar = makeBar(entry(longText()));
    QSignalSpy closed(bar, &ArticleReaderBar::closeRequested);
    test::awaitTask(bar->startAsync());
    engine().finish();
    QCoreApplication::processEvents();
    test::awaitTask(bar->stopAsync());
    EXPECT_FALSE(bar->playing());
    // Stop leaves the bar paused at chunk 0, so Continue is offered and the bar stays open.
    EXPECT_TRUE(bar->paused());
    EXPECT_EQ(bar->chunkIndex(), 0);
    EXPECT_TRUE(bar->continueEnabled());
    EXPECT_EQ(engine().calls.back(), QStringLiteral("stop"));
    EXPECT_EQ(closed.count(), 0);
    // A late completion after Stop does nothing.
    engine().finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(engine().spoken().size(), 2);

    test::awaitTask(bar->endReadAsync());
    EXPECT_EQ(closed.count(), 1);
    // The start, the stop and the end each raise the session by one, while moving on to the second
    // chunk did not: 1, 2, 3.
    EXPECT_EQ(bar->session(), 3);
}

TEST_F(ArticleReaderBarTest, AnEngineThatCannotSpeakLeavesTheReadingIdle) {
    ArticleReaderBar* bar = makeBar(entry(longText()));
    engine().failSpeak = true;
    test::awaitTask(bar->startAsync());
    EXPECT_FALSE(bar->playing());
    // The failure does not lock the bar: Continue is on, so the user can try again.
    EXPECT_TRUE(bar->continueEnabled());
}

// One row: the speed stored before the start, the direction of the step, and the stored value and
// label expected afterwards.
struct SpeedCase {
    const char* name;
    const char* stored;
    int step;
    const char* expectedStored;  // "" when nothing is stored
    const char* label;
};

class ReaderSpeed : public ArticleReaderBarTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(ReaderSpeed, StepsThroughTheSpeedsAndStoresThem) {
    const SpeedCase& c = GetParam();
    prefs->values.insert(QStringLiteral("article_reader_speed"), QString::fromUtf8(c.stored));
    ArticleReaderBar* bar = makeBar(entry(longText()));
    test::awaitTask(bar->startAsync());
    // The start has read the speed by now. Removing it means that a value found below was written
    // by the step itself.
    prefs->values.remove(QStringLiteral("article_reader_speed"));
    test::awaitTask(bar->bumpSpeed(c.step));
    EXPECT_EQ(prefs->values.value(QStringLiteral("article_reader_speed")), QString::fromUtf8(c.expectedStored));
    EXPECT_EQ(bar->speedLabel(), QString::fromUtf8(c.label));
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderSpeed,
                         ::testing::Values(SpeedCase{"fasterToTwo", "1.75", +1, "2", "2.0×"},
                                           SpeedCase{"fasterAtTwo", "2", +1, "", "2.0×"},
                                           SpeedCase{"slowerAtHalf", "0.5", -1, "", "0.5×"},
                                           SpeedCase{"slower", "1", -1, "0.75", "0.75×"},
                                           SpeedCase{"snappedThenFaster", "1.1", +1, "1.25", "1.25×"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArticleReaderBarTest, FasterWhileSpeakingSpeaksTheCurrentChunkAgainAtTheNewRate) {
    ArticleReaderBar* bar = makeBar(entry(longText()));
    test::awaitTask(bar->startAsync());
    engine().finish();
    QCoreApplication::processEvents();
    // Cleared so that the comparison below holds just the calls made by the speed step.
    engine().calls.clear();
    EXPECT_TRUE(bar->fasterEnabled());
    test::awaitTask(bar->bumpSpeed(+1));
    // The engine is set up twice: once to apply the new rate, then again after the stop, as before
    // any chunk. 1.25 is half of that as a rate, 0.625.
    EXPECT_EQ(engine().calls, (QStringList{"voices", "language en", "rate 0.625", "stop", "voices", "language en",
                                           "rate 0.625", QStringLiteral("speak ") + bar->chunks().at(1)}));
    // The chunk being read is spoken again from its beginning; unlike Continue, a speed change
    // does not go back to chunk 0.
    EXPECT_EQ(bar->chunkIndex(), 1);
}

TEST_F(ArticleReaderBarTest, AGuestWithTheCloudPreferenceHearsTheDeviceWithoutAVoice) {
    guest = true;
    // The stored choice is the cloud, but being a guest overrides it, so no request goes out and
    // the device reads.
    prefs->values = {{"article_reader_engine", "cloud"}, {"article_reader_voice", "Anna|de-DE"}};
    ArticleReaderBar* bar = makeBar(entry(longText()));
    test::awaitTask(bar->startAsync());
    EXPECT_TRUE(speechRequests.isEmpty());
    EXPECT_FALSE(bar->cloudMode());
    EXPECT_EQ(engine().spoken().size(), 1);
    // The space after the word matters: without it the ordinary "voices" call would match.
    EXPECT_FALSE(engine().calls.join(u',').contains(QStringLiteral("voice ")));
}

class CloudReaderTest : public ArticleReaderBarTest {
protected:
    void SetUp() override {
        ArticleReaderBarTest::SetUp();
        // Stored before a bar is made, so each bar in these tests starts out with the cloud
        // preferred.
        prefs->values.insert(QStringLiteral("article_reader_engine"), QStringLiteral("cloud"));
    }
};

TEST_F(CloudReaderTest, RequestsDownloadsAndPlaysThenPlaysFromTheCache) {
    LinkEntity link = entry(longText());
    // The region is dropped: de-AT is requested as "de" and stored under "de" too.
    link.contentLanguage = QStringLiteral("de-AT");
    // The hash becomes part of the file name, so the same link with another body gets another
    // cached file.
    link.bodyHash = QStringLiteral("hash1");
    ArticleReaderBar* bar = makeBar(link);
    QSignalSpy preparing(bar, &ArticleReaderBar::cloudPreparingChanged);
    test::awaitTask(bar->startAsync());
    EXPECT_EQ(speechRequests, QStringList{"l1 de original"});
    EXPECT_EQ(downloads, QStringList{"https://files.example/l1.mp3"});
    // The link id names the folder; language, source and body hash name the file.
    const QString cached = m_support + QStringLiteral("/cloud-tts/l1/de_original_hash1.mp3");
    EXPECT_TRUE(QFileInfo::exists(cached));
    ASSERT_EQ(players.size(), 1u);
    // The speed is set between opening and playing, so the sound starts at the right rate.
    EXPECT_EQ(players[0]->calls, (QStringList{QStringLiteral("open file ") + cached, "speed 1", "play"}));
    EXPECT_TRUE(bar->cloudMode());
    EXPECT_TRUE(bar->playing());
    EXPECT_EQ(bar->cloudNoticeName(), QStringLiteral("none"));
    // Two changes, on and then off: a third would make the preparing state flicker.
    ASSERT_EQ(preparing.count(), 2);
    EXPECT_TRUE(preparing.at(0).at(0).toBool());
    EXPECT_FALSE(preparing.at(1).at(0).toBool());
    EXPECT_TRUE(engine().spoken().isEmpty());

    // Pause and continue resume the player where it was.
    test::awaitTask(bar->pauseAsync());
    EXPECT_TRUE(bar->continueEnabled());
    test::awaitTask(bar->continueAsync());
    // The first three calls were open, speed and play. What follows holds no second open, so
    // Continue resumes in place, where the device engine would start over.
    EXPECT_EQ(players[0]->calls.mid(3), (QStringList{"pause", "play"}));
    // Faster changes the player's speed only.
    test::awaitTask(bar->bumpSpeed(+1));
    EXPECT_EQ(players[0]->calls.last(), QStringLiteral("speed 1.25"));
    // The file played to its end: idle.
    players[0]->complete();
    // Read without a turn of the event loop, so the bar must be idle as soon as the player reports
    // the end.
    EXPECT_FALSE(bar->playing());
    EXPECT_TRUE(bar->continueEnabled());

    // A second bar plays the cached file: no request, no download.
    ArticleReaderBar* second = makeBar(link);
    test::awaitTask(second->startAsync());
    // The counts still stand at the first bar's one request and one download.
    EXPECT_EQ(speechRequests.size(), 1);
    EXPECT_EQ(downloads.size(), 1);
    EXPECT_TRUE(second->cloudMode());
}

TEST_F(CloudReaderTest, TheTranslationIsRequestedAsItsOwnReading) {
    ArticleReaderBar* bar = makeBar(entry(QStringLiteral("The cat and the dog are in the garden, and that is fine.")),
                                    QStringLiteral("translation"));
    test::awaitTask(bar->startAsync());
    // The source is part of the request, and cached file names carry it too, so a translation is
    // kept apart from the original.
    EXPECT_EQ(speechRequests, QStringList{"l1 en translation"});
    EXPECT_EQ(bar->apiSource(), QStringLiteral("translation"));
}

struct CloudFailureCase {
    const char* name;
    SpeechAnswer::Kind kind;
};

class CloudFailure : public CloudReaderTest, public ::testing::WithParamInterface<CloudFailureCase> {};

// Both kinds of failure must look alike to the user, whether the backend throws or answers with an
// empty address.
TEST_P(CloudFailure, ShowsTheFailedNoticeWhoseCloseEndsTheReading) {
    answer.kind = GetParam().kind;
    ArticleReaderBar* bar = makeBar(entry(longText()));
    QSignalSpy closed(bar, &ArticleReaderBar::closeRequested);
    test::awaitTask(bar->startAsync());
    EXPECT_EQ(bar->cloudNoticeName(), QStringLiteral("failed"));
    // With the failed notice up Continue is off; ending the reading clears the notice and asks for
    // the bar to be closed.
    EXPECT_FALSE(bar->continueEnabled());
    // An empty address has to be caught before the download is asked for.
    EXPECT_TRUE(downloads.isEmpty());
    EXPECT_TRUE(players.empty());
    test::awaitTask(bar->endReadAsync());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(bar->cloudNoticeName(), QStringLiteral("none"));
}

INSTANTIATE_TEST_SUITE_P(Table, CloudFailure,
                         ::testing::Values(CloudFailureCase{"emptyUrl", SpeechAnswer::Kind::emptyUrl},
                                           CloudFailureCase{"backendError", SpeechAnswer::Kind::failure}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudReaderTest, ACachedFileThatWillNotOpenLeavesTheReadingIdleWithoutANotice) {
    ArticleReaderBar* first = makeBar(entry(longText()));
    // This run fills the cache for the second bar.
    test::awaitTask(first->startAsync());
    ASSERT_TRUE(first->cloudMode());
    // The next bar's player refuses the file now in the cache.
    ArticleReaderDeps failing = deps;
    // The copied dependencies share the same cache object, so the file is found there; just the
    // player is replaced by one that refuses to open it.
    failing.makePlayer = [this]() {
        auto made = std::make_unique<FakeAudioPlayer>();
        made->failOpen = true;
        players.push_back(made.get());
        return made;
    };
    ArticleReaderBar::Inputs inputs;
    inputs.link = entry(longText());
    // Added by hand because makeBar would use the fixture's own dependencies.
    bars.push_back(std::make_unique<ArticleReaderBar>(std::move(inputs), failing));
    ArticleReaderBar* bar = bars.back().get();
    test::awaitTask(bar->startAsync());
    // The failed notice belongs to getting the speech. A player that cannot open a file on disk
    // leaves the bar idle without one.
    EXPECT_EQ(bar->cloudNoticeName(), QStringLiteral("none"));
    EXPECT_FALSE(bar->playing());
    // Still the first bar's request: the refused file is not fetched anew.
    EXPECT_EQ(speechRequests.size(), 1);
}

TEST_F(CloudReaderTest, StopWhilePreparingCancelsWithoutTheFailedNotice) {
    answer.kind = SpeechAnswer::Kind::held;
    ArticleReaderBar* bar = makeBar(entry(longText()));
    // Started without waiting, as the held request would keep an awaited start from returning.
    bar->start();
    QCoreApplication::processEvents();
    ASSERT_EQ(bar->cloudNoticeName(), QStringLiteral("preparing"));
    EXPECT_FALSE(bar->continueEnabled());
    ASSERT_TRUE(heldToken);
    test::awaitTask(bar->stopAsync());
    // The cancellation passes from the token through the fetch to the bar, which can take several
    // turns of the event loop, so it gets five before the checks.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(heldToken->isCancelled());
    EXPECT_EQ(bar->cloudNoticeName(), QStringLiteral("none"));
    EXPECT_FALSE(bar->playing());
    EXPECT_TRUE(downloads.isEmpty());
    // The key is made of link id, locale, source and fingerprint. No fetch may stay registered
    // under it, or a later start could join a dead one.
    EXPECT_FALSE(deps.speechFiles->isFetching(
        speechReadingKey(QStringLiteral("l1"), bar->speechLocale(), QStringLiteral("original"), bar->cloudFingerprint())));
    EXPECT_TRUE(players.empty());
}

TEST_F(CloudReaderTest, AWaitingBarKeepsPreparingWhenAnotherBarCancelsTheSharedFetch) {
    answer.kind = SpeechAnswer::Kind::held;
    // Both bars have the same id, text and source, so they ask for the same reading and share one
    // fetch.
    ArticleReaderBar* first = makeBar(entry(longText()));
    ArticleReaderBar* second = makeBar(entry(longText()));
    first->start();
    second->start();
    QCoreApplication::processEvents();
    ASSERT_EQ(speechRequests.size(), 1) << "one request for both";
    test::awaitTask(first->stopAsync());
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(first->cloudNoticeName(), QStringLiteral("none"));
    // The other bar's stop must not show up here, neither as a failure nor as an end of preparing.
    EXPECT_EQ(second->cloudNoticeName(), QStringLiteral("preparing"));
    // The second bar leaves the preparing state when its own reading is ended.
    test::awaitTask(second->endReadAsync());
    EXPECT_EQ(second->cloudNoticeName(), QStringLiteral("none"));
}

TEST_F(CloudReaderTest, ABarThatGoesAwayLetsItsDownloadFinishIntoTheCache) {
    answer.kind = SpeechAnswer::Kind::held;
    ArticleReaderBar* bar = makeBar(entry(longText()));
    bar->start();
    QCoreApplication::processEvents();
    ASSERT_TRUE(heldToken);
    // The key is worked out now because it needs values from the bar, which is gone after the
    // clear below.
    const QString key =
        speechReadingKey(QStringLiteral("l1"), bar->speechLocale(), QStringLiteral("original"), bar->cloudFingerprint());
    // Destroying a bar is not the same as stopping it: Stop cancels the request, while here the
    // token stays uncancelled and the fetch stays registered.
    bars.clear();
    EXPECT_FALSE(heldToken->isCancelled());
    EXPECT_TRUE(deps.speechFiles->isFetching(key));
}

} // namespace
} // namespace qn
