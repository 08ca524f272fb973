// The link editor in the window over a real run: entries typed, picked and edited through the
// form land in the database through the real save steps; the duplicate and consent questions;
// a failed file copy; a move and a copy against the fake backend.

#include "state/editor/link_editor_controller.h"
#include "core/utils/capture_content_hash.h"
#include "database/app_database.h"
#include "database/tables.h"
#include "services/processing/title_edit_lock.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/tag_repository_impl.h"
#include "services/repositories/workspace_repository_impl.h"
#include "state/editor/pending_add_link_prefill.h"
#include "screens/theme/app_theme.h"

#include "support/log_lines.h"
#include "support/screen_harness.h"
#include "support/tag_name_pairs.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickWindow>

#include <algorithm>
#include <functional>

namespace qn {
namespace {

using test::clickItem;
using test::isShown;
using test::kHarnessUser;
using namespace std::chrono_literals;

// Fixture for driving the link editor through the harness window. A test sets preferences and fake
// server state, calls start(), opens a route with openEditor(), types and clicks by object name,
// and then reads the outcome from the database, the router or the message bar. Controls are found
// by their QML object names, so renaming one in the form means changing the tests too. A failed
// ASSERT inside a void helper leaves just that helper; the calling test runs on.
class LinkEditorScreenTest : public test::ScreenHarness {
protected:
    // Writes the stored consent answer straight into the harness preferences. With "denied" a save
    // goes through without the AI consent question; with the key left out the question is still
    // open and the first ordinary save asks it.
    void consent(const char* status) {
        preferences().values[QStringLiteral("ai_consent_status")] = QString::fromLatin1(status);
    }

    // Opens the editor above the home route, the way the app does, and waits for its first two frames.
    void openEditor(const QString& location, const QVariant& extra = {}) {
        // Going home first gives each opening the same starting point, also when an earlier editor
        // is still open, as in the gallery test. The push that follows leaves "/" beneath the
        // editor, which is why editorClosed() can wait for that location.
        router().go(QStringLiteral("/"));
        ASSERT_TRUE(test::waitUntil([&] { return !router().isNavigating() && router().current().location == "/"; }));
        router().push(location, extra);
        ASSERT_TRUE(test::waitUntil(
            [&] { return !router().isNavigating() && router().current().location == location; }));
        // The router reports the new location before the page is ready to use. Both the stack's
        // transition and the view's own frame steps must be done, and the items are looked up
        // again on each pass because they may not exist on the first.
        ASSERT_TRUE(test::waitUntil([&] {
            QQuickItem* stack = item(QStringLiteral("routerView"));
            QQuickItem* view = item(QStringLiteral("linkEditorView"));
            return stack && !stack->property("busy").toBool() && view && view->property("frameStep").toInt() == 2;
        })) << "the editor did not settle";
        // Clicks are aimed at item positions, so pending layout work has to finish before a test
        // touches the form.
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
    }
    // Reaches the controller through the view's "editor" property. The view is looked up on each
    // call, so the result is null when no editor is on screen.
    LinkEditorController* editor() {
        QQuickItem* view = item(QStringLiteral("linkEditorView"));
        return view ? view->property("editor").value<LinkEditorController*>() : nullptr;
    }
    // Waits instead of checking once: true as soon as the router is idle on "/", false when the
    // wait runs out. It relies on openEditor() having pushed the editor above the home route.
    bool editorClosed() {
        return test::waitUntil([&] { return !router().isNavigating() && router().current().location == "/"; });
    }
    // Sends one key click per character to the focused field. Text already there is not cleared: "
    // (read)" typed into "Stored l1" gives "Stored l1 (read)". The characters pass through
    // toLatin1(), so keep the text to plain Latin letters and signs. An empty string just moves
    // the focus into the field.
    void typeInto(const char* objectName, const QString& text) {
        QQuickItem* field = shown(QString::fromLatin1(objectName));
        ASSERT_NE(field, nullptr) << objectName;
        clickItem(field);
        // The key clicks go to the window, which hands them to whichever item has the focus;
        // typing before the field holds it would lose characters.
        ASSERT_TRUE(test::waitUntil([&] { return field->hasActiveFocus(); }));
        for (const QChar ch : text) {
            QTest::keyClick(window(), ch.toLatin1());
        }
    }
    // Fails with the object's name when the control is not shown, so a broken step can be told
    // from the log.
    void click(const char* objectName) {
        QQuickItem* found = shown(QString::fromLatin1(objectName));
        ASSERT_NE(found, nullptr) << objectName;
        clickItem(found);
    }
    // Reads the table directly, past the repositories, so a test sees what was really written.
    // Deleted entries are left out, and the oldest entry comes first.
    std::vector<SqlRow> rows() {
        return test::awaitTask(services().database()->customSelect(QStringLiteral(
            "SELECT id, title, url, description, content_format, source_type, local_media_path, "
            "ai_processing_state, is_private, workspace_id FROM links WHERE deleted_at IS NULL ORDER BY created_at")));
    }
    // Saves an entry through the repository without using the form. The title follows from the id,
    // so "l1" is titled "Stored l1", a text many tests compare against. The returned entity can be
    // changed and passed to updateLink(). Tests call this after start().
    LinkEntity stored(const char* id, const char* url, const QString& workspaceId = kHarnessUser) {
        LinkEntity link;
        link.id = QString::fromLatin1(id);
        link.userId = kHarnessUser;
        link.workspaceId = workspaceId;
        link.url = QString::fromLatin1(url);
        link.title = QStringLiteral("Stored ") + link.id;
        link.sourceType = QStringLiteral("manual");
        link.aiProcessingState = QStringLiteral("none");
        // With no content given, the hash rests on the address, so two entries stored with the
        // same address carry the same hash. The test of a workspace that already holds the same
        // content depends on this.
        link.contentHash = test::awaitTask(resolveCaptureContentHash(std::nullopt, link.url));
        // Taken from the harness clock and set back a minute, so the entry is older than whatever
        // is made at the clock's present time and stands first in rows().
        link.createdAt = clock().now().toUTC().addSecs(-60);
        link.updatedAt = link.createdAt;
        test::awaitTask(services().linkRepository()->saveLink(link));
        return link;
    }
    // Scrolls the form until the item stands in view.
    QQuickItem* reveal(const char* name) {
        QQuickItem* form = shown(QStringLiteral("linkEditorForm"));
        QQuickItem* found = shown(QString::fromLatin1(name));
        if (!form || !found) {
            return nullptr;
        }
        // Measured inside the scrolled content, the item's top does not depend on how far the form
        // is scrolled already.
        auto* content = form->property("contentItem").value<QQuickItem*>();
        const qreal top = found->mapToItem(content, QPointF(0, 0)).y();
        // The furthest the form can scroll: content of 900 in a form of 600 leaves 300. When
        // everything fits, the difference is negative and the 0 keeps the clamp's upper bound from
        // falling below its lower one.
        const qreal room = std::max<qreal>(0, form->property("contentHeight").toReal() - form->height());
        // Leaves 80 units of room above the item where the range allows it. With a room of 300, a
        // top of 500 asks for 420 and gets 300, and a top of 50 asks for -30 and gets 0.
        form->setProperty("contentY", std::clamp<qreal>(top - 80, 0, room));
        // The caller clicks the returned item next, so its new position has to be laid out first.
        QQuickTest::qWaitForPolish(window());
        return found;
    }
    // Creates a file to be picked in the test's temporary folder and returns its full path. The
    // name gains a prefix, so "notes.md" becomes "picked-notes.md", and that is the name the form
    // shows. The QFile closes as the function returns, so the bytes are written out before the
    // path is used.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(tempPath()).filePath(QStringLiteral("picked-") + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_F(LinkEditorScreenTest, ALinkTypedInTheFormIsSavedAndTheEditorCloses) {
    consent("denied");
    start();
    openEditor(QStringLiteral("/link/new"));
    EXPECT_EQ(textOf(QStringLiteral("appBarTitle")), QStringLiteral("Add Link"));
    // The session flag follows the life of the editor: set while it is open, and cleared again by
    // the time the save has closed it, as the last line of the test checks.
    EXPECT_EQ(state().addLinkSession()->editorOpen(), true);
    typeInto("editorTitleField", QStringLiteral("Reading list"));
    typeInto("editorUrlField", QStringLiteral("https://example.com/article"));
    screenshot(QStringLiteral("link-editor-add"));
    click("editorSave");
    ASSERT_TRUE(editorClosed());
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].value(QStringLiteral("title")).toString(), QStringLiteral("Reading list"));
    EXPECT_EQ(saved[0].value(QStringLiteral("url")).toString(), QStringLiteral("https://example.com/article"));
    // Consent is denied, so the entry is saved without being queued for AI.
    EXPECT_EQ(saved[0].value(QStringLiteral("ai_processing_state")).toString(), QStringLiteral("none"));
    // The personal workspace carries the user's own id, so an entry saved with no team chosen has
    // the user id as its workspace.
    EXPECT_EQ(saved[0].value(QStringLiteral("workspace_id")).toString(), kHarnessUser);
    EXPECT_FALSE(state().addLinkSession()->editorOpen());
}

TEST_F(LinkEditorScreenTest, AnInvalidAddressBlocksTheSaveWithItsMessage) {
    consent("denied");
    start();
    openEditor(QStringLiteral("/link/new"));
    // Well formed as an address, but its scheme is not one the form accepts.
    typeInto("editorUrlField", QStringLiteral("ftp://example.com/file"));
    click("editorSave");
    ASSERT_NE(shown(QStringLiteral("editorUrlError")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("editorUrlError")), QStringLiteral("Enter a valid URL (e.g. https://example.com)"));
    // The message alone would not prove that the save was stopped; the empty table does.
    EXPECT_TRUE(rows().empty());
    screenshot(QStringLiteral("link-editor-invalid-url"));
}

