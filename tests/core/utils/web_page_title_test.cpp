/*
 * Checks three pure functions through tables of cases (which addresses count as web addresses,
 * which hosts are not public, and what title a page's markup yields), then runs the whole fetch
 * against a local HTTP server. The fetch tests share a fixture that holds the server, a fake
 * clock, the network manager and the captured log lines. A test queues its replies first, then
 * fetches, then looks at three results: the title returned, the requests the server received and
 * what was logged. Time moves only when a test advances the clock, so a time limit can be tested
 * to the millisecond without waiting for it.
 */
#include "core/utils/app_logger.h"
#include "core/utils/web_page_title.h"
#include "core/utils/web_url_policy.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <QNetworkAccessManager>
#include <QSet>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace qn {
namespace {

using test::FakeResponse;

// ---- address policy ----

struct UrlPolicyCase {
    // Becomes the last part of the generated test name, so it must be unique within its suite and
    // hold only letters, digits and underscores.
    const char* name;
    // Optional because the policy also takes an absent address; nullopt and a blank string are
    // separate cases, and both are refused.
    std::optional<QString> text;
    bool safe;
};

class WebUrlPolicyTest : public ::testing::TestWithParam<UrlPolicyCase> {};

TEST_P(WebUrlPolicyTest, AcceptsOnlyHttpAddressesWithAHost) {
    EXPECT_EQ(isSafeWebUrl(GetParam().text), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebUrlPolicyTest,
    ::testing::Values(UrlPolicyCase{"Absent", std::nullopt, false}, UrlPolicyCase{"Blank", QStringLiteral("  "), false},
                      UrlPolicyCase{"Http", QStringLiteral("http://example.com/a?b=1"), true},
                      UrlPolicyCase{"UpperCaseHttpsTrimmed", QStringLiteral("  HTTPS://Example.com  "), true},
                      UrlPolicyCase{"Ftp", QStringLiteral("ftp://example.com/file"), false},
                      UrlPolicyCase{"Mailto", QStringLiteral("mailto:someone@example.com"), false},
                      UrlPolicyCase{"Javascript", QStringLiteral("javascript:alert(1)"), false},
                      UrlPolicyCase{"NoScheme", QStringLiteral("example.com/page"), false},
                      UrlPolicyCase{"NoHost", QStringLiteral("http:///path"), false},
                      UrlPolicyCase{"Unparsable", QStringLiteral("http://exa mple.com/"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- hosts of this machine and its network ----

struct HostCase {
    const char* name;
    // A bare host as the predicate takes it: no scheme, no port and no brackets around an IPv6
    // address.
    const char* host;
    bool nonPublic;
};

class NonPublicHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(NonPublicHostTest, RefusesLoopbackPrivateLinkLocalAndUnspecifiedAddresses) {
    EXPECT_EQ(isNonPublicHost(QString::fromLatin1(GetParam().host)), GetParam().nonPublic);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NonPublicHostTest,
    ::testing::Values(HostCase{"Localhost", "LocalHost", true}, HostCase{"SubLocalhost", "app.localhost", true},
                      HostCase{"Loopback", "127.0.0.1", true}, HostCase{"LoopbackRange", "127.8.9.10", true},
                      HostCase{"Unspecified", "0.0.0.0", true}, HostCase{"Private10", "10.1.2.3", true},
                      HostCase{"Private172", "172.20.0.1", true}, HostCase{"Public172", "172.32.0.1", false},
                      HostCase{"Private192", "192.168.1.1", true}, HostCase{"LinkLocal", "169.254.169.254", true},
                      HostCase{"V6Loopback", "::1", true}, HostCase{"V6Unspecified", "::", true},
                      HostCase{"V6LinkLocal", "fe80::1", true}, HostCase{"V6UniqueLocal", "fd00::1", true},
                      HostCase{"V4MappedLoopback", "::ffff:127.0.0.1", true},
                      HostCase{"V4MappedPrivate", "::ffff:192.168.0.5", true},
                      HostCase{"PublicV4", "93.184.216.34", false}, HostCase{"PublicV6", "2606:4700::1", false},
                      HostCase{"PublicName", "example.com", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- title extraction ----

struct ExtractCase {
    const char* name;
    // Decoded as UTF-8 before the call, since extraction works on text and not on the bytes of a
    // reply.
    const char* html;
    // A page without a usable title gives nullopt, never an empty string; the blank, empty and
    // missing titles all expect it.
    std::optional<QString> title;
};

class ExtractWebPageTitleTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractWebPageTitleTest, ReadsAndDecodesTheTitle) {
    EXPECT_EQ(extractWebPageTitle(QString::fromUtf8(GetParam().html)), GetParam().title);
}

// The order of decoding shows in "x &amp;lt; y": the ampersand is decoded first, giving "&lt;",
// which a later step turns into "<". Decimal references count only from 1 to 1114111 (0x10FFFF),
// so 0 and 1114112 stay as written, while 128512 is valid and becomes a surrogate pair. Blanks are
// judged after decoding, which is why a title of one &nbsp; is absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractWebPageTitleTest,
    ::testing::Values(
        ExtractCase{"OpenGraphWinsOverTitle",
                    R"(<title>Plain</title><META property="og:title" data-x="1" content="Graph">)",
                    QStringLiteral("Graph")},
        ExtractCase{"ContentBeforeProperty", R"(<meta content="Reversed" property="og:title"/><title>T</title>)",
                    QStringLiteral("Reversed")},
        ExtractCase{"BlankOpenGraphFallsThrough", R"(<meta property="og:title" content="   "><title>Real</title>)",
                    QStringLiteral("Real")},
        ExtractCase{"SingleQuotesNotRecognised", R"(<meta property='og:title' content='Single'><title>Two</title>)",
                    QStringLiteral("Two")},
        ExtractCase{"MultiLineTitle", "<TITLE lang=\"en\">\n  Hello\t\n   World \n</TITLE>",
                    QStringLiteral("Hello World")},
        ExtractCase{"NamedEntities", "<title>A &amp; B &lt;c&gt; &quot;d&quot; &#39;e&apos;&nbsp;f</title>",
                    QStringLiteral("A & B <c> \"d\" 'e' f")},
        ExtractCase{"AmpersandDecodedFirst", "<title>x &amp;lt; y</title>", QStringLiteral("x < y")},
        ExtractCase{"DecimalReference", "<title>a &#8212; b</title>", QStringLiteral("a \u2014 b")},
        ExtractCase{"AstralDecimalReference", "<title>&#128512;</title>", QStringLiteral("\U0001F600")},
        ExtractCase{"HexReferenceKept", "<title>a &#x2014; b</title>", QStringLiteral("a &#x2014; b")},
        ExtractCase{"OutOfRangeReferenceKept", "<title>&#0;&#1114112;ok</title>", QStringLiteral("&#0;&#1114112;ok")},
        ExtractCase{"EntityOnlyTitleIsBlank", "<title>&nbsp;</title>", std::nullopt},
        ExtractCase{"NoTitle", "<html><body>nothing</body></html>", std::nullopt},
        ExtractCase{"EmptyTitleElement", "<title></title>", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- fetch ----

QCoro::Task<> collect(QString url, WebPageTitleFetchOptions options, std::optional<QString>* out, bool* done) {
    *out = co_await fetchWebPageTitle(std::move(url), std::move(options));
    *done = true;
}

// Each test gets a fresh fixture, so queued replies, recorded requests and log lines do not carry
// over from one test to the next.
class FetchWebPageTitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        // The sink is global to the logger and captures this fixture, so it must be taken out
        // again before the fixture is destroyed.
        AppLogger::setOutputSink([this](const QString& line) { logLines.push_back(line); });
    }
    // An empty sink drops the captured pointer; without this, a line logged after the test would
    // be written into a destroyed vector.
    void TearDown() override { AppLogger::setOutputSink({}); }

    // Runs a fetch to its end with no host refused. The clock stands still meanwhile, so a reply
    // that never comes cannot be ended by a time limit here; such a test has to start the fetch
    // itself and advance the clock.
    std::optional<QString> fetch(const QString& url) {
        return test::awaitTask(fetchWebPageTitle(url, WebPageTitleFetchOptions{clock, &network, {}}));
    }
    // Matches from the start of a line, tag included, and accepts any ending, so a test can leave
    // out wording that comes from the network layer.
    bool logged(const QString& prefix) const {
        return std::any_of(logLines.begin(), logLines.end(), [&](const QString& l) {
            return l.startsWith(QStringLiteral("[WebPageTitle] ") + prefix);
        });
    }
    static FakeResponse html(QByteArray body) {
        return FakeResponse::text(200, std::move(body), "text/html; charset=utf-8");
    }

    test::FakeHttpServer server;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    // Passed to the fetch as a plain pointer, so it has to outlive every fetch a test starts.
    QNetworkAccessManager network;
    std::vector<QString> logLines;
};

TEST_F(FetchWebPageTitleTest, SendsOneGetWithBrowserHeaders) {
    server.enqueue("GET", "/page", html("<html><head><title>Hello &amp; welcome</title></head></html>"));
    EXPECT_EQ(fetch(server.url("/page")), QStringLiteral("Hello & welcome"));
    // Must stop the test when it fails, because front() on an empty list is undefined.
    ASSERT_EQ(server.requestCount(), 1);
    const auto& request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    // Compared as a whole string, so any change to the header the fetch sends has to be made here
    // too.
    EXPECT_EQ(request.header("user-agent"), "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
                                            "(KHTML, like Gecko) Quorvelin/1.0");
    EXPECT_EQ(request.header("accept"), "text/html,application/xhtml+xml");
    EXPECT_TRUE(logLines.empty());
}

// The last two addresses have no scheme, and one of them is null. They are turned down before any
// network use, and quietly: unlike a refused host, they leave no log line.
TEST_F(FetchWebPageTitleTest, NonWebAddressesSendNothing) {
    for (const QString& text : {QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("mailto:a@b.c"),
                                QStringLiteral("127.0.0.1/page"), QString()}) {
        EXPECT_EQ(fetch(text), std::nullopt) << text.toStdString();
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(logLines.empty());
}

TEST_F(FetchWebPageTitleTest, ErrorStatusIsLoggedAndAbsent) {
    // The error page carries a title of its own, so the test fails if the body is read in spite of
    // the status.
    server.enqueue("GET", "/missing", FakeResponse::text(404, "<title>Not found page</title>", "text/html"));
    EXPECT_EQ(fetch(server.url("/missing")), std::nullopt);
    EXPECT_TRUE(logged(QStringLiteral("Page title fetch failed: HTTP status 404")));
}

// A successful reply without a body is a page without a title, not a failure, hence the empty log.
TEST_F(FetchWebPageTitleTest, EmptyBodyIsAbsentWithoutComplaint) {
    server.enqueue("GET", "/empty", FakeResponse::empty(200));
    EXPECT_EQ(fetch(server.url("/empty")), std::nullopt);
    EXPECT_TRUE(logLines.empty());
}

TEST_F(FetchWebPageTitleTest, DroppedConnectionIsLoggedAndAbsent) {
    server.enqueue("GET", "/drop", FakeResponse::dropped());
    EXPECT_EQ(fetch(server.url("/drop")), std::nullopt);
    EXPECT_TRUE(logged(QStringLiteral("Page title fetch failed: ")));
}

TEST_F(FetchWebPageTitleTest, FollowsUpToFiveRedirects) {
    // Five hops, /r0 to /r4, each pointing to the next number; the last one leads to /r5, which
    // holds the page. That makes six addresses in all.
    for (int i = 0; i < 5; ++i) {
        server.enqueue("GET", QStringLiteral("/r%1").arg(i),
                       FakeResponse::redirect(302, server.url(QStringLiteral("/r%1").arg(i + 1)).toUtf8()));
    }
    server.enqueue("GET", "/r5", html("<title>Landed</title>"));
    EXPECT_EQ(fetch(server.url("/r0")), QStringLiteral("Landed"));
    // Qt may resend a request once on its own when a kept-alive connection closes under it, so count
    // the addresses reached rather than the requests.
    QSet<QString> reached;
    for (const auto& request : server.requests()) {
        reached.insert(request.path);
    }
    EXPECT_EQ(reached.size(), 6);
}

TEST_F(FetchWebPageTitleTest, SixRedirectsAreTooMany) {
    // One hop more than the limit: /r0 to /r5 redirect, and /r5 points to /r6. The page there is
    // queued so that a fetch which went too far would return its title instead of failing for want
    // of a reply.
    for (int i = 0; i < 6; ++i) {
        server.enqueue("GET", QStringLiteral("/r%1").arg(i),
                       FakeResponse::redirect(301, server.url(QStringLiteral("/r%1").arg(i + 1)).toUtf8()));
    }
    server.enqueue("GET", "/r6", html("<title>Too far</title>"));
    EXPECT_EQ(fetch(server.url("/r0")), std::nullopt);
    EXPECT_TRUE(logged(QStringLiteral("Page title fetch failed: ")));
    // The sixth redirect must be turned down before its target is requested, not after.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/r6")).size(), 0);
}

TEST_F(FetchWebPageTitleTest, RedirectToAnotherSchemeIsNotFollowed) {
    server.enqueue("GET", "/r", FakeResponse::redirect(302, "ftp://127.0.0.1/file"));
    EXPECT_EQ(fetch(server.url("/r")), std::nullopt);
    EXPECT_TRUE(logged(QStringLiteral("Page title fetch failed: ")));
}

// The editor's automatic fetch refuses addresses of this machine and its network, also as a hop.
TEST_F(FetchWebPageTitleTest, ARefusedHostIsNeverRequestedNeitherFirstNorAsARedirect) {
    // Queued although it must not be served: if the refusal failed, the fetch would return "Local"
    // and the request count would rise.
    server.enqueue("GET", "/page", html("<title>Local</title>"));
    WebPageTitleFetchOptions publicOnly{clock, &network, [](const QString& host) { return isNonPublicHost(host); }};
    EXPECT_EQ(test::awaitTask(fetchWebPageTitle(server.url("/page"), publicOnly)), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(logged(QStringLiteral("Page title fetch refused: ")));

    // The first hop is allowed here; the redirect names a refused host.
    WebPageTitleFetchOptions noLocalhost{clock, &network,
                                         [](const QString& host) { return host == QLatin1String("localhost"); }};
    QString target = server.url("/inside");
    // Only the spelling of the host changes, port and path stay, so the redirect names the same
    // server under the one host this predicate refuses.
    target.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    server.enqueue("GET", "/hop", FakeResponse::redirect(302, target.toUtf8()));
    server.enqueue("GET", "/inside", html("<title>Inside</title>"));
    EXPECT_EQ(test::awaitTask(fetchWebPageTitle(server.url("/hop"), noLocalhost)), std::nullopt);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/inside")).size(), 0);
    // A refused redirect is logged as a failed fetch, while a refused first address has its own
    // "refused" wording. The log still holds the line from the first half, so the two prefixes
    // must differ for this check to mean anything.
    EXPECT_TRUE(logged(QStringLiteral("Page title fetch failed: Redirect to an address that is not public")));
}

TEST_F(FetchWebPageTitleTest, SilentServerTimesOutAfterFiveSeconds) {
    server.enqueue("GET", "/slow", FakeResponse::held());
    // Starts with a value so that nullopt at the end proves the fetch finished and wrote its
    // result.
    std::optional<QString> result = QStringLiteral("unset");
    bool done = false;
    // Started without waiting, because the test has to move the clock while the fetch is pending.
    // The coroutine writes through both pointers when it resumes, so the two variables must
    // outlive it.
    auto runner = collect(server.url("/slow"), WebPageTitleFetchOptions{clock, &network, {}}, &result, &done);
    ASSERT_TRUE(server.waitForRequests(1));
    // The receive limit is armed (after the connect limit) once the request is out.
    ASSERT_TRUE(test::pumpUntil([&] { return clock->delays().size() >= 2; }));

    clock->advance(4999ms);
    // Gives a limit that fires too early the chance to show itself; running out without done being
    // set is the expected outcome, so the return value is ignored.
    test::pumpUntil([&] { return done; }, 100);
    EXPECT_FALSE(done);

    // Brings the total to exactly 5000 ms, the moment the receive limit expires.
    clock->advance(1ms);
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_TRUE(logged(QStringLiteral("Page title fetch failed: Receive timed out")));
}

TEST_F(FetchWebPageTitleTest, ReadsOnlyTheStartOfALargePage) {
    // Fills the whole limit, so the title element begins at the first character that is no longer
    // read.
    const QByteArray filler(kWebPageTitleMaxChars, 'x');
    server.enqueue("GET", "/late", html(filler + "<title>Too late</title>"));
    EXPECT_EQ(fetch(server.url("/late")), std::nullopt);

    // Multi-byte text: the limit counts characters, not bytes.
    const QByteArray wide = QString(kWebPageTitleMaxChars / 2, QChar(0x00E9)).toUtf8();
    // Each é takes two bytes in UTF-8, so the text alone fills the limit if bytes are counted and
    // the closing tag would be cut off. Counted in characters it takes half the limit, and the tag
    // is still within reach. The 4 MiB after it make the page far larger than what is read.
    server.enqueue("GET", "/wide", html("<title>" + wide + "</title>" + QByteArray(4 * 1024 * 1024, 'y')));
    const auto title = fetch(server.url("/wide"));
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(title->size(), kWebPageTitleMaxChars / 2);
    // Stopping partway through a large page is not a failure, so neither fetch may log anything.
    EXPECT_TRUE(logLines.empty());
}

} // namespace
} // namespace qn
