// The editor's save on its own, over the real link and tag repositories on a temporary database:
// what each kind of save writes and hands on, where a save stops before writing, and which failing
// step fails the save with what already written left in place.

#include "state/editor/link_editor_save.h"

#include "core/constants/app_constants.h"
#include "core/domain/usecases/resolve_tag_ids.h"
#include "state/editor/link_editor_rules.h"

#include "state/state_fixture.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace qn {
namespace {

using test::kTeamId;
using test::kUserA;

// Used for entries stored before an edit. A new entry gets its id from the save, so the tests read
// that one from the row.
const QString kSaveTestStoredId = QStringLiteral("l1");

// Runs the save over real repositories and files, with callbacks that record their calls in the
// members below. A test sets the switches first, runs the save, then compares the records.
class LinkEditorSaveTest : public test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        signIn(kUserA);
    }

    LinkEditorSave::Deps deps() {
        LinkEditorSave::Deps d;
        d.links = links;
        d.files = files;
        d.clock = clock;
        d.tasks = tasks;
        // The user's own workspace is the active one, so a save for the team has to switch.
        d.activeWorkspaceId = [] { return kUserA; };
        auto tagRepo = tags;
        auto clockPtr = clock;
        // An ordinary function that returns a task, so its exception is thrown by the call itself;
        // the one in switchWorkspace, a coroutine, surfaces when its task is awaited. The save has
        // to fail in both situations.
        d.resolveTagIds = [this, tagRepo, clockPtr](bool unscoped, QStringList names, QString userId, QString ws) {
            if (failing == "tags") {
                throw std::runtime_error("tag lookup failed");
            }
            return resolveOrCreateTagIds(tagRepo, userId, std::optional<QString>(ws), names, unscoped, clockPtr);
        };
        d.setTagsForLink = [tagRepo](QString id, QStringList ids) { return tagRepo->setTagsForLink(id, ids); };
        // One call can carry several marks, so each flag adds to its own list. A failure is thrown
        // before anything is recorded.
        d.markUserSet = [this](QString id, UserSetOutputs fields) {
            if (failing == "titleLock") {
                throw std::runtime_error("title lock not stored");
            }
            if (fields.title) {
                titleLocks << id;
            }
            if (fields.description) {
                descriptionMarks << id;
            }
            if (fields.category) {
                categoryMarks << id;
            }
        };
        d.onEntryCreated = [this](QString id) -> QCoro::Task<bool> {
            created << id;
            co_return true;
        };
        // Answers that nothing was pushed. The saves in these tests still succeed, so the result
        // of the push does not decide the result of the save.
        d.pushLinkIfOnline = [this](QString id) -> QCoro::Task<bool> {
            pushed << id;
            co_return false;
        };
        d.triggerBackgroundSync = [this]() -> QCoro::Task<> {
            ++backgroundSyncs;
            co_return;
        };
        d.invalidateDetail = [this](QString id) { invalidated << id; };
        d.switchWorkspace = [this](QString id) -> QCoro::Task<> {
            if (failing == "switch") {
                throw std::runtime_error("workspace switch failed");
            }
            switched << id;
            co_return;
        };
        return d;
    }

    LinkEditorSave::Editor editor() {
        LinkEditorSave::Editor e;
        // Reads the member at each call, so closing the editor halfway is seen by the next check.
        e.isOpen = [this] { return open; };
        e.abortForDuplicate = [this](std::optional<QString> hash, std::optional<QString>, QString,
                                     std::optional<QString>) -> QCoro::Task<bool> {
            // An entry is added even without a hash, as an empty string, so the length of the list
            // is the number of checks made.
            duplicateHashes << hash.value_or(QString());
            co_return duplicateFound;
        };
        e.ensureAiConsent = [this]() -> QCoro::Task<bool> {
            ++consentAsked;
            // Plays a user who closes the editor while the question is showing; the answer still
            // comes back afterwards.
            if (closeAtConsent) {
                open = false;
            }
            co_return consentAnswer;
        };
        // "-" records that the entry was written without media, while an empty string means that
        // this was not called at all.
        e.written = [this](std::optional<QString> media) { writtenMedia = media.value_or(QStringLiteral("-")); };
        return e;
    }

    LinkEditorSaveRequest newLink() {
        LinkEditorSaveRequest r;
        r.userId = kUserA;
        r.title = QStringLiteral("A page");
        r.url = QStringLiteral("https://example.org/page");
        r.editorSourceType = QStringLiteral("manual");
        return r;
    }

    // Starts from newLink, so an edit also carries the title "A page" and the same check of the
    // title serves both. The stored media path is passed along as the file to keep; clearing it
    // stands for taking the attachment off.
    LinkEditorSaveRequest editOf(const LinkEntity& stored) {
        LinkEditorSaveRequest r = newLink();
        r.editMode = true;
        r.entry = stored;
        r.url = stored.url;
        r.isFileMode = AppConstants::isFileCapture(stored.sourceType);
        r.editorSourceType = stored.sourceType;
        r.storedMediaPath = stored.localMediaPath;
        return r;
    }

    std::optional<LinkEntity> storedEntry(const QString& id) { return await(links->getLinkById(id, kUserA)); }
    // Reads the table directly instead of through the link repository, so the checks see the
    // columns as they were stored.
    std::vector<SqlRow> rows() {
        return await(db().customSelect(QStringLiteral(
            "SELECT id, title, url, source_type, local_media_path, ai_processing_state, is_private, workspace_id "
            "FROM links ORDER BY created_at")));
    }
    // The folder must already exist, since opening a QFile does not create it.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(tempPath()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A folder that was never created gives an empty list, so a count of 0 covers both no folder
    // and an empty one.
    QStringList filesIn(const QString& folder) const {
        return QDir(QDir(tempPath()).filePath(folder)).entryList(QDir::Files);
    }

    bool open = true;
    bool closeAtConsent = false;
    bool duplicateFound = false;
    bool consentAnswer = false;
    int consentAsked = 0;
    // Names the step that is to fail: "tags", "titleLock" and "switch" are looked at by the
    // callbacks, while "write" needs the trigger set up in the failure test.
    std::string failing;
    QStringList titleLocks, descriptionMarks, categoryMarks, created, pushed, switched, invalidated, duplicateHashes;
    QString writtenMedia;
    int backgroundSyncs = 0;
};

