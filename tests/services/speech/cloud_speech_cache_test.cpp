// The cloud speech file cache: fingerprints, cache paths (hostile ids stay inside the folder), the
// ready rule, one shared fetch per reading, cancellation, and the streaming download over real
// HTTP on 127.0.0.1.

#include "services/speech/cloud_speech_cache.h"

#include "backend/network/network_access.h"
#include "core/errors/transport_error.h"
#include "core/utils/task_scope.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qn {
namespace {

using namespace std::chrono_literals;

// Only the body hash matters to the fingerprint cases; no hash at all and a blank one are separate
// inputs.
LinkEntity entryWithHash(std::optional<QString> bodyHash) {
    LinkEntity link;
    link.id = QStringLiteral("l1");
    link.bodyHash = std::move(bodyHash);
    return link;
}

struct FingerprintCase {
    const char* name;
    std::optional<QString> bodyHash;
    QString script;
    const char* fingerprint;
};

class Fingerprint : public ::testing::TestWithParam<FingerprintCase> {};

TEST_P(Fingerprint, BodyHashOrScriptHash) {
    const FingerprintCase& c = GetParam();
    EXPECT_EQ(speechCacheFingerprint(entryWithHash(c.bodyHash), c.script), QString::fromUtf8(c.fingerprint));
}

// A usable body hash is trimmed and wins over the script. A blank one is treated like a missing
// one: both rows with script "a" give 640c292c. An empty script still gives a full hash, so the
// file name has a fingerprint part even then.
INSTANTIATE_TEST_SUITE_P(
    Table, Fingerprint,
    ::testing::Values(FingerprintCase{"bodyHash", QStringLiteral(" abc123 "), QStringLiteral("a"), "abc123"},
                      FingerprintCase{"blankBodyHash", QStringLiteral("   "), QStringLiteral("a"), "640c292c"},
                      FingerprintCase{"singleLetter", std::nullopt, QStringLiteral("a"), "640c292c"},
                      FingerprintCase{"abc", std::nullopt, QStringLiteral("abc"), "1a47e90b"},
                      FingerprintCase{"empty", std::nullopt, QString(), "811c9dc5"},
                      // A code unit above 255 goes in whole, not byte by byte.
                      FingerprintCase{"wideUnit", std::nullopt, QString(QChar(0x263A)), "3f3bf26d"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TargetCase {
    const char* name;
    QString linkId;
    QString locale;
    QString source;
    QString fingerprint;
    const char* relative;
};

class Target : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Target, SanitisedFolderAndName) {
    const TargetCase& c = GetParam();
    EXPECT_EQ(speechCacheTarget(QStringLiteral("/support"), c.linkId, c.locale, c.source, c.fingerprint),
              QStringLiteral("/support/") + QString::fromUtf8(c.relative));
}

// Characters outside ASCII letters, digits, "-" and "_" are removed, not replaced: "a/b" becomes
// "ab" and "../../f" becomes "f". Without dots and separators a part can't climb out of its
// folder. A locale, source or fingerprint with nothing left becomes "x", so "..//" gives
// "x_original_640c292c.mp3". The id has no such substitute, and its folder name is then empty.
INSTANTIATE_TEST_SUITE_P(
    Table, Target,
    ::testing::Values(
        TargetCase{"plain", "L-1_a", "de", "original", "abc123", "cloud-tts/L-1_a/de_original_abc123.mp3"},
        TargetCase{"removedLocale", "l1", "..//", "original", "640c292c", "cloud-tts/l1/x_original_640c292c.mp3"},
        TargetCase{"dotDot", "../x", "en", "translation", "f", "cloud-tts/x/en_translation_f.mp3"},
        TargetCase{"slash", "a/b", "e/n", "o\\r", "../../f", "cloud-tts/ab/en_or_f.mp3"},
        TargetCase{"emptyId", "", "", "", "", "cloud-tts//x_x_x.mp3"},
        TargetCase{"unicode", QStringLiteral("ü\u00A0日"), "de", "original", "1", "cloud-tts//de_original_1.mp3"}),
    [](const auto& info) { return std::string(info.param.name); });

// The locale, source and fingerprint must equal those that fetch() passes, otherwise isFetching
// would be asked about another reading and answer false for the wrong reason.
QString readingKey(const QString& id) {
    return speechReadingKey(id, QStringLiteral("de"), QStringLiteral("original"), QStringLiteral("fp"));
}

// Every file and folder below the folder.
QStringList everythingBelow(const QString& folder) {
    QStringList found;
    // Hidden entries are included so that a stray dot file can't go unnoticed; a folder that
    // doesn't exist gives an empty list.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found.append(QDir(folder).relativeFilePath(it.next()));
    }
    // The iterator promises no order, and the callers compare against exact lists.
    found.sort();
    return found;
}

class SpeechCacheTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // The base has to run first, because tempPath() is used on the next line.
        test::TempDirTest::SetUp();
        // The folder is named but not created, so a test can tell from its existence whether the
        // cache has touched the disk.
        m_support = tempPath() + QStringLiteral("/support");
        // Both callbacks capture the fixture: the folder is looked up when asked for, and
        // downloads pass through download() below, where they are recorded.
        m_cache = std::make_unique<SpeechFileCache>(
            [this]() { return m_support; },
            [this](QString address, QString savePath, std::shared_ptr<CancelToken> token) {
                return download(std::move(address), std::move(savePath), std::move(token));
            },
            m_tasks);
    }

