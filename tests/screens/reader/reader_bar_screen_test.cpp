// The reader bar and the read-aloud settings over a real run: the entry read from the database,
// the preferences from the run's store, the speech request and the file download against the fake
// backend on 127.0.0.1, the device's engine and player replaced by fakes.

#include "screens/reader/read_aloud_texts.h"
#include "state/reader/article_reader_bar.h"
#include "state/reader/read_aloud.h"
#include "state/reader/tts_settings_section.h"
#include "services/repositories/link_repository_impl.h"

#include "support/fake_speech.h"
#include "support/screen_harness.h"

#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QSignalSpy>

namespace qn {
namespace {

using test::FakeAudioPlayer;
using test::FakeSpeechEngine;
using test::clickItem;
using test::kHarnessUser;
using test::waitUntil;

// The entry id in the middle of the route has to match the id that saveEntry() stores and the
// linkId the bars are loaded with. If one of the three changes alone, the queued speech answers no
// longer meet the request.
const QString kSpeechRoute = QStringLiteral("/api/v1/mobile/links/l1/speech");

// Each test runs in the same order: startRun() first, then the entry and the preferences, then
// load(), which creates the QML item under test and sets it going. The fakes made along the way
// are recorded here, so a test can read what the app asked of them.
class ReadAloudScreenTest : public test::ScreenHarness {
protected:
    void TearDown() override {
        // The items go before the harness tears down the run, because they were created in the
        // run's QML engine. setParentItem() in load() gives them a visual parent but no owner, so
        // nobody else deletes them.
        for (QObject* made : loaded) {
            delete made;
        }
        loaded.clear();
        test::ScreenHarness::TearDown();
    }

    // Starts the run with the fake engine and player in place of the device's.
    void startRun(bool signedIn = true) {
        // The services exist once start() has returned, so the factories can't be set earlier.
        // They have to be in place before load(), since the reader bar and the settings section
        // bring about the engine and player that the tests then look up.
        start(signedIn);
        ReadAloud* readAloud = services().state<ReadAloud>();
        readAloud->setEngineFactory([this]() {
            auto made = std::make_unique<FakeSpeechEngine>();
            // One German and one English voice are installed. The entries these tests save are
            // marked as English.
            made->installed = {QVariantMap{{"name", "Anna"}, {"locale", "de-DE"}},
                               QVariantMap{{"name", "Kal"}, {"locale", "en-US"}}};
            // The plain pointer is taken before the unique_ptr is handed over. The list doesn't
            // own the engine, so an entry is good for as long as the app keeps that engine.
            engines.push_back(made.get());
            return made;
        });
        readAloud->setPlayerFactory([this]() {
            auto made = std::make_unique<FakeAudioPlayer>();
            // Recorded without ownership, as the engines are. An empty list is also evidence: the
            // cancel test reads it as proof that no player was made.
            players.push_back(made.get());
            return made;
        });
    }

    // Stores the one entry that most tests read, and waits until the save is done, so a bar loaded
    // afterwards finds it in the database.
    void saveEntry(const QString& description) {
        LinkEntity link = test::pendingLink(QStringLiteral("l1"), kHarnessUser, QStringLiteral("https://example.com/a"),
                                            clock().now());
        link.title = QStringLiteral("A long article about reading aloud with a title that does not fit");
        link.description = description;
        link.sourceType = QStringLiteral("web");
        // This language comes back as the locale of the speech request and as the first part of
        // the cached file's name in the cloud test.
        link.contentLanguage = QStringLiteral("en");
        test::awaitTask(services().linkRepository()->saveLink(link));
    }

