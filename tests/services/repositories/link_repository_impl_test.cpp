/*
 * Runs LinkRepositoryImpl against a test database, a folder on disk and a scripted server, and
 * checks what it returns as well as the rows, files, requests and log lines it leaves behind. The
 * fixture creates the collaborators first and passes them to makeRepository; a test that needs a
 * pusher, a lock or no remote source builds another repository over the same database. Plain SQL
 * is used to set up or read columns that the entity does not carry. Server answers have to be
 * queued before the call that asks for them. Parameterised suites keep their cases in tables below
 * the test body.
 */
#include "services/repositories/link_repository_impl.h"

#include "core/errors/quorvelin_api_exception.h"
#include "database/daos/links_dao.h"
#include "database/daos/tags_dao.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "services/repositories/link_sync_hooks.h"
#include "services/files/local_file_service.h"
#include "services/processing/reprocess_request_lock.h"
#include "services/processing/title_edit_lock.h"

#include "services/repositories/repository_fixture.h"
#include "core/domain/fakes/fake_auth_repository.h"
#include "support/memory_preferences_store.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace qn {
namespace {

using test::expectThrows;

const QString LinkRepositoryImplTestU = QStringLiteral("user-1");
const QString V = QStringLiteral("user-2");
const QString W = QStringLiteral("ws-1");

// Stands in for the step that gives a moved or copied entry its tags in the target workspace. The
// call is recorded before the failure is thrown, so a test can tell "called and failed" from "not
// called".
class FakeRebinder final : public LinkTagRebinder {
public:
    QCoro::Task<> rebindLinkTagsToWorkspace(QString sourceLinkId, QString targetLinkId, QString targetWorkspaceId,
                                            QString userId) override {
        // The four arguments become one string, in the order source, target, workspace, user, so
        // that a test can compare a whole call at once, as in "l1|l2|ws-2|user-1".
        calls << (QStringList{sourceLinkId, targetLinkId, targetWorkspaceId, userId}.join(QLatin1Char('|')));
        if (fail) {
            throw std::runtime_error("rebind failed");
        }
        co_return;
    }
    QStringList calls;
    bool fail = false;
};

// Answers the push of one entry as told and records the ids.
class FakePusher final : public SingleLinkPusher {
public:
    QCoro::Task<bool> pushLinkToRemoteIfOnline(QString linkId) override {
        // The id is recorded whatever the answer is. Nothing is sent and no row is touched, so an
        // entry that counts as unsent before the push still does after it.
        pushed << linkId;
        co_return answer;
    }
    QStringList pushed;
    bool answer = true;
};

// Builds an entry with the fields the tests rely on. syncedAt stays unset, which makes the entry
// count as unsent for a move, and createdAt equals updatedAt. It is a free function, not a fixture
// member, so that the failure table near the end can use it without a fixture object. The
// fixture's entity() forwards to it.
LinkEntity makeLink(const QString& id, const QString& userId = LinkRepositoryImplTestU, std::optional<QString> workspaceId = std::nullopt) {
    LinkEntity link;
    link.id = id;
    link.userId = userId;
    link.workspaceId = std::move(workspaceId);
    link.title = QStringLiteral("Title ") + id;
    link.sourceType = QStringLiteral("manual");
    link.aiProcessingState = QStringLiteral("none");
    link.createdAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
    link.updatedAt = link.createdAt;
    return link;
}

class LinkRepositoryTest : public test::RepositoryTest {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        const QString folder = tempPath();
        // The folder is captured by value, but filesBroken is read through "this" each time the
        // lambda runs. A test can therefore save an entry while the folder works and break it
        // afterwards, just before the call it wants to see fail.
        files = std::make_shared<LocalFileService>([this, folder]() -> QCoro::Task<QString> {
            if (filesBroken) {
                throw std::runtime_error("documents folder unavailable");
            }
            co_return folder;
        });
        rebinder = std::make_shared<FakeRebinder>();
        preferences = std::make_shared<test::MemoryPreferencesStore>();
        auth = test::FakeAuthRepository::signedIn(LinkRepositoryImplTestU);
        remote = std::make_shared<MobileLinkRemoteSourceImpl>(client);
        // Comes last because makeRepository copies the shared pointers set above; a collaborator
        // replaced after this point does not reach this repository.
        repo = makeRepository(remote, auth);
    }

    // Builds a repository over the fixture's database and its current collaborators. A null
    // remote, auth or pusher is passed on as null, which is how the tests reach the "not
    // configured" and "Authentication required" answers. The two locks are null until a test
    // creates them, so a test that needs them assigns the members first and then builds the
    // repository again.
    std::unique_ptr<LinkRepositoryImpl> makeRepository(std::shared_ptr<MobileLinkRemoteSource> withRemote,
                                                       std::shared_ptr<AuthRepository> withAuth,
                                                       std::shared_ptr<SingleLinkPusher> pusher = nullptr) {
        LinkRepositoryDeps deps;
        // The DAOs are handed over as plain pointers into the fixture's database, which has to
        // outlive the repository.
        deps.linksDao = &db().linksDao();
        deps.tagsDao = &db().tagsDao();
        deps.files = files;
        deps.remote = std::move(withRemote);
        deps.auth = std::move(withAuth);
        deps.tagRebinder = rebinder;
        deps.pusher = std::move(pusher);
        deps.preferences = preferences;
        deps.clock = clock;
        deps.reprocessRequests = reprocessRequests;
        deps.userSetFields = userSetFields;
        deps.tasks = tasks;
        deps.imageOptimizer = ImageOptimizer(tempPath());
        deps.deviceLocale = AppLocale(QStringLiteral("en"));
        return std::make_unique<LinkRepositoryImpl>(std::move(deps));
    }

    static LinkEntity entity(const QString& id, const QString& userId = LinkRepositoryImplTestU,
                             std::optional<QString> workspaceId = std::nullopt) {
        return makeLink(id, userId, std::move(workspaceId));
    }

    void save(const LinkEntity& link) { await(repo->saveLink(link)); }

    // Stores a tag of the test user in workspace W and pairs it with the given entries. The
    // pairing does not ask for the entry to exist: one test pairs a tag with "l2" before "l2" is
    // saved, and another stores the pairings before the tag.
    void addTag(const QString& id, const QString& name, const QStringList& linkIds) {
        TagsCompanion tag;
        tag.id = id;
        tag.userId = LinkRepositoryImplTestU;
        tag.workspaceId = std::optional<QString>(W);
        tag.name = name;
        await(db().tagsDao().insertTag(tag));
        for (const auto& linkId : linkIds) {
            await(db().tagsDao().addTagToLink(linkId, id));
        }
    }

    // A real file store in the test's folder.
    std::shared_ptr<LocalFileService> files;
    // Set to true to make the documents folder lookup throw from then on.
    bool filesBroken = false;

    // A file of the store, made on disk; its relative path.
    QString storedFile(const QString& relativePath) {
        // Opening a QFile for writing does not create parent folders, so the folder of the path is
        // made first.
        QDir(tempPath()).mkpath(QFileInfo(QDir(tempPath()).filePath(relativePath)).path());
        QFile file(QDir(tempPath()).filePath(relativePath));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
        return relativePath;
    }
    bool exists(const QString& relativePath) const { return QFile::exists(QDir(tempPath()).filePath(relativePath)); }
    // Entry l1 saved, and an edit of it with a new title and one extracted URL.
    LinkEntity savedThenEdited() {
        save(entity("l1"));
        LinkEntity edit = *await(repo->getLinkById("l1", LinkRepositoryImplTestU));
        edit.title = QStringLiteral("Edited");
        // The id is left empty on purpose: the caller does not number extracted URLs, and the
        // update fills the id in.
        edit.extractedUrls = {
            ExtractedUrlEntity{QString(), QStringLiteral("https://a"), std::nullopt, QStringLiteral("url")}};
        return edit;
    }
    std::shared_ptr<FakeRebinder> rebinder;
    std::shared_ptr<test::MemoryPreferencesStore> preferences;
    // Null unless a test creates it. Both locks are shared with the repository, so a test can set
    // a mark before a call and look at the marks after it.
    std::shared_ptr<ReprocessRequestLock> reprocessRequests;
    std::shared_ptr<TitleEditLock> userSetFields;
    std::shared_ptr<test::FakeAuthRepository> auth;
    std::shared_ptr<MobileLinkRemoteSource> remote;
    // Declared last and so destroyed first, while the collaborators above are still there. Tests
    // may assign a new repository to it.
    std::unique_ptr<LinkRepositoryImpl> repo;
};

// ---- save, update, read ----------------------------------------------------------------------------