// One answer to the consent question: the button pressed, the AI state the new entry then gets,
// and the answer kept in the preferences.
struct ConsentCase {
    const char* name;
    const char* button;
    const char* state;
    const char* stored;
};
class LinkEditorConsentDialogTest : public LinkEditorScreenTest, public ::testing::WithParamInterface<ConsentCase> {};
TEST_P(LinkEditorConsentDialogTest, TheFirstSaveAsksAndTheAnswerIsStored) {
    // consent() is left out on purpose here: the missing preference is what makes the save stop
    // and ask.
    start();
    openEditor(QStringLiteral("/link/new"));
    typeInto("editorTitleField", QStringLiteral("Asked"));
    click("editorSave");
    ASSERT_NE(shown(QStringLiteral("aiConsentContent")), nullptr);
    screenshot(QStringLiteral("link-editor-consent"));
    click(GetParam().button);
    // The save has been waiting for the answer and goes on after either button. Declining keeps
    // the entry from AI; it does not discard the entry.
    ASSERT_TRUE(editorClosed());
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].value(QStringLiteral("ai_processing_state")).toString(), QString::fromLatin1(GetParam().state));
    EXPECT_EQ(preferences().values.value(QStringLiteral("ai_consent_status")), QString::fromLatin1(GetParam().stored));
}
// The lambda puts the case name into the test's name. GoogleTest takes only letters, digits and
// underscores there and needs each name to be unique within the suite, so a new case needs a name
// of that kind.
INSTANTIATE_TEST_SUITE_P(Cases, LinkEditorConsentDialogTest,
                         ::testing::Values(ConsentCase{"Accept", "aiConsentAccept", "pending", "granted"},
                                           ConsentCase{"Decline", "aiConsentDecline", "none", "denied"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkEditorScreenTest, APrivateLinkIsNeverOfferedToAiAndNoQuestionIsAsked) {
    // No consent answer is stored, the same start as in the consent question's test, so it is the
    // private switch alone that keeps the question away.
    start();
    openEditor(QStringLiteral("/link/new"));
    typeInto("editorTitleField", QStringLiteral("Kept private"));
    click("privateSwitch");
    // The save reads the controller's state, so the switch must have reached it before the button
    // is clicked.
    ASSERT_TRUE(test::waitUntil([&] { return editor()->isPrivate(); }));
    click("editorSave");
    ASSERT_TRUE(editorClosed());
    // Looks for the question itself and not just for whether it is visible: it must not have been
    // created.
    EXPECT_EQ(item(QStringLiteral("aiConsentContent")), nullptr);
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].value(QStringLiteral("is_private")).toInt(), 1);
    EXPECT_EQ(saved[0].value(QStringLiteral("ai_processing_state")).toString(), QStringLiteral("none"));
    // Saving a private entry is no answer to the question, so the preference stays missing and is
    // still open for a later entry.
    EXPECT_FALSE(preferences().values.contains(QStringLiteral("ai_consent_status")));
}

TEST_F(LinkEditorScreenTest, ANoteWithTitleAndContentIsSavedAsPlainText) {
    consent("denied");
    start();
    openEditor(QStringLiteral("/link/new"));
    typeInto("editorTitleField", QStringLiteral("Groceries"));
    typeInto("editorDescriptionField", QStringLiteral("milk and bread"));
    click("editorSave");
    ASSERT_TRUE(editorClosed());
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    // An entry without an address keeps NULL in the column, not an empty string.
    EXPECT_TRUE(saved[0].value(QStringLiteral("url")).isNull());
    EXPECT_EQ(saved[0].value(QStringLiteral("description")).toString(), QStringLiteral("milk and bread"));
    EXPECT_EQ(saved[0].value(QStringLiteral("content_format")).toString(), QStringLiteral("plain"));
}

TEST_F(LinkEditorScreenTest, AFileHandedToTheUploadAreaIsAttachedCopiedAndSaved) {
    consent("denied");
    start();
    openEditor(QStringLiteral("/link/new"));
    // The second segment of the mode selector switches the form from Link to File.
    click("segment1");
    ASSERT_TRUE(test::waitUntil([&] { return editor()->isFileMode(); }));
    EXPECT_EQ(textOf(QStringLiteral("appBarTitle")), QStringLiteral("Add File"));
    QQuickItem* area = shown(QStringLiteral("fileUploadArea"));
    ASSERT_NE(area, nullptr);
    screenshot(QStringLiteral("link-editor-add-file-empty"));
    // 1536 bytes are 1.5 times 1024, which is the "1.5 KB" expected in the attachment line; the
    // "PDF" beside it goes with the file's extension.
    const QString path = writeFile(QStringLiteral("Quarterly report.pdf"), QByteArray(1536, 'p'));
    // Calls the upload area's "picked" with a path, so the test need not drive a file dialog. From
    // here on the form handles the file as one the user chose.
    QMetaObject::invokeMethod(area, "picked", Q_ARG(QString, path));
    ASSERT_NE(shown(QStringLiteral("attachedFilePreview")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("attachmentName")), QStringLiteral("picked-Quarterly report.pdf"));
    EXPECT_EQ(textOf(QStringLiteral("attachmentMeta")), QStringLiteral("1.5 KB • PDF"));
    EXPECT_EQ(textOf(QStringLiteral("attachmentNote")), QStringLiteral("Attachment added · not sent to AI"));
    // A file picked here leaves the choice between Link and File on screen, unlike a shared file
    // handed in with the route.
    EXPECT_TRUE(isShown(item(QStringLiteral("editorModeSelector"))));
    screenshot(QStringLiteral("link-editor-add-file"));
    click("editorSave");
    ASSERT_TRUE(editorClosed());
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].value(QStringLiteral("source_type")).toString(), QStringLiteral("document_pdf"));
    // The entry holds a path relative to the program's data folder, here the temporary folder, so
    // it has to be joined with that folder before the copy can be looked for.
    const QString media = saved[0].value(QStringLiteral("local_media_path")).toString();
    EXPECT_TRUE(media.startsWith(QStringLiteral("documents/")));
    EXPECT_TRUE(QFile::exists(QDir(tempPath()).filePath(media)));
    // No title was typed, so the save made one itself; it begins with "File-" and not with the
    // name of the picked file.
    EXPECT_TRUE(saved[0].value(QStringLiteral("title")).toString().startsWith(QStringLiteral("File-")));
}

TEST_F(LinkEditorScreenTest, AFailedFileCopyLeavesNothingBehindAndTheEditorOpen) {
    consent("denied");
    start();
    openEditor(QStringLiteral("/link/new"));
    click("segment1");
    QQuickItem* area = shown(QStringLiteral("fileUploadArea"));
    ASSERT_NE(area, nullptr);
    QMetaObject::invokeMethod(area, "picked", Q_ARG(QString, writeFile(QStringLiteral("notes.md"), "# notes")));
    ASSERT_NE(shown(QStringLiteral("attachedFilePreview")), nullptr);
    // A plain file where the documents folder should be: the copy cannot be made.
    QFile blocker(QDir(tempPath()).filePath(QStringLiteral("documents")));
    // Opening for writing creates the empty file, and no folder can be made while a file has that
    // name. It is put there after the pick, so the attachment preview comes up normally and the
    // failure falls into the save.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    click("editorSave");
    ASSERT_TRUE(test::waitUntil([&] { return messenger().visible(); }));
    EXPECT_TRUE(messenger().text().startsWith(QStringLiteral("Failed to save link: "))) << messenger().text().toStdString();
    // No entry may be left pointing at a file that was not copied.
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(router().current().location, QStringLiteral("/link/new"));
    // After the failure the form has to be usable again: the button is back and the controller has
    // finished its work, so the user can try once more.
    EXPECT_TRUE(test::waitUntil([&] { return isShown(item(QStringLiteral("editorSave"))) && !editor()->busy(); }));
}

// A title the user typed is locked against AI suggestions; when that lock cannot be stored the
// save says so instead of closing as if all went well.
TEST_F(LinkEditorScreenTest, ATitleLockThatCannotBeStoredFailsTheSave) {
    consent("denied");
    start();
    openEditor(QStringLiteral("/link/new"));
    typeInto("editorTitleField", QStringLiteral("Typed title"));
    typeInto("editorUrlField", QStringLiteral("https://example.com/locked"));
    // Broken after start() and after the typing, so that the failure falls into the save and not
    // into the program's start or the opening of the editor.
    preferences().broken = true;
    click("editorSave");
    ASSERT_TRUE(test::waitUntil([&] { return messenger().visible(); }));
    // Mended before the checks, so nothing that follows meets the broken store.
    preferences().broken = false;
    EXPECT_EQ(messenger().text(), QStringLiteral("Failed to save link: preferences store unavailable"));
    EXPECT_EQ(rows().size(), 1u) << "the entry written before the lock stays";
    EXPECT_EQ(router().current().location, QStringLiteral("/link/new"));
    EXPECT_TRUE(test::waitUntil([&] { return isShown(item(QStringLiteral("editorSave"))) && !editor()->busy(); }));
}