    // Tasks still running use the fixture's members through captured pointers, so the scope is
    // shut down before those members are destroyed.
    void TearDown() override { m_tasks->shutdown(); }

    // The download of the cache: through real HTTP to the fake server.
    QCoro::Task<> download(QString address, QString savePath, std::shared_ptr<CancelToken> token) {
        // Recorded before any network work, so an empty list proves that no download was even
        // started.
        downloads.append(address);
        // The fake clock goes in here, which lets the tests read the time limits and trip them
        // without waiting. The parameters are taken by value because a coroutine can outlive its
        // caller's arguments.
        co_await downloadSpeechFile(m_network, m_clock, std::move(address), std::move(savePath), std::move(token));
    }

    // The lambda isn't a coroutine itself: it hands the address to requestUrl, whose frame holds
    // its own copy. A coroutine lambda would read its capture through the closure, which may be
    // gone by the time it resumes.
    SpeechFileCache::RequestUrl answering(QString address) {
        return [this, address]() -> QCoro::Task<QString> { return requestUrl(address); };
    }
    QCoro::Task<QString> requestUrl(QString address) {
        // Counts how often the cache asks for an address, separately from the downloads that
        // follow.
        ++requests;
        co_return address;
    }

    // Fixes everything but the link id, so two calls with the same id are the same reading and
    // share one cache path and one key.
    QCoro::Task<QString> fetch(std::shared_ptr<CancelToken> token, const QString& linkId,
                               SpeechFileCache::RequestUrl requestUrl) {
        return m_cache->fetchSpeechFile(std::move(token), QStringLiteral("fp"), linkId, QStringLiteral("de"),
                                        std::move(requestUrl), QStringLiteral("original"));
    }

    QString m_support;
    std::shared_ptr<test::FakeClock> m_clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> m_network = std::make_shared<NetworkAccess>();
    std::shared_ptr<TaskScope> m_tasks = std::make_shared<TaskScope>();
    std::unique_ptr<SpeechFileCache> m_cache;
    test::FakeHttpServer server;
    QStringList downloads;
    int requests = 0;
};

// Takes one path through three states: no file, exactly 32 bytes and 33 bytes. Only the last is
// ready, so the limit is exclusive.
TEST_F(SpeechCacheTest, ReadyOnlyAbove32Bytes) {
    const QString path = m_cache->target(QStringLiteral("l1"), QStringLiteral("de"), QStringLiteral("original"),
                                         QStringLiteral("fp"));
    const auto ready = [&] {
        return test::awaitTask(m_cache->readySpeechFile(QStringLiteral("fp"), QStringLiteral("l1"),
                                                        QStringLiteral("de"), QStringLiteral("original")));
    };
    EXPECT_EQ(ready(), std::nullopt);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(32, 'x'));
    // QFile buffers writes; without the flush the size on disk could still be 0, and the check
    // would pass without testing the 32 byte limit.
    file.flush();
    EXPECT_EQ(ready(), std::nullopt);
    file.write("x");
    file.close();
    EXPECT_EQ(ready(), path);
}

