/*
 * Exercises importing an exported document of links along two routes. The guest route runs each
 * record through an applier that writes into a fake link repository, and the signed-in route hands
 * the document or an address to a fake remote that notes what it was given. The guest tests check
 * both the returned summary and what the fake repository holds, since a right count alone does not
 * show which link was kept. The signed-in tests check the forwarded arguments and that bad input
 * is refused before the remote is called.
 */
#include "services/links_export/links_export_import_repository_impl.h"
#include "services/links_export/links_import_guest_applier.h"

#include "core/utils/content_hash_generator.h"
#include "core/utils/web_url_policy.h"
#include "core/errors/app_exception.h"
#include "backend/remote/mobile_settings_remote_source.h"
#include "core/domain/fakes/fake_link_repository.h"
#include "support/await.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace qn {
namespace {

const QString kGuest = QStringLiteral("00000000-0000-4000-a000-000000000001");
const QString kWorkspace = QStringLiteral("ws-target");

// Builds a record that is valid apart from what the caller passes in. The times are fixed and
// differ by one day, so a test can compare createdAt exactly and would notice it being swapped
// with updatedAt.
LinksExportLinkRecord record(QString url, QString title = QStringLiteral("T"),
                             std::optional<QString> hash = std::nullopt) {
    LinksExportLinkRecord r;
    r.url = std::move(url);
    r.title = std::move(title);
    r.isFavorite = true;
    r.createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    r.updatedAt = QDateTime(QDate(2024, 1, 3), QTime(3, 4, 5), Qt::UTC);
    r.contentHash = std::move(hash);
    return r;
}

// Every test gets a fresh fake repository and applier, so saved links and id numbers do not leak
// from one test to the next. A test can seed the repository before calling import, because the
// applier holds the same shared fake.
class LinksImportGuestTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeLinkRepository> links = std::make_shared<test::FakeLinkRepository>();
    int nextId = 0;
    // Ids come from a counter (id-0, id-1 and so on) in place of generated ones, which makes them
    // predictable. The lambda captures the fixture, so the applier must not be used after the
    // fixture is gone.
    LinksImportGuestApplier applier{links, [this] { return QStringLiteral("id-%1").arg(nextId++); }};

    // Wraps the records in a document and waits for the applier's task, so an exception thrown
    // inside the task surfaces here in the calling test.
    LinksImportSummary import(QList<LinksExportLinkRecord> records) {
        LinksExportDocument document;
        document.links = std::move(records);
        return test::awaitTask(applier.apply(document, kWorkspace, kGuest));
    }
};

TEST_F(LinksImportGuestTest, SavesNewEntriesWithTheirFields) {
    // The first record has spaces around its address and a blank title, the second has a blank
    // address, the third has spaces around its title.
    const auto summary = import({record(QStringLiteral("  https://Example.com/a/  "), QStringLiteral("  ")),
                                 record(QStringLiteral("   ")), record(QStringLiteral("https://b.com"), QStringLiteral(" B "))});
    // Three records go in but the counts add up to two: a record whose address is blank is dropped
    // without being counted as skipped. Compare plain text that is not an address, which is
    // counted.
    EXPECT_EQ(summary, (LinksImportSummary{2, 0, 0, 0}));
    ASSERT_EQ(links->saveOrder.size(), 2);
    const LinkEntity first = links->links.value(links->saveOrder[0]);
    // Only the surrounding spaces are removed from the stored address; its capitals and trailing
    // slash stay. The blank title is then replaced by that same trimmed address.
    EXPECT_EQ(first.url, QStringLiteral("https://Example.com/a/"));
    EXPECT_EQ(first.title, QStringLiteral("https://Example.com/a/"));
    EXPECT_EQ(first.userId, kGuest);
    EXPECT_EQ(first.workspaceId, kWorkspace);
    EXPECT_EQ(first.sourceType, QStringLiteral("manual"));
    EXPECT_EQ(first.aiProcessingState, QStringLiteral("none"));
    EXPECT_TRUE(first.isFavorite);
    EXPECT_FALSE(first.isPrivate);
    EXPECT_EQ(first.createdAt, record(QString()).createdAt);
    EXPECT_EQ(first.contentHash, ContentHashGenerator::hashUrl(QStringLiteral("https://example.com/a")));
    EXPECT_EQ(links->links.value(links->saveOrder[1]).title, QStringLiteral("B"));
}