TEST_F(LinkEditorScreenTest, AStoredEntryIsEditedInPlace) {
    consent("denied");
    start();
    // Stored before the editor opens, since the route names the entry by its id and the form is
    // filled from what is found under it.
    stored("l1", "https://example.com/one");
    openEditor(QStringLiteral("/link/l1/edit"));
    ASSERT_NE(shown(QStringLiteral("linkEditorForm")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("appBarTitle")), QStringLiteral("Edit Link"));
    EXPECT_EQ(textOf(QStringLiteral("editorTitleField")), QStringLiteral("Stored l1"));
    EXPECT_EQ(textOf(QStringLiteral("editorUrlField")), QStringLiteral("https://example.com/one"));
    EXPECT_EQ(item(QStringLiteral("editorCancel")), nullptr) << "edit mode goes back instead";
    EXPECT_TRUE(isShown(item(QStringLiteral("processWithAi"))));
    screenshot(QStringLiteral("link-editor-edit"));
    // Typed behind the text already in the field, which makes the saved title "Stored l1 (read)".
    typeInto("editorTitleField", QStringLiteral(" (read)"));
    click("editorSave");
    ASSERT_TRUE(editorClosed());
    const std::optional<LinkEntity> after =
        test::awaitTask(services().linkRepository()->getLinkById(QStringLiteral("l1"), kHarnessUser));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->title, QStringLiteral("Stored l1 (read)"));
    // Typing into the title also sets the lock that keeps AI suggestions from replacing it.
    EXPECT_TRUE(services().titleEditLock()->isSet(QStringLiteral("l1")));
    EXPECT_EQ(rows().size(), 1u) << "its own address is no duplicate";
}

// A title longer than the field's typing limit arrived with the entry: editing any field keeps it
// whole; typing into the title adds nothing past its length.
struct LongTitleCase {
    // The same text is typed into either field. In the title it must be turned away; in the
    // content it is accepted, and the title must still be saved uncut.
    const char* name;
    const char* field;
};

class LinkEditorLongTitleTest : public LinkEditorScreenTest, public ::testing::WithParamInterface<LongTitleCase> {};

TEST_P(LinkEditorLongTitleTest, AnEditKeepsTheStoredTitleWhole) {
    consent("denied");
    start();
    LinkEntity link = stored("l1", "https://example.com/one");
    // The phrase has 24 characters, so 13 of them make 312; cut to 299 and closed with the
    // exclamation mark, the title is 300 long. The mark at the very end shows up any loss there.
    link.title = QStringLiteral("A title from the server ").repeated(13).left(299) + QLatin1Char('!');
    test::awaitTask(services().linkRepository()->updateLink(link));
    openEditor(QStringLiteral("/link/l1/edit"));
    // The starting condition of the test: the typing limit must not shorten a text that is set
    // from the stored entry.
    ASSERT_EQ(textOf(QStringLiteral("editorTitleField")), link.title);
    typeInto(GetParam().field, QStringLiteral("typed"));
    click("editorSave");
    ASSERT_TRUE(editorClosed());
    const std::optional<LinkEntity> after =
        test::awaitTask(services().linkRepository()->getLinkById(QStringLiteral("l1"), kHarnessUser));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->title, link.title);
}

INSTANTIATE_TEST_SUITE_P(Fields, LinkEditorLongTitleTest,
                         ::testing::Values(LongTitleCase{"Title", "editorTitleField"},
                                           LongTitleCase{"Content", "editorDescriptionField"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkEditorScreenTest, AnUnknownEntryShowsNotFound) {
    start();
    openEditor(QStringLiteral("/link/missing/edit"));
    ASSERT_NE(shown(QStringLiteral("editor-not-found")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("emptyStateMessage")), QStringLiteral("Link not found"));
    // The save button exists on the not-found page but is disabled, because there is no entry to
    // save into.
    ASSERT_NE(item(QStringLiteral("editorSave")), nullptr);
    EXPECT_FALSE(item(QStringLiteral("editorSave"))->isEnabled());
}

// A change of the page's state cross-fades: while the editor finds that the entry is not there,
// the loading page fades out as the not-found page fades in (both are on screen together for a
// while), and then only the new one stays.
TEST_F(LinkEditorScreenTest, TheStatesCrossFade) {
    consent("denied");
    start();
    bool bothSeen = false;
    // Declared after the flag and therefore destroyed before it, which ends the connection while
    // the captured flag still exists. The window outlives the test body, so a connection without
    // this context would go on writing to a dead variable.
    QObject context;
    // Emitted on the GUI thread for each frame once the animations have moved on, so the items can
    // be read here directly. The connection is made before openEditor(), because the fade runs
    // while that helper is still waiting.
    QObject::connect(window(), &QQuickWindow::afterAnimating, &context, [&] {
        QQuickItem* loading = item(QStringLiteral("editor-loading"));
        QQuickItem* notFound = item(QStringLiteral("editor-not-found"));
        // Once set, the flag stays set: the overlap lasts just a few frames and is over by the
        // time the test looks.
        bothSeen = bothSeen || (isShown(loading) && isShown(notFound));
    });
    openEditor(QStringLiteral("/link/late/edit"));
    ASSERT_NE(shown(QStringLiteral("editor-not-found")), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return !isShown(item(QStringLiteral("editor-loading"))); }));
    EXPECT_TRUE(bothSeen) << "the loading page vanished at once";
    // The new page must have faded in completely, not merely have become visible.
    EXPECT_EQ(item(QStringLiteral("editor-not-found"))->opacity(), 1);
}

TEST_F(LinkEditorScreenTest, TheSameAddressInTheSameWorkspaceAsksWhatToDo) {
    consent("denied");
    start();
    // Kept for its id, which the route opened from the question is compared with.
    const LinkEntity existing = stored("l1", "https://example.com/one");
    openEditor(QStringLiteral("/link/new"));
    typeInto("editorTitleField", QStringLiteral("Again"));
    // Normalisation drops the fragment: the same entry.
    typeInto("editorUrlField", QStringLiteral("https://example.com/one#part"));
    click("editorSave");
    ASSERT_NE(shown(QStringLiteral("duplicateDialogContent")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("duplicateDialogContent")),
              QStringLiteral("A link with this URL is already saved as \"Stored l1\". Would you like to re-process it "
                             "with fresh content?"));
    screenshot(QStringLiteral("link-editor-duplicate"));
    click("duplicateCancel");
    // The save ends with the cancelled question, and the typed values stay in the form for another
    // try.
    ASSERT_TRUE(test::waitUntil([&] { return !editor()->busy(); }));
    EXPECT_EQ(router().current().location, QStringLiteral("/link/new"));
    EXPECT_EQ(textOf(QStringLiteral("editorTitleField")), QStringLiteral("Again"));

    // Cancelling is not remembered as an answer, so a second save with the same address asks
    // again.
    click("editorSave");
    ASSERT_NE(shown(QStringLiteral("duplicateViewExisting")), nullptr);
    click("duplicateViewExisting");
    ASSERT_TRUE(test::waitUntil([&] { return router().current().location == QStringLiteral("/link/") + existing.id; }));
    // Viewing the existing entry gives up the new one; nothing was added.
    EXPECT_EQ(rows().size(), 1u);
}