// ---- what each kind of save writes and hands on ----

struct EditorSaveCase {
    // The defaults describe a new manual link without consent that is pushed once, so a row names
    // only what differs. Designated initialisers must follow the order of declaration, so moving a
    // field means reordering the rows that use it.
    const char* name;
    // Edit the stored entry (a manual link, or with `storedPdf` a PDF with its file) instead of adding.
    bool edit = false;
    // Read only when `edit` is set.
    bool storedPdf = false;
    // File mode with this picked file; with `removeAttachment` the stored file was taken off.
    const char* pickedName = nullptr;
    bool removeAttachment = false;
    bool sessionPrivate = false;
    bool teamTarget = false;
    bool consent = false;
    bool titleUserEdited = false;
    // What is stored: source type, AI state, private flag, the media folder ("" for none), the workspace.
    const char* sourceType = "manual";
    const char* aiState = "none";
    bool isPrivate = false;
    const char* mediaFolder = "";
    const char* workspace = "user-a";
    // What happened around it.
    int consentAsked = 0;
    int created = 0;
    // A push and a background sync do not exclude each other: the rows that end with a media file
    // expect one of each.
    int pushed = 1;
    int backgroundSyncs = 0;
    int titleLocks = 0;
    int switched = 0;
};

class LinkEditorSaveCaseTest : public LinkEditorSaveTest, public ::testing::WithParamInterface<EditorSaveCase> {};

