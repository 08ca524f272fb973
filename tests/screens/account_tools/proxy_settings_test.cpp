// The proxy block through a real HTTP proxy: tinyproxy runs on a free loopback port with a config
// of the test's own; "Test proxy" and the application's other requests reach a server on
// 127.0.0.2 through it, while requests to 127.0.0.1 go direct. Skipped when tinyproxy is missing.

#include "backend/network/desktop_proxy_io.h"
#include "backend/network/network_access.h"
#include "screens/account_tools/proxy_settings_view.h"

#include "support/fake_http_server.h"
#include "support/screen_harness.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace qn {
namespace {

using test::clickItem;
using test::isShown;
using test::waitUntil;

// Listening on port 0 makes the system pick an unused port. The probe closes when it goes out of
// scope on return, which leaves the number free for tinyproxy to bind.
quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class ProxySettingsTest : public test::ScreenHarness {
protected:
    void SetUp() override {
        test::ScreenHarness::SetUp();
        m_binary = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
        if (m_binary.isEmpty()) {
            // The first lookup covers PATH only. /usr/sbin is often missing from an ordinary
            // user's PATH, so these two folders are searched by name before the test gives up.
            m_binary = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"), {QStringLiteral("/usr/sbin"),
                                                                                  QStringLiteral("/usr/bin")});
        }
        if (m_binary.isEmpty()) {
            // The skip returns from SetUp and the test body does not run, but TearDown still does,
            // so stopProxy() has to cope with a process that was never started.
            GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh installs it)";
        }
        ASSERT_TRUE(m_health.listen(QHostAddress(QStringLiteral("127.0.0.2"))))
            << "127.0.0.2 is not reachable on this machine";
        m_health.setDefault("GET", QStringLiteral("/api/v1/health"),
                            test::FakeResponse::json(200, Json{{"status", "ok"}, {"version", "9.9.9"}}));
        const QString base = m_health.baseUrl().toString();
        // The address is captured by value, so the callback does not depend on this function's
        // locals.
        configure([base](AppServicesConfig& config) { config.apiBaseUrl = base; });
        // A fatal failure inside startProxy() also keeps the test body from running, because
        // GoogleTest checks for one after SetUp.
        startProxy();
    }
    void TearDown() override {
        test::ScreenHarness::TearDown();
        stopProxy();
    }

    void startProxy() {
        ASSERT_TRUE(m_folder.isValid());
        m_port = freeLoopbackPort();
        QFile config(m_folder.filePath(QStringLiteral("tinyproxy.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                                    "LogLevel Info\n")
                         .arg(m_port)
                         .toUtf8());
        // Closing flushes the buffered text to disk; tinyproxy must find the whole config when it
        // starts.
        config.close();
        // With both channels merged, the readAll() in the failure message below also shows what
        // tinyproxy wrote to standard error.
        m_proxy.setProcessChannelMode(QProcess::MergedChannels);
        // -d keeps tinyproxy in the foreground. As a daemon it would detach from the process that
        // QProcess watches, and stopProxy() could no longer end it.
        m_proxy.start(m_binary, {QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
        ASSERT_TRUE(m_proxy.waitForStarted(5000)) << m_proxy.errorString().toStdString();
        // A started process is not yet a listening one, so a fresh socket tries the port, for up
        // to 200 ms each time, until a connection succeeds.
        ASSERT_TRUE(waitUntil([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            return socket.waitForConnected(200);
        })) << "tinyproxy did not listen: " << m_proxy.readAll().toStdString();
    }
    void stopProxy() {
        // Makes a second call harmless: a test may stop the proxy itself, and TearDown then calls
        // this again. It also covers a skipped test, where nothing was started.
        if (m_proxy.state() != QProcess::NotRunning) {
            m_proxy.terminate();
            if (!m_proxy.waitForFinished(5000)) {
                m_proxy.kill();
                m_proxy.waitForFinished(5000);
            }
        }
    }

    // Scrolls the account page (the profile, or the guest's tools) to the proxy block.
    void showProxyBlock() {
        open(QStringLiteral("/account"));
        QQuickItem* block = shown(QStringLiteral("desktopProxySettings"));
        ASSERT_NE(block, nullptr);
        QQuickItem* flick = block;
        // Climbs the visual parents to the nearest Flickable, matching by class name. If there is
        // none, the loop ends on null and the assertion below reports it.
        while (flick && !flick->inherits("QQuickFlickable")) {
            flick = flick->parentItem();
        }
        ASSERT_NE(flick, nullptr);
        // Positions within contentItem do not change with scrolling, so the block's y there is the
        // contentY that brings its top to the top of the view: a block at y 900 needs contentY
        // 900.
        const QPointF at = block->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
        flick->setProperty("contentY", at.y());
        QQuickTest::qWaitForPolish(window());
    }
    // Replaces the field's whole text by selecting it and deleting it first. An empty text
    // therefore just clears the field. Keyboard focus stays in the field afterwards.
    void typeInto(const QString& name, const QString& text) {
        QQuickItem* field = shown(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        field->forceActiveFocus();
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Backspace);
        test::typeText(window(), text);
    }
    // Clicks a control of the block once the page has scrolled it into the window (the block is taller
    // than the window; the page follows the keyboard focus).
    void clickInSight(const QString& name) {
        QQuickItem* control = shown(name);
        ASSERT_NE(control, nullptr) << name.toStdString();
        control->forceActiveFocus();
        QQuickTest::qWaitForPolish(window());
        clickItem(control);
    }
    // Expects the mode to be on the system proxy, since it presses Down just once. The host field
    // has to be showing before anything is typed into it. The port is typed last, so focus ends up
    // in the port field.
    void chooseCustomProxy() {
        QQuickItem* mode = shown(QStringLiteral("proxyMode"));
        mode->forceActiveFocus();
        QTest::keyClick(window(), Qt::Key_Down); // from "System proxy" to "Custom proxy"
        ASSERT_TRUE(waitUntil([&] { return isShown(item(QStringLiteral("proxyHost"))); }));
        typeInto(QStringLiteral("proxyHost"), QStringLiteral("127.0.0.1"));
        typeInto(QStringLiteral("proxyPort"), QString::number(m_port));
    }
    // A proxy adds a Via header to the requests it forwards, and tinyproxy puts its name there; a
    // direct request carries no such entry.
    static bool viaProxy(const test::RecordedRequest& request) {
        return request.header("via").contains("tinyproxy");
    }

    QString m_binary;
    // Declared before m_proxy and so destroyed after it: the folder with the config outlasts the
    // process object.
    QTemporaryDir m_folder;
    quint16 m_port = 0;
    QProcess m_proxy;
    test::FakeHttpServer m_health;
};

TEST_F(ProxySettingsTest, TestProxyAndTheApplicationsRequestsGoThroughTheProxy) {
    start(false);
    showProxyBlock();
    // The list runs none (0), system (1), custom (2), so one Down from here selects the custom
    // proxy.
    EXPECT_EQ(shown(QStringLiteral("proxyMode"))->property("currentIndex").toInt(), 1) << "a fresh run uses the system proxy";
    chooseCustomProxy();
    // Nothing was pressed to save: the service holds the typed values as soon as the fields are
    // filled.
    ASSERT_EQ(services().proxy()->mode(), DesktopProxyMode::custom);
    ASSERT_EQ(services().proxy()->port(), m_port);

    clickInSight(QStringLiteral("proxyTest"));
    ASSERT_TRUE(waitUntil([&] { return !textOf(QStringLiteral("proxyResult")).isEmpty(); }, 20000));
    EXPECT_EQ(textOf(QStringLiteral("proxyResult")), QStringLiteral("Proxy works. The API health check returned OK."));
    const QList<test::RecordedRequest> checks = m_health.requestsTo(QStringLiteral("/api/v1/health"));
    ASSERT_FALSE(checks.isEmpty());
    // The API base address is this same server, so earlier health requests may be recorded too;
    // the last one is the one to judge.
    EXPECT_TRUE(viaProxy(checks.last())) << "the health check did not pass through the proxy";

    // Any other connection of the run takes the same route; 127.0.0.1 stays direct.
    QNetworkAccessManager* manager = services().network()->manager();
    // The caller owns the reply that get() returns, hence the unique_ptr. Only completion is
    // awaited, not a status, because the tests below look at the recorded request and not at the
    // answer.
    const auto fetch = [&](const QUrl& url) {
        std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(url)));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 20000));
    };
    fetch(m_health.url(QStringLiteral("/other")));
    ASSERT_FALSE(m_health.requestsTo(QStringLiteral("/other")).isEmpty());
    EXPECT_TRUE(viaProxy(m_health.requestsTo(QStringLiteral("/other")).last()));
    fetch(backend().baseUrl().resolved(QUrl(QStringLiteral("/direct"))));
    const QList<test::RecordedRequest> direct = backend().http().requestsTo(QStringLiteral("/direct"));
    ASSERT_FALSE(direct.isEmpty());
    EXPECT_FALSE(viaProxy(direct.last())) << "a request to 127.0.0.1 went through the proxy";

    // The choice is stored and the next run takes it up.
    stop();
    // Nothing is typed in this second run, so the values checked below can only come from what the
    // first run stored.
    start(false);
    EXPECT_EQ(services().proxy()->mode(), DesktopProxyMode::custom);
    EXPECT_EQ(services().proxy()->host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(services().proxy()->port(), m_port);
}