// A title made from the address names the host it opens: a host that reads as another stands in
// its ASCII form, the address itself is kept as it came.
TEST_F(LinksImportGuestTest, ATitleMadeFromTheAddressNamesTheHostItOpens) {
    // U+2215 is a division slash that looks like a path separator, so the host seems to end at
    // bank.example while the whole text up to the real slash is one host name.
    const QString address = QStringLiteral(u"https://bank.example\u2215login.evil.example/");
    import({record(address, QString())});
    ASSERT_EQ(links->saveOrder.size(), 1);
    const LinkEntity entry = links->links.value(links->saveOrder[0]);
    EXPECT_EQ(entry.url, address);
    EXPECT_EQ(entry.title, QStringLiteral("https://") +
                               QString::fromLatin1(QUrl::toAce(QStringLiteral(u"bank.example\u2215login.evil.example"))) +
                               QStringLiteral("/"));
}

TEST_F(LinksImportGuestTest, AlreadySavedAndRepeatedLinksAreSkipped) {
    LinkEntity saved;
    saved.id = QStringLiteral("old");
    saved.userId = kGuest;
    saved.workspaceId = kWorkspace;
    saved.contentHash = ContentHashGenerator::hashUrl(QStringLiteral("https://a.com"));
    // Put straight into the map rather than saved through the repository, so it acts as an entry
    // that existed before the import.
    links->links.insert(saved.id, saved);

    // The first record matches the seeded entry despite its trailing slash. The second is new and
    // saved. The third differs from the second only in a capital, a slash and a fragment, so it is
    // a repeat within the same document.
    const auto summary = import({record(QStringLiteral("https://a.com/")), record(QStringLiteral("https://b.com")),
                                 record(QStringLiteral("https://B.com/#x"))});
    // One is imported and two are skipped. The fifth number counts the skipped ones that were
    // duplicates, the sixth those whose address was not acceptable; here it is 2 and 0.
    EXPECT_EQ(summary, (LinksImportSummary{1, 2, 0, 0, 2, 0}));
}

// A file can carry any text as an address; only a web address with a host becomes an entry (it
// would be opened and synced to other devices), the rest is counted as skipped.
struct ForeignAddressCase {
    const char* name;
    const char* url;
};

// Combines the guest fixture with a parameter, so each address runs as its own test with an empty
// repository.
class LinksImportForeignAddressTest : public LinksImportGuestTest,
                                      public ::testing::WithParamInterface<ForeignAddressCase> {};

TEST_P(LinksImportForeignAddressTest, IsSkippedNotSaved) {
    // A good record follows the bad one to show that a refused address does not stop the rest of
    // the import.
    const auto summary = import({record(QString::fromUtf8(GetParam().url)), record(QStringLiteral("https://ok.example/"))});
    // The refused address shows up twice in the summary, once in the skipped total and once in the
    // sixth number, while the duplicate count stays 0.
    EXPECT_EQ(summary, (LinksImportSummary{1, 1, 0, 0, 0, 1}));
    ASSERT_EQ(links->saveOrder.size(), 1);
    EXPECT_EQ(links->links.value(links->saveOrder[0]).url, QStringLiteral("https://ok.example/"));
}

// The upper-case script address also has spaces around it, so the scheme check has to hold after
// trimming and regardless of case. The last two cases fail for lacking a host or a scheme, not for
// a forbidden scheme.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LinksImportForeignAddressTest,
    ::testing::Values(ForeignAddressCase{"Script", "javascript:alert(document.cookie)"},
                      ForeignAddressCase{"ScriptUpperCase", " JavaScript:void(0) "},
                      ForeignAddressCase{"LocalFile", "file:///etc/passwd"},
                      ForeignAddressCase{"Data", "data:text/html,<script>alert(1)</script>"},
                      ForeignAddressCase{"VbScript", "vbscript:msgbox(1)"},
                      ForeignAddressCase{"NoHost", "https:///path-only"},
                      ForeignAddressCase{"NoScheme", "example.com/page"}),
    [](const auto& info) { return std::string(info.param.name); });