// The editor in a narrow window, down to the smallest the program allows, in English and in a
// language of long words: it opens without a warning (the duplicate question's text used to feed the
// question's own height as a narrow window wrapped it: a binding loop on every opening), and the
// duplicate question shows its whole text and its three buttons inside the window.
struct EditorWindowCase {
    // The name goes into the test's name and also into the name of its screenshot.
    const char* name;
    QSize size;
    const char* locale;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. A failing case is then printed by name instead of as raw bytes.
void PrintTo(const EditorWindowCase& c, std::ostream* os) { *os << c.name; }

class LinkEditorWindowSizes : public LinkEditorScreenTest, public ::testing::WithParamInterface<EditorWindowCase> {};

TEST_P(LinkEditorWindowSizes, OpensAndAsksAboutADuplicateWithinTheWindow) {
    const EditorWindowCase& c = GetParam();
    consent("denied");
    // Size and locale are set before start(), so the window comes up with them already in force.
    setWindowSize(c.size);
    setLocale(QString::fromLatin1(c.locale));
    start();
    stored("l1", "https://example.com/one");
    openEditor(QStringLiteral("/link/new"));
    // No title is typed: the address alone is enough to bring up the duplicate question.
    typeInto("editorUrlField", QStringLiteral("https://example.com/one"));
    click("editorSave");
    ASSERT_NE(shown(QStringLiteral("duplicateReprocess")), nullptr);
    // The sizes and positions below are only meaningful once the question has been laid out.
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
    screenshot(QStringLiteral("link-editor-duplicate-%1").arg(QString::fromLatin1(c.name)));
    // The window's area in scene coordinates, for example from (0, 0) to (360, 480). An item that
    // just touches an edge still counts as inside.
    const QRectF inWindow(QPointF(0, 0), window()->size());
    for (const char* name : {"duplicateDialogContent", "duplicateCancel", "duplicateViewExisting", "duplicateReprocess"}) {
        QQuickItem* part = shown(QString::fromLatin1(name));
        ASSERT_NE(part, nullptr) << name;
        const QRectF rect = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
        EXPECT_TRUE(inWindow.contains(rect)) << name << " reaches out of the window";
        // The implicit height is what the item's content asks for; a smaller actual height means
        // that lines of text are cut off, even when the item itself lies within the window.
        EXPECT_GE(part->height(), part->implicitHeight()) << name << " is cut";
    }
    click("duplicateCancel");
    EXPECT_TRUE(test::waitUntil([&] { return !isShown(item(QStringLiteral("duplicateReprocess"))); }));
}

INSTANTIATE_TEST_SUITE_P(Windows, LinkEditorWindowSizes,
                         ::testing::Values(EditorWindowCase{"Smallest", QSize(360, 480), "en"},
                                           EditorWindowCase{"SmallestGerman", QSize(360, 480), "de"},
                                           EditorWindowCase{"Narrow", QSize(420, 640), "en"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Re-process in the duplicate question: with consent the existing entry is queued again (its AI
// results and content hash cleared), the editor says so and opens it; after a refusal nothing
// changes and the editor stays.
struct DuplicateReprocessCase {
    // The stored consent answer, and whether the re-processing is then expected to go ahead.
    const char* name;
    const char* consent;
    bool queues;
};

void PrintTo(const DuplicateReprocessCase& c, std::ostream* os) { *os << c.name; }

class LinkEditorDuplicateReprocess : public LinkEditorScreenTest,
                                     public ::testing::WithParamInterface<DuplicateReprocessCase> {};

TEST_P(LinkEditorDuplicateReprocess, QueuesTheExistingEntryOnlyWithConsent) {
    const DuplicateReprocessCase& c = GetParam();
    consent(c.consent);
    start();
    LinkEntity existing = stored("l1", "https://example.com/one");
    // Gives the entry old results and a finished state, so it can be seen whether re-processing
    // cleared them or left them alone.
    existing.description = QStringLiteral("Old content");
    existing.contentSummary = QStringLiteral("Old summary");
    existing.aiProcessingState = QStringLiteral("completed");
    test::awaitTask(services().linkRepository()->updateLink(existing));
    openEditor(QStringLiteral("/link/new"));
    typeInto("editorTitleField", QStringLiteral("Again"));
    typeInto("editorUrlField", QStringLiteral("https://example.com/one"));
    click("editorSave");
    ASSERT_NE(shown(QStringLiteral("duplicateReprocess")), nullptr);
    click("duplicateReprocess");
    // Reads the entry anew at each call, so each check sees the database as it stands at that
    // moment.
    const auto after = [&] {
        return test::awaitTask(services().linkRepository()->getLinkById(QStringLiteral("l1"), kHarnessUser));
    };
    if (c.queues) {
        ASSERT_TRUE(test::waitUntil([&] { return router().current().location == QStringLiteral("/link/l1"); }));
        // The message may come after the change of route, so its text is waited for separately.
        EXPECT_TRUE(test::waitUntil([&] { return messenger().text() == QStringLiteral("Entry queued for re-processing"); }));
        const std::optional<LinkEntity> now = after();
        ASSERT_TRUE(now);
        // Rules out the old state and leaves the new one open, since the entry may already have
        // moved on from the queue when it is read.
        EXPECT_NE(now->aiProcessingState, QStringLiteral("completed"));
        // A missing hash and an empty one both count as cleared, and the same goes for the
        // description below.
        EXPECT_FALSE(now->contentHash.has_value() && !now->contentHash->isEmpty());
        EXPECT_FALSE(now->description.has_value() && !now->description->isEmpty());
    } else {
        ASSERT_TRUE(test::waitUntil([&] { return !editor()->busy(); }));
        // Lets events that are still queued run, so a change of route or a message coming late
        // would be noticed by the checks that follow.
        QCoreApplication::processEvents();
        EXPECT_EQ(router().current().location, QStringLiteral("/link/new"));
        EXPECT_FALSE(messenger().visible());
        // Not queued: its content and content hash are as they were.
        EXPECT_EQ(after()->description.value_or(QString()), QStringLiteral("Old content"));
        EXPECT_EQ(after()->contentHash, existing.contentHash);
        EXPECT_NE(after()->aiProcessingState, QStringLiteral("pending_reprocess"));
    }
    // Either way the existing entry is the one dealt with; the address is not stored a second
    // time.
    EXPECT_EQ(rows().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Consent, LinkEditorDuplicateReprocess,
                         ::testing::Values(DuplicateReprocessCase{"granted", "granted", true},
                                           DuplicateReprocessCase{"denied", "denied", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The language and tag fields of the form, driven as a user does, reach the entry that is saved.
TEST_F(LinkEditorScreenTest, TheLanguageAndTagFieldsReachTheSavedEntry) {
    consent("denied");
    start();
    stored("l1", "https://example.com/one");
    openEditor(QStringLiteral("/link/l1/edit"));
    // Held for the steps below, all of which run while this editor is open; it is not used after
    // the save closes it.
    LinkEditorController* controller = editor();
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(shown(QStringLiteral("linkEditorForm")), nullptr);

    // The field can lie below the visible part of the form, and a click there would miss it, so
    // the form is scrolled first.
    clickItem(reveal("languageDropDown"));
    ASSERT_NE(shown(QStringLiteral("languageOption_de")), nullptr);
    clickItem(item(QStringLiteral("languageOption_de")));
    // Waits for the choice to arrive in the controller before the form is used further.
    ASSERT_TRUE(test::waitUntil([&] { return controller->contentLanguage() == QStringLiteral("de"); }));

    reveal("tagInput");
    typeInto("tagInput", QStringLiteral("kitchen"));
    // Return turns the typed text into a tag. The chip's object name carries the tag's name, so
    // finding it proves that the text was taken over as a whole.
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_NE(shown(QStringLiteral("tagChip_kitchen")), nullptr);

    click("editorSave");
    ASSERT_TRUE(editorClosed());
    const std::optional<LinkEntity> after =
        test::awaitTask(services().linkRepository()->getLinkById(QStringLiteral("l1"), kHarnessUser));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->contentLanguage.value_or(QString()), QStringLiteral("de"));
    QStringList tags;
    // Compared by name, because the id the new tag received is not known to the test.
    for (const TagEntity& tag : after->tags) {
        tags << tag.name;
    }
    EXPECT_TRUE(tags.contains(QStringLiteral("kitchen"))) << tags.join(u',').toStdString();
}

// An entry carrying the server's two tags whose names only compare equal ("Über" and "über", or
// "café" composed and with a combining accent) shows both chips and keeps both pairings when the
// editor saves it untouched or after its title was typed into.
struct TagPairScreenCase {
    // The two names are stored under the tag ids "first" and "second"; the flag adds an edit of
    // the title before the save.
    const char* name;
    QString first;
    QString second;
    bool typeTitle;
};

void PrintTo(const TagPairScreenCase& c, std::ostream* os) { *os << c.name; }

class LinkEditorTagPairScreen : public LinkEditorScreenTest, public ::testing::WithParamInterface<TagPairScreenCase> {
protected:
    // A tag the server holds, which the run's first pass brings here.
    void serverTag(const char* id, const QString& name) {
        // Puts the tag into the fake backend in the server's form. The user's id as workspace
        // places it in the personal workspace, where the entry lives.
        backend().putTag(Json{{"id", id},
                              {"user_id", kHarnessUser.toStdString()},
                              {"workspace_id", kHarnessUser.toStdString()},
                              {"name", name.toStdString()},
                              {"is_deleted", false},
                              {"version", 1},
                              {"created_at", "2026-01-01T09:00:00.000Z"},
                              {"updated_at", "2026-01-01T10:00:00.000Z"}});
    }
};

TEST_P(LinkEditorTagPairScreen, SavingKeepsBothTags) {
    const TagPairScreenCase& c = GetParam();
    consent("denied");
    // Both tags must be on the backend before start(), because the first sync pass is what brings
    // them into the local table.
    serverTag("first", c.first);
    serverTag("second", c.second);
    start();
    ASSERT_TRUE(test::waitUntil([&] {
        // Counts by id and not by name, since the two names compare equal and a query by name
        // could mix them up.
        return test::awaitTask(services().database()->customSelectValue(
                                   QStringLiteral("SELECT COUNT(*) FROM tags WHERE id IN ('first', 'second')")))
                   .toInt() == 2;
    })) << "the server's tags did not arrive";
    stored("l1", "https://example.com/one");
    // Pairs the entry with the tags by id, after the wait above has shown both to be in the local
    // table.
    test::awaitTask(services().tagRepository()->setTagsForLink(QStringLiteral("l1"), {"first", "second"}));
    openEditor(QStringLiteral("/link/l1/edit"));
    ASSERT_NE(shown(QStringLiteral("linkEditorForm")), nullptr);
    reveal("tagInput");
    // Each chip is looked up by the exact spelling of its tag, so one chip standing for both names
    // would fail one of the two checks.
    EXPECT_NE(shown(QStringLiteral("tagChip_") + c.first), nullptr);
    EXPECT_NE(shown(QStringLiteral("tagChip_") + c.second), nullptr);
    if (c.typeTitle) {
        reveal("editorTitleField");
        typeInto("editorTitleField", QStringLiteral(" (read)"));
    }
    click("editorSave");
    ASSERT_TRUE(editorClosed());

    const std::optional<LinkEntity> after =
        test::awaitTask(services().linkRepository()->getLinkById(QStringLiteral("l1"), kHarnessUser));
    ASSERT_TRUE(after);
    QStringList paired;
    for (const TagEntity& tag : after->tags) {
        // Id and spelling are joined, as in "first=" followed by its name, so the check also
        // catches a save that keeps two tags but gives one the other's name.
        paired << tag.id + u'=' + tag.name;
    }
    // The order of an entry's tags is not part of this test; sorted, "first=" stands before
    // "second=".
    paired.sort();
    // The extra parentheses keep the commas inside the braces from being read as further arguments
    // of the macro.
    EXPECT_EQ(paired, (QStringList{QStringLiteral("first=") + c.first, QStringLiteral("second=") + c.second}));
    EXPECT_EQ(after->title, c.typeTitle ? QStringLiteral("Stored l1 (read)") : QStringLiteral("Stored l1"));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, LinkEditorTagPairScreen,
    ::testing::Values(
        TagPairScreenCase{"UmlautUntouched", test::kUmlautUpper, test::kUmlautLower, false},
        TagPairScreenCase{"UmlautTitleTyped", test::kUmlautUpper, test::kUmlautLower, true},
        TagPairScreenCase{"AccentsUntouched", test::kAccentComposed, test::kAccentCombining, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The category field: an entry shows its category (or "None" for a category the catalogue no longer
// holds), and what is chosen in its list, "None" included, is what the entry is saved with.
struct CategoryFieldCase {
    // The option is the last part of the list item's object name, with "none" for the item that
    // clears the field. An empty saved category means that the entry has none.
    const char* name;
    const char* storedCategory;
    const char* shownBefore;
    const char* option;
    const char* shownAfter;
    const char* savedCategory;
};

void PrintTo(const CategoryFieldCase& c, std::ostream* os) { *os << c.name; }

class LinkEditorCategoryField : public LinkEditorScreenTest, public ::testing::WithParamInterface<CategoryFieldCase> {
protected:
    // Inserts the category straight into the local table. The workspace is set to an explicitly
    // empty value, so the category belongs to the user and to no workspace.
    void addCategory(const char* id, const char* name, const char* color) {
        CategoriesCompanion category;
        category.id = QString::fromLatin1(id);
        category.name = QString::fromLatin1(name);
        category.userId = kHarnessUser;
        category.workspaceId = std::optional<QString>();
        category.color = std::optional<QString>(QString::fromLatin1(color));
        category.sortOrder = 0;
        test::awaitTask(services().database()->insert(category));
    }
};

TEST_P(LinkEditorCategoryField, ShowsTheEntrysCategoryAndSavesTheChosenOne) {
    const CategoryFieldCase& c = GetParam();
    consent("denied");
    start();
    // The colours are written in two ways, with and without the leading "#", so the list is built
    // from both forms.
    addCategory("c-travel", "Travel", "#2E7D32");
    addCategory("c-news", "News", "1565C0");
    LinkEntity entry = stored("l1", "https://example.com/one");
    // In one case this is "c-gone", an id for which no category was added; the entry keeps it all
    // the same.
    entry.categoryId = QString::fromLatin1(c.storedCategory);
    test::awaitTask(services().linkRepository()->updateLink(entry));
    openEditor(QStringLiteral("/link/l1/edit"));
    ASSERT_NE(editor(), nullptr);
    // The controller keeps the stored id even when no category goes with it: for "c-gone" the
    // field reads "None" while the id is unchanged. Opening the editor therefore does not clear
    // it.
    EXPECT_EQ(editor()->categoryId(), QString::fromLatin1(c.storedCategory));
    QQuickItem* field = reveal("categoryDropDown");
    ASSERT_NE(field, nullptr);
    // The name may appear after the form does, so the field's text is waited for before it is
    // clicked.
    ASSERT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("categoryCurrent")) == QLatin1String(c.shownBefore); }))
        << textOf(QStringLiteral("categoryCurrent")).toStdString();

    clickItem(field);
    QQuickItem* option = shown(QStringLiteral("categoryOption_") + QString::fromLatin1(c.option));
    ASSERT_NE(option, nullptr);
    ASSERT_NE(shown(QStringLiteral("categoryOption_c-travel")), nullptr) << "the list holds every category";
    clickItem(option);
    EXPECT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("categoryCurrent")) == QLatin1String(c.shownAfter); }))
        << textOf(QStringLiteral("categoryCurrent")).toStdString();

    click("editorSave");
    ASSERT_TRUE(editorClosed());
    const std::optional<LinkEntity> after =
        test::awaitTask(services().linkRepository()->getLinkById(QStringLiteral("l1"), kHarnessUser));
    ASSERT_TRUE(after);
    // A missing category and an empty one both read as an empty string here, which is what the
    // case that clears the field expects.
    EXPECT_EQ(after->categoryId.value_or(QString()), QString::fromLatin1(c.savedCategory));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkEditorCategoryField,
    ::testing::Values(CategoryFieldCase{"AnotherCategory", "c-travel", "Travel", "c-news", "News", "c-news"},
                      CategoryFieldCase{"AGoneCategoryShowsNone", "c-gone", "None", "c-travel", "Travel", "c-travel"},
                      CategoryFieldCase{"NoneClearsIt", "c-news", "News", "none", "None", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The title fills from the page when the address field is left with no title typed. The run never
// asks a host that is not public; the fake page on 127.0.0.1 is let through only where the test
// says so, and otherwise is never asked.
struct PageTitleCase {
    // The title is the one expected from the page; it is empty in the case where the page must not
    // be asked.
    const char* name;
    bool letLoopbackThrough;
    const char* title;
};

void PrintTo(const PageTitleCase& c, std::ostream* os) { *os << c.name; }

class LinkEditorPageTitle : public LinkEditorScreenTest, public ::testing::WithParamInterface<PageTitleCase> {};

TEST_P(LinkEditorPageTitle, FillsAnEmptyTitleFromAPublicPageOnly) {
    const PageTitleCase& c = GetParam();
    test::FakeHttpServer page;
    ASSERT_TRUE(page.listen());
    // The page writes the ampersand as an HTML entity, so the expected "Soup & bread" also shows
    // that the title is decoded before it is used.
    page.setDefault("GET", QStringLiteral("/article"),
                    test::FakeResponse::text(200, "<html><head><title>Soup &amp; bread</title></head></html>",
                                             "text/html; charset=utf-8"));
    // Must come before start(), which builds the services from this configuration. The flag is
    // captured by value, so the function does not depend on the case object.
    configure([letThrough = c.letLoopbackThrough](AppServicesConfig& config) {
        // Without the test's own rule the run's rule stands, which never asks this machine.
        config.refusePageTitleHost = nullptr;
        if (letThrough) {
            config.refusePageTitleHost = [](const QString& host) { return host != QLatin1String("127.0.0.1"); };
        }
    });
    consent("denied");
    start();
    openEditor(QStringLiteral("/link/new"));
    // Begins collecting before the address is typed, so the line about the refusal cannot be
    // missed.
    test::LogLines log;
    typeInto("editorUrlField", page.url(QStringLiteral("/article")));
    // Leaving the field ends its editing.
    typeInto("editorTitleField", QString());
    if (c.letLoopbackThrough) {
        ASSERT_TRUE(test::waitUntil([&] { return editor()->titleText() == QLatin1String(c.title); }))
            << editor()->titleText().toStdString();
        // Checked in the field as well as in the controller: the fetched title has to become
        // visible to the user too.
        EXPECT_EQ(item(QStringLiteral("editorTitleField"))->property("text").toString(), QLatin1String(c.title));
        // One request shows that leaving the field fetched the page a single time.
        EXPECT_EQ(page.requestCount(), 1);
    } else {
        ASSERT_TRUE(test::waitUntil(
            [&] { return log.contains(QStringLiteral("Page title fetch refused: the address is not public")); }));
        // The refusal in the log has been waited for, so a count of zero means the page was not
        // asked, and not that the request is still to come.
        EXPECT_EQ(page.requestCount(), 0);
        EXPECT_TRUE(editor()->titleText().isEmpty());
    }

    // The save works with and without a fetched title; in the refused case the entry has its
    // address to stand on.
    click("editorSave");
    ASSERT_TRUE(editorClosed());
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    if (c.letLoopbackThrough) {
        EXPECT_EQ(saved[0].value(QStringLiteral("title")).toString(), QLatin1String(c.title));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkEditorPageTitle,
                         ::testing::Values(PageTitleCase{"APublicPage", true, "Soup & bread"},
                                           PageTitleCase{"ThisMachineIsNeverAsked", false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkEditorScreenTest, TheSameAddressInAnotherWorkspaceIsNoDuplicate) {
    consent("denied");
    start();
    // The same address and so the same content hash as the new entry; only the workspace differs.
    // Duplicates are looked for within the workspace that is saved to.
    stored("elsewhere", "https://example.com/one", QStringLiteral("team-x"));
    openEditor(QStringLiteral("/link/new"));
    typeInto("editorTitleField", QStringLiteral("Mine too"));
    typeInto("editorUrlField", QStringLiteral("https://example.com/one"));
    click("editorSave");
    ASSERT_TRUE(editorClosed());
    // rows() does not filter by workspace, so the entry of "team-x" and the new one are both
    // counted.
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(LinkEditorScreenTest, AnOwnedSharedFileIsShownAndDeletedWhenTheEditorIsCancelled) {
    start();
    QDir(tempPath()).mkpath(QStringLiteral("media"));
    const QString relative = QStringLiteral("media/shared.png");
    QFile file(QDir(tempPath()).filePath(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'i'));
    // Closed before the editor opens, so all 2048 bytes are in the file when its size is read for
    // the "2.0 KB" line.
    file.close();
    PendingAddLinkPrefill prefill;
    // Relative to the program's data folder, the same form in which an entry keeps its file.
    prefill.mediaPath = relative;
    prefill.sourceType = QStringLiteral("image");
    // Hands the file over to the editor: if no entry is saved from it, the editor has to remove
    // it.
    prefill.ownsMediaFile = true;
    // The prefill travels as the route's extra value, wrapped in a QVariant.
    openEditor(QStringLiteral("/link/new"), QVariant::fromValue(prefill));
    ASSERT_NE(shown(QStringLiteral("attachedFilePreview")), nullptr);
    EXPECT_EQ(item(QStringLiteral("editorModeSelector")), nullptr) << "no mode choice with a shared file";
    EXPECT_EQ(textOf(QStringLiteral("attachmentName")), QStringLiteral("shared.png"));
    ASSERT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("attachmentMeta")) == QStringLiteral("2.0 KB • PNG"); }));
    click("editorCancel");
    ASSERT_TRUE(editorClosed());
    // Waited for, as the file may be removed a little after the route has changed.
    EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(QDir(tempPath()).filePath(relative)); }));
    EXPECT_TRUE(rows().empty());
}

// The team workspaces could not be loaded: the "Save to" field shows nothing (no progress strip
// for ever), the editor still settles its target, and the team flag follows that target.
struct TeamsFailedCase {
    // The flag chooses whether a team or the personal workspace is active when the editor opens,
    // and with it the expected save target.
    const char* name;
    bool activeTeam;
};
class LinkEditorTeamsFailedTest : public LinkEditorScreenTest, public ::testing::WithParamInterface<TeamsFailedCase> {};
TEST_P(LinkEditorTeamsFailedTest, TheSaveToFieldShowsNothingAndTheTargetStillSettles) {
    consent("denied");
    backend().addTeam(QStringLiteral("team-1"), QStringLiteral("Research"), kHarnessUser, {kHarnessUser});
    start();
    // The list must have loaded once before it is made to fail, because the case with an active
    // team first has to switch to "team-1".
    test::awaitTask(services().workspaceRepository()->refreshFromRemote(true));
    ASSERT_TRUE(test::waitUntil([&] { return services().sessionScope()->teamWorkspaces().has_value(); }));
    const QString target = GetParam().activeTeam ? QStringLiteral("team-1") : kHarnessUser;
    if (GetParam().activeTeam) {
        test::awaitTask(state().activeWorkspace()->switchWorkspace(target));
        ASSERT_TRUE(test::waitUntil([&] { return state().activeWorkspace()->workspaceId() == target; }));
    }
    // Lets work still queued from the refresh and the switch run out; a list arriving late would
    // otherwise replace the failed state set next.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    // The team list's load failed before any list came.
    services().sessionScope()->setTeamWorkspaces(std::nullopt, true);

    openEditor(QStringLiteral("/link/new"));
    ASSERT_NE(editor(), nullptr);
    // The editor's opening may have read the team list again; its failure stands.
    services().sessionScope()->setTeamWorkspaces(std::nullopt, true);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
    // No list together with a recorded failure means that none is on its way, so the field must
    // not count as loading.
    EXPECT_FALSE(editor()->workspacesLoading());
    EXPECT_FALSE(isShown(item(QStringLiteral("addLinkWorkspaceField"))));
    // The target comes from the active workspace and not from the team list, so it is settled even
    // though the list is missing.
    EXPECT_EQ(editor()->selectedWorkspaceId(), target);
    ASSERT_TRUE(test::waitUntil([&] { return editor()->isTeamTarget() == GetParam().activeTeam; }));
    // In a team workspace a typed link is never private: there is no switch for it.
    EXPECT_EQ(isShown(item(QStringLiteral("privateSwitchRow"))), !GetParam().activeTeam);
}
INSTANTIATE_TEST_SUITE_P(Targets, LinkEditorTeamsFailedTest,
                         ::testing::Values(TeamsFailedCase{"Personal", false}, TeamsFailedCase{"ActiveTeam", true}),
                         [](const ::testing::TestParamInfo<TeamsFailedCase>& info) {
                             return std::string(info.param.name);
                         });

// Move and copy against the fake backend: the entry lives in the personal workspace, the user owns
// a team.
struct MoveCopyCase {
    // The last value is the full message expected after success. The offline test uses the same
    // struct and leaves it empty, since no move or copy succeeds there.
    const char* name;
    const char* button;
    bool copy;
    const char* snack;
};
class LinkEditorMoveCopyTest : public LinkEditorScreenTest, public ::testing::WithParamInterface<MoveCopyCase> {};
TEST_P(LinkEditorMoveCopyTest, TheSheetSendsTheEntryToTheTeamAndTheEditorCloses) {
    consent("denied");
    // The controller checks the connection before it sends: the backend's health answers.
    backend().http().setDefault("GET", "/api/v1/health", test::FakeResponse::json(200, Json{{"status", "ok"}}));
    // The harness user is both the owner and the one member of the team, so the team is open to
    // this user as a target.
    backend().addTeam(QStringLiteral("team-1"), QStringLiteral("Research"), kHarnessUser, {kHarnessUser});
    // The server's record has the same id as the local entry stored further down: the editor opens
    // the local one, and the request names the server's by that id.
    backend().putLink(Json{{"id", "l1"},
                           {"workspace_id", kHarnessUser.toStdString()},
                           {"user_id", kHarnessUser.toStdString()},
                           {"url", "https://example.com/one"},
                           {"title", "Stored l1"},
                           {"version", 1},
                           {"updated_at", "2026-01-01T11:00:00Z"},
                           {"created_at", "2026-01-01T11:00:00Z"}});
    start();
    stored("l1", "https://example.com/one");
    openEditor(QStringLiteral("/link/l1/edit"));
    QQuickItem* button = shown(QString::fromLatin1(GetParam().button));
    ASSERT_NE(button, nullptr);
    // The button can be on screen before it may be used, and a click on a disabled one would do
    // nothing.
    ASSERT_TRUE(test::waitUntil([&] { return button->isEnabled(); }));
    screenshot(QStringLiteral("link-editor-edit-workspace"));
    clickItem(button);
    ASSERT_NE(shown(QStringLiteral("moveCopyTitle")), nullptr);
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* submit = item(QStringLiteral("moveCopySubmit"));
        return submit && submit->isEnabled();
    }));
    // The sheet slides in: click once it is all up.
    QObject* sheet = item(QStringLiteral("editLinkWorkspaceSection"))->property("sheet").value<QObject*>();
    ASSERT_NE(sheet, nullptr);
    // A position of 1.0 means the sheet is fully open; while it is still sliding, a click would
    // land beside the button.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("position").toDouble() == 1.0; }));
    QQuickItem* submit = item(QStringLiteral("moveCopySubmit"));
    screenshot(QString::fromLatin1(GetParam().copy ? "link-editor-copy-sheet" : "link-editor-move-sheet"));
    clickItem(submit);
    ASSERT_TRUE(editorClosed()) << messenger().text().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return messenger().visible(); }));
    EXPECT_EQ(messenger().text(), QString::fromUtf8(GetParam().snack));
    const auto moved = backend().links(QStringLiteral("team-1"));
    ASSERT_EQ(moved.size(), 1u);
    // A move keeps the entry's id and a copy gets a new one. The comparison covers both cases: the
    // id being "l1" must be the opposite of the copy flag.
    EXPECT_EQ(moved[0]["id"] == "l1", !GetParam().copy);
    // After a copy the personal workspace still holds its entry; after a move it is empty.
    EXPECT_EQ(backend().links(kHarnessUser).size(), GetParam().copy ? 1u : 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, LinkEditorMoveCopyTest,
                         ::testing::Values(MoveCopyCase{"Move", "moveLinkButton", false, "Link moved to Research."},
                                           MoveCopyCase{"Copy", "copyLinkButton", true, "Link copied to Research."}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sheet over an entry of the personal workspace, the user owning the team "Research".
class MoveCopySheetTest : public LinkEditorScreenTest {
protected:
    // Prepares everything that has to stand before the run starts but leaves start() to each test,
    // so a test can still queue its own server answers first.
    void SetUp() override {
        LinkEditorScreenTest::SetUp();
        consent("denied");
        // The shared pointer is captured by value, so the program and the test hold the same
        // monitor and online() can change it while the program runs.
        configure([monitor = m_monitor](AppServicesConfig& config) { config.networkMonitor = monitor; });
        backend().http().setDefault("GET", "/api/v1/health", test::FakeResponse::json(200, Json{{"status", "ok"}}));
        backend().addTeam(QStringLiteral("team-1"), QStringLiteral("Research"), kHarnessUser, {kHarnessUser});
        backend().putLink(Json{{"id", "l1"},
                               {"workspace_id", kHarnessUser.toStdString()},
                               {"user_id", kHarnessUser.toStdString()},
                               {"url", "https://example.com/one"},
                               {"title", "Stored l1"},
                               {"version", 1},
                               {"updated_at", "2026-01-01T11:00:00Z"},
                               {"created_at", "2026-01-01T11:00:00Z"}});
    }
    // The controller checks the connection (the network interfaces, then the backend's health)
    // before it sends.
    void online(bool up) {
        // Replaces the list of interfaces the monitor reports: wifi for a connection, none for
        // offline.
        m_monitor->interfaces = {up ? NetworkInterfaceKind::wifi : NetworkInterfaceKind::none};
    }
    // Made together with the test object and therefore ready when SetUp() hands it to the
    // configuration.
    std::shared_ptr<test::FakeNetworkMonitor> m_monitor = std::make_shared<test::FakeNetworkMonitor>();
    // The path of a move or copy request for the entry "l1", used both to queue an answer and to
    // look through the requests that were sent.
    QString actionPath(const char* action) const {
        return QStringLiteral("/api/v1/mobile/links/l1/") + QString::fromLatin1(action);
    }
    // Opens the sheet from the editor of l1 and waits until it is all up.
    QObject* openSheet(const char* button) {
        // This helper returns a value, and ASSERT macros work only in functions returning void. It
        // therefore uses EXPECT with its own null checks, and the caller may get null.
        openEditor(QStringLiteral("/link/l1/edit"));
        QQuickItem* opener = shown(QString::fromLatin1(button));
        EXPECT_NE(opener, nullptr);
        if (!opener) {
            return nullptr;
        }
        EXPECT_TRUE(test::waitUntil([&] { return opener->isEnabled(); }));
        clickItem(opener);
        EXPECT_NE(shown(QStringLiteral("moveCopyTitle")), nullptr);
        QObject* sheet = item(QStringLiteral("editLinkWorkspaceSection"))->property("sheet").value<QObject*>();
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            EXPECT_TRUE(test::waitUntil([&] { return sheet->property("position").toDouble() == 1.0; }));
        }
        return sheet;
    }
    // False when the button is missing as well as when it is disabled, so it can be used before
    // the sheet exists.
    bool submitEnabled() {
        QQuickItem* submit = item(QStringLiteral("moveCopySubmit"));
        return submit && submit->isEnabled();
    }
    // Closing has begun (the sheet slides away from here on).
    bool sheetOpen(QObject* sheet) { return sheet && sheet->property("opened").toBool(); }
    // Up and showing.
    bool sheetShown(QObject* sheet) {
        // Visibility alone is also true while the sheet slides in or out; the position rules that
        // out.
        return sheet && sheet->property("visible").toBool() && sheet->property("position").toDouble() == 1.0;
    }
};

// The sheet by keys: it opens on its first control (the target), the arrows walk on to the action
// and Cancel, Enter presses Cancel, and Escape closes it the next time; the editor stays.
TEST_F(MoveCopySheetTest, ByKeysItOpensOnTheTargetTheArrowsWalkAndEnterAndEscapeClose) {
    start();
    stored("l1", "https://example.com/one");
    // A QPointer turns null when its object is destroyed, so the sheet can still be asked about
    // after it has closed.
    QPointer<QObject> sheet = openSheet("copyLinkButton");
    ASSERT_TRUE(test::waitUntil([&] { return submitEnabled(); }));
    // Gives a readable name for what has the focus, also when no item has it, so a failed
    // comparison says where the focus went.
    const auto focusedName = [&] {
        QQuickItem* focused = window()->activeFocusItem();
        return focused ? focused->objectName().toStdString() : std::string("nothing");
    };
    ASSERT_TRUE(test::waitUntil([&] { return focusedName() == "moveCopyTarget"; })) << focusedName();
    press(Qt::Key_Down);
    EXPECT_EQ(focusedName(), "moveCopySubmit");
    press(Qt::Key_Down);
    EXPECT_EQ(focusedName(), "moveCopyCancel");
    press(Qt::Key_Up);
    EXPECT_EQ(focusedName(), "moveCopySubmit");
    // The focus went back to the action just before, so this step returns it to Cancel for Enter
    // to press.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return !sheetOpen(sheet); })) << "Enter on Cancel left the sheet open";

    // Waits until the first sheet is really gone and not just closing, so that what follows is
    // about a new one.
    ASSERT_TRUE(test::waitUntil([&] { return !sheet; }));
    sheet = openSheet("copyLinkButton");
    EXPECT_TRUE(test::waitUntil([&] { return focusedName() == "moveCopyTarget"; })) << focusedName();
    press(Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !sheetOpen(sheet); })) << "Escape left the sheet open";
    EXPECT_EQ(router().current().location, QStringLiteral("/link/l1/edit"));
    // Looks through all requests the backend received: neither Enter on Cancel nor Escape may have
    // sent the copy.
    for (const test::RecordedRequest& request : backend().http().requests()) {
        EXPECT_NE(request.path, actionPath("copy")) << "a copy was sent";
    }
}