    // Builds an item from a line of QML inside the run's own engine, so it sees the same
    // singletons and services as the app's screens. On an error it records a failure and returns
    // null. That alone doesn't end the test, so a caller that must not go on has to assert on the
    // result.
    QQuickItem* load(const QString& body, qreal width = 560) {
        QQmlEngine* engine = qmlEngine(item(QStringLiteral("routerView")));
        QQmlComponent component(engine);
        // The two imports are put in front here, so a body is just the element. The number in the
        // address is the count of items loaded so far, which gives the first ReadAloud0.qml and
        // the second ReadAloud1.qml.
        component.setData((QStringLiteral("import QtQuick\nimport Quorvelin\n") + body).toUtf8(),
                          QUrl(QStringLiteral("qrc:/tests/ReadAloud%1.qml").arg(loaded.size())));
        if (component.isError()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        // The component is a local and goes at the end of this function, while the object it
        // created lives on until TearDown().
        auto* made = qobject_cast<QQuickItem*>(component.create());
        if (!made) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        // Without a visual parent in the window the item would be neither drawn nor clickable. The
        // high z puts it above the screen the router shows, so clicks reach it and not the page
        // below.
        made->setParentItem(window()->contentItem());
        made->setZ(100);
        made->setWidth(width);
        made->setY(120);
        loaded.append(made);
        return made;
    }

    // Changes the theme from inside QML: a throwaway object assigns the mode when it is completed.
    // Completion happens within create(), so the object can be deleted at once and the mode stays.
    void setDark(bool dark) {
        QQmlEngine* engine = qmlEngine(item(QStringLiteral("routerView")));
        QQmlComponent component(engine);
        component.setData(QByteArray("import QtQuick\nimport Quorvelin\nQtObject { Component.onCompleted: Theme.themeMode = ") +
                              QByteArray::number(static_cast<int>(dark ? ThemeMode::dark : ThemeMode::light)) + "}",
                          QUrl(QStringLiteral("qrc:/tests/ThemeSwitch.qml")));
        delete component.create();
        QTest::qWait(300);  // the theme's cross-fade (200 ms) before a screenshot
    }

    // Light and dark screenshots when they are asked for (QN_SCREENSHOT_DIR).
    void shots(const QString& name) {
        if (qEnvironmentVariableIsEmpty("QN_SCREENSHOT_DIR")) {
            return;
        }
        screenshot(name + QStringLiteral("-light"));
        // With screenshots on, the two theme changes add at least 600 ms of real waiting to a
        // call. The last one goes back to light, so the steps that follow see the theme they
        // started with.
        setDark(true);
        screenshot(name + QStringLiteral("-dark"));
        setDark(false);
    }

    // Gets the C++ object behind the bar through its QML property. The bar must not be null. A
    // property that is missing or of another type gives null.
    ArticleReaderBar* readerOf(QQuickItem* bar) {
        return qvariant_cast<ArticleReaderBar*>(bar->property("reader"));
    }

    // Items made by load() and owned by this fixture. The length also numbers the next item's
    // address.
    QList<QObject*> loaded;
    std::vector<FakeSpeechEngine*> engines;
    std::vector<FakeAudioPlayer*> players;
};

// Builds 150 sentences of 29 characters joined by blanks, 150 * 29 + 149 = 4499 characters in all.
// The digit at the end runs from 0 to 9 and starts again, so sentences ten apart are equal.
QString readerBarScreenTestArticle() {
    QStringList words;
    for (int i = 0; i < 150; ++i) {
        words.append(QStringLiteral("The reader speaks this text%1.").arg(i % 10));
    }
    return words.join(QLatin1Char(' '));
}

// Follows one engine through a whole reading. The list of spoken texts is the measure: one after
// the start, two after the change of speed, three after Continue.
TEST_F(ReadAloudScreenTest, TheBarReadsTheStoredEntryAndItsButtonsDriveTheEngine) {
    startRun();
    saveEntry(readerBarScreenTestArticle());
    QQuickItem* bar = load(QStringLiteral("ReaderBar { linkId: \"l1\" }"));
    ASSERT_NE(bar, nullptr);
    ArticleReaderBar* reader = readerOf(bar);
    ASSERT_NE(reader, nullptr);
    // Loading the bar starts the reading without a click, but not within load(). The check for an
    // empty list comes first because back() on an empty vector is undefined.
    ASSERT_TRUE(waitUntil([&] { return !engines.empty() && !engines.back()->spoken().isEmpty(); }));
    FakeSpeechEngine* engine = engines.back();
    EXPECT_EQ(textOf(QStringLiteral("readerTitle")), reader->title());
    EXPECT_EQ(textOf(QStringLiteral("readerSpeed")), QStringLiteral("1.0\u00D7"));
    EXPECT_EQ(engine->spoken(), QStringList{reader->chunks().at(0)});
    shots(QStringLiteral("reader-bar-playing"));

    // Faster stores the speed and speaks the chunk again.
    clickItem(item(QStringLiteral("readerFaster")));
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("readerSpeed")) == QStringLiteral("1.25\u00D7"); }));
    // The label shows the speed with a multiplication sign, while the store holds the bare number
    // as text.
    EXPECT_EQ(preferences().values.value(QStringLiteral("article_reader_speed")), QStringLiteral("1.25"));
    ASSERT_TRUE(waitUntil([&] { return engine->spoken().size() == 2; }));

    clickItem(item(QStringLiteral("readerPause")));
    ASSERT_TRUE(waitUntil([&] { return reader->paused(); }));
    EXPECT_EQ(engine->calls.last(), QStringLiteral("pause"));
    // The two buttons swap: once paused, Pause has nothing left to do and Continue becomes usable.
    EXPECT_FALSE(item(QStringLiteral("readerPause"))->property("actionEnabled").toBool());
    EXPECT_TRUE(item(QStringLiteral("readerContinue"))->property("actionEnabled").toBool());

    // Continue starts again at the first chunk.
    clickItem(item(QStringLiteral("readerContinue")));
    ASSERT_TRUE(waitUntil([&] { return engine->spoken().size() == 3; }));
    EXPECT_EQ(engine->spoken().last(), reader->chunks().at(0));

    // The signal is named by text because the bar is known here just as a QQuickItem, which has no
    // such C++ member. The spy has to exist before the click, or it would miss the signal.
    QSignalSpy closed(bar, SIGNAL(closed()));
    clickItem(item(QStringLiteral("readerEndRead")));
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
}