TEST_F(LinkRepositoryTest, SavingAnExistingIdFailsAndKeepsTheStoredRow) {
    // The second save uses the same id with another title. It has to throw and not overwrite,
    // which the read at the end shows: the title is still "Title l1". The exception carries the
    // operation's text as its message and the underlying error as its cause.
    save(entity("l1"));
    LinkEntity again = entity("l1");
    again.title = QStringLiteral("Other");
    const auto e = expectThrows<DatabaseException>([&] { await(repo->saveLink(again)); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to save link"));
    EXPECT_TRUE(e.cause());
    EXPECT_EQ(await(repo->getLinkById("l1", LinkRepositoryImplTestU))->title, QStringLiteral("Title l1"));
}

// The import's batch save: one transaction, but the same answers as saving one entry at a time.
TEST_F(LinkRepositoryTest, BatchSaveSkipsStoredAndRepeatedHashesInOrder) {
    LinkEntity stored = entity("stored", LinkRepositoryImplTestU, W);
    stored.contentHash = QStringLiteral("h-stored");
    save(stored);
    // Traced in order: "a" is new, "b" has the hash of the stored row, "c" repeats the hash "a"
    // brought in earlier in the same batch, and "d" and "e" have no hash or an empty one. An entry
    // without a hash is not compared with others, so both are saved, which gives true, false,
    // false, true, true.
    QList<LinkEntity> batch;
    for (const auto& [id, hash] : std::vector<std::pair<QString, std::optional<QString>>>{
             {"a", QStringLiteral("h-a")}, {"b", QStringLiteral("h-stored")}, {"c", QStringLiteral("h-a")},
             {"d", std::nullopt}, {"e", QString()}}) {
        LinkEntity link = entity(id, LinkRepositoryImplTestU, W);
        link.contentHash = hash;
        batch.append(link);
    }
    EXPECT_EQ(await(repo->saveLinksSkippingDuplicates(batch, LinkRepositoryImplTestU, W)), (QList<bool>{true, false, false, true, true}));
    for (const char* id : {"a", "d", "e"}) {
        EXPECT_TRUE(await(repo->getLinkById(id, LinkRepositoryImplTestU))) << id;
    }
    EXPECT_FALSE(await(repo->getLinkById("b", LinkRepositoryImplTestU)));
    EXPECT_FALSE(await(repo->getLinkById("c", LinkRepositoryImplTestU)));
}

// A batch does not roll back as a whole. "first" stays stored, "taken" fails because its id exists
// already, and "after" is not reached. None of the three has a hash, so the clash of ids is not
// mistaken for a duplicate to skip.
TEST_F(LinkRepositoryTest, BatchSaveFailureKeepsTheEntriesSavedBeforeIt) {
    save(entity("taken", LinkRepositoryImplTestU, W));
    QList<LinkEntity> batch{entity("first", LinkRepositoryImplTestU, W), entity("taken", LinkRepositoryImplTestU, W), entity("after", LinkRepositoryImplTestU, W)};
    const auto e = expectThrows<DatabaseException>([&] { await(repo->saveLinksSkippingDuplicates(batch, LinkRepositoryImplTestU, W)); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to save link"));
    EXPECT_TRUE(await(repo->getLinkById("first", LinkRepositoryImplTestU)));
    EXPECT_FALSE(await(repo->getLinkById("after", LinkRepositoryImplTestU)));
}

// One entry of a batch-save case: id, user, workspace, content hash.
struct LinkRepositoryBatchEntry {
    const char* id;
    QString userId;
    QString workspaceId;
    QString hash;
};

// One run of the batch save. "saved" has one answer for each entry of "batch", at the same index;
// the test also uses it to decide which rows have to exist afterwards.
struct LinkRepositoryBatchCase {
    const char* name;
    std::vector<LinkRepositoryBatchEntry> stored; // saved one by one before the batch
    std::optional<QString> scope;   // the batch's workspace; none: the user's rows of any workspace
    std::vector<LinkRepositoryBatchEntry> batch;
    QList<bool> saved;
};

class BatchSaveScopeTest : public LinkRepositoryTest, public ::testing::WithParamInterface<LinkRepositoryBatchCase> {
protected:
    // Turns a case's row into an entity. An empty hash in the table stands for "no hash" and
    // becomes an unset value, as in the case with an unhashed row in the workspace.
    static LinkEntity entry(const LinkRepositoryBatchEntry& e) {
        LinkEntity link = entity(QString::fromLatin1(e.id), e.userId, e.workspaceId);
        link.contentHash = e.hash.isEmpty() ? std::nullopt : std::optional<QString>(e.hash);
        return link;
    }
};

// A batch finds what a save one at a time would have found: rows stored before it and the rows it
// saved itself, each only inside the batch's scope, whether or not the scope held hashed rows.
TEST_P(BatchSaveScopeTest, SkipsWhatTheScopeHolds) {
    const LinkRepositoryBatchCase& p = GetParam();
    for (const LinkRepositoryBatchEntry& e : p.stored) {
        save(entry(e));
    }
    QList<LinkEntity> batch;
    for (const LinkRepositoryBatchEntry& e : p.batch) {
        batch.append(entry(e));
    }
    // The batch is run for the test user even where an entry belongs to someone else. With a
    // workspace as scope, the workspace decides what counts as a duplicate; without one, the user
    // does.
    EXPECT_EQ(await(repo->saveLinksSkippingDuplicates(batch, LinkRepositoryImplTestU, p.scope)), p.saved);
    // Each row is looked up under its own owner, so that the answers are checked against the table
    // and not only against each other.
    for (qsizetype i = 0; i < batch.size(); ++i) {
        EXPECT_EQ(await(repo->getLinkById(batch[i].id, batch[i].userId)).has_value(), p.saved[i]) << p.batch[i].id;
    }
}

const QString LinkRepositoryImplTestW2 = QStringLiteral("ws-2");

// In EmptyWorkspace, "c" goes to ws-2, so its h2 does not hold back "d" in ws-1, while "e" of
// user-2 lies in ws-1 and makes "f" with the same h3 a duplicate. In UserWithoutRows there is no
// workspace scope: user-2's h1 and h2 do not count, so "a" and "d" are saved, but "b" is skipped
// because "a" of the same user already has h1, though in another workspace.
INSTANTIATE_TEST_SUITE_P(
    Scopes, BatchSaveScopeTest,
    ::testing::Values(
        LinkRepositoryBatchCase{"EmptyWorkspace", {}, W,
                      {{"a", LinkRepositoryImplTestU, W, "h1"}, {"b", LinkRepositoryImplTestU, W, "h1"},
                       {"c", LinkRepositoryImplTestU, LinkRepositoryImplTestW2, "h2"}, {"d", LinkRepositoryImplTestU, W, "h2"},
                       {"e", V, W, "h3"}, {"f", LinkRepositoryImplTestU, W, "h3"}},
                      {true, false, true, true, true, false}},
        LinkRepositoryBatchCase{"WorkspaceOfUnhashedRows", {{"x", LinkRepositoryImplTestU, W, ""}}, W,
                      {{"a", LinkRepositoryImplTestU, W, "h1"}, {"b", LinkRepositoryImplTestU, W, "h1"}},
                      {true, false}},
        LinkRepositoryBatchCase{"HashedOnlyInAnotherWorkspace", {{"x", LinkRepositoryImplTestU, LinkRepositoryImplTestW2, "h1"}}, W,
                      {{"a", LinkRepositoryImplTestU, W, "h1"}, {"b", LinkRepositoryImplTestU, W, "h1"}},
                      {true, false}},
        LinkRepositoryBatchCase{"StoredInTheWorkspace", {{"x", V, W, "h1"}}, W,
                      {{"a", LinkRepositoryImplTestU, W, "h1"}, {"b", LinkRepositoryImplTestU, W, "h2"},
                       {"c", LinkRepositoryImplTestU, W, "h2"}},
                      {false, true, false}},
        LinkRepositoryBatchCase{"UserWithoutRows", {{"x", V, W, "h1"}}, std::nullopt,
                      {{"a", LinkRepositoryImplTestU, W, "h1"}, {"b", LinkRepositoryImplTestU, LinkRepositoryImplTestW2, "h1"},
                       {"c", V, W, "h2"}, {"d", LinkRepositoryImplTestU, LinkRepositoryImplTestW2, "h2"}},
                      {true, false, true, true}},
        LinkRepositoryBatchCase{"UserWithRows", {{"x", LinkRepositoryImplTestU, LinkRepositoryImplTestW2, "h1"}}, std::nullopt,
                      {{"a", LinkRepositoryImplTestU, W, "h1"}, {"b", LinkRepositoryImplTestU, W, "h2"}},
                      {false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// A first save stores the row alone, even if the entity carries extracted URLs. They are written
// by updateLink, so a caller that has URLs at creation needs an update after the save.
TEST_F(LinkRepositoryTest, SaveWritesNoExtractedUrls) {
    LinkEntity link = entity("l1");
    link.extractedUrls = {ExtractedUrlEntity{QString(), QStringLiteral("https://a"), std::nullopt, QStringLiteral("url")}};
    EXPECT_EQ(await(repo->saveLink(link)), QStringLiteral("l1"));
    EXPECT_TRUE(await(repo->getLinkById("l1", LinkRepositoryImplTestU))->extractedUrls.isEmpty());
}

// A local edit must be able to win against the server's copy: it keeps the columns the entry does
// not carry and counts one version above the stored row.
TEST_F(LinkRepositoryTest, LocalEditRaisesTheStoredVersionAndKeepsUncarriedColumns) {
    save(entity("l1"));
    // Plain SQL gives the row values in columns that a careless rewrite from the entity would
    // reset: the edited mark, the device and the deletion time. Version 5 makes sure the next
    // number comes from the row and not from a default.
    exec(QStringLiteral("UPDATE links SET version = 5, content_edited = 1, created_by_device_id = 'dev-a', "
                        "deleted_at = 100, description = 'old' WHERE id = 'l1'"));

    LinkEntity edit = *await(repo->getLinkById("l1", LinkRepositoryImplTestU));
    edit.title = QStringLiteral("Edited");
    // An unset optional means "clear this", not "leave it alone": the column has to be NULL
    // afterwards.
    edit.description = std::nullopt;
    edit.isFavorite = true;
    EXPECT_TRUE(await(repo->updateLink(edit)));

    EXPECT_EQ(value("SELECT version FROM links WHERE id = 'l1'").toInt(), 6);
    EXPECT_EQ(value("SELECT content_edited FROM links WHERE id = 'l1'").toInt(), 1);
    EXPECT_EQ(value("SELECT created_by_device_id FROM links WHERE id = 'l1'").toString(), QStringLiteral("dev-a"));
    EXPECT_EQ(value("SELECT deleted_at FROM links WHERE id = 'l1'").toInt(), 100);
    EXPECT_EQ(value("SELECT title FROM links WHERE id = 'l1'").toString(), QStringLiteral("Edited"));
    EXPECT_TRUE(value("SELECT description FROM links WHERE id = 'l1'").isNull());
    EXPECT_EQ(value("SELECT is_favorite FROM links WHERE id = 'l1'").toInt(), 1);

    // The same object is written a second time and the version goes from 6 to 7. The number is
    // counted up from the stored row each time, so an entity read earlier cannot push it back.
    await(repo->updateLink(edit));
    EXPECT_EQ(value("SELECT version FROM links WHERE id = 'l1'").toInt(), 7);
}

// One way in which a description can be emptied. The pair userSet and asksRerun decides the
// outcome; heldIn only changes the state the entry is in when that happens.
struct RerunDescriptionCase {
    const char* name;
    // The user typed the stored description here.
    bool userSet;
    // The edit asks a re-run (the re-run copy); otherwise it is the user's own clear.
    bool asksRerun;
    std::optional<QString> expected;
    // A re-run was asked before and is still held: the entry waits in "pending_reprocess", or its
    // call failed ("failed", a retryable error).
    const char* heldIn = nullptr;
};

// GoogleTest finds this overload through the namespace of its argument and prints the case's name
// in messages, in place of the bytes of the struct.
void PrintTo(const RerunDescriptionCase& c, std::ostream* os) { *os << c.name; }

// Adds nothing to the fixture; a suite of its own is needed to combine LinkRepositoryTest with
// this parameter type.
class RerunDescriptionTest : public LinkRepositoryTest, public ::testing::WithParamInterface<RerunDescriptionCase> {};

TEST_P(RerunDescriptionTest, ARerunKeepsOnlyADescriptionTheUserSet) {
    const RerunDescriptionCase& c = GetParam();
    reprocessRequests = std::make_shared<ReprocessRequestLock>();
    userSetFields = std::make_shared<TitleEditLock>();
    // The repository from SetUp was built while both locks were null, so it is replaced by one
    // that shares the locks just created.
    repo = makeRepository(remote, auth);
    LinkEntity link = entity("l1");
    link.url = QStringLiteral("https://example.com/a");
    link.description = QStringLiteral("Typed");
    link.aiProcessingState = QString::fromLatin1(c.heldIn ? c.heldIn : "completed");
    save(link);
    // Puts the entry in the position of one whose re-run was asked earlier: the state was written
    // with the row above, and the mark is set here by hand, without going through askRerun.
    if (c.heldIn) {
        reprocessRequests->mark(QStringLiteral("l1"));
    }
    if (c.userSet) {
        userSetFields->mark(UserSetField::description, QStringLiteral("l1"));
    }

    // What the re-run copies write for a web link: the run's outputs cleared, the description with them.
    LinkEntity edit = *await(repo->getLinkById("l1", LinkRepositoryImplTestU));
    // Both kinds of edit empty the same fields. What tells a re-run from the user's own clear is
    // the method called, askRerun or updateLink, together with the state, and not the content of
    // the entity.
    edit.description = std::nullopt;
    edit.contentSummary = std::nullopt;
    if (c.asksRerun) {
        edit.aiProcessingState = QStringLiteral("pending_reprocess");
        EXPECT_TRUE(await(repo->askRerun(edit)));
    } else {
        EXPECT_TRUE(await(repo->updateLink(edit)));
    }

    // NULL and an unset optional are matched explicitly, so an empty string left in the column
    // would not pass for a cleared description.
    const QVariant stored = value("SELECT description FROM links WHERE id = 'l1'");
    EXPECT_EQ(stored.isNull() ? std::nullopt : std::optional<QString>(stored.toString()), c.expected);
    EXPECT_EQ(value("SELECT ai_processing_state FROM links WHERE id = 'l1'").toString(),
              c.asksRerun ? QStringLiteral("pending_reprocess")
                          : QString::fromLatin1(c.heldIn ? c.heldIn : "completed"));
    // The outputs the ask emptied are no change of the user's; the user's own clear is.
    EXPECT_EQ(
        value("SELECT COUNT(*) FROM link_field_changes WHERE link_id = 'l1' AND field = 'content_summary'")
            .toInt(),
        0);
    // The stored description was "Typed", so the user's own clear is a real change and leaves one
    // row in link_field_changes. A re-run leaves none, whether the description was kept or
    // emptied, since nothing the user did has to be sent for that field.
    EXPECT_EQ(value("SELECT COUNT(*) FROM link_field_changes WHERE link_id = 'l1' AND field = 'description'")
                  .toInt(),
              c.asksRerun ? 0 : 1);
}

// With userSet and a re-run, "Typed" survives, also when an earlier request is still waiting or
// has failed. Without userSet the re-run empties it. When the user clears it through updateLink it
// goes, even though it was marked as set by the user and even while the entry waits in
// "pending_reprocess".
INSTANTIATE_TEST_SUITE_P(
    Cases, RerunDescriptionTest,
    ::testing::Values(RerunDescriptionCase{"UserSetKeptByARerun", true, true, QStringLiteral("Typed")},
                      RerunDescriptionCase{"RunsClearedByARerun", false, true, std::nullopt},
                      RerunDescriptionCase{"UserSetClearedByTheUser", true, false, std::nullopt},
                      RerunDescriptionCase{"UserSetKeptByASecondAskWhileOneWaits", true, true,
                                           QStringLiteral("Typed"), "pending_reprocess"},
                      RerunDescriptionCase{"UserSetKeptByASecondAskAfterAFailedCall", true, true,
                                           QStringLiteral("Typed"), "failed"},
                      RerunDescriptionCase{"RunsClearedByASecondAsk", false, true, std::nullopt, "failed"},
                      RerunDescriptionCase{"UserSetClearedByTheUserWhileTheEntryWaits", true, false,
                                           std::nullopt, "pending_reprocess"}),
    [](const auto& info) { return std::string(info.param.name); });

// A re-run asked here ends when its call can never be answered: the queue gave the entry up, or the
// user deleted it. An edit of the entry while it waits is no answer: the request holds.
enum class RequestEnd { givenUp, deleted, edited };

// Pairs an event that follows a re-run request with whether the request's mark is still set
// afterwards.
struct RequestEndCase {
    const char* name;
    RequestEnd end;
    bool held;
};

class RerunRequestEndTest : public LinkRepositoryTest,
                            public ::testing::WithParamInterface<RequestEndCase> {};

// Asks for a re-run, lets one event happen and looks at the mark in the shared lock. A mark left
// behind after the entry was given up or deleted would describe a request that no answer can end;
// a mark dropped by an unrelated edit would lose a request that is still open.
TEST_P(RerunRequestEndTest, TheRequestEndsWithItsCall) {
    const RequestEndCase& c = GetParam();
    reprocessRequests = std::make_shared<ReprocessRequestLock>();
    repo = makeRepository(remote, auth);
    LinkEntity link = entity("l1");
    link.url = QStringLiteral("https://example.com/a");
    link.aiProcessingState = QStringLiteral("completed");
    save(link);
    LinkEntity ask = *await(repo->getLinkById("l1", LinkRepositoryImplTestU));
    ask.aiProcessingState = QStringLiteral("pending_reprocess");
    ASSERT_TRUE(await(repo->askRerun(ask)));
    // Asserted before the event, because the cases that expect a cleared mark would otherwise pass
    // even if askRerun had not set it.
    ASSERT_TRUE(reprocessRequests->isSet(QStringLiteral("l1")));

    switch (c.end) {
    case RequestEnd::givenUp:
        await(repo->markProcessingPermanentlyFailed(QStringLiteral("l1"), LinkRepositoryImplTestU));
        break;
    case RequestEnd::deleted:
        EXPECT_EQ(await(repo->deleteLink(QStringLiteral("l1"), LinkRepositoryImplTestU)), 1);
        break;
    case RequestEnd::edited: {
        // Read back after the ask, so the edit carries the state "pending_reprocess" and changes
        // nothing but the favourite flag.
        LinkEntity edit = *await(repo->getLinkById("l1", LinkRepositoryImplTestU));
        edit.isFavorite = true;
        ASSERT_TRUE(await(repo->updateLink(edit)));
        break;
    }
    }
    EXPECT_EQ(reprocessRequests->isSet(QStringLiteral("l1")), c.held);
}

INSTANTIATE_TEST_SUITE_P(Ends, RerunRequestEndTest,
                         ::testing::Values(RequestEndCase{"GivenUp", RequestEnd::givenUp, false},
                                           RequestEndCase{"Deleted", RequestEnd::deleted, false},
                                           RequestEndCase{"EditedWhileItWaits", RequestEnd::edited, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An update replaces the whole set of extracted URLs: two are stored, then an empty list removes
// them. For an id without a row the answer is false and no row is created in links, but the URL
// handed in is stored all the same. Callers must not read false as "nothing was written".
TEST_F(LinkRepositoryTest, UpdateReplacesExtractedUrlsEvenWithoutARow) {
    save(entity("l1"));
    LinkEntity link = entity("l1");
    link.extractedUrls = {ExtractedUrlEntity{QString(), QStringLiteral("https://a"), QStringLiteral("A"), QStringLiteral("video")},
                          ExtractedUrlEntity{QString(), QStringLiteral("https://b"), std::nullopt, QStringLiteral("url")}};
    EXPECT_TRUE(await(repo->updateLink(link)));
    const auto urls = await(repo->getLinkById("l1", LinkRepositoryImplTestU))->extractedUrls;
    ASSERT_EQ(urls.size(), 2);
    // The entities went in with empty ids, so an id here shows that one was given on the way to
    // the table.
    EXPECT_FALSE(urls.front().id.isEmpty());

    // The entity in hand now has an empty list, which means "no URLs" and not "URLs unchanged".
    link.extractedUrls.clear();
    await(repo->updateLink(link));
    EXPECT_TRUE(await(repo->getLinkById("l1", LinkRepositoryImplTestU))->extractedUrls.isEmpty());

    LinkEntity ghost = entity("ghost");
    ghost.extractedUrls = {ExtractedUrlEntity{QString(), QStringLiteral("https://g"), std::nullopt, QStringLiteral("url")}};
    EXPECT_FALSE(await(repo->updateLink(ghost)));
    EXPECT_EQ(value("SELECT COUNT(*) FROM extracted_urls WHERE link_id = 'ghost'").toInt(), 1);
    EXPECT_EQ(value("SELECT COUNT(*) FROM links WHERE id = 'ghost'").toInt(), 0);
}

// One edit is one write: the row, its extracted URLs and the fields it changed commit together, so
// the watched lists hear of it once and re-run once.
TEST_F(LinkRepositoryTest, AnEditIsOneChangeNoticeForTheRowAndItsUrls) {
    const LinkEntity edit = savedThenEdited();
    // The spy is created after the entry has been saved and read, so the notice of that save is
    // not counted and the one expected below belongs to the update.
    QSignalSpy notices(&db(), &AppDatabase::tablesChanged);
    EXPECT_TRUE(await(repo->updateLink(edit)));
    ASSERT_EQ(notices.size(), 1);
    // The set holds all three tables in one notice. link_field_changes is among them because the
    // edit changed the title and such a change is recorded per field.
    EXPECT_EQ(notices.at(0).at(0).value<QSet<QString>>(),
              (QSet<QString>{QStringLiteral("links"), QStringLiteral("extracted_urls"),
                             QStringLiteral("link_field_changes")}));
}

// An edit whose URLs cannot be written fails as a whole: the entry keeps its text and version, so
// the failure the caller sees is the state the database holds.
TEST_F(LinkRepositoryTest, AnEditWhoseUrlsCannotBeWrittenLeavesTheEntryAsItWas) {
    const LinkEntity edit = savedThenEdited();
    // The trigger lets the links row be written but aborts the insert into extracted_urls, so the
    // update fails part of the way through. The title and the version 1 read below show that the
    // change to the row was undone together with it.
    exec(QStringLiteral("CREATE TRIGGER refuse_urls BEFORE INSERT ON extracted_urls BEGIN SELECT RAISE(ABORT, "
                        "'refused'); END"));
    const auto error = expectThrows<DatabaseException>([&] { await(repo->updateLink(edit)); });
    EXPECT_EQ(error.message(), QStringLiteral("Failed to update link"));
    EXPECT_EQ(value("SELECT title FROM links WHERE id = 'l1'").toString(), QStringLiteral("Title l1"));
    EXPECT_EQ(value("SELECT version FROM links WHERE id = 'l1'").toInt(), 1);
}

TEST_F(LinkRepositoryTest, SingleLookupsCarryTagsMostUsedFirst) {
    save(entity("l1", LinkRepositoryImplTestU, W));
    save(entity("l2", LinkRepositoryImplTestU, W));
    save(entity("l3", LinkRepositoryImplTestU, W));
    // The tags are added in the order rare, common, mid, which differs both from the order by use
    // and from the reverse of it, so the order Common, Mid, Rare cannot come from the order of
    // insertion.
    addTag("rare", "Rare", {"l1"});
    addTag("common", "Common", {"l1", "l2", "l3"});
    addTag("mid", "Mid", {"l1", "l2"});
    LinkEntity withHash = entity("l4", LinkRepositoryImplTestU, W);
    withHash.contentHash = QStringLiteral("h4");
    save(withHash);

    const auto link = await(repo->getLinkById("l1", LinkRepositoryImplTestU));
    ASSERT_TRUE(link);
    QStringList names;
    QList<int> counts;
    for (const auto& tag : link->tags) {
        names << tag.name;
        counts << tag.linkCount;
    }
    EXPECT_EQ(names, (QStringList{"Common", "Mid", "Rare"}));
    EXPECT_EQ(counts, (QList<int>{3, 2, 1}));
    EXPECT_FALSE(link->displayTitle);

    // user-2 finds user-1's entry when the shared workspace is named, because the workspace is
    // then the scope. Without a workspace only the asking user's own rows are searched, and user-2
    // has none.
    EXPECT_EQ(await(repo->findByContentHash("h4", V, W))->id, QStringLiteral("l4"));
    EXPECT_FALSE(await(repo->findByContentHash("h4", V, std::nullopt)));
    EXPECT_FALSE(await(repo->getLinkById("missing", LinkRepositoryImplTestU)));
}

// An entry's read counts the pairings of its own tags: it counted every tag of every workspace, so
// the detail of an entry with two tags read a row for each of a large catalogue's tags.
TEST_F(LinkRepositoryTest, ASingleLookupReadsInProportionToTheEntrysTags) {
    save(entity("l1", LinkRepositoryImplTestU, W));
    save(entity("l2", LinkRepositoryImplTestU, W));
    addTag("mine", "Mine", {"l1", "l2"});
    addTag("own", "Own", {"l1"});
    // Reads the connection's running total of rows read. readsOfALookup takes it before and after
    // one lookup and returns the difference, so reads made while the test sets up its data do not
    // matter.
    auto rowsRead = [this] { return await(db().run([](db::DbConnection& c) { return c.rowsRead(); })); };
    auto readsOfALookup = [&] {
        const quint64 before = rowsRead();
        const auto link = await(repo->getLinkById("l1", LinkRepositoryImplTestU));
        EXPECT_TRUE(link && link->tags.size() == 2);
        return rowsRead() - before;
    };
    const quint64 small = readsOfALookup();
    // All 300 tags are paired with "l2", none with "l1". The lookup of "l1" therefore has to cost
    // exactly as many rows as before, and a count over the whole catalogue would show as a larger
    // number. "l2" also has the tag "mine", which is why that tag counts 2 and "own" counts 1.
    for (int i = 0; i < 300; ++i) {
        addTag(QStringLiteral("other-%1").arg(i), QStringLiteral("Other %1").arg(i), {"l2"});
    }
    EXPECT_EQ(readsOfALookup(), small) << "rows read for an entry of two tags beside 300 others";
    const auto link = await(repo->getLinkById("l1", LinkRepositoryImplTestU));
    EXPECT_EQ(link->tags.at(0).linkCount, 2);
    EXPECT_EQ(link->tags.at(1).linkCount, 1);
}

// ---- delete ----------------------------------------------------------------------------------------

struct DeleteCase {
    const char* name;
    const char* owner;
    std::optional<QString> workspace;
    const char* sourceType;
    bool withFile;
    int expectedCount;
    bool fileDeleted;
};

class LinkDeleteTest : public LinkRepositoryTest, public ::testing::WithParamInterface<DeleteCase> {};

// Deletes an entry and follows both the row and its file. The row stays in the table with
// is_deleted set, its version goes from 1 to 2, and deleted_at takes the time of the test clock. A
// row the user may not delete reports 0 and keeps its file.
TEST_P(LinkDeleteTest, SoftDeletesWhatTheUserMayDeleteAndRemovesOnlyDocumentFiles) {
    const auto& p = GetParam();
    LinkEntity link = entity("l1", QString::fromUtf8(p.owner), p.workspace);
    link.sourceType = QString::fromUtf8(p.sourceType);
    if (p.withFile) {
        link.localMediaPath = storedFile(QStringLiteral("documents/file.bin"));
    }
    save(link);
    // The clock is moved after the save, so a deleted_at equal to it can only come from the
    // delete.
    clock->setNow(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));

    EXPECT_EQ(await(repo->deleteLink("l1", LinkRepositoryImplTestU)), p.expectedCount);
    if (p.withFile) {
        EXPECT_EQ(exists(QStringLiteral("documents/file.bin")), !p.fileDeleted);
    }
    if (p.expectedCount == 1) {
        EXPECT_EQ(value("SELECT is_deleted FROM links WHERE id = 'l1'").toInt(), 1);
        EXPECT_EQ(value("SELECT version FROM links WHERE id = 'l1'").toInt(), 2);
        EXPECT_EQ(value("SELECT deleted_at FROM links WHERE id = 'l1'").toLongLong(), clock->now().toSecsSinceEpoch());
        // A second delete finds nothing left to delete, and leaves a file of the same name alone.
        if (p.fileDeleted) {
            // The first delete took the file away, so a new one is put at the same path. It has to
            // survive the second delete, which finds the row already deleted.
            storedFile(QStringLiteral("documents/file.bin"));
        }
        EXPECT_EQ(await(repo->deleteLink("l1", LinkRepositoryImplTestU)), 0);
        // The file exists here whenever the case has one: an image's file was not removed, and a
        // document's file has just been put back.
        EXPECT_EQ(exists(QStringLiteral("documents/file.bin")), p.withFile);
    }
}

// The user may delete rows of their own and rows of others in a team workspace. A workspace id
// equal to the owner's id is that owner's personal space, so user-2's row in "user-2" is refused,
// and so is user-2's row without any workspace. The file goes only with the document types; an
// image's file stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkDeleteTest,
    ::testing::Values(DeleteCase{"OwnPdfWithFile", "user-1", std::nullopt, "document_pdf", true, 1, true},
                      DeleteCase{"OwnMarkdown", "user-1", QStringLiteral("user-1"), "document_markdown", true, 1, true},
                      DeleteCase{"OwnImageKeepsFile", "user-1", std::nullopt, "image", true, 1, false},
                      DeleteCase{"OwnPdfWithoutFile", "user-1", std::nullopt, "document_pdf", false, 1, false},
                      DeleteCase{"TeamMembersRow", "user-2", QStringLiteral("ws-team"), "document_pdf", true, 1, true},
                      DeleteCase{"OthersPersonalRow", "user-2", QStringLiteral("user-2"), "document_pdf", true, 0, false},
                      DeleteCase{"OthersRowWithoutWorkspace", "user-2", std::nullopt, "document_pdf", true, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Describes a second row that may name the same file as the entry being deleted. otherDeleted
// means that this row was itself deleted beforehand.
struct SharedFileDeleteCase {
    const char* name;
    const char* otherPath;  // the other entry's stored path; "" for none
    bool otherAbsolute;     // stored as its absolute path under the documents folder
    bool otherDeleted;
    bool fileDeleted;
};

class SharedFileDeleteTest : public LinkRepositoryTest, public ::testing::WithParamInterface<SharedFileDeleteCase> {};

// Deleting an entry deletes its document only when no other row names the same file: a record that
// names another entry's file must not take that file with it.
TEST_P(SharedFileDeleteTest, KeepsAFileAnotherRowNames) {
    const auto& p = GetParam();
    const QString shared = storedFile(QStringLiteral("documents/abc.pdf"));
    // Tests the first character, so an empty path means that no second row is saved at all.
    if (*p.otherPath) {
        LinkEntity mine = entity("mine");
        mine.sourceType = QStringLiteral("document_pdf");
        const QString other = QString::fromUtf8(p.otherPath);
        // The same file can be stored as a relative or as an absolute path, and the comparison has
        // to see both as one file: "documents/abc.pdf" and the documents folder followed by that
        // path.
        mine.localMediaPath = p.otherAbsolute ? QDir(tempPath()).filePath(other) : other;
        save(mine);
        if (p.otherDeleted) {
            EXPECT_EQ(await(repo->deleteLink("mine", LinkRepositoryImplTestU)), 1);
            // At this point "mine" was the only row naming the file, so deleting it may have
            // removed the file from disk. It is made again to give the delete below something to
            // keep or remove.
            storedFile(shared);
        }
    }
    LinkEntity hostile = entity("hostile");
    hostile.sourceType = QStringLiteral("document_pdf");
    hostile.localMediaPath = shared;
    save(hostile);

    EXPECT_EQ(await(repo->deleteLink("hostile", LinkRepositoryImplTestU)), 1);
    EXPECT_EQ(exists(shared), !p.fileDeleted);
}

// A file is kept when another row names it, in either form of the path. A soft-deleted row still
// counts as naming it, because that row is still in the table. With no second row, or with one
// that names "documents/other.pdf", the file goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedFileDeleteTest,
    ::testing::Values(SharedFileDeleteCase{"NoOtherRow", "", false, false, true},
                      SharedFileDeleteCase{"OtherRowNamesAnotherFile", "documents/other.pdf", false, false, true},
                      SharedFileDeleteCase{"OtherRowNamesIt", "documents/abc.pdf", false, false, false},
                      SharedFileDeleteCase{"OtherRowNamesItAbsolutely", "documents/abc.pdf", true, false, false},
                      SharedFileDeleteCase{"DeletedRowStillNamesIt", "documents/abc.pdf", false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The row is deleted although the documents folder cannot be reached: deleteLink still answers 1,
// and the file problem shows up only as a log line. Reporting it as a failure would tell the
// caller that the entry is still there.
TEST_F(LinkRepositoryTest, AFileThatCannotBeDeletedDoesNotFailTheDelete) {
    LinkEntity link = entity("l1");
    link.sourceType = QStringLiteral("document_pdf");
    link.localMediaPath = storedFile(QStringLiteral("documents/a.pdf"));
    save(link);
    // Set after the file has been made and the entry saved, so that only the delete meets the
    // broken folder.
    filesBroken = true;
    test::LogLines log;
    EXPECT_EQ(await(repo->deleteLink("l1", LinkRepositoryImplTestU)), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkRepositoryImpl] ERROR: Document cascade delete failed (non-fatal)")));
}

// ---- watched lists ---------------------------------------------------------------------------------

TEST_F(LinkRepositoryTest, WatchedListsReEmitOnChangeWithTagsAndUrls) {
    save(entity("l1", LinkRepositoryImplTestU, W));
    // Collects the lists and errors the stream delivers, so the test can wait for the first list
    // before it changes anything.
    test::StreamRecorder<QList<LinkEntity>> rec;
    rec.listen(repo->watchAllLinks(LinkRepositoryImplTestU, W));
    ASSERT_TRUE(rec.waitForValues(1));
    ASSERT_EQ(rec.values.back().size(), 1);
    EXPECT_TRUE(rec.values.back().front().tags.isEmpty());

    // The list follows the links table: a change of tags shows with the next change of an entry.
    addTag("t", "News", {"l2"});
    LinkEntity second = entity("l2", LinkRepositoryImplTestU, W);
    // Sixty seconds newer than "l1", so "l2" is expected at the front of the list, which runs from
    // the newest entry to the oldest.
    second.createdAt = second.createdAt.addSecs(60);
    save(second);
    // Waits for the content and not for a number of emissions, since how many lists arrive between
    // the two writes is not fixed. The check for an empty recorder protects back().
    ASSERT_TRUE(test::pumpUntil([&] {
        return !rec.values.empty() && rec.values.back().size() == 2 && !rec.values.back().front().tags.isEmpty();
    }));
    EXPECT_EQ(rec.values.back().front().id, QStringLiteral("l2"));
    EXPECT_EQ(rec.values.back().front().tags.front().linkCount, 1);
    EXPECT_TRUE(rec.errors.empty());
}

// Without a workspace, both entries of the user come back, whichever workspace they are in and
// whatever filters are passed, and user-2's entry stays out. With a workspace, the list is
// confined to it: ws-2 holds just the private image entry.
TEST_F(LinkRepositoryTest, AllLinksWithoutWorkspaceIgnoresTheListFilters) {
    save(entity("plain", LinkRepositoryImplTestU, W));
    LinkEntity file = entity("file", LinkRepositoryImplTestU, QStringLiteral("ws-2"));
    file.sourceType = QStringLiteral("image");
    file.isPrivate = true;
    save(file);
    save(entity("other", V, W));

    auto all = await(repo->watchAllLinks(LinkRepositoryImplTestU, std::nullopt, {false, true, true}).first());
    EXPECT_EQ(all.size(), 2);
    auto filtered = await(repo->watchAllLinks(LinkRepositoryImplTestU, QStringLiteral("ws-2"), {false, true, true}).first());
    ASSERT_EQ(filtered.size(), 1);
    EXPECT_EQ(filtered.front().id, QStringLiteral("file"));
}

TEST_F(LinkRepositoryTest, FavouritesCategoryAndSearchListsScopeToTheWorkspace) {
    LinkEntity fav = entity("fav", LinkRepositoryImplTestU, W);
    // "fav" is the only entry of ws-1 that is a favourite and has a category. The favourite in
    // ws-2 is there to show that the lists stop at the workspace.
    fav.isFavorite = true;
    fav.categoryId = QStringLiteral("c1");
    fav.title = QStringLiteral("Sale: 50% off");
    save(fav);
    LinkEntity other = entity("other", LinkRepositoryImplTestU, W);
    other.title = QStringLiteral("Sale: 500 items");
    save(other);
    LinkEntity elsewhere = entity("elsewhere", LinkRepositoryImplTestU, QStringLiteral("ws-2"));
    elsewhere.isFavorite = true;
    save(elsewhere);

    // Ids are sorted before they are compared, so these checks are about which entries a list
    // holds and not about their order.
    const auto ids = [](const QList<LinkEntity>& links) {
        QStringList out;
        for (const auto& l : links) {
            out << l.id;
        }
        out.sort();
        return out;
    };
    EXPECT_EQ(ids(await(repo->watchFavorites(LinkRepositoryImplTestU, W).first())), QStringList{"fav"});
    EXPECT_EQ(ids(await(repo->watchLinksByCategory("c1", LinkRepositoryImplTestU, W).first())), QStringList{"fav"});
    // What the user types is found as typed: "%" is no wildcard; ASCII letters in any case.
    EXPECT_EQ(ids(await(repo->watchSearchResults("50%", LinkRepositoryImplTestU, W).first())), QStringList{"fav"});
    // Both titles begin with "Sale", so the capitals find both. The search for "50%" above finds
    // one: as a wildcard the "%" would also have let "Sale: 500 items" through.
    EXPECT_EQ(ids(await(repo->watchSearchResults("SALE", LinkRepositoryImplTestU, W).first())), (QStringList{"fav", "other"}));
    EXPECT_EQ(ids(await(repo->watchSearchResults("e_5", LinkRepositoryImplTestU, W).first())), QStringList{});
}

// A stored German translation beside an entry, and the title that the list should show. An unset
// expectedTitle means that the overlay is not applied, and the summary is then expected to be
// unset too.
struct OverlayCase {
    const char* name;
    std::optional<QString> bodyHash;      // of the entry
    const char* storedHash;               // of the stored translation
    const char* storedTitle;
    std::optional<QString> expectedTitle;
};

class LinkOverlayTest : public LinkRepositoryTest, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(LinkOverlayTest, TranslatedModeShowsOnlyTranslationsOfTheCurrentBody) {
    const auto& p = GetParam();
    // Both preferences are needed: the mode turns translated texts on, and the app language picks
    // the locale. The fixture's device locale is English, so the German row is found through the
    // preference.
    preferences->values.insert(QStringLiteral("list_text_mode"), QStringLiteral("translated"));
    preferences->values.insert(QStringLiteral("app_language"), QStringLiteral("de"));
    LinkEntity link = entity("l1", LinkRepositoryImplTestU, W);
    link.bodyHash = p.bodyHash;
    save(link);
    // The summary is stored with spaces around it and is expected as "Kurz", so the texts are
    // trimmed on their way to the list.
    exec(QStringLiteral("INSERT INTO link_locale_texts (link_id, locale, body_hash, title, content_summary) "
                        "VALUES ('l1', 'de', ?, ?, ' Kurz ')"),
         {QString::fromUtf8(p.storedHash), QString::fromUtf8(p.storedTitle)});

    const auto list = await(repo->watchAllLinks(LinkRepositoryImplTestU, W).first());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.front().displayTitle, p.expectedTitle);
    EXPECT_EQ(list.front().displaySummary,
              p.expectedTitle ? std::optional<QString>(QStringLiteral("Kurz")) : std::nullopt);
}

// A translation belongs to one version of the body. With "b1" on both sides " Titel " is shown as
// "Titel"; when the entry has moved on to "b2", the translation made for "b1" is ignored. An entry
// without a body hash has nothing to compare with, so it shows no translation.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkOverlayTest,
    ::testing::Values(OverlayCase{"SameBody", QStringLiteral("b1"), "b1", " Titel ", QStringLiteral("Titel")},
                      OverlayCase{"OlderBody", QStringLiteral("b2"), "b1", "Titel", std::nullopt},
                      OverlayCase{"EntryWithoutBodyHash", std::nullopt, "b1", "Titel", std::nullopt},
                      OverlayCase{"EntryWithEmptyBodyHash", QString(""), "", "Titel", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The hashes match here, so the translation is current, but its title is nothing but spaces. It is
// treated as no title: displayTitle stays unset and listTitle() falls back to the entry's own
// title. Otherwise the list would show an empty line.
TEST_F(LinkRepositoryTest, BlankTranslatedTitleShowsTheEntrysOwnTitle) {
    preferences->values.insert(QStringLiteral("list_text_mode"), QStringLiteral("translated"));
    preferences->values.insert(QStringLiteral("app_language"), QStringLiteral("de"));
    LinkEntity link = entity("l1", LinkRepositoryImplTestU, W);
    link.bodyHash = QStringLiteral("b1");
    save(link);
    exec(QStringLiteral("INSERT INTO link_locale_texts (link_id, locale, body_hash, title) VALUES ('l1', 'de', 'b1', '  ')"));
    const auto list = await(repo->watchAllLinks(LinkRepositoryImplTestU, W).first());
    EXPECT_FALSE(list.front().displayTitle);
    EXPECT_EQ(list.front().listTitle(), QStringLiteral("Title l1"));
}

// Covers the situations in which the translation table must not be read at all: no mode set, the
// mode "original", and "Translated" with a capital, since the value is compared exactly. The last
// part has the right mode but a preferences store that fails; the list is still delivered, with
// the original texts.
TEST_F(LinkRepositoryTest, NoTranslationQueryUnlessTheModeIsTranslated) {
    save(entity("l1", LinkRepositoryImplTestU, W));
    // The counter is installed before the first list and runs through all four reads, so the 0 at
    // the end covers them together.
    auto overlayQueries = countStatements(QStringLiteral("link_locale_texts"));
    for (const std::optional<QString>& mode : {std::optional<QString>(), std::optional<QString>(QStringLiteral("original")),
                                               std::optional<QString>(QStringLiteral("Translated"))}) {
        if (mode) {
            preferences->values.insert(QStringLiteral("list_text_mode"), *mode);
        }
        await(repo->watchAllLinks(LinkRepositoryImplTestU, W).first());
    }
    preferences->values.insert(QStringLiteral("list_text_mode"), QStringLiteral("translated"));
    preferences->broken = true;
    const auto list = await(repo->watchAllLinks(LinkRepositoryImplTestU, W).first());
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(overlayQueries->load(), 0);
}

TEST_F(LinkRepositoryTest, AThousandEntriesResolveWithAFixedNumberOfQueries) {
    // Writes the 1000 entries and their pairings with "t" in one transaction and past the
    // repository, which keeps the setup quick. The tag itself is added afterwards with no entries,
    // because the pairings are already there.
    auto job = [](db::DbConnection& c) {
        for (int i = 0; i < 1000; ++i) {
            LinksCompanion row;
            row.id = QStringLiteral("l%1").arg(i);
            row.userId = LinkRepositoryImplTestU;
            row.workspaceId = std::optional<QString>(W);
            row.title = QStringLiteral("T");
            c.insert(row);
            c.insert(LinkTagsCompanion::insert(row.id.value(), QStringLiteral("t")));
        }
    };
    await(db().transaction(std::move(job)));
    addTag("t", "Tag", {});
    auto tagQueries = countStatements(QStringLiteral("FROM link_tags INNER JOIN tags"));
    const auto list = await(repo->watchAllLinks(LinkRepositoryImplTestU, W).first());
    ASSERT_EQ(list.size(), 1000);
    EXPECT_EQ(list.back().tags.size(), 1);
    // Loading tags entry by entry would take 1000 statements here. The expected 3 holds for the
    // whole list, so a change that moves the lookup into a loop over the entries shows up at once.
    EXPECT_EQ(tagQueries->load(), 3);
    // Installed after the first list was read, so it counts the statements of the second read
    // alone.
    auto urlQueries = countStatements(QStringLiteral("FROM extracted_urls WHERE link_id IN"));
    await(repo->watchAllLinks(LinkRepositoryImplTestU, W).first());
    EXPECT_EQ(urlQueries->load(), 3);
}

// ---- move and copy ---------------------------------------------------------------------------------

Json serverLink(const char* id, const char* workspace) {
    return Json{{"data",
                 {{"id", id},
                  {"user_id", "user-1"},
                  {"workspace_id", workspace},
                  {"url", "https://example.org"},
                  {"title", "Moved"},
                  {"source_type", "manual"},
                  {"ai_tags", "a,b"},
                  {"version", 3},
                  {"created_at", "2026-01-01T10:00:00.000Z"},
                  {"updated_at", "2026-02-01T10:00:00.000Z"}}}};
}

TEST_F(LinkRepositoryTest, CopyStoresTheServersEntryAndRebindsItsTags) {
    LinkEntity source = entity("l1", LinkRepositoryImplTestU, W);
    source.isRead = true;
    save(source);
    // The answer is queued before the call, and it names a new id, "l2": a copy gets its id from
    // the server, and copyLink returns that id and not the source's.
    server.enqueue("POST", api("/links/l1/copy"), ok(serverLink("l2", "ws-2")));

    EXPECT_EQ(await(repo->copyLink("l1", "ws-2", nullptr, true)), QStringLiteral("l2"));
    const auto request = server.requestsTo(api("/links/l1/copy")).front().json();
    EXPECT_EQ(request["target_workspace_id"], "ws-2");
    EXPECT_EQ(request["preserve_private"], true);
    EXPECT_EQ(value("SELECT workspace_id FROM links WHERE id = 'l2'").toString(), QStringLiteral("ws-2"));
    EXPECT_EQ(value("SELECT version FROM links WHERE id = 'l2'").toInt(), 3);
    // Stamped with the test clock's time, so the stored copy counts as already in step with the
    // server and is not sent back.
    EXPECT_EQ(value("SELECT synced_at FROM links WHERE id = 'l2'").toLongLong(), now().toSecsSinceEpoch());
    // The user id in the recorded call is the signed-in user's; it is not an argument of copyLink.
    EXPECT_EQ(rebinder->calls, QStringList{"l1|l2|ws-2|user-1"});
    // The source entry stays as it was.
    EXPECT_EQ(value("SELECT workspace_id FROM links WHERE id = 'l1'").toString(), W);
}

// The server keeps the id, so its answer lands on the row that already exists. The workspace is
// taken from the answer, while the read flag and the local media path, which the answer does not
// mention, must survive. Replacing the whole row would lose the path to the user's file.
TEST_F(LinkRepositoryTest, MoveKeepingTheIdRewritesTheRowButKeepsLocalOnlyColumns) {
    LinkEntity source = entity("l1", LinkRepositoryImplTestU, W);
    source.isRead = true;
    source.localMediaPath = QStringLiteral("media/a.png");
    save(source);
    server.enqueue("POST", api("/links/l1/move"), ok(serverLink("l1", "ws-2")));
    EXPECT_EQ(await(repo->moveLink("l1", "ws-2", nullptr, false)), QStringLiteral("l1"));
    EXPECT_EQ(value("SELECT workspace_id FROM links WHERE id = 'l1'").toString(), QStringLiteral("ws-2"));
    EXPECT_EQ(value("SELECT is_read FROM links WHERE id = 'l1'").toInt(), 1);
    EXPECT_EQ(value("SELECT local_media_path FROM links WHERE id = 'l1'").toString(), QStringLiteral("media/a.png"));
}

TEST_F(LinkRepositoryTest, AMoveSendsUnsentEditsFirstAndStopsWhenTheyCannotGo) {
    auto pusher = std::make_shared<FakePusher>();
    auto withPusher = makeRepository(remote, auth, pusher);
    LinkEntity synced = entity("synced", LinkRepositoryImplTestU, W);
    // syncedAt equal to updatedAt means that nothing is waiting to be sent, so the pusher is not
    // asked. "edited" has no syncedAt at all and therefore has to be pushed before its move.
    synced.syncedAt = synced.updatedAt;
    save(synced);
    save(entity("edited", LinkRepositoryImplTestU, W));
    server.enqueue("POST", api("/links/synced/move"), ok(serverLink("synced", "ws-2")));
    server.enqueue("POST", api("/links/edited/move"), ok(serverLink("edited", "ws-2")));

    EXPECT_EQ(await(withPusher->moveLink("synced", "ws-2", nullptr, false)), QStringLiteral("synced"));
    EXPECT_TRUE(pusher->pushed.isEmpty()) << "nothing unsent: the server's copy is current";
    EXPECT_EQ(await(withPusher->moveLink("edited", "ws-2", nullptr, false)), QStringLiteral("edited"));
    EXPECT_EQ(pusher->pushed, QStringList{"edited"});

    // The edits cannot reach the server: the move would undo them, so it does not happen.
    save(entity("stuck", LinkRepositoryImplTestU, W));
    // From here the pusher reports that the entry did not go out. The move then throws before any
    // request to the move endpoint, and the row stays in its workspace.
    pusher->answer = false;
    auto e = expectThrows<NetworkException>([&] { await(withPusher->moveLink("stuck", "ws-2", nullptr, false)); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to move link"));
    EXPECT_TRUE(server.requestsTo(api("/links/stuck/move")).isEmpty());
    EXPECT_EQ(value("SELECT workspace_id FROM links WHERE id = 'stuck'").toString(), W);
}

// The entry's title was typed here after its edits went up and before the move's answer came: the
// answer is the server's record without it. The title stays as typed and stays a field changed here,
// for the next push to carry over the server's record; the fields the answer brought are the server's.
TEST_F(LinkRepositoryTest, AMoveAnswerKeepsAFieldChangedHereMeanwhile) {
    auto pusher = std::make_shared<FakePusher>();
    auto withPusher = makeRepository(remote, auth, pusher);
    LinkEntity synced = entity("l1", LinkRepositoryImplTestU, W);
    // Equal to the title in the server's answer, so the title typed below is the only field in
    // which the two sides differ on account of the user.
    synced.title = QStringLiteral("Moved"); // as the server holds it
    synced.syncedAt = synced.updatedAt;
    save(synced);
    const std::optional<LinkEntity> held = await(withPusher->getLinkById("l1", LinkRepositoryImplTestU));
    ASSERT_TRUE(held.has_value());
    // The update records "title" as a field changed here. FakePusher then answers true without
    // sending anything, so the change is still on record when the move's answer arrives, just as
    // if it had been typed in between.
    EXPECT_TRUE(await(withPusher->updateLink(held->copyWith({.title = QStringLiteral("Typed here")}))));
    server.enqueue("POST", api("/links/l1/move"), ok(serverLink("l1", "ws-2")));

    EXPECT_EQ(await(withPusher->moveLink("l1", "ws-2", nullptr, false)), QStringLiteral("l1"));

    EXPECT_EQ(value("SELECT title FROM links WHERE id = 'l1'").toString(), QStringLiteral("Typed here"));
    EXPECT_EQ(value("SELECT workspace_id FROM links WHERE id = 'l1'").toString(), QStringLiteral("ws-2"));
    EXPECT_EQ(value("SELECT ai_tags FROM links WHERE id = 'l1'").toString(), QStringLiteral("a,b"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM link_field_changes WHERE link_id = 'l1' AND field = 'title'").toInt(), 1);
    // These are the two ways in which a row counts as unsent: it was never synced, or it was
    // updated after the last sync. If the move stamped the row as synced, the typed title would
    // not go up with the next push.
    EXPECT_EQ(value("SELECT synced_at IS NULL OR updated_at > synced_at FROM links WHERE id = 'l1'").toInt(), 1)
        << "the title still waits to be sent";
}

// Three refusals, each before anything is sent: a fake auth with no user, no auth repository at
// all, and a signed-in user without a remote source. The first two give the same message. The
// request count at the end covers all three.
TEST_F(LinkRepositoryTest, MoveNeedsASignedInUserAndARemoteSourceBeforeAnyRequest) {
    auth->user.reset();
    auto e = expectThrows<NetworkException>([&] { await(repo->moveLink("l1", "ws-2", nullptr, false)); });
    EXPECT_EQ(e.message(), QStringLiteral("Authentication required"));

    auto noAuth = makeRepository(remote, nullptr);
    e = expectThrows<NetworkException>([&] { await(noAuth->copyLink("l1", "ws-2", nullptr, false)); });
    EXPECT_EQ(e.message(), QStringLiteral("Authentication required"));

    // The user is put back so that the last call gets past the sign-in check and reaches the one
    // for the remote source.
    auth->user = UserEntity{LinkRepositoryImplTestU, std::nullopt, std::nullopt, std::nullopt};
    auto noRemote = makeRepository(nullptr, auth);
    e = expectThrows<NetworkException>([&] { await(noRemote->moveLink("l1", "ws-2", nullptr, false)); });
    EXPECT_EQ(e.message(), QStringLiteral("Link remote source not configured"));
    EXPECT_EQ(server.requestCount(), 0);
}

// For a refusal by the server, the exception shows the server's own message and not the general
// "Failed to move link", and the API error is kept as its cause. No tags are rebound, because no
// entry was moved.
TEST_F(LinkRepositoryTest, ServerFailuresOfMoveAndCopyCarryTheBackendsMessage) {
    server.enqueue("POST", api("/links/l1/move"), apiError(409, "Target workspace is full"));
    auto e = expectThrows<NetworkException>([&] { await(repo->moveLink("l1", "ws-2", nullptr, false)); });
    EXPECT_EQ(e.message(), QStringLiteral("Target workspace is full"));
    EXPECT_TRUE(test::causeAs<QuorvelinApiException>(e.cause()).has_value());
    EXPECT_TRUE(rebinder->calls.isEmpty());
}

TEST_F(LinkRepositoryTest, ACancelBeforeTheCallCancelsTheRequestAtOnce) {
    auto cancel = std::make_shared<RequestCancel>();
    cancel->cancel();
    // A request that reached the server would be held without an answer, and would show up in
    // heldCount(). The 0 below therefore says that none was left waiting there.
    server.setDefault("POST", api("/links/l1/copy"), test::FakeResponse::held());
    const auto e = expectThrows<NetworkException>([&] { await(repo->copyLink("l1", "ws-2", cancel, false)); });
    EXPECT_EQ(server.heldCount(), 0);
    EXPECT_TRUE(rebinder->calls.isEmpty());
    (void)e;
}

TEST_F(LinkRepositoryTest, ACancelDuringTheRequestEndsIt) {
    auto cancel = std::make_shared<RequestCancel>();
    server.setDefault("POST", api("/links/l1/move"), test::FakeResponse::held());
    std::exception_ptr failure;
    bool done = false;
    // The coroutine captures nothing and gets what it needs as parameters, which are copied into
    // its frame. It stores the exception instead of letting it leave the task, so the test can go
    // on running the event loop and look at the outcome afterwards.
    auto run = [](LinkRepositoryImpl* r, std::shared_ptr<RequestCancel> c, std::exception_ptr* out,
                  bool* finished) -> QCoro::Task<> {
        try {
            co_await r->moveLink(QStringLiteral("l1"), QStringLiteral("ws-2"), c, false);
        } catch (...) {
            *out = std::current_exception();
        }
        *finished = true;
    };
    // The task is kept in a variable while the test works on. It writes through pointers to
    // "failure" and "done", so both are declared before it.
    auto task = run(repo.get(), cancel, &failure, &done);
    // The cancel must come while the request is under way; waiting until the server holds it makes
    // sure of that, and separates this test from the one that cancels before the call.
    ASSERT_TRUE(test::pumpUntil([&] { return server.heldCount() == 1; }));
    cancel->cancel();
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), NetworkException);
}

// When the server has done it, a failing local write is no failure of the move: a retry would copy
// twice. The next sync brings the row.
TEST_F(LinkRepositoryTest, LocalFailureAfterTheServersCopyIsLoggedNotReported) {
    // Makes the local part fail after the server's answer has come in. The call still returns the
    // new id "l2", and the problem appears only in the log.
    rebinder->fail = true;
    server.enqueue("POST", api("/links/l1/copy"), ok(serverLink("l2", "ws-2")));
    test::LogLines log;
    EXPECT_EQ(await(repo->copyLink("l1", "ws-2", nullptr, false)), QStringLiteral("l2"));
    EXPECT_TRUE(log.contains(QStringLiteral("the next sync brings the entry")));
}

// ---- translations ----------------------------------------------------------------------------------

TEST_F(LinkRepositoryTest, RequestedTranslationIsStoredAndServedWhileTheBodyIsCurrent) {
    save(entity("l1"));
    server.enqueue("POST", api("/links/l1/translation"),
                   ok(Json{{"locale", "de"}, {"body_hash", "b1"}, {"title", "Titel"}, {"source_language", "en"}}));
    // The request carries the full "de-DE", but the row is stored under the locale the server
    // answers with, "de", which is what the later lookups use. Fields that the server left out
    // come back as null and not as absent keys, so a caller can read them without checking.
    const Json answer = await(repo->requestTranslation("l1", "de-DE"));
    EXPECT_EQ(answer, (Json{{"title", "Titel"},
                            {"content_summary", nullptr},
                            {"description", nullptr},
                            {"source_language", "en"},
                            {"body_hash", "b1"}}));
    EXPECT_EQ(server.requestsTo(api("/links/l1/translation")).front().json()["locale"], "de-DE");

    const auto fresh = await(repo->freshTranslation("l1", "de", QStringLiteral("b1")));
    ASSERT_TRUE(fresh);
    EXPECT_EQ((*fresh)["title"], "Titel");
    // Another body hash and another language each give nothing, so a caller learns from an empty
    // answer that a translation has to be requested.
    EXPECT_FALSE(await(repo->freshTranslation("l1", "de", QStringLiteral("b2"))));
    EXPECT_FALSE(await(repo->freshTranslation("l1", "fr", QStringLiteral("b1"))));
}

TEST_F(LinkRepositoryTest, TranslationWithoutBodyHashIsNotKeptAndEmptyHashReadsNothing) {
    // The answer has a title but no body hash. It is passed on to the caller but not stored, since
    // nothing could tell later whether it still fits the body.
    server.enqueue("POST", api("/links/l1/translation"), ok(Json{{"title", "Titel"}}));
    const Json answer = await(repo->requestTranslation("l1", "de"));
    EXPECT_EQ(answer["body_hash"], nullptr);
    EXPECT_EQ(value("SELECT COUNT(*) FROM link_locale_texts").toInt(), 0);

    // Counts statements on the table from here on. With an empty or unset hash freshTranslation
    // answers without a query, because no stored translation could match.
    auto reads = countStatements(QStringLiteral("link_locale_texts"));
    EXPECT_FALSE(await(repo->freshTranslation("l1", "de", QString())));
    EXPECT_FALSE(await(repo->freshTranslation("l1", "de", std::nullopt)));
    EXPECT_EQ(reads->load(), 0);

    auto noRemote = makeRepository(nullptr, auth);
    const auto e = expectThrows<NetworkException>([&] { await(noRemote->requestTranslation("l1", "de")); });
    EXPECT_EQ(e.message(), QStringLiteral("Link remote source not configured"));
    // Without a remote source the language stays local: nothing to send, no failure.
    await(noRemote->setContentLanguage("l1", QStringLiteral("de")));
}

// The language is sent to the server, and the local column stays NULL. Code that reads the column
// straight after this call does not see the new value.
TEST_F(LinkRepositoryTest, ContentLanguageGoesToTheServerOnly) {
    save(entity("l1"));
    server.enqueue("POST", api("/links/l1/language"), ok(Json{{"data", Json::object()}}));
    await(repo->setContentLanguage("l1", QStringLiteral("fr")));
    EXPECT_EQ(server.requestsTo(api("/links/l1/language")).front().json()["content_language"], "fr");
    EXPECT_TRUE(value("SELECT content_language FROM links WHERE id = 'l1'").isNull());
}

// ---- bookkeeping -----------------------------------------------------------------------------------

TEST_F(LinkRepositoryTest, ProcessingStatsCountEachStateOnce) {
    EXPECT_EQ(await(repo->getProcessingStats(LinkRepositoryImplTestU)),
              (QMap<QString, int>{{"total", 0}, {"private_not_processed", 0}, {"processed", 0}, {"pending", 0}, {"failed", 0}}));
    const QStringList states{"none", "completed", "partial", "pending", "failed", "processing", "pending_reprocess"};
    for (int i = 0; i < states.size(); ++i) {
        LinkEntity link = entity(QStringLiteral("l%1").arg(i));
        link.aiProcessingState = states[i];
        link.isPrivate = states[i] == QStringLiteral("none");
        save(link);
    }
    EXPECT_EQ(await(repo->getProcessingStats(LinkRepositoryImplTestU)),
              (QMap<QString, int>{{"total", 7}, {"private_not_processed", 1}, {"processed", 2}, {"pending", 1}, {"failed", 1}}));
}

TEST_F(LinkRepositoryTest, HealthCheckCandidatesFollowTheRecheckAges) {
    // Saves an entry that was last checked the given number of days before the test clock's time,
    // with the status found then.
    const auto checked = [&](const char* id, int daysAgo, std::optional<int> status) {
        LinkEntity link = entity(QString::fromLatin1(id));
        link.url = QStringLiteral("https://example.org/") + link.id;
        link.lastHealthCheckAt = now().addDays(-daysAgo);
        link.httpStatusCode = status;
        save(link);
    };
    checked("notFound4", 4, 404);
    checked("ok8", 8, 200);
    checked("ok5", 5, 200);
    QStringList ids;
    for (const auto& link : await(repo->getLinksNeedingHealthCheck(LinkRepositoryImplTestU))) {
        ids << link.id;
        EXPECT_TRUE(link.tags.isEmpty());
    }
    // A page that answered 404 is due again after 4 days, while one that answered 200 is due after
    // 8 days but not after 5. The entry whose check lies furthest back comes first.
    EXPECT_EQ(ids, (QStringList{"ok8", "notFound4"}));

    // An unset status replaces the stored 200 by NULL, so a check that got no answer does not keep
    // the old result. The time of the check is written all the same.
    await(repo->updateHealthCheck("ok5", LinkRepositoryImplTestU, now(), std::nullopt));
    EXPECT_TRUE(value("SELECT http_status_code FROM links WHERE id = 'ok5'").isNull());
    EXPECT_EQ(value("SELECT last_health_check_at FROM links WHERE id = 'ok5'").toLongLong(), now().toSecsSinceEpoch());
}

// The stored relative path comes back as an absolute path in the documents folder. The file itself
// is not created in this test, so a path in the answer is no promise that the file exists. An
// entry without a local file and an unknown id both give nothing.
TEST_F(LinkRepositoryTest, MediaPathForAnEntryWithALocalFile) {
    LinkEntity doc = entity("doc");
    doc.sourceType = QStringLiteral("document_pdf");
    doc.localMediaPath = QStringLiteral("documents/a.pdf");
    save(doc);
    save(entity("plain"));
    EXPECT_EQ(await(repo->getOptimizedMediaPath("doc", LinkRepositoryImplTestU)), QDir(tempPath()).filePath("documents/a.pdf"));
    EXPECT_FALSE(await(repo->getOptimizedMediaPath("plain", LinkRepositoryImplTestU)));
    EXPECT_FALSE(await(repo->getOptimizedMediaPath("missing", LinkRepositoryImplTestU)));
}

// A document whose stored file is a link leading out of the documents folder has no file to hand to
// processing: another file of this computer is never sent with it.
TEST_F(LinkRepositoryTest, NoMediaPathForAFileThatLinksOut) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // The folder has to exist before a link can be placed in it. By its stored path the file lies
    // inside the documents folder; only following the link shows that it leads outside.
    ASSERT_TRUE(QDir().mkpath(QDir(tempPath()).filePath("documents")));
    ASSERT_TRUE(QFile::link(outside.filePath("secret.pdf"), QDir(tempPath()).filePath("documents/link.pdf")));
    LinkEntity doc = entity("doc");
    doc.sourceType = QStringLiteral("document_pdf");
    doc.localMediaPath = QStringLiteral("documents/link.pdf");
    save(doc);
    test::LogLines log;
    // The refusal reaches the caller as "no path" and not as an exception, and it is logged like
    // other failures of this method.
    EXPECT_FALSE(await(repo->getOptimizedMediaPath("doc", LinkRepositoryImplTestU)));
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkRepositoryImpl] ERROR: Failed to get optimized media path")));
}

// ---- failures of the data layer ----------------------------------------------------------------------

using FailureCase = test::DatabaseFailureCase<LinkRepositoryImpl>;

class LinkFailureTest : public LinkRepositoryTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LinkFailureTest, ADatabaseThatFailsIsReportedUnderTheOperationsText) {
    test::expectDatabaseFailure(db(), *repo, GetParam());
}

// Each call gets the repository as an argument, because the table is built without a fixture
// object; for the same reason the entities come from the free makeLink. The ids and hashes name no
// stored rows: the calls are expected to fail on the database itself. A new operation that reports
// its own text needs a line here.
INSTANTIATE_TEST_SUITE_P(
    Operations, LinkFailureTest,
    ::testing::Values(
        FailureCase{"Save", "Failed to save link", [](LinkRepositoryImpl& r) { return test::discard(r.saveLink(makeLink("l"))); }},
        FailureCase{"GetById", "Failed to get link by id", [](LinkRepositoryImpl& r) { return test::discard(r.getLinkById("l", LinkRepositoryImplTestU)); }},
        FailureCase{"Update", "Failed to update link", [](LinkRepositoryImpl& r) { return test::discard(r.updateLink(makeLink("l"))); }},
        FailureCase{"Delete", "Failed to delete link", [](LinkRepositoryImpl& r) { return test::discard(r.deleteLink("l", LinkRepositoryImplTestU)); }},
        FailureCase{"FindByHash", "Failed to find link by content hash",
                    [](LinkRepositoryImpl& r) { return test::discard(r.findByContentHash("h", LinkRepositoryImplTestU, std::nullopt)); }},
        FailureCase{"FileCount", "Failed to get file entry count", [](LinkRepositoryImpl& r) { return test::discard(r.getFileEntryCount(LinkRepositoryImplTestU)); }},
        FailureCase{"Stats", "Failed to get processing stats", [](LinkRepositoryImpl& r) { return test::discard(r.getProcessingStats(LinkRepositoryImplTestU)); }},
        FailureCase{"State", "Failed to get processing state", [](LinkRepositoryImpl& r) { return test::discard(r.getProcessingState("l", LinkRepositoryImplTestU)); }},
        FailureCase{"Pending", "Failed to get pending processing IDs",
                    [](LinkRepositoryImpl& r) { return test::discard(r.getPendingProcessingIds(LinkRepositoryImplTestU)); }},
        FailureCase{"ResetStale", "Failed to reset stale processing entries",
                    [](LinkRepositoryImpl& r) { return test::discard(r.resetStaleProcessingEntries(LinkRepositoryImplTestU)); }},
        FailureCase{"MarkFailed", "Failed to mark processing permanently failed",
                    [](LinkRepositoryImpl& r) { return test::discard(r.markProcessingPermanentlyFailed("l", LinkRepositoryImplTestU)); }},
        FailureCase{"HealthCandidates", "Failed to get links needing health check",
                    [](LinkRepositoryImpl& r) { return test::discard(r.getLinksNeedingHealthCheck(LinkRepositoryImplTestU)); }},
        FailureCase{"HealthUpdate", "Failed to update health check",
                    [](LinkRepositoryImpl& r) { return test::discard(r.updateHealthCheck("l", LinkRepositoryImplTestU, QDateTime::currentDateTimeUtc(), 200)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkRepositoryTest, MediaPathFailureIsLoggedAndAnsweredWithNothing) {
    // Closing the database makes the lookup fail. Unlike the operations in the table above, this
    // one does not throw: it logs and answers with nothing, so its caller sees the same answer as
    // for an entry without a file.
    db().close();
    test::LogLines log;
    EXPECT_FALSE(await(repo->getOptimizedMediaPath("l", LinkRepositoryImplTestU)));
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkRepositoryImpl] ERROR: Failed to get optimized media path")));
}

TEST_F(LinkRepositoryTest, WatchFailuresReachTheListenerAsErrors) {
    test::StreamRecorder<QList<LinkEntity>> rec;
    // Closed before the recorder starts to listen, so already the first load fails. The failure
    // arrives through the stream as an error, and no empty list is delivered that could be taken
    // for "no entries".
    db().close();
    rec.listen(repo->watchAllLinks(LinkRepositoryImplTestU, W));
    EXPECT_TRUE(rec.waitForErrors(1));
    EXPECT_TRUE(rec.values.empty());
}

} // namespace
} // namespace qn