// Addresses that look like one host and open another (a full-width solidus or a run of spaces in the
// user info before the "@"): the import takes them as the editor does, to be shown escaped by the
// display rule, rather than skipping them unexplained.
struct HostileAddressCase {
    const char* name;
    const char* url;
};

// GoogleTest finds this overload through the argument's namespace and prints the case by name,
// which keeps the odd characters of the address out of the test output.
void PrintTo(const HostileAddressCase& c, std::ostream* os) { *os << c.name; }

class LinksImportHostileAddressTest : public LinksImportGuestTest,
                                      public ::testing::WithParamInterface<HostileAddressCase> {};

TEST_P(LinksImportHostileAddressTest, IsSavedAsTheEditorSavesIt) {
    const QString url = QString::fromUtf8(GetParam().url);
    // A precondition for the case itself: if the shared address rule refused this text, the
    // comparison with the editor would mean nothing, so the test stops here.
    ASSERT_TRUE(isSafeWebUrl(url)) << "the editor's rule";
    const auto summary = import({record(url)});
    EXPECT_EQ(summary.imported, 1) << "skipped: " << summary.skipped;
    EXPECT_EQ(summary.skipped, 0);
    ASSERT_EQ(links->saveOrder.size(), 1);
    // Compared with the untouched input, so any escaping or rewriting at import time would fail
    // the test; the address is stored as it came.
    EXPECT_EQ(links->links.value(links->saveOrder[0]).url, url);
}

// The literal is split before "account" because a hex escape takes in every hex digit that follows
// it, and the letters a and c are hex digits. Before "@" no split is needed.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LinksImportHostileAddressTest,
    ::testing::Values(HostileAddressCase{"FullWidthSolidus", "https://bank.example\xEF\xBC\x8F@evil.example/login"},
                      HostileAddressCase{"SpacesBeforeTheAt", "https://bank.example          @evil.example/login"},
                      HostileAddressCase{"FullWidthSolidusInPath",
                                         "https://bank.example\xEF\xBC\x8F" "account\xEF\xBC\x8F@evil.example/"}),
    [](const auto& info) { return std::string(info.param.name); });

// A crafted file must not be able to hide a duplicate behind a made-up hash, nor claim the hash of
// another saved entry so that its own link is skipped.
TEST_F(LinksImportGuestTest, TheDocumentsHashIsIgnored) {
    LinkEntity other;
    other.id = QStringLiteral("other");
    other.userId = kGuest;
    other.workspaceId = kWorkspace;
    other.contentHash = ContentHashGenerator::hashUrl(QStringLiteral("https://other.com"));
    links->links.insert(other.id, other);

    // The first record is new but carries the hash of the saved entry; the second is that saved
    // address under a false hash. Trusting the given hashes would skip the first and save the
    // second, the reverse of what is expected.
    const auto summary = import({record(QStringLiteral("https://new.com"), QStringLiteral("T"), other.contentHash),
                                 record(QStringLiteral("https://other.com"), QStringLiteral("T"), QStringLiteral("fake"))});
    EXPECT_EQ(summary, (LinksImportSummary{1, 1, 0, 0, 1, 0}));
    // value(0) yields an empty id when nothing was saved, so the comparison fails in the ordinary
    // way instead of reading past the end of the list.
    EXPECT_EQ(links->links.value(links->saveOrder.value(0)).url, QStringLiteral("https://new.com"));
    EXPECT_EQ(links->links.value(links->saveOrder.value(0)).contentHash,
              ContentHashGenerator::hashUrl(QStringLiteral("https://new.com")));
}

TEST_F(LinksImportGuestTest, TextWithoutAnAddressIsSkipped) {
    // The same text appears twice, yet both count as unusable addresses and neither as a
    // duplicate, as the 0 and 2 at the end of the summary show.
    const auto summary = import({record(QStringLiteral("notes about things")), record(QStringLiteral("notes about things"))});
    EXPECT_EQ(summary, (LinksImportSummary{0, 2, 0, 0, 0, 2}));
    EXPECT_TRUE(links->saveOrder.isEmpty());
}