// A title made from a long host (a shared address) reads as the host: what the bar cuts of it is
// its leading labels, never the end that names who owns it, at any width of the bar.
TEST_F(ReadAloudScreenTest, ATitleMadeFromALongHostKeepsItsEnd) {
    startRun();
    // The host grows by 39 labels of six characters with their dot, from .l0000 to .l0038: 16 + 39
    // * 6 + 13 = 263 characters. The numbered labels show in a failure message exactly where the
    // title was cut.
    QString host = QStringLiteral("www.bank.example");
    for (int i = 0; i <= 38; ++i) {
        host += QStringLiteral(".l%1").arg(i, 4, 10, QLatin1Char('0'));
    }
    host += QStringLiteral(".evil.example");
    // Saved by hand and not with saveEntry(), because both the address and the title have to carry
    // this host.
    LinkEntity link = test::pendingLink(QStringLiteral("l1"), kHarnessUser, QStringLiteral("https://") + host + QStringLiteral("/a"),
                                        clock().now());
    link.title = host;
    link.description = readerBarScreenTestArticle();
    link.sourceType = QStringLiteral("web");
    link.contentLanguage = QStringLiteral("en");
    test::awaitTask(services().linkRepository()->saveLink(link));
    for (const qreal width : {360.0, 900.0, 1280.0}) {
        QQuickItem* bar = load(QStringLiteral("ReaderBar { linkId: \"l1\" }"), width);
        ASSERT_NE(bar, nullptr);
        QQuickItem* title = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The search starts at this bar and not at the window, since the bars of the earlier
            // widths still exist and hold a title of the same name.
            title = test::findItem(bar, QStringLiteral("readerTitle"));
            return title && !title->property("text").toString().isEmpty();
        }));
        // Text and layout are settled in the polish step before a frame, so the title is read
        // after that step, when it has been fitted to the width.
        QQuickTest::qWaitForPolish(window());
        const QString shown = title->property("text").toString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("l0038.evil.example"))) << width << " " << shown.toStdString();
        // The text element must not shorten the title itself. That way the string checked above is
        // what is really on the screen, and its end can't be hidden by an ellipsis.
        EXPECT_FALSE(title->property("truncated").toBool()) << width << " " << shown.toStdString();
        // Bars are deleted in TearDown(), not here, so each one is hidden before the next is laid
        // over the same place.
        bar->setVisible(false);
    }
}