TEST_F(SpeechCacheTest, DownloadsOnceIntoTheCacheAndThenReadsFromDisk) {
    ASSERT_TRUE(server.listen());
    const QByteArray audio(4000, 'm');
    server.setDefault("GET", QStringLiteral("/files/a.mp3"), test::FakeResponse::text(200, audio, "audio/mpeg"));
    const QString path =
        test::awaitTask(fetch(std::make_shared<CancelToken>(), QStringLiteral("l1"), answering(server.url("/files/a.mp3"))));
    EXPECT_EQ(path, m_support + QStringLiteral("/cloud-tts/l1/de_original_fp.mp3"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), audio);
    // The download is written under the name with ".part" added, and that name must be gone once
    // the final file is in place.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".part")));
    EXPECT_FALSE(m_cache->isFetching(readingKey(QStringLiteral("l1"))));
    // The limits the download ran under.
    EXPECT_NE(std::find(m_clock->delays().begin(), m_clock->delays().end(), kSpeechDownloadConnectTimeout),
              m_clock->delays().end());
    // The fake clock keeps the delays it was asked for, so finding the limit there shows that the
    // download armed it, although it never ran out.
    EXPECT_NE(std::find(m_clock->delays().begin(), m_clock->delays().end(), kSpeechDownloadReceiveTimeout),
              m_clock->delays().end());

    // The next fetch finds the ready file: no request, no download.
    const QString again =
        test::awaitTask(fetch(std::make_shared<CancelToken>(), QStringLiteral("l1"), answering(server.url("/files/a.mp3"))));
    EXPECT_EQ(again, path);
    // Both counters matter: this one shows that no second address was requested, the next that the
    // server saw no second download.
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/files/a.mp3")).size(), 1);
    // The download carried no credential.
    EXPECT_TRUE(server.requests().front().header("authorization").isEmpty());
}

TEST_F(SpeechCacheTest, HostileIdsStayInsideTheSupportFolder) {
    ASSERT_TRUE(server.listen());
    server.setDefault("GET", QStringLiteral("/f.mp3"), test::FakeResponse::text(200, QByteArray(100, 'm')));
    for (const QString& id : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("../../../../tmp/evil"),
                              QStringLiteral("/etc/passwd"), QString(200, QLatin1Char('k'))}) {
        // The 100 byte answer is above the ready limit, and each id is reduced to a different
        // folder name, so every round downloads anew.
        const QString path = test::awaitTask(fetch(std::make_shared<CancelToken>(), id, answering(server.url("/f.mp3"))));
        // The canonical path has ".." and symbolic links resolved, and is empty for a missing
        // file, so the check below also proves that the file exists. The support folder is
        // resolved as well, since the temporary folder may itself lie behind a link.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        EXPECT_TRUE(canonical.startsWith(QFileInfo(m_support).canonicalFilePath() + QStringLiteral("/cloud-tts/")))
            << id.toStdString() << " -> " << canonical.toStdString();
    }
    // An id too long for a folder name fails the fetch; nothing lands elsewhere.
    EXPECT_ANY_THROW(test::awaitTask(
        fetch(std::make_shared<CancelToken>(), QString(1000, QLatin1Char('z')), answering(server.url("/f.mp3")))));
    // Nothing was written anywhere else in the temporary folder.
    for (const QString& entry : everythingBelow(tempPath())) {
        EXPECT_TRUE(entry.startsWith(QStringLiteral("support"))) << entry.toStdString();
    }
    // The names left after cleaning: "../x" gives "x", "a/b" gives "ab", and
    // "../../../../tmp/evil" gives "tmpevil".
    EXPECT_TRUE(QFileInfo::exists(m_support + QStringLiteral("/cloud-tts/x/de_original_fp.mp3")));
    EXPECT_TRUE(QFileInfo::exists(m_support + QStringLiteral("/cloud-tts/ab/de_original_fp.mp3")));
    EXPECT_TRUE(QFileInfo::exists(m_support + QStringLiteral("/cloud-tts/tmpevil/de_original_fp.mp3")));
}