TEST_P(LinkEditorSaveCaseTest, WritesTheEntryAndHandsItOn) {
    const EditorSaveCase& c = GetParam();
    LinkEditorSaveRequest request = newLink();
    if (c.edit) {
        LinkEntity stored = entry(kSaveTestStoredId, kUserA, kUserA);
        if (c.storedPdf) {
            QDir(tempPath()).mkpath(QStringLiteral("documents"));
            writeFile(QStringLiteral("documents/old.pdf"), QByteArray("old pdf"));
            stored.url.reset();
            stored.sourceType = QStringLiteral("document_pdf");
            stored.localMediaPath = QStringLiteral("documents/old.pdf");
        }
        save(stored);
        // Replaces the whole request, so it has to come before the changes below, which apply to
        // new and edited entries alike.
        request = editOf(stored);
    }
    // Laid over either kind of request: an edit can pick a file too, and the link's address is
    // then dropped.
    if (c.pickedName) {
        request.isFileMode = true;
        request.url.reset();
        request.pickedFilePath = writeFile(QString::fromLatin1(c.pickedName), QByteArray("bytes of ") + c.pickedName);
        request.attachmentName = QString::fromLatin1(c.pickedName);
    }
    if (c.removeAttachment) {
        request.storedMediaPath.reset();
    }
    request.sessionPrivate = c.sessionPrivate;
    request.isTeamTarget = c.teamTarget;
    if (c.teamTarget) {
        request.selectedWorkspaceId = kTeamId;
    }
    request.titleUserEdited = c.titleUserEdited;
    consentAnswer = c.consent;

    ASSERT_TRUE(await(LinkEditorSave::run(deps(), editor(), request)));
    // Ends the background work before the counts are read, so that what the save handed on has
    // been recorded by then.
    tasks->shutdown(std::chrono::seconds(5));

    const auto saved = rows();
    // A single row also proves that an edit changed the stored entry instead of adding a second
    // one.
    ASSERT_EQ(saved.size(), 1u);
    const SqlRow& row = saved[0];
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), QStringLiteral("A page"));
    EXPECT_EQ(row.value(QStringLiteral("source_type")).toString(), QString::fromLatin1(c.sourceType));
    EXPECT_EQ(row.value(QStringLiteral("ai_processing_state")).toString(), QString::fromLatin1(c.aiState));
    EXPECT_EQ(row.value(QStringLiteral("is_private")).toInt(), c.isPrivate ? 1 : 0);
    EXPECT_EQ(row.value(QStringLiteral("workspace_id")).toString(), QString::fromLatin1(c.workspace));
    const QString media = row.value(QStringLiteral("local_media_path")).toString();
    // Only the folder is foretold, not the file name. The path is stored relative to the data
    // folder, so it is joined to the temporary path before looking for the file.
    if (*c.mediaFolder) {
        EXPECT_TRUE(media.startsWith(QString::fromLatin1(c.mediaFolder) + QLatin1Char('/'))) << media.toStdString();
        EXPECT_TRUE(QFile::exists(QDir(tempPath()).filePath(media)));
        EXPECT_EQ(writtenMedia, media);
    } else {
        EXPECT_TRUE(media.isEmpty()) << media.toStdString();
        EXPECT_EQ(writtenMedia, QStringLiteral("-"));
    }
    EXPECT_EQ(consentAsked, c.consentAsked);
    EXPECT_EQ(created.size(), c.created);
    EXPECT_EQ(pushed.size(), c.pushed);
    EXPECT_EQ(backgroundSyncs, c.backgroundSyncs);
    EXPECT_EQ(titleLocks.size(), c.titleLocks);
    EXPECT_EQ(switched.size(), c.switched);
    // The detail is invalidated exactly once, with the id of the written row, for new and edited
    // entries alike.
    EXPECT_EQ(invalidated, QStringList{row.value(QStringLiteral("id")).toString()});
}