TEST_F(ReadAloudScreenTest, TheButtonsWorkFromTheKeyboard) {
    startRun();
    saveEntry(readerBarScreenTestArticle());
    QQuickItem* bar = load(QStringLiteral("ReaderBar { linkId: \"l1\" }"));
    ArticleReaderBar* reader = readerOf(bar);
    ASSERT_TRUE(waitUntil([&] { return reader->playing(); }));
    QQuickItem* stop = item(QStringLiteral("readerStop"));
    stop->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Space);
    // Stop leaves the reader paused as well as not playing, so both are awaited.
    ASSERT_TRUE(waitUntil([&] { return !reader->playing() && reader->paused(); }));
    EXPECT_EQ(QQmlProperty::read(stop, QStringLiteral("label")).toString(), QStringLiteral("Stop"));
}

// Pause pressed from the keyboard has no action left, yet keeps the focus until the user moves on
// (Qt Quick refused to take the focused button off the Tab chain and said so in the log); once
// the focus has moved, the dimmed button is no Tab stop.
TEST_F(ReadAloudScreenTest, APauseFromTheKeyboardKeepsItsFocusUntilTheUserMovesOn) {
    startRun();
    saveEntry(readerBarScreenTestArticle());
    QQuickItem* bar = load(QStringLiteral("ReaderBar { linkId: \"l1\" }"));
    ArticleReaderBar* reader = readerOf(bar);
    ASSERT_TRUE(waitUntil([&] { return reader->playing(); }));
    QQuickItem* pause = item(QStringLiteral("readerPause"));
    pause->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return reader->paused(); }));
    EXPECT_FALSE(pause->property("actionEnabled").toBool());
    EXPECT_TRUE(pause->hasActiveFocus());
    QTest::keyClick(window(), Qt::Key_Tab);
    EXPECT_FALSE(pause->hasActiveFocus());
    EXPECT_FALSE(pause->activeFocusOnTab());
}