// The profile's picture is fetched like the run's other requests: through the chosen proxy. The
// hosted sign-in and the API stay on 127.0.0.1 here (direct); the picture is on 127.0.0.2.
TEST_F(ProxySettingsTest, TheProfilePictureComesThroughTheProxy) {
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(QColor("#3366cc"));
    QByteArray png;
    QBuffer buffer(&png);
    // Encodes a real PNG in memory; the image has to decode for the picture to show at the end of
    // the test.
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    m_health.setDefault("GET", QStringLiteral("/avatar.png"), test::FakeResponse::text(200, png, "image/png"));
    const QString avatar = m_health.url(QStringLiteral("/avatar.png"));
    // Takes the place of the callback from SetUp, so the API address is not pointed at m_health in
    // this test.
    configure([](AppServicesConfig&) {});
    const Json user = {{"email", "ada@example.org"},
                       {"user_metadata", {{"display_name", "Ada Lovelace"}, {"avatar_url", avatar.toStdString()}}},
                       {"identities", Json::array()}};
    setSessionUser(user);
    Json hosted = user;
    // The hosted answer is the session's user plus the harness user's id, so both name the same
    // picture address.
    hosted["id"] = test::kHarnessUser.toStdString();
    backend().http().setDefault("GET", QStringLiteral("/auth/v1/user"), test::FakeResponse::json(200, hosted));
    start();
    showProxyBlock();
    chooseCustomProxy();
    ASSERT_EQ(services().proxy()->mode(), DesktopProxyMode::custom);
    ASSERT_EQ(services().proxy()->port(), m_port);

    open(QStringLiteral("/profile"));
    ASSERT_TRUE(waitUntil([&] { return !m_health.requestsTo(QStringLiteral("/avatar.png")).isEmpty(); }, 20000))
        << "the picture was never asked for";
    EXPECT_TRUE(viaProxy(m_health.requestsTo(QStringLiteral("/avatar.png")).last()))
        << "the picture was fetched past the proxy";
    // It shows in place of the initials.
    ASSERT_TRUE(waitUntil([&] { return isShown(item(QStringLiteral("profileAvatarImage"))); }, 20000));
    EXPECT_FALSE(isShown(item(QStringLiteral("profileInitials"))));
}