// Gives the braced lists in the table their type: ::testing::Values is a template and cannot
// deduce one from bare braces.
EditorSaveCase linkEditorSaveCase(EditorSaveCase c) { return c; }

// With consent a new link becomes "pending" and goes to onEntryCreated instead of the push. A
// private session is not asked for consent, and that also holds for the team row, although its
// entry is stored as not private. A picked file sets the source type of a new entry only:
// "PHOTO.JPG" gives "image", while an edit that picks "shot.png" stays "manual". Taking the PDF
// off turns "document_pdf" back into "manual" and leaves no file to sync.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkEditorSaveCaseTest,
    ::testing::Values(
        linkEditorSaveCase({.name = "NewLinkWithConsentGoesToProcessing", .consent = true, .aiState = "pending",
                            .consentAsked = 1, .created = 1, .pushed = 0}),
        linkEditorSaveCase({.name = "NewLinkWithoutConsentIsPushed", .consentAsked = 1}),
        linkEditorSaveCase({.name = "NewPrivateLinkNeverAsks", .sessionPrivate = true, .isPrivate = true}),
        linkEditorSaveCase({.name = "NewLinkForATeamIsNotPrivateAndSwitchesThere", .sessionPrivate = true,
                            .teamTarget = true, .workspace = "team-1", .switched = 1}),
        linkEditorSaveCase({.name = "UpperCaseJpgIsAnImage", .pickedName = "PHOTO.JPG", .sourceType = "image",
                            .mediaFolder = "media", .consentAsked = 1, .backgroundSyncs = 1}),
        linkEditorSaveCase({.name = "MarkdownIsADocument", .pickedName = "notes.markdown",
                            .sourceType = "document_markdown", .mediaFolder = "documents", .consentAsked = 1,
                            .backgroundSyncs = 1}),
        linkEditorSaveCase({.name = "CsvIsAManualDocument", .pickedName = "table.csv", .mediaFolder = "documents",
                            .consentAsked = 1, .backgroundSyncs = 1}),
        linkEditorSaveCase({.name = "EditWithAPickedImageKeepsItsSourceType", .edit = true, .pickedName = "shot.png",
                            .mediaFolder = "media", .backgroundSyncs = 1}),
        linkEditorSaveCase({.name = "EditOfATypedTitleLocksIt", .edit = true, .titleUserEdited = true,
                            .titleLocks = 1}),
        linkEditorSaveCase({.name = "EditKeepingTheStoredFileSyncsIt", .edit = true, .storedPdf = true,
                            .sourceType = "document_pdf", .mediaFolder = "documents", .backgroundSyncs = 1}),
        linkEditorSaveCase({.name = "RemovingAStoredPdfMakesItManual", .edit = true, .storedPdf = true,
                            .removeAttachment = true})),
    [](const auto& info) { return std::string(info.param.name); });

// ---- where a save stops before writing ----

struct EditorSaveStopCase {
    // One row: the moment at which the save is stopped, and how many duplicate checks must have
    // been made by then.
    const char* name;
    bool closedBeforeGuard = false;
    bool duplicate = false;
    bool closeAtConsent = false;
    int duplicateChecks = 1;
};

class LinkEditorSaveStopTest : public LinkEditorSaveTest, public ::testing::WithParamInterface<EditorSaveStopCase> {};