// Follows a cloud reading from the speech request through the file download to the player, then
// loads a second bar to show that the stored file replaces both requests.
TEST_F(ReadAloudScreenTest, ACloudReadingIsRequestedDownloadedPlayedAndThenPlayedFromTheCache) {
    startRun();
    saveEntry(readerBarScreenTestArticle());
    // Written straight into the store before the bar is loaded, so the bar finds the choice when
    // it starts.
    preferences().values.insert(QStringLiteral("article_reader_engine"), QStringLiteral("cloud"));
    const QString file = QStringLiteral("/files/l1.mp3");
    backend().http().enqueue(
        "POST", kSpeechRoute,
        test::FakeResponse::json(200, Json{{"signed_url", backend().http().url(file).toStdString()}}));
    // The signed address points back at the fake backend, which makes the download countable. The
    // body is 2000 bytes long, and that length is what identifies the cached file below.
    backend().http().setDefault("GET", file, test::FakeResponse::text(200, QByteArray(2000, 'm'), "audio/mpeg"));

    QQuickItem* bar = load(QStringLiteral("ReaderBar { linkId: \"l1\" }"));
    ArticleReaderBar* reader = readerOf(bar);
    ASSERT_TRUE(waitUntil([&] { return !players.empty() && players.back()->calls.contains(QStringLiteral("play")); }));
    const QList<test::RecordedRequest> asked = backend().http().requestsTo(kSpeechRoute);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.front().json()["locale"], "en");
    EXPECT_EQ(asked.front().json()["source"], "original");
    EXPECT_EQ(asked.front().header("authorization"), QByteArray("Bearer ") + test::kHarnessToken.toUtf8());
    // The download carries no credential of ours.
    ASSERT_EQ(backend().http().requestsTo(file).size(), 1);
    EXPECT_TRUE(backend().http().requestsTo(file).front().header("authorization").isEmpty());
    // The cache has a folder for each entry, and the file name joins locale, source and
    // fingerprint: cloud-tts/l1/en_original_, then the fingerprint, then .mp3. The middle parts
    // are the two values checked in the request above.
    const QString cached = tempPath() + QStringLiteral("/cloud-tts/l1/en_original_") + reader->cloudFingerprint() +
                           QStringLiteral(".mp3");
    EXPECT_TRUE(QFileInfo(cached).size() == 2000) << cached.toStdString();
    // The first thing the player is told is to open the local file, so it plays from the disk and
    // not from the signed address.
    EXPECT_EQ(players.back()->calls.first(), QStringLiteral("open file ") + cached);
    EXPECT_EQ(item(QStringLiteral("readerCloudNotice")), nullptr) << "the notice is hidden";
    // The device's engine has been made but has said nothing: a cloud reading doesn't fall back to
    // it while all goes well.
    EXPECT_TRUE(engines.back()->spoken().isEmpty());

    // Another bar for the same entry plays the cached file without asking again.
    QQuickItem* second = load(QStringLiteral("ReaderBar { linkId: \"l1\" }"));
    ArticleReaderBar* secondReader = readerOf(second);
    // Playing is awaited first, because the counts below would be 1 even if the second bar had not
    // started yet. They cover the whole run, the first bar included.
    ASSERT_TRUE(waitUntil([&] { return secondReader->cloudMode() && secondReader->playing(); }));
    EXPECT_EQ(backend().http().requestsTo(kSpeechRoute).size(), 1);
    EXPECT_EQ(backend().http().requestsTo(file).size(), 1);
}

TEST_F(ReadAloudScreenTest, AnEmptySpeechAddressShowsTheFailedNoticeWhoseCloseEndsTheReading) {
    startRun();
    saveEntry(readerBarScreenTestArticle());
    preferences().values.insert(QStringLiteral("article_reader_engine"), QStringLiteral("cloud"));
    // The answer has status 200, so the notice is not caused by an HTTP error.
    backend().http().enqueue("POST", kSpeechRoute, test::FakeResponse::json(200, Json{{"signed_url", ""}}));
    QQuickItem* bar = load(QStringLiteral("ReaderBar { linkId: \"l1\" }"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(shown(QStringLiteral("readerCloudNotice")), nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return textOf(QStringLiteral("readerCloudText")) == QStringLiteral("The reading could not be prepared.");
    }));
    EXPECT_EQ(textOf(QStringLiteral("readerCloudButton")), QStringLiteral("Close"));
    shots(QStringLiteral("reader-bar-failed"));
    QSignalSpy closed(bar, SIGNAL(closed()));
    // One button serves both states of the notice: it reads Close after a failure and Cancel
    // during the preparation, and either way the click makes the bar emit closed.
    clickItem(item(QStringLiteral("readerCloudButton")));
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
}

TEST_F(ReadAloudScreenTest, CancelWhilePreparingHidesTheNoticeWithoutAFailure) {
    startRun();
    saveEntry(readerBarScreenTestArticle());
    preferences().values.insert(QStringLiteral("article_reader_engine"), QStringLiteral("cloud"));
    // A held answer keeps the request open, so the bar stays in its preparing state for as long as
    // the test needs.
    backend().http().enqueue("POST", kSpeechRoute, test::FakeResponse::held());
    QQuickItem* bar = load(QStringLiteral("ReaderBar { linkId: \"l1\" }"));
    ArticleReaderBar* reader = readerOf(bar);
    ASSERT_TRUE(waitUntil([&] { return reader->cloudNotice() == ArticleReaderBar::CloudNotice::Preparing; }));
    // The notice can appear before the request has reached the backend. Waiting for both makes
    // sure that Cancel meets a request under way.
    ASSERT_TRUE(backend().http().waitForRequests(1));
    EXPECT_EQ(textOf(QStringLiteral("readerCloudText")), QStringLiteral("Generating and downloading\u2026"));
    EXPECT_EQ(textOf(QStringLiteral("readerCloudButton")), QStringLiteral("Cancel"));
    shots(QStringLiteral("reader-bar-preparing"));
    QSignalSpy closed(bar, SIGNAL(closed()));
    clickItem(item(QStringLiteral("readerCloudButton")));
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(reader->cloudNotice(), ArticleReaderBar::CloudNotice::None);
    // No file arrived, so no player was ever asked for.
    EXPECT_TRUE(players.empty());
    // Released after the last check, so that a late answer can't affect what was checked and no
    // request is left hanging when the run ends.
    backend().http().releaseHeld();
}