TEST_F(LinksImportGuestTest, AFailingSaveEndsTheImport) {
    // The fake repository throws this stored exception on save. It must come out of the import
    // with its type intact, not be turned into a skipped count.
    links->saveError = std::make_exception_ptr(DatabaseException(QStringLiteral("Failed to save link")));
    EXPECT_THROW(import({record(QStringLiteral("https://a.com"))}), DatabaseException);
}

// Stands in for the server: it keeps the arguments of the latest call and counts the calls, so a
// test can see both what was forwarded and whether anything was sent.
class FakeImportRemote : public LinksImportRemoteSource {
public:
    int calls = 0;
    std::optional<Json> lastExport;
    std::optional<QString> lastUrl;
    std::optional<QString> lastWorkspace;
    bool lastProcessPrivate = false;
    QCoro::Task<LinksImportSummary> importLinks(std::optional<Json> exportDocument, bool processPrivate,
                                                std::optional<QString> sourceUrl,
                                                std::optional<QString> workspaceId) override {
        ++calls;
        lastExport = std::move(exportDocument);
        lastProcessPrivate = processPrivate;
        lastUrl = std::move(sourceUrl);
        lastWorkspace = std::move(workspaceId);
        // Fixed numbers that no test input could produce, so finding them in the result shows that
        // the repository passes the remote's summary on unchanged.
        co_return LinksImportSummary{3, 1, 2, 1};
    }
};

TEST(LinksImportSignedIn, SendsTheDocumentOrTheAddress) {
    auto remote = std::make_shared<FakeImportRemote>();
    LinksExportImportRepositoryImpl repository(remote, nullptr);
    EXPECT_EQ(test::awaitTask(repository.importSignedIn(true, kWorkspace, Json::object(), std::nullopt)),
              (LinksImportSummary{3, 1, 2, 1}));
    EXPECT_EQ(remote->lastExport, Json::object());
    EXPECT_FALSE(remote->lastUrl.has_value());
    EXPECT_TRUE(remote->lastProcessPrivate);
    EXPECT_EQ(remote->lastWorkspace, kWorkspace);

    // With an address in place of a document, the export must arrive as absent. It held a value
    // after the first call, so this also shows that nothing is carried over between calls.
    test::awaitTask(repository.importSignedIn(false, kWorkspace, std::nullopt, QStringLiteral("https://e.com/x.json")));
    EXPECT_FALSE(remote->lastExport.has_value());
    EXPECT_EQ(remote->lastUrl, QStringLiteral("https://e.com/x.json"));
}

TEST(LinksImportSignedIn, RefusesBeforeAnyRequest) {
    auto remote = std::make_shared<FakeImportRemote>();
    LinksExportImportRepositoryImpl repository(remote, nullptr);
    // Caught by hand rather than with EXPECT_THROW so that the message can be checked too; FAIL
    // covers the case where nothing is thrown.
    try {
        // An address that is present but empty counts as no address at all, so with no document
        // either there is nothing to import.
        test::awaitTask(repository.importSignedIn(false, kWorkspace, std::nullopt, QString()));
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Provide sourceUrl and/or export");
    }
    // The input is valid this time, so the missing remote is what gets refused.
    // std::invalid_argument derives from std::logic_error and would be caught below as well; the
    // message is what tells the two apart.
    LinksExportImportRepositoryImpl withoutRemote(nullptr, nullptr);
    try {
        test::awaitTask(withoutRemote.importSignedIn(false, kWorkspace, Json::object(), std::nullopt));
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "LinksImportRemoteSource required for signed-in import");
    }
    EXPECT_EQ(remote->calls, 0);
}

TEST(LinksImportGuestRoad, GoesThroughTheApplier) {
    auto links = std::make_shared<test::FakeLinkRepository>();
    // No remote is given, since the guest route must work without one. The applier is built
    // without an id maker here, unlike in the fixture.
    LinksExportImportRepositoryImpl repository(nullptr, std::make_shared<LinksImportGuestApplier>(links));
    LinksExportDocument document;
    document.links = {record(QStringLiteral("https://a.com"))};
    EXPECT_EQ(test::awaitTask(repository.importGuest(document, kWorkspace, kGuest)).imported, 1);
    EXPECT_EQ(links->links.first().workspaceId, kWorkspace);
}

} // namespace
} // namespace qn