TEST_P(LinkEditorSaveStopTest, StopsWithoutWritingAnything) {
    const EditorSaveStopCase& c = GetParam();
    open = !c.closedBeforeGuard;
    duplicateFound = c.duplicate;
    closeAtConsent = c.closeAtConsent;
    // Consent is given in each row, so in the last one only the closed editor can be what stops
    // the save.
    consentAnswer = true;
    // Stopping is an ordinary outcome: run answers false and does not throw, unlike the failing
    // steps further down.
    EXPECT_FALSE(await(LinkEditorSave::run(deps(), editor(), newLink())));
    tasks->shutdown(std::chrono::seconds(5));
    // Tells how far the save got: 0 when the editor was closed from the start, so that check comes
    // before the duplicate guard, and 1 when it stopped at the guard or later.
    EXPECT_EQ(duplicateHashes.size(), c.duplicateChecks);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(pushed.isEmpty());
    EXPECT_TRUE(created.isEmpty());
    EXPECT_TRUE(invalidated.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkEditorSaveStopTest,
                         ::testing::Values(EditorSaveStopCase{"ClosedBeforeTheDuplicateGuard", true, false, false, 0},
                                           EditorSaveStopCase{"ADuplicateExists", false, true, false, 1},
                                           EditorSaveStopCase{"ClosedAtTheConsentQuestion", false, false, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- which fields a save records as the user's ----

struct EditorSaveMarkCase {
    const char* name;
    bool edit;
    // The stored entry's description and category (edit), and what the form holds at Save.
    const char* storedDescription;
    const char* storedCategory;
    const char* formDescription;
    const char* formCategory;
    bool descriptionMarked;
    bool categoryMarked;
};

// Lets GoogleTest print a row by its name instead of its raw bytes. It must stay in the namespace
// of the type to be found.
void PrintTo(const EditorSaveMarkCase& c, std::ostream* os) { *os << c.name; }

class LinkEditorSaveMarkTest : public LinkEditorSaveTest, public ::testing::WithParamInterface<EditorSaveMarkCase> {};

TEST_P(LinkEditorSaveMarkTest, RecordsTheDescriptionAndCategoryTheUserSet) {
    const EditorSaveMarkCase& c = GetParam();
    // A null pointer is no value at all, so a row can tell a removed category from one that is
    // set.
    const auto text = [](const char* v) { return v ? std::optional<QString>(QString::fromUtf8(v)) : std::nullopt; };
    // Inserts both categories the rows refer to, so that a stored or picked id belongs to a real
    // one.
    for (const char* id : {"g-1", "g-2"}) {
        CategoriesCompanion category;
        category.id = QString::fromLatin1(id);
        category.name = QString::fromLatin1(id);
        category.userId = kUserA;
        category.workspaceId = std::optional<QString>();
        category.sortOrder = 0;
        await(db().insert(category));
    }
    LinkEditorSaveRequest request = newLink();
    if (c.edit) {
        LinkEntity stored = entry(kSaveTestStoredId, kUserA, kUserA);
        stored.description = text(c.storedDescription);
        stored.categoryId = text(c.storedCategory);
        save(stored);
        request = editOf(stored);
        // The original description is plain text and not an optional, so a missing one becomes an
        // empty string, as descriptionText does below; none on both sides then counts as
        // unchanged.
        request.originalDescription = QString::fromUtf8(c.storedDescription ? c.storedDescription : "");
        request.originalCategoryId = stored.categoryId;
    }
    request.description = text(c.formDescription);
    request.descriptionText = QString::fromUtf8(c.formDescription ? c.formDescription : "");
    request.categoryId = text(c.formCategory);

    ASSERT_TRUE(await(LinkEditorSave::run(deps(), editor(), request)));
    tasks->shutdown(std::chrono::seconds(5));

    // Read from the row because the save makes the id of a new entry itself.
    const QString id = rows().at(0).value(QStringLiteral("id")).toString();
    EXPECT_EQ(descriptionMarks, c.descriptionMarked ? QStringList{id} : QStringList{});
    EXPECT_EQ(categoryMarks, c.categoryMarked ? QStringList{id} : QStringList{});
    // No row sets titleUserEdited, so a title mark here would mean that the fields had been mixed
    // up.
    EXPECT_TRUE(titleLocks.isEmpty());
}

// A mark follows a change against the original, not the presence of a value. Clearing "Old" marks
// the description and going from "g-1" to none marks the category, whereas "Old" and "g-1" left as
// they were mark nothing. A new entry has empty originals, so whatever the form holds counts as
// set.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkEditorSaveMarkTest,
    ::testing::Values(
        EditorSaveMarkCase{"NewWithDescriptionAndCategory", false, nullptr, nullptr, "Typed", "g-1", true, true},
        EditorSaveMarkCase{"NewWithNeither", false, nullptr, nullptr, nullptr, nullptr, false, false},
        EditorSaveMarkCase{"EditClearingTheDescription", true, "Old", "g-1", nullptr, "g-1", true, false},
        EditorSaveMarkCase{"EditTypingADescription", true, nullptr, nullptr, "New", nullptr, true, false},
        EditorSaveMarkCase{"EditPickingACategory", true, "Old", "g-1", "Old", "g-2", false, true},
        EditorSaveMarkCase{"EditRemovingTheCategory", true, "Old", "g-1", "Old", nullptr, false, true},
        EditorSaveMarkCase{"EditTouchingNeither", true, "Old", "g-1", "Old", "g-1", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a failing step fails the save ----

struct EditorSaveFailCase {
    const char* name;
    // "write" (the database refuses the row), "tags", "switch" or "titleLock".
    const char* step;
    // Whether the failure comes after the row was written, in which case the row stays.
    bool rowWritten;
};

class LinkEditorSaveFailTest : public LinkEditorSaveTest, public ::testing::WithParamInterface<EditorSaveFailCase> {};

TEST_P(LinkEditorSaveFailTest, FailsTheSaveAndHandsNothingOn) {
    const EditorSaveFailCase& c = GetParam();
    failing = c.step;
    if (failing == "write") {
        // The trigger refuses each insert into links while reading goes on working, so the rows
        // can still be counted afterwards.
        await(db().customStatement(QStringLiteral(
            "CREATE TEMP TRIGGER refuse_links BEFORE INSERT ON links BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    }
    // This one request passes through each step that can fail: the tag leads to the lookup, the
    // team to the switch, the typed title to the lock, and the picked file leaves a copy whose
    // fate can be checked.
    LinkEditorSaveRequest request = newLink();
    request.isFileMode = true;
    request.url.reset();
    request.pickedFilePath = writeFile(QStringLiteral("report.pdf"), QByteArray("pdf bytes"));
    request.sessionPrivate = true;
    request.titleUserEdited = true;
    // Only the name is filled in, so the tag has to go through the lookup by name.
    request.tags = {TagEntity{}};
    request.tags[0].name = QStringLiteral("reading");
    request.isTeamTarget = true;
    request.selectedWorkspaceId = kTeamId;

    // The exception must reach the caller. Returning false would look like a save that stopped
    // before writing.
    EXPECT_ANY_THROW(await(LinkEditorSave::run(deps(), editor(), request)));
    tasks->shutdown(std::chrono::seconds(5));
    EXPECT_EQ(rows().size(), c.rowWritten ? 1u : 0u);
    // A row once written keeps its file; a copy without a row goes again.
    EXPECT_EQ(filesIn(QStringLiteral("documents")).size(), c.rowWritten ? 1 : 0);
    // These stay empty even when the row was written, so the push, the background sync and the
    // invalidation must come after the tag lookup, the workspace switch and the title lock.
    EXPECT_TRUE(pushed.isEmpty());
    EXPECT_EQ(backgroundSyncs, 0);
    EXPECT_TRUE(invalidated.isEmpty());
}

// Only a refused write leaves no row; the other three steps run after it, and their failure does
// not undo it.
INSTANTIATE_TEST_SUITE_P(Cases, LinkEditorSaveFailTest,
                         ::testing::Values(EditorSaveFailCase{"TheWrite", "write", false}, EditorSaveFailCase{"TheTagLookup", "tags", true},
                                           EditorSaveFailCase{"TheWorkspaceSwitch", "switch", true},
                                           EditorSaveFailCase{"TheTitleLock", "titleLock", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