TEST_F(ReadAloudScreenTest, TheSettingsSectionStoresChoicesAndTestsTheVoice) {
    startRun();
    QQuickItem* section = load(QStringLiteral("ReadAloudSettingsSection { }"));
    ASSERT_NE(section, nullptr);
    section->setY(80);
    auto* settings = qvariant_cast<TtsSettingsSection*>(section->property("settings"));
    ASSERT_NE(settings, nullptr);
    // The voices arrive some time after the section has loaded. Waiting for them makes the
    // screenshot show the finished list.
    ASSERT_TRUE(waitUntil([&] { return settings->voicesLoaded(); }));
    EXPECT_EQ(textOf(QStringLiteral("readAloudHeading")), QStringLiteral("Read aloud"));
    shots(QStringLiteral("read-aloud-settings"));

    clickItem(item(QStringLiteral("segment1")));
    ASSERT_TRUE(waitUntil([&] { return settings->engine() == QStringLiteral("cloud"); }));
    EXPECT_EQ(preferences().values.value(QStringLiteral("article_reader_engine")), QStringLiteral("cloud"));
    EXPECT_EQ(item(QStringLiteral("readAloudVoiceRow")), nullptr) << "no voice for the cloud";

    clickItem(item(QStringLiteral("readAloudTest")));
    // The sample is spoken by the device's engine although the cloud was chosen just before, so
    // the test button sends no speech request to wait for.
    ASSERT_TRUE(waitUntil([&] { return !engines.back()->spoken().isEmpty(); }));
    EXPECT_EQ(engines.back()->spoken(), QStringList{"Read aloud lets you listen to the text of a saved link."});
}

// The choice of cloud voices is refused for a guest. The message alone would not prove that, so
// the store is checked too: the key must be absent, which means that nothing was written at all.
TEST_F(ReadAloudScreenTest, AGuestIsToldToSignInForCloudVoices) {
    startRun(false);
    QQuickItem* section = load(QStringLiteral("ReadAloudSettingsSection { }"));
    ASSERT_NE(section, nullptr);
    clickItem(shown(QStringLiteral("segment1")));
    ASSERT_TRUE(waitUntil([&] { return messenger().text() == QStringLiteral("Sign in to use cloud voices."); }));
    EXPECT_FALSE(preferences().values.contains(QStringLiteral("article_reader_engine")));
}

// Languages with a name are shown in their own language and not in that of the app: Spanish is
// Español even with the German texts. A code without a name, or a call without localizations,
// gives the code in capitals, as pt gives PT. No run is needed, hence a plain TEST.
TEST(ReadAloudTexts, LanguageNames) {
    const std::unique_ptr<AppLocalizations> german = lookupAppLocalizations(AppLocale(QStringLiteral("de")));
    EXPECT_EQ(ReadAloudTexts::languageName(german.get(), QStringLiteral("de")), QStringLiteral("Deutsch"));
    EXPECT_EQ(ReadAloudTexts::languageName(german.get(), QStringLiteral("es")), QStringLiteral("Español"));
    EXPECT_EQ(ReadAloudTexts::languageName(german.get(), QStringLiteral("pt")), QStringLiteral("PT"));
    EXPECT_EQ(ReadAloudTexts::languageName(nullptr, QStringLiteral("ja")), QStringLiteral("JA"));
}

} // namespace
} // namespace qn