TEST_F(SpeechCacheTest, ConcurrentFetchesOfAReadingShareOneRequestAndOneCancel) {
    ASSERT_TRUE(server.listen());
    // The held answer keeps the download open, so both fetches are still waiting when the cancel
    // comes.
    server.setDefault("GET", QStringLiteral("/slow.mp3"), test::FakeResponse::held());
    int heldRequests = 0;
    const auto first = std::make_shared<CancelToken>();
    const auto second = std::make_shared<CancelToken>();
    // Counts the calls made by either fetch; both are given this same function, so a second
    // request would show as 2.
    SpeechFileCache::RequestUrl counting = [this, &heldRequests]() -> QCoro::Task<QString> {
        ++heldRequests;
        return requestUrl(server.url("/slow.mp3"));
    };
    std::exception_ptr errorA;
    std::exception_ptr errorB;
    bool doneA = false;
    bool doneB = false;
    // The closures of runA and runB are coroutines that use their captures by reference. They and
    // the captured locals must stay alive until both tasks have been awaited.
    auto runA = [&]() -> QCoro::Task<> {
        try {
            co_await fetch(first, QStringLiteral("l1"), counting);
        } catch (...) {
            // The error is kept instead of leaving the coroutine, so that both fetches can finish
            // before either result is judged.
            errorA = std::current_exception();
        }
        doneA = true;
    };
    auto runB = [&]() -> QCoro::Task<> {
        try {
            co_await fetch(second, QStringLiteral("l1"), counting);
        } catch (...) {
            errorB = std::current_exception();
        }
        doneB = true;
    };
    // QCoro tasks start running when called, so the first fetch registers its token before the
    // second one joins it.
    QCoro::Task<> taskA = runA();
    QCoro::Task<> taskB = runB();
    // Waits until the download has reached the server; a cancel before that would test a different
    // stage.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(m_cache->isFetching(readingKey(QStringLiteral("l1"))));
    // Cancels by reading, not by token. It reaches the registered token of the first caller, and
    // the second caller gets the same error because it waits on the shared fetch.
    m_cache->cancelSpeechFile(QStringLiteral("fp"), QStringLiteral("l1"), QStringLiteral("de"),
                              QStringLiteral("original"));
    test::awaitTask(std::move(taskA));
    test::awaitTask(std::move(taskB));
    ASSERT_TRUE(doneA && doneB);
    EXPECT_EQ(heldRequests, 1);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled()) << "only the first caller's token is registered";
    for (const std::exception_ptr& error : {errorA, errorB}) {
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const TransportError& e) {
            EXPECT_EQ(e.kind(), TransportErrorKind::Cancel);
        } catch (...) {
            ADD_FAILURE() << "not the cancellation error";
        }
    }
    // The part file of the cancelled download is gone; the folder is all that stays.
    EXPECT_EQ(everythingBelow(m_support), (QStringList{"cloud-tts", "cloud-tts/l1"}));
    EXPECT_FALSE(m_cache->isFetching(readingKey(QStringLiteral("l1"))));
}

TEST_F(SpeechCacheTest, CancelledBeforeTheAnswerCreatesNothing) {
    const auto token = std::make_shared<CancelToken>();
    // Cancels while the address is being requested, so the answer arrives for a reading that is
    // already cancelled.
    SpeechFileCache::RequestUrl cancelling = [this, token]() -> QCoro::Task<QString> {
        token->cancel();
        return requestUrl(QStringLiteral("http://127.0.0.1:1/never.mp3"));
    };
    try {
        test::awaitTask(fetch(token, QStringLiteral("l1"), cancelling));
        ADD_FAILURE() << "the fetch succeeded";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportErrorKind::Cancel);
        // The error names the address that was answered, which shows that the cancellation was
        // noticed after the answer.
        EXPECT_EQ(e.request().path, QStringLiteral("http://127.0.0.1:1/never.mp3"));
    }
    EXPECT_TRUE(downloads.isEmpty());
    // Not even the folder exists, so the token is checked before any directory is created.
    EXPECT_FALSE(QFileInfo::exists(m_support));
}