// The server finds the entry already in the target: the bar names the workspace and, when the
// server names the entry there, offers to open it and stays until used; that target is then
// blocked. Without the entry's id there is no action, the bar goes by itself and nothing is blocked.
struct AlreadyThereCase {
    // Null for the id stands for a server answer that does not say which entry is already there.
    const char* name;
    const char* existingId;
};
class MoveCopyAlreadyThereTest : public MoveCopySheetTest, public ::testing::WithParamInterface<AlreadyThereCase> {};
TEST_P(MoveCopyAlreadyThereTest, TheBarNamesTheWorkspaceAndOpensTheEntryThere) {
    const bool withId = GetParam().existingId != nullptr;
    Json error = {{"code", "link_already_in_workspace"}, {"message", "Already there"}};
    if (withId) {
        error["existing_link_id"] = GetParam().existingId;
    }
    // Queued for the first move request. Status 409 with this code is how the server says that the
    // target already holds the entry.
    backend().http().enqueue("POST", actionPath("move"), test::FakeResponse::json(409, Json{{"error", error}}));
    start();
    stored("l1", "https://example.com/one");
    QPointer<QObject> sheet = openSheet("moveLinkButton");
    const QPointer<QObject> watched(sheet);
    ASSERT_TRUE(test::waitUntil([&] { return submitEnabled(); }));
    clickItem(item(QStringLiteral("moveCopySubmit")));
    ASSERT_TRUE(test::waitUntil([&] { return messenger().visible(); }));
    EXPECT_EQ(messenger().text(), QStringLiteral("This link is already in Research."));
    // Shown as plain information and not as an error, although the request was turned down.
    EXPECT_FALSE(messenger().error());
    EXPECT_TRUE(sheetShown(sheet));
    EXPECT_EQ(router().current().location, QStringLiteral("/link/l1/edit"));
    // Read as (not enabled) == withId. With an id it waits for the action to become disabled;
    // without one it waits for the action to be free again.
    ASSERT_TRUE(test::waitUntil([&] { return !submitEnabled() == withId; }));
    EXPECT_EQ(isShown(item(QStringLiteral("moveCopyAlreadyLine"))), withId);
    screenshot(QStringLiteral("move-sheet-already-") + QString::fromLatin1(GetParam().name));
    if (!withId) {
        EXPECT_TRUE(messenger().actionLabel().isEmpty());
        // The bar runs on the harness clock, so moving that one millisecond past the default time
        // ends it without a real wait.
        clock().advance(SnackBarMessenger::kDefaultDuration + 1ms);
        EXPECT_TRUE(test::waitUntil([&] { return !messenger().visible(); }));
        return;
    }
    EXPECT_EQ(messenger().actionLabel(), QStringLiteral("View existing"));
    EXPECT_TRUE(isShown(item(QStringLiteral("snackBarAction"))));
    // A full minute on the harness clock; the bar must still be there, because its action has not
    // been used.
    clock().advance(60s);
    QCoreApplication::processEvents();
    ASSERT_TRUE(messenger().visible()) << "a bar with an action waits for the user";
    EXPECT_EQ(messenger().text(), QStringLiteral("This link is already in Research."));
    messenger().triggerAction();
    EXPECT_TRUE(test::waitUntil([&] {
        return !router().isNavigating() && router().current().location == QStringLiteral("/link/") + GetParam().existingId;
    })) << router().current().location.toStdString();
    // Closed, the editor lets the sheet go.
    EXPECT_TRUE(test::waitUntil([&] { return !watched || !watched->property("visible").toBool(); }))
        << "the sheet stays over the entry";
    // The refused move left the entry on the server.
    EXPECT_TRUE(backend().link(QStringLiteral("l1")).has_value());
    screenshot(QStringLiteral("move-sheet-view-existing"));
}
INSTANTIATE_TEST_SUITE_P(Answers, MoveCopyAlreadyThereTest,
                         ::testing::Values(AlreadyThereCase{"WithTheEntry", "l9"}, AlreadyThereCase{"WithoutTheEntry", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// A workspace that already holds the same content is offered disabled and preselected when it is
// the only other one; the sheet says so and sends nothing.
TEST_F(MoveCopySheetTest, AWorkspaceHoldingTheSameContentIsBlocked) {
    start();
    stored("l1", "https://example.com/one");
    // The same address gives the same content hash as "l1", and this copy lies in the team, which
    // is how the sheet can tell before it sends anything.
    stored("l2", "https://example.com/one", QStringLiteral("team-1"));
    openSheet("moveLinkButton");
    QQuickItem* line = shown(QStringLiteral("moveCopyAlreadyLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("This link is already in Research."));
    EXPECT_FALSE(submitEnabled());
    EXPECT_EQ(item(QStringLiteral("moveCopyTarget"))->property("currentId").toString(), QStringLiteral("team-1"));
    screenshot(QStringLiteral("move-sheet-blocked"));
    // A click on the disabled action has to do nothing. The events are processed after it so that
    // a request it started would show in the count.
    clickItem(item(QStringLiteral("moveCopySubmit")));
    QCoreApplication::processEvents();
    // The backend counts by route pattern and not by the concrete path, hence the placeholder in
    // the key.
    EXPECT_EQ(backend().count(QStringLiteral("POST /links/{id}/move")), 0);
}

// Offline at the moment of the submit: the error bar, nothing sent, the sheet stays; for a copy too.
class MoveCopyOfflineTest : public MoveCopySheetTest, public ::testing::WithParamInterface<MoveCopyCase> {};
TEST_P(MoveCopyOfflineTest, OfflineTheSheetSaysSoAndSendsNothing) {
    start();
    stored("l1", "https://example.com/one");
    QPointer<QObject> sheet = openSheet(GetParam().button);
    ASSERT_TRUE(test::waitUntil([&] { return submitEnabled(); }));
    // The connection drops after the sheet has come up with its action enabled, so it is the check
    // at the moment of the submit that is tested.
    online(false);
    clickItem(item(QStringLiteral("moveCopySubmit")));
    ASSERT_TRUE(test::waitUntil([&] { return messenger().visible(); }));
    EXPECT_EQ(messenger().text(), QStringLiteral("Move and copy require an internet connection."));
    EXPECT_TRUE(messenger().error());
    EXPECT_TRUE(sheetShown(sheet));
    EXPECT_EQ(backend().count(QStringLiteral("POST /links/{id}/move")), 0);
    EXPECT_EQ(backend().count(QStringLiteral("POST /links/{id}/copy")), 0);
    // The action becomes available again, so the user can retry from the same sheet once the
    // connection is back.
    EXPECT_TRUE(test::waitUntil([&] { return submitEnabled(); }));
}
INSTANTIATE_TEST_SUITE_P(Modes, MoveCopyOfflineTest,
                         ::testing::Values(MoveCopyCase{"Move", "moveLinkButton", false, ""},
                                           MoveCopyCase{"Copy", "copyLinkButton", true, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Cancel while the request runs stops it: no bar, the sheet closes without a result and the
// editor stays open.
TEST_F(MoveCopySheetTest, CancelDuringTheRequestStopsItAndKeepsTheEditor) {
    // A held answer: the request arrives at the server but gets no reply until releaseHeld() is
    // called, which keeps it running as long as the test needs.
    backend().http().enqueue("POST", actionPath("move"), test::FakeResponse::held());
    start();
    stored("l1", "https://example.com/one");
    QPointer<QObject> sheet = openSheet("moveLinkButton");
    ASSERT_TRUE(test::waitUntil([&] { return submitEnabled(); }));
    clickItem(item(QStringLiteral("moveCopySubmit")));
    // Shows that the request has reached the server, so the Cancel below really falls in the
    // middle of it.
    ASSERT_TRUE(test::waitUntil([&] { return backend().http().heldCount() == 1; }));
    EXPECT_FALSE(submitEnabled());
    clickItem(shown(QStringLiteral("moveCopyCancel")));
    ASSERT_TRUE(test::waitUntil([&] { return !sheetOpen(sheet); }));
    // Lets the server answer after the Cancel. The late reply must have no effect on the screen.
    backend().releaseHeld();
    // Gives that reply about 50 ms, ten rounds of 5 ms, to arrive and do harm before the checks
    // say that nothing happened.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
    EXPECT_FALSE(messenger().visible()) << messenger().text().toStdString();
    EXPECT_EQ(router().current().location, QStringLiteral("/link/l1/edit"));
    ASSERT_TRUE(backend().link(QStringLiteral("l1")));
    EXPECT_EQ((*backend().link(QStringLiteral("l1")))["workspace_id"], kHarnessUser.toStdString());
}

// A private entry copied to a team asks first, in the words of a copy: the question carries no
// title of the move.
TEST_F(MoveCopySheetTest, CopyingAPrivateEntryToATeamAsksInTheWordsOfACopy) {
    start();
    LinkEntity link = stored("l1", "https://example.com/one");
    link.isPrivate = true;
    test::awaitTask(services().linkRepository()->updateLink(link));
    openSheet("copyLinkButton");
    ASSERT_TRUE(test::waitUntil([&] { return submitEnabled(); }));
    clickItem(item(QStringLiteral("moveCopySubmit")));
    QQuickItem* content = shown(QStringLiteral("confirmDialogContent"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->property("text").toString(),
              QStringLiteral("This link is private — copying it to Research will make it visible to all team members. Continue?"));
    // The whole question, its header included: no word of a move in it.
    QQuickItem* popup = content;
    // Climbs from the question's text to the outermost item below the window's overlay or content,
    // so that the header and the buttons are included in the search below.
    while (popup->parentItem() && popup->parentItem() != window()->contentItem() &&
           !popup->parentItem()->inherits("QQuickOverlay")) {
        popup = popup->parentItem();
    }
    QStringList shownTexts;
    // A std::function and not a plain lambda variable, because the function has to call itself for
    // the child items.
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
        // Skips the whole branch below a hidden item, so a text the user cannot see is not counted
        // as shown.
        if (!at->isVisible()) {
            return;
        }
        // An item without a "text" property gives an empty string here and is passed over.
        const QString text = at->property("text").toString();
        if (!text.isEmpty()) {
            shownTexts << text;
        }
        for (QQuickItem* child : at->childItems()) {
            collect(child);
        }
    };
    collect(popup);
    EXPECT_FALSE(shownTexts.contains(QStringLiteral("Move to workspace"))) << shownTexts.join(u'|').toStdString();
    // Proves that the walk found the question's parts. If it had collected nothing, the check
    // above for the missing words would pass without meaning anything.
    EXPECT_TRUE(shownTexts.contains(QStringLiteral("Continue"))) << shownTexts.join(u'|').toStdString();
    screenshot(QStringLiteral("copy-sheet-private-question"));
    clickItem(shown(QStringLiteral("confirmDialogCancel")));
    QCoreApplication::processEvents();
    // Cancelling the question sends nothing; the private entry stays where it is.
    EXPECT_EQ(backend().count(QStringLiteral("POST /links/{id}/copy")), 0);
}

} // namespace
} // namespace qn

namespace qn {
namespace {

// The editor for looking at: add and edit, Link and File, light and dark, English and German, to
// PNG files when QN_GALLERY_DIR names a folder.
class GalleryLinkEditorTest : public LinkEditorScreenTest {
protected:
    void SetUp() override {
        // Read before the base SetUp() runs, so a run without the variable goes no further than
        // this check. GTEST_SKIP() returns from here and the test body is not run.
        folder = qEnvironmentVariable("QN_GALLERY_DIR");
        if (folder.isEmpty()) {
            GTEST_SKIP() << "QN_GALLERY_DIR is not set";
        }
        LinkEditorScreenTest::SetUp();
    }
    void grab(const QString& name, bool dark, const QString& locale) {
        // The condition cannot become true, so this simply keeps the event loop running for the
        // whole limit and lets animations finish before the picture is taken.
        test::waitUntil([] { return false; }, 400);
        QQuickTest::qWaitForPolish(window());
        QDir().mkpath(folder);
        // Name, mode and locale make up the file name, for example
        // "link-editor-add-link-dark-de.png". A later run into the same folder replaces the
        // pictures.
        const QString file =
            QDir(folder).filePath(QStringLiteral("%1-%2-%3.png").arg(name, dark ? "dark" : "light", locale));
        ASSERT_TRUE(window()->grabWindow().save(file));
    }
    QString folder;
};

TEST_F(GalleryLinkEditorTest, AddAndEditInBothModes) {
    consent("denied");
    backend().addTeam(QStringLiteral("team-1"), QStringLiteral("Forschung und Entwicklung"), kHarnessUser,
                      {kHarnessUser});
    setWindowSize(QSize(900, 900));
    start();
    LinkEntity link = stored("l1", "https://www.seriouseats.example/sourdough-starter-guide");
    link.title = QStringLiteral("How to keep sourdough starter alive through the winter months");
    link.description = QStringLiteral("Feed it weekly, keep it cool, and discard half before every feeding.");
    link.contentLanguage = QStringLiteral("en");
    test::awaitTask(services().linkRepository()->updateLink(link));
    // stored() needs an address, so the entry starts with one and is then turned into a file entry
    // by clearing it and setting the type and the path.
    LinkEntity file = stored("f1", "https://example.com/unused");
    file.url.reset();
    file.title = QStringLiteral("Quarterly report");
    file.sourceType = QStringLiteral("document_pdf");
    file.localMediaPath = QStringLiteral("documents/q3-report-final.pdf");
    file.isPrivate = true;
    test::awaitTask(services().linkRepository()->updateLink(file));
    // The file itself is created as well, at the path the entry names, so the preview has a real
    // file of 245760 bytes, or 240 KB, to show.
    QDir(tempPath()).mkpath(QStringLiteral("documents"));
    QFile pdf(QDir(tempPath()).filePath(*file.localMediaPath));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(QByteArray(245760, 'p'));
    pdf.close();

    // Two modes and two languages with six pictures each make 24 files.
    for (bool dark : {false, true}) {
        for (const QString& locale : {QStringLiteral("en"), QStringLiteral("de")}) {
            root().theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
            root().theme().settle();
            // Changes the language of the running program, unlike the window size tests, which set
            // theirs before start().
            localization().setRequestedLocale(locale);

            openEditor(QStringLiteral("/link/new"));
            typeInto("editorTitleField", QStringLiteral("Weekend reading"));
            typeInto("editorUrlField", QStringLiteral("https://example.com/longread"));
            grab(QStringLiteral("link-editor-add-link"), dark, locale);

            // Opening the editor again goes home first and leaves the typed link unsaved, so the
            // rounds do not add entries or meet a duplicate.
            openEditor(QStringLiteral("/link/new"));
            click("segment1");
            QQuickItem* area = shown(QStringLiteral("fileUploadArea"));
            ASSERT_NE(area, nullptr);
            grab(QStringLiteral("link-editor-add-file-empty"), dark, locale);
            // Each round writes the same file name again, replacing the one from the round before.
            QMetaObject::invokeMethod(
                area, "picked", Q_ARG(QString, writeFile(QStringLiteral("Jahresbericht-2026.pdf"), QByteArray(90000, 'x'))));
            ASSERT_NE(shown(QStringLiteral("attachedFilePreview")), nullptr);
            grab(QStringLiteral("link-editor-add-file"), dark, locale);

            openEditor(QStringLiteral("/link/l1/edit"));
            ASSERT_NE(shown(QStringLiteral("linkEditorForm")), nullptr);
            grab(QStringLiteral("link-editor-edit-link"), dark, locale);
            QQuickItem* form = item(QStringLiteral("linkEditorForm"));
            // Scrolls to the very end of the form, or leaves it at the top when everything fits.
            form->setProperty("contentY", std::max(0.0, form->property("contentHeight").toDouble() - form->height()));
            grab(QStringLiteral("link-editor-edit-link-bottom"), dark, locale);

            openEditor(QStringLiteral("/link/f1/edit"));
            ASSERT_NE(shown(QStringLiteral("attachedFilePreview")), nullptr);
            grab(QStringLiteral("link-editor-edit-file"), dark, locale);
        }
    }
}

} // namespace
} // namespace qn