TEST_F(ProxySettingsTest, AProxyThatIsGoneFailsTheTestWithItsReason) {
    start(false);
    showProxyBlock();
    chooseCustomProxy();
    // The proxy goes away only after its address is entered, so the settings stay valid and it is
    // the connection to the port that fails.
    stopProxy();
    clickInSight(QStringLiteral("proxyTest"));
    ASSERT_TRUE(waitUntil([&] { return !textOf(QStringLiteral("proxyResult")).isEmpty(); }, 20000));
    // Only the prefix is compared; the reason after it depends on the network error.
    EXPECT_TRUE(textOf(QStringLiteral("proxyResult")).startsWith(QStringLiteral("Proxy test failed: ")))
        << textOf(QStringLiteral("proxyResult")).toStdString();
    // The button must be usable again after a failure, so that the test can be repeated.
    EXPECT_TRUE(shown(QStringLiteral("proxyTest"))->isEnabled());
}

TEST_F(ProxySettingsTest, LettersNeverReachThePortAndSwitchingModesKeepsTheAddress) {
    start(false);
    showProxyBlock();
    chooseCustomProxy();
    // Focus is still in the port field after chooseCustomProxy(), so the letters are typed there
    // and must leave the number unchanged.
    test::typeText(window(), QStringLiteral("ab"));
    EXPECT_EQ(textOf(QStringLiteral("proxyPort")), QString::number(m_port));
    QQuickItem* mode = shown(QStringLiteral("proxyMode"));
    mode->forceActiveFocus();
    // Two steps up lead from custom (2) past system (1) to none (0); the two Downs further on lead
    // back to custom.
    QTest::keyClick(window(), Qt::Key_Up);
    QTest::keyClick(window(), Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] { return services().proxy()->mode() == DesktopProxyMode::none; }));
    QTest::keyClick(window(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return isShown(item(QStringLiteral("proxyHost"))); }));
    EXPECT_EQ(textOf(QStringLiteral("proxyHost")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(services().proxy()->port(), m_port);

    typeInto(QStringLiteral("proxyPort"), QString());
    EXPECT_EQ(services().proxy()->port(), 0) << "an empty port field stores 0";
}

// Needs no application or proxy, so it runs without the fixture even where tinyproxy is missing.
// Surrounding spaces are dropped, so " 3128 " gives 3128, but the rest must be a number as a
// whole: "80a" gives 0, not 80.
TEST(ProxyPortTest, ThePortFieldReadsAsAWholeNumberOrZero) {
    EXPECT_EQ(ProxySettingsView::portValue(QStringLiteral(" 3128 ")), 3128);
    EXPECT_EQ(ProxySettingsView::portValue(QString()), 0);
    EXPECT_EQ(ProxySettingsView::portValue(QStringLiteral("80a")), 0);
}

} // namespace
} // namespace qn