struct CloudSpeechCacheTestFailureCase {
    const char* name;
    test::FakeResponse response;
};

// The parameter interface is added on its own because TestWithParam would bring in a second
// ::testing::Test base beside the one from SpeechCacheTest.
class SpeechCacheFailure : public SpeechCacheTest, public ::testing::WithParamInterface<CloudSpeechCacheTestFailureCase> {};

// A failed download leaves no part file and keeps the file of an earlier download.
TEST_P(SpeechCacheFailure, LeavesNoPartFileAndKeepsTheOldFile) {
    ASSERT_TRUE(server.listen());
    server.setDefault("GET", QStringLiteral("/bad.mp3"), GetParam().response);
    const QString path = m_cache->target(QStringLiteral("l1"), QStringLiteral("de"), QStringLiteral("original"),
                                         QStringLiteral("fp"));
    // The folder and old file are made by hand at the path the fetch will use, so a failed
    // download has something to damage.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("too short");  // not ready: the fetch downloads again
    old.close();
    EXPECT_ANY_THROW(test::awaitTask(fetch(std::make_shared<CancelToken>(), QStringLiteral("l1"),
                                           answering(server.url("/bad.mp3")))));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".part")));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old content must survive byte for byte. For "serverError" this also shows that the body
    // "broken" of the 500 answer didn't reach the final file.
    EXPECT_EQ(kept.readAll(), QByteArray("too short"));
    EXPECT_FALSE(m_cache->isFetching(readingKey(QStringLiteral("l1"))));
}

// Covers two ways to fail: an error status, with and without a body, and a connection that ends
// without an answer.
INSTANTIATE_TEST_SUITE_P(Table, SpeechCacheFailure,
                         ::testing::Values(CloudSpeechCacheTestFailureCase{"notFound", test::FakeResponse::empty(404)},
                                           CloudSpeechCacheTestFailureCase{"serverError", test::FakeResponse::text(500, "broken")},
                                           CloudSpeechCacheTestFailureCase{"dropped", test::FakeResponse::dropped()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeechCacheTest, AStalledDownloadEndsAtTheReceiveLimit) {
    ASSERT_TRUE(server.listen());
    server.setDefault("GET", QStringLiteral("/stall.mp3"), test::FakeResponse::held());
    std::exception_ptr error;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await fetch(std::make_shared<CancelToken>(), QStringLiteral("l1"), answering(server.url("/stall.mp3")));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    QCoro::Task<> task = run();
    // The receive limit has to be pending before the time moves, otherwise the advance would have
    // nothing to trip.
    ASSERT_TRUE(m_clock->armed(kSpeechDownloadReceiveTimeout));
    // Moves the fake time by exactly the limit, so the timeout comes without a real wait.
    m_clock->advance(kSpeechDownloadReceiveTimeout);
    test::awaitTask(std::move(task));
    ASSERT_TRUE(done && error);
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        // Distinguishes the timeout from a cancellation, which also ends a download early but has
        // its own kind.
        EXPECT_EQ(e.kind(), TransportErrorKind::ReceiveTimeout);
    }
    EXPECT_EQ(everythingBelow(m_support), (QStringList{"cloud-tts", "cloud-tts/l1"}));
    server.releaseHeld();
}

TEST_F(SpeechCacheTest, OnlyWebAddressesAreDownloaded) {
    // A readable local file outside the support folder. At 100 bytes it is above the ready limit,
    // so a copy of it would pass as finished audio.
    QFile secret(tempFile(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write(QByteArray(100, 's'));
    secret.close();
    EXPECT_THROW(test::awaitTask(fetch(std::make_shared<CancelToken>(), QStringLiteral("l1"),
                                       answering(QUrl::fromLocalFile(secret.fileName()).toString()))),
                 TransportError);
    // The folder for the reading is created before the address is refused, so it remains, but
    // without a file in it.
    EXPECT_EQ(everythingBelow(m_support), (QStringList{"cloud-tts", "cloud-tts/l1"}));
}

} // namespace
} // namespace qn
