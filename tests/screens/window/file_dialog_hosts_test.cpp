// The window's file dialogs over a real run: the export's save and the import's file choice reach
// the dialogs the window shows, which open in the documents folder, fill the window less a margin,
// show the chosen row readably, and answer with the user's choice or a cancel. The save dialog is
// driven by keys: it opens on the name, Enter saves under the name shown, a name that is taken is
// replaced only when the user says so, and the focus goes back to the button that opened it.

#include "screens/window/file_dialog_look.h"
#include "state/account_tools/links_export_import_controller.h"
#include "state/files/open_location_requests.h"
#include "state/files/save_location_requests.h"

#include "core/domain/entities/link_entity.h"
#include "services/repositories/link_repository_impl.h"

#include "support/await.h"
#include "support/picture_files.h"
#include "support/screen_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace qn {
namespace {

using test::clickItem;
using test::waitUntil;

struct DialogLook {
    const char* name;
    bool dark;
    const char* locale;
};

class FileDialogWindowTest : public test::ScreenHarness {
protected:
    void SetUp() override {
        test::ScreenHarness::SetUp();
        ASSERT_TRUE(m_home.isValid());
        // The user's documents folder, with an export document and a note in it. The run is told
        // where the user's folders are: the process's environment stays as it is.
        QDir().mkpath(documents());
        QDir().mkpath(home());
        write(QStringLiteral("backup.json"),
              R"({"schema_version":"1.0","app_type":"mobile","app_version":"1.0.1",)"
              R"("exported_at":"2026-01-01T00:00:00Z","workspaces":[],"links":[]})");
        write(QStringLiteral("notes.md"), "# notes");
        // Saves and choices go through the window's dialogs.
        configure([this](AppServicesConfig& config) {
            config.saveLocationPicker = nullptr;
            config.userFolders.documents = [this] { return m_documents; };
            config.userFolders.home = [this] { return home(); };
        });
    }

    QString documents() const { return m_home.filePath(QStringLiteral("home/Documents")); }
    QString home() const { return m_home.filePath(QStringLiteral("home")); }
    QByteArray contentOf(const QString& name) const {
        QFile file(QDir(documents()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The save dialog, once it is open with its name field focused and the folder listed.
    QObject* shownSaveDialog() {
        QObject* found = nullptr;
        waitUntil([&] {
            found = window()->findChild<QObject*>(QStringLiteral("saveLocationDialog"));
            QQuickItem* field = item(QStringLiteral("saveDialogName"));
            return found && found->property("opened").toBool() && field && field->hasActiveFocus();
        });
        return found && found->property("opened").toBool() ? found : nullptr;
    }
    bool saveDialogOpen() {
        QObject* found = window()->findChild<QObject*>(QStringLiteral("saveLocationDialog"));
        return found && found->property("visible").toBool();
    }
    QString focusedName() const {
        QQuickItem* focus = window()->activeFocusItem();
        return focus ? focus->objectName() : QString();
    }
    // The export page with its button focused by keys (as a user reaches it), then the button
    // pressed by Enter: the save dialog opens.
    QQuickItem* exportByKeys() {
        open(QStringLiteral("/account/export-import"));
        QQuickItem* exportButton = shown(QStringLiteral("exportButton"));
        if (!exportButton) {
            return nullptr;
        }
        exportButton->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window(), Qt::Key_Return);
        return exportButton;
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(QDir(documents()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The dialog the window shows, once it is open.
    QObject* shownDialog() {
        QObject* found = nullptr;
        waitUntil([&] {
            for (QObject* object : window()->findChildren<QObject*>()) {
                if (object->inherits("QQuickFileDialogImpl") && object->property("opened").toBool()) {
                    found = object;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    void expectFitted(QObject* dialog) {
        EXPECT_EQ(dialog->property("width").toReal(), window()->width() - 2 * FileDialogLook::kMargin);
        EXPECT_EQ(dialog->property("height").toReal(), window()->height() - 2 * FileDialogLook::kMargin);
        auto* palette = dialog->property("palette").value<QObject*>();
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(palette->property("highlightedText").value<QColor>(), theme().colors().onSurface)
            << "the chosen row's text is the palette's text";
        EXPECT_EQ(palette->property("window").value<QColor>(), theme().colors().surface)
            << "the dialog is in the window's theme";
    }
    // The add editor in File mode, above home.
    void openFileEditor() {
        router().go(QStringLiteral("/"));
        ASSERT_TRUE(waitUntil([&] { return !router().isNavigating() && router().current().location == "/"; }));
        router().push(QStringLiteral("/link/new"));
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* stack = item(QStringLiteral("routerView"));
            QQuickItem* view = item(QStringLiteral("linkEditorView"));
            return !router().isNavigating() && stack && !stack->property("busy").toBool() && view &&
                   view->property("frameStep").toInt() == 2;
        })) << "the editor did not settle";
        clickItem(shown(QStringLiteral("segment1")));
        ASSERT_NE(shown(QStringLiteral("fileUploadArea")), nullptr);
    }

    QTemporaryDir m_home;
    // The documents folder the desktop names.
    QString m_documents = documents();
};

class FileDialogHostsTest : public FileDialogWindowTest, public ::testing::WithParamInterface<DialogLook> {
protected:
    void picture(const char* what) {
        QQuickTest::qWaitForPolish(window());
        screenshot(QStringLiteral("file-dialog-%1-%2").arg(QLatin1String(what), QLatin1String(GetParam().name)));
    }
};

TEST_P(FileDialogHostsTest, TheImportsFileIsChosenInTheWindowsOpenDialog) {
    start(false);
    setLook(GetParam().dark, QString::fromLatin1(GetParam().locale));
    open(QStringLiteral("/account/export-import"));
    QQuickItem* pick = shown(QStringLiteral("pickImportFile"));
    test::scrollIntoView(pick);
    clickItem(pick);
    QObject* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    OpenLocationRequests* requests = state().openLocationRequests();
    ASSERT_TRUE(requests->pending());
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(documents()));
    EXPECT_EQ(requests->nameFilters(), QStringList{QStringLiteral("JSON (*.json)")});
    expectFitted(dialog);
    // Only the export document is offered; choosing it and opening answers with it.
    ASSERT_TRUE(waitUntil([&] {
        return item(QStringLiteral("fileDialogDelegate0")) != nullptr && item(QStringLiteral("fileDialogDelegate1")) == nullptr;
    }));
    clickItem(item(QStringLiteral("fileDialogDelegate0")));
    picture("open");
    QTest::keyClick(window(), Qt::Key_Return);
    auto* controller = shown(QStringLiteral("linksExportImportSection"))->property("controller").value<LinksExportImportController*>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->importFilePath() == QDir(documents()).filePath(QStringLiteral("backup.json")); }))
        << controller->importFilePath().toStdString();
    EXPECT_FALSE(requests->pending());
}

TEST_P(FileDialogHostsTest, TheExportIsSavedThroughTheWindowsSaveDialogAndEscapeCancelsIt) {
    setWindowSize(QSize(1280, 800));
    start(false);
    setLook(GetParam().dark, QString::fromLatin1(GetParam().locale));
    QQuickItem* exportButton = exportByKeys();
    ASSERT_NE(exportButton, nullptr);
    QObject* dialog = shownSaveDialog();
    ASSERT_NE(dialog, nullptr) << "the dialog did not open on its name field";
    SaveLocationRequests* requests = state().saveLocationRequests();
    ASSERT_TRUE(requests->pending());
    EXPECT_EQ(dialog->property("folder").toUrl(), QUrl::fromLocalFile(documents()));
    EXPECT_EQ(textOf(QStringLiteral("saveDialogFolder")), QStringLiteral("~/Documents"));
    EXPECT_EQ(textOf(QStringLiteral("saveDialogType")), QStringLiteral("JSON (*.json)"));
    EXPECT_TRUE(requests->suggestedName().startsWith(QStringLiteral("quorvelin-links-export-")));
    // The name is selected: what is typed replaces it.
    QQuickItem* field = item(QStringLiteral("saveDialogName"));
    EXPECT_EQ(field->property("selectedText").toString(), requests->suggestedName());
    EXPECT_EQ(dialog->property("width").toReal(), window()->width() - 2 * FileDialogLook::kMargin);
    EXPECT_EQ(dialog->property("height").toReal(), window()->height() - 2 * FileDialogLook::kMargin);
    // The folder's export document is listed, the note is not.
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* row = item(QStringLiteral("saveDialogRow0"));
        return row && row->property("text").toString() == u"backup.json" && !item(QStringLiteral("saveDialogRow1"));
    }));
    picture("save");
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(messenger().text().isEmpty()) << messenger().text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(documents()).filePath(requests->suggestedName())));
    // The focus is back on the button that opened the dialog, with its ring.
    ASSERT_TRUE(waitUntil([&] { return exportButton->hasActiveFocus(); })) << focusedName().toStdString();
    EXPECT_TRUE(exportButton->property("visualFocus").toBool());
}

TEST_P(FileDialogHostsTest, TheEditorsFileIsChosenInTheWindowsOpenDialog) {
    preferences().values[QStringLiteral("ai_consent_status")] = QStringLiteral("denied");
    start();
    setLook(GetParam().dark, QString::fromLatin1(GetParam().locale));
    openFileEditor();
    clickItem(shown(QStringLiteral("fileUploadArea")));
    QObject* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    OpenLocationRequests* requests = state().openLocationRequests();
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(documents()));
    EXPECT_EQ(requests->nameFilters(),
              QStringList{QStringLiteral("PNG, JPG, JPEG, PDF, TXT, MD (*.png *.jpg *.jpeg *.pdf *.txt *.md)")});
    expectFitted(dialog);
    // The note is offered, the export document is not.
    ASSERT_TRUE(waitUntil([&] {
        return item(QStringLiteral("fileDialogDelegate0")) != nullptr && item(QStringLiteral("fileDialogDelegate1")) == nullptr;
    }));
    clickItem(item(QStringLiteral("fileDialogDelegate0")));
    picture("attach");
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_NE(shown(QStringLiteral("attachedFilePreview")), nullptr);
    EXPECT_TRUE(textOf(QStringLiteral("attachmentName")).endsWith(QStringLiteral("notes.md")))
        << textOf(QStringLiteral("attachmentName")).toStdString();
}

// The import's file was chosen in the open dialog; the editor's attach opens it again, on the same
// folder. It starts with nothing chosen (the import's file is not even among the kinds it offers),
// and Open with nothing chosen attaches nothing.
TEST_F(FileDialogWindowTest, TheAttachDialogStartsWithoutTheImportsChoice) {
    preferences().values[QStringLiteral("ai_consent_status")] = QStringLiteral("denied");
    start();
    open(QStringLiteral("/account/export-import"));
    QQuickItem* pick = shown(QStringLiteral("pickImportFile"));
    ASSERT_NE(pick, nullptr);
    test::scrollIntoView(pick);
    clickItem(pick);
    QObject* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("fileDialogDelegate0")) != nullptr; }));
    clickItem(item(QStringLiteral("fileDialogDelegate0")));
    QTest::keyClick(window(), Qt::Key_Return);
    OpenLocationRequests* requests = state().openLocationRequests();
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); }));
    auto* controller = shown(QStringLiteral("linksExportImportSection"))->property("controller").value<LinksExportImportController*>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->importFilePath().endsWith(QStringLiteral("backup.json")); }));

    openFileEditor();
    clickItem(shown(QStringLiteral("fileUploadArea")));
    dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(requests->pending());
    EXPECT_EQ(dialog->property("selectedFile").toUrl(), QUrl())
        << "the dialog opened on " << dialog->property("selectedFile").toUrl().toString().toStdString();
    // Open with nothing chosen does nothing; the dialog waits for a choice.
    QQuickItem* openButton = nullptr;
    for (QQuickItem* button : dialog->findChildren<QQuickItem*>()) {
        if (button->inherits("QQuickAbstractButton") && button->property("text").toString() == u"Open") {
            openButton = button;
        }
    }
    ASSERT_NE(openButton, nullptr);
    EXPECT_FALSE(openButton->isEnabled());
    clickItem(openButton);
    QQuickTest::qWaitForPolish(window());
    EXPECT_TRUE(requests->pending());
    // A dialog that answers Open all the same (a platform's own one) answers with nothing.
    QObject* host = window()->findChild<QObject*>(QStringLiteral("openLocationDialog"));
    ASSERT_NE(host, nullptr);
    QMetaObject::invokeMethod(host, "accept");
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(test::isShown(item(QStringLiteral("attachedFilePreview"))));
    EXPECT_TRUE(test::isShown(item(QStringLiteral("fileUploadArea"))));
    EXPECT_TRUE(messenger().text().isEmpty()) << messenger().text().toStdString();
}

// A documents folder that the desktop names but that does not exist (a fresh account on a minimal
// desktop): the save dialog opens in the home folder, and Enter saves the export there. (It opened
// in the missing folder, where saving failed: "Export failed: Cannot write … No such file or
// directory".)
TEST_F(FileDialogWindowTest, WithoutADocumentsFolderTheSaveDialogOpensAtHomeAndSaves) {
    const QString home = this->home();
    m_documents = m_home.filePath(QStringLiteral("Missing"));

    start(false);
    open(QStringLiteral("/account/export-import"));
    clickItem(shown(QStringLiteral("exportButton")));
    QObject* dialog = shownSaveDialog();
    ASSERT_NE(dialog, nullptr);
    SaveLocationRequests* requests = state().saveLocationRequests();
    ASSERT_TRUE(requests->pending());
    EXPECT_EQ(dialog->property("folder").toUrl(), QUrl::fromLocalFile(home));
    const QString name = requests->suggestedName();
    QQuickItem* saveButton = item(QStringLiteral("saveDialogSave"));
    ASSERT_NE(saveButton, nullptr);
    ASSERT_TRUE(waitUntil([&] { return saveButton->isEnabled(); }));
    clickItem(saveButton);
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); }));
    EXPECT_TRUE(waitUntil([&] { return messenger().text() == QStringLiteral("Export saved as ") + name + QStringLiteral(" in ~"); }))
        << messenger().text().toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(home).filePath(name)));
    EXPECT_FALSE(QFileInfo::exists(m_home.filePath(QStringLiteral("Missing")))) << "nothing is made behind the user's back";
}

// A name of the user's own, typed into the save dialog's name field: however the dialog is ended,
// the export is saved under that name (with the type's extension where it has none) in the
// dialog's folder, or the user is told why not in the language of the window, the folder named as
// the dialog showed it. (A typed name ended as a cancel; a name without ".json" was written as
// typed; a failure read "Cannot write" and the machine's whole path, in English inside a German
// sentence.)
struct TypedNameCase {
    const char* name;
    // What is typed over the suggested name.
    const char* typed;
    // Ends the dialog: Enter in the name field, or Tab to Save and Enter there.
    bool byEnter;
    // The file written, relative to the documents folder; empty when nothing may be written.
    const char* written;
    // The snack bar's text once the dialog is done.
    const char* told;
    const char* locale = "en";
    // The window's width; 0: the harness's.
    int width = 0;
};

void PrintTo(const TypedNameCase& c, std::ostream* os) { *os << c.name; }

// Longer than a file system holds (255 bytes).
const char* const kFileDialogLongName =
    "a-name-much-longer-than-any-folder-holds-a-name-much-longer-than-any-folder-holds-a-name-much-longer-than-"
    "any-folder-holds-a-name-much-longer-than-any-folder-holds-a-name-much-longer-than-any-folder-holds-a-name-"
    "much-longer-than-any-folder-holds-a-name-much-longer-than-any-folder-holds.json";

class TypedSaveNameTest : public FileDialogWindowTest, public ::testing::WithParamInterface<TypedNameCase> {};

TEST_P(TypedSaveNameTest, SavesUnderThatNameOrSaysWhyNot) {
    const TypedNameCase& c = GetParam();
    setLocale(QString::fromLatin1(c.locale));
    if (c.width > 0) {
        setWindowSize(QSize(c.width, 720));
    }
    start(false);
    ASSERT_NE(exportByKeys(), nullptr);
    QObject* dialog = shownSaveDialog();
    ASSERT_NE(dialog, nullptr);
    SaveLocationRequests* requests = state().saveLocationRequests();
    ASSERT_TRUE(requests->pending());
    QQuickItem* field = item(QStringLiteral("saveDialogName"));
    QQuickItem* saveButton = item(QStringLiteral("saveDialogSave"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(saveButton, nullptr);
    // The name is selected as the dialog opens: typing replaces it.
    test::typeText(window(), QString::fromUtf8(c.typed));
    ASSERT_EQ(field->property("text").toString(), QString::fromUtf8(c.typed));
    QQuickTest::qWaitForPolish(window());
    screenshot(QStringLiteral("file-dialog-typed-%1").arg(QLatin1String(c.name)));
    if (!c.byEnter) {
        // Tab from the name reaches Save after Cancel, each with its ring.
        QTest::keyClick(window(), Qt::Key_Tab);
        ASSERT_EQ(focusedName(), QStringLiteral("saveDialogCancel"));
        EXPECT_TRUE(window()->activeFocusItem()->property("visualFocus").toBool());
        QTest::keyClick(window(), Qt::Key_Tab);
        ASSERT_EQ(focusedName(), QStringLiteral("saveDialogSave"));
        EXPECT_TRUE(saveButton->property("visualFocus").toBool());
    }
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); })) << "the dialog is still open";
    const QString written = QString::fromUtf8(c.written);
    EXPECT_TRUE(waitUntil([&] { return messenger().text() == QString::fromUtf8(c.told); }))
        << messenger().text().toStdString();
    waitUntil([&] {
        QObject* bar = window()->findChild<QObject*>(QStringLiteral("rootSnackBar"));
        return bar && bar->property("opened").toBool();
    });
    QQuickTest::qWaitForPolish(window());
    screenshot(QStringLiteral("file-dialog-told-%1").arg(QLatin1String(c.name)));
    if (!written.isEmpty()) {
        const QString path = QDir(documents()).filePath(written);
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_TRUE(contentOf(written).startsWith("{\"schema_version\"")) << "the export itself";
    }
    // Nothing was written under the suggested name instead.
    EXPECT_FALSE(QFileInfo::exists(QDir(documents()).filePath(requests->suggestedName())));
    EXPECT_FALSE(QFileInfo::exists(QDir(documents()).filePath(QString::fromUtf8(c.typed)))
                 && written != QString::fromUtf8(c.typed));
}

INSTANTIATE_TEST_SUITE_P(
    Names, TypedSaveNameTest,
    ::testing::Values(TypedNameCase{"SaveButton", "mine.json", false, "mine.json", "Export saved as mine.json in ~/Documents"},
                      TypedNameCase{"SpacesInTheName", "my links 2.json", true, "my links 2.json",
                                    "Export saved as my links 2.json in ~/Documents"},
                      TypedNameCase{"HashInTheName", "links#1.json", true, "links#1.json",
                                    "Export saved as links#1.json in ~/Documents"},
                      TypedNameCase{"WithoutTheExtension", "mine", true, "mine.json",
                                    "Export saved as mine.json in ~/Documents"},
                      TypedNameCase{"WithoutTheExtensionGerman", "meine-links", false, "meine-links.json",
                                    "Export gespeichert als meine-links.json in ~/Documents", "de"},
                      TypedNameCase{"IntoAFolderThatIsNotThere", "missing/mine.json", true, "",
                                    "Export failed: The file could not be written in ~/Documents/missing: the folder "
                                    "does not exist."},
                      TypedNameCase{"IntoAFolderThatIsNotThereGerman", "fehlt/meine.json", true, "",
                                    "Export fehlgeschlagen: Die Datei konnte nicht in ~/Documents/fehlt geschrieben "
                                    "werden: Der Ordner existiert nicht.",
                                    "de"},
                      // A file's name taken for a folder's.
                      TypedNameCase{"UnderAFilesName", "notes.md/mine.json", true, "",
                                    "Export failed: The file could not be written in ~/Documents/notes.md: the folder "
                                    "does not exist."},
                      TypedNameCase{"NameTooLong", kFileDialogLongName, false, "",
                                    "Export failed: The file could not be written in ~/Documents: the name is too "
                                    "long.",
                                    "en", 1280},
                      TypedNameCase{"NameTooLongGerman", kFileDialogLongName, true, "",
                                    "Export fehlgeschlagen: Die Datei konnte nicht in ~/Documents geschrieben werden: "
                                    "Der Name ist zu lang.",
                                    "de", 360}),
    [](const auto& info) { return std::string(info.param.name); });

// Enter at once, as the dialog opens: the suggested name is written, and the user's own files in
// the folder, first in the list, stay as they were. (The focus stood in the file list, where Enter
// took its first row: the user's file was replaced by the export.)
struct EnterAtOnceCase {
    const char* name;
    const char* locale;
    // The user's own file, first in the list.
    const char* own;
    const char* told;
};

class SaveDialogEnterAtOnce : public FileDialogWindowTest, public ::testing::WithParamInterface<EnterAtOnceCase> {};

TEST_P(SaveDialogEnterAtOnce, WritesTheSuggestedNameAndLeavesTheUsersFiles) {
    const EnterAtOnceCase& c = GetParam();
    write(QString::fromUtf8(c.own), "the user's own");
    setLocale(QString::fromLatin1(c.locale));
    start(false);
    QQuickItem* exportButton = exportByKeys();
    ASSERT_NE(exportButton, nullptr);
    ASSERT_NE(shownSaveDialog(), nullptr);
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* row = item(QStringLiteral("saveDialogRow0"));
        return row && row->property("text").toString() == QString::fromUtf8(c.own);
    }));
    SaveLocationRequests* requests = state().saveLocationRequests();
    const QString name = requests->suggestedName();
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); }));
    EXPECT_TRUE(waitUntil([&] { return messenger().text() == QString::fromUtf8(c.told).arg(name); }))
        << messenger().text().toStdString();
    EXPECT_TRUE(contentOf(name).startsWith("{\"schema_version\""));
    EXPECT_EQ(contentOf(QString::fromUtf8(c.own)), QByteArray("the user's own"));
    ASSERT_TRUE(waitUntil([&] { return exportButton->hasActiveFocus(); })) << focusedName().toStdString();
    EXPECT_TRUE(exportButton->property("visualFocus").toBool());
}

INSTANTIATE_TEST_SUITE_P(
    Locales, SaveDialogEnterAtOnce,
    ::testing::Values(EnterAtOnceCase{"English", "en", "a-import-5001.json", "Export saved as %1 in ~/Documents"},
                      EnterAtOnceCase{"German", "de", "aaa-meine-notizen.json", "Export gespeichert als %1 in ~/Documents"}),
    [](const auto& info) { return std::string(info.param.name); });

// A name that is taken: the question's default keeps the file (Enter, Escape), and the dialog is
// back on the name; only Replace, reached by Tab, writes over it. (The file was replaced without a
// word.)
struct TakenNameCase {
    const char* name;
    const char* locale;
    // The key that answers the question: Enter on its default, Escape, or Tab and Enter.
    const char* answer;
    bool replaced;
    // The question's title and the message once saved.
    const char* title;
    const char* told;
};

class SaveDialogTakenName : public FileDialogWindowTest, public ::testing::WithParamInterface<TakenNameCase> {};

TEST_P(SaveDialogTakenName, IsReplacedOnlyWhenTheUserSaysSo) {
    const TakenNameCase& c = GetParam();
    write(QStringLiteral("existing.json"), "the user's text");
    setLocale(QString::fromLatin1(c.locale));
    start(false);
    QQuickItem* exportButton = exportByKeys();
    ASSERT_NE(exportButton, nullptr);
    ASSERT_NE(shownSaveDialog(), nullptr);
    SaveLocationRequests* requests = state().saveLocationRequests();
    test::typeText(window(), QStringLiteral("existing.json"));
    QTest::keyClick(window(), Qt::Key_Return);
    QQuickItem* keep = shown(QStringLiteral("confirmDialogCancel"));
    ASSERT_NE(keep, nullptr) << "no question before replacing";
    EXPECT_EQ(textOf(QStringLiteral("confirmDialogTitle")), QString::fromUtf8(c.title));
    ASSERT_TRUE(waitUntil([&] { return keep->hasActiveFocus(); })) << focusedName().toStdString();
    EXPECT_TRUE(keep->property("visualFocus").toBool()) << "the default button shows its ring";
    QQuickTest::qWaitForPolish(window());
    screenshot(QStringLiteral("file-dialog-replace-%1").arg(QLatin1String(c.name)));
    EXPECT_EQ(contentOf(QStringLiteral("existing.json")), QByteArray("the user's text"));
    const QString answer = QString::fromLatin1(c.answer);
    if (answer == u"tabEnter") {
        QTest::keyClick(window(), Qt::Key_Tab);
        ASSERT_EQ(focusedName(), QStringLiteral("confirmDialogConfirm"));
        QTest::keyClick(window(), Qt::Key_Return);
    } else {
        QTest::keyClick(window(), answer == u"escape" ? Qt::Key_Escape : Qt::Key_Return);
    }
    if (c.replaced) {
        ASSERT_TRUE(waitUntil([&] { return !requests->pending(); }));
        EXPECT_TRUE(waitUntil([&] { return messenger().text() == QString::fromUtf8(c.told); }))
            << messenger().text().toStdString();
        EXPECT_TRUE(waitUntil([&] { return contentOf(QStringLiteral("existing.json")).startsWith("{\"schema_version\""); }));
        ASSERT_TRUE(waitUntil([&] { return exportButton->hasActiveFocus(); })) << focusedName().toStdString();
        return;
    }
    // Kept: the dialog is back on the name, selected; Escape then cancels.
    QQuickItem* field = item(QStringLiteral("saveDialogName"));
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); })) << focusedName().toStdString();
    EXPECT_EQ(field->property("selectedText").toString(), QStringLiteral("existing.json"));
    EXPECT_TRUE(requests->pending());
    EXPECT_TRUE(saveDialogOpen());
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(contentOf(QStringLiteral("existing.json")), QByteArray("the user's text"));
    EXPECT_TRUE(messenger().text().isEmpty()) << messenger().text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return exportButton->hasActiveFocus(); })) << focusedName().toStdString();
    EXPECT_TRUE(exportButton->property("visualFocus").toBool());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SaveDialogTakenName,
    ::testing::Values(TakenNameCase{"KeptByEnter", "en", "enter", false, "Replace existing.json?", ""},
                      TakenNameCase{"KeptByEscape", "en", "escape", false, "Replace existing.json?", ""},
                      TakenNameCase{"KeptByEnterGerman", "de", "enter", false, "existing.json ersetzen?", ""},
                      TakenNameCase{"Replaced", "en", "tabEnter", true, "Replace existing.json?",
                                    "Export saved as existing.json in ~/Documents"},
                      TakenNameCase{"ReplacedGerman", "de", "tabEnter", true, "existing.json ersetzen?",
                                    "Export gespeichert als existing.json in ~/Documents"}),
    [](const auto& info) { return std::string(info.param.name); });

// At the window's smallest size the dialog fits: every control inside the window, the name field
// wide enough to read, the type's text whole, and Tab going round every control, each showing its
// ring. (At 360 px the name field was a sliver, the type gone and Cancel cut; the focus opened in
// the list, ten Tabs from the name.)
struct NarrowLook {
    const char* name;
    bool dark;
    const char* locale;
};

class SaveDialogNarrow : public FileDialogWindowTest, public ::testing::WithParamInterface<NarrowLook> {
protected:
    void picture(const char* what) {
        QQuickTest::qWaitForPolish(window());
        screenshot(QStringLiteral("file-dialog-%1-%2").arg(QLatin1String(what), QLatin1String(GetParam().name)));
    }
};

TEST_P(SaveDialogNarrow, FitsAndGoesRoundByTab) {
    setWindowSize(QSize(360, 480));
    start(false);
    setLook(GetParam().dark, QString::fromLatin1(GetParam().locale));
    QDir().mkpath(QDir(documents()).filePath(QStringLiteral("Projects")));
    ASSERT_NE(exportByKeys(), nullptr);
    QObject* dialog = shownSaveDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(window()->width(), 360);
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("saveDialogRow1")) != nullptr; }));
    QQuickTest::qWaitForPolish(window());
    const QRectF inside(0, 0, window()->width(), window()->height());
    for (const char* name : {"saveDialogTitle", "saveDialogUp", "saveDialogFolder", "saveDialogFiles", "saveDialogName",
                             "saveDialogType", "saveDialogCancel", "saveDialogSave"}) {
        QQuickItem* control = item(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(test::isShown(control)) << name;
        const QRectF box = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        EXPECT_TRUE(inside.contains(box)) << name << " lies outside the window";
        EXPECT_GT(box.height(), 0) << name;
    }
    EXPECT_GE(item(QStringLiteral("saveDialogName"))->width(), 240) << "the name field is a sliver";
    QQuickItem* type = item(QStringLiteral("saveDialogType"));
    EXPECT_LE(type->implicitWidth(), type->width()) << "the type's text is cut";
    QQuickItem* files = item(QStringLiteral("saveDialogFiles"));
    EXPECT_GE(files->height(), 48) << "the list shows at least a row";
    picture("narrow");
    // Round the dialog by Tab: every control once, back to the name, each with its ring.
    const QStringList round{QStringLiteral("saveDialogCancel"), QStringLiteral("saveDialogSave"),
                            QStringLiteral("saveDialogUp"), QStringLiteral("saveDialogFiles"),
                            QStringLiteral("saveDialogName")};
    for (const QString& expected : round) {
        QTest::keyClick(window(), Qt::Key_Tab);
        QQuickItem* control = item(expected);
        ASSERT_TRUE(control->hasActiveFocus()) << "expected " << expected.toStdString() << ", focus in "
                                               << focusedName().toStdString();
        if (control->metaObject()->indexOfProperty("visualFocus") >= 0) {
            EXPECT_TRUE(control->property("visualFocus").toBool()) << expected.toStdString();
        }
    }
    // The list by keys: the first row is current with its ring; Enter opens the folder.
    QTest::keyClick(window(), Qt::Key_Backtab);
    ASSERT_TRUE(files->hasActiveFocus()) << focusedName().toStdString();
    EXPECT_EQ(files->property("currentIndex").toInt(), 0);
    picture("narrow-list");
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return dialog->property("folder").toUrl() == QUrl::fromLocalFile(QDir(documents()).filePath(QStringLiteral("Projects")));
    }));
    EXPECT_TRUE(waitUntil([&] { return textOf(QStringLiteral("saveDialogFolder")) == QStringLiteral("~/Documents/Projects"); }));
    QTest::keyClick(window(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return dialog->property("folder").toUrl() == QUrl::fromLocalFile(documents()); }));
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !state().saveLocationRequests()->pending(); }));
}

INSTANTIATE_TEST_SUITE_P(Looks, SaveDialogNarrow,
                         ::testing::Values(NarrowLook{"lightEnglish", false, "en"}, NarrowLook{"darkGerman", true, "de"},
                                           NarrowLook{"darkEnglish", true, "en"}, NarrowLook{"lightGerman", false, "de"}),
                         [](const auto& info) { return std::string(info.param.name); });

// "Share as" Markdown or HTML: the file goes through the same dialog, is written under the name
// typed with its type's extension, and the user is told where it went. (It was saved without the
// extension and without a word.)
struct ShareAsCase {
    const char* name;
    const char* locale;
    const char* mode;
    const char* typed;
    const char* written;
    const char* told;
};

class SaveDialogShareAs : public FileDialogWindowTest, public ::testing::WithParamInterface<ShareAsCase> {};

TEST_P(SaveDialogShareAs, WritesTheTypedNameWithItsExtensionAndSaysWhere) {
    const ShareAsCase& c = GetParam();
    write(QString::fromUtf8(c.written), "the user's own");
    setLocale(QString::fromLatin1(c.locale));
    start();
    LinkEntity link;
    link.id = QStringLiteral("e1");
    link.userId = test::kHarnessUser;
    link.workspaceId = test::kHarnessUser;
    link.title = QStringLiteral("A readable title");
    link.url = QStringLiteral("https://news.example/story");
    link.sourceType = QStringLiteral("manual");
    link.aiProcessingState = QStringLiteral("completed");
    link.createdAt = QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);
    test::awaitTask(services().linkRepository()->saveLink(link));
    open(QStringLiteral("/link/e1"));
    clickItem(shown(QStringLiteral("detailShare")));
    clickItem(shown(QStringLiteral("shareMode_") + QString::fromLatin1(c.mode)));
    ASSERT_NE(shownSaveDialog(), nullptr);
    SaveLocationRequests* requests = state().saveLocationRequests();
    // The name first given is taken: the question keeps the user's file.
    test::typeText(window(), QString::fromUtf8(c.typed));
    QTest::keyClick(window(), Qt::Key_Return);
    QQuickItem* keep = shown(QStringLiteral("confirmDialogCancel"));
    ASSERT_NE(keep, nullptr) << "no question before replacing";
    ASSERT_TRUE(waitUntil([&] { return keep->hasActiveFocus(); }));
    QTest::keyClick(window(), Qt::Key_Return);
    QQuickItem* field = item(QStringLiteral("saveDialogName"));
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    EXPECT_EQ(contentOf(QString::fromUtf8(c.written)), QByteArray("the user's own"));
    // Another name, without the extension.
    test::typeText(window(), QStringLiteral("mine"));
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); }));
    const QString mine = QStringLiteral("mine.") + QFileInfo(QString::fromUtf8(c.written)).suffix();
    EXPECT_TRUE(waitUntil([&] { return messenger().text() == QString::fromUtf8(c.told).arg(mine); }))
        << messenger().text().toStdString();
    EXPECT_TRUE(contentOf(mine).contains("https://news.example/story"));
    EXPECT_FALSE(QFileInfo::exists(QDir(documents()).filePath(QStringLiteral("mine"))));
    EXPECT_EQ(contentOf(QString::fromUtf8(c.written)), QByteArray("the user's own"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SaveDialogShareAs,
    ::testing::Values(ShareAsCase{"Markdown", "en", "exportMarkdown", "notes", "notes.md", "Saved %1 in ~/Documents"},
                      ShareAsCase{"Html", "en", "exportHtml", "page.html", "page.html", "Saved %1 in ~/Documents"},
                      ShareAsCase{"MarkdownGerman", "de", "exportMarkdown", "notizen", "notizen.md",
                                  "%1 gespeichert in ~/Documents"}),
    [](const auto& info) { return std::string(info.param.name); });

// A name the save would not write as shown: only dots (a hidden "...json" the dialog then never
// lists), only blanks, or a folder's name (with the type's extension). The dialog says why under
// the name, Save waits, Enter ends nothing and asks nothing, and another name is then saved.
// (Dots wrote a hidden file; blanks greyed Save without a word; a folder was offered for
// replacing, and Replace then failed.)
struct RefusedNameCase {
    const char* name;
    const char* locale;
    const char* typed;
    // The line under the name.
    const char* said;
    int width = 1280;
    bool dark = false;
};

void PrintTo(const RefusedNameCase& c, std::ostream* os) { *os << c.name; }

class SaveDialogRefusedName : public FileDialogWindowTest, public ::testing::WithParamInterface<RefusedNameCase> {};

TEST_P(SaveDialogRefusedName, SaysWhyAndStaysOpen) {
    const RefusedNameCase& c = GetParam();
    // A folder under the export's type: "folder" with the extension added is its name.
    QDir().mkpath(QDir(documents()).filePath(QStringLiteral("folder.json")));
    setWindowSize(QSize(c.width, 720));
    start(false);
    setLook(c.dark, QString::fromLatin1(c.locale));
    ASSERT_NE(exportByKeys(), nullptr);
    ASSERT_NE(shownSaveDialog(), nullptr);
    SaveLocationRequests* requests = state().saveLocationRequests();
    QQuickItem* field = item(QStringLiteral("saveDialogName"));
    QQuickItem* saveButton = item(QStringLiteral("saveDialogSave"));
    ASSERT_NE(saveButton, nullptr);
    EXPECT_TRUE(saveButton->isEnabled()) << "the suggested name is saved";
    test::typeText(window(), QString::fromUtf8(c.typed));
    ASSERT_EQ(field->property("text").toString(), QString::fromUtf8(c.typed));
    QTest::keyClick(window(), Qt::Key_Return);
    QQuickItem* line = shown(QStringLiteral("saveDialogNameProblem"));
    ASSERT_NE(line, nullptr) << "nothing says why";
    EXPECT_EQ(line->property("text").toString(), QString::fromUtf8(c.said));
    EXPECT_FALSE(saveButton->isEnabled());
    QQuickTest::qWaitForPolish(window());
    const QRectF inside(0, 0, window()->width(), window()->height());
    const QRectF box = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
    EXPECT_TRUE(inside.contains(box)) << "the line lies outside the window";
    screenshot(QStringLiteral("file-dialog-refused-%1").arg(QLatin1String(c.name)));
    // Nothing ended, nothing was asked, and the focus is on the name, to type another.
    EXPECT_TRUE(requests->pending());
    EXPECT_TRUE(saveDialogOpen());
    EXPECT_FALSE(requests->replaceAsked());
    EXPECT_FALSE(test::isShown(item(QStringLiteral("confirmDialogCancel")))) << "a question about a folder";
    EXPECT_TRUE(field->hasActiveFocus()) << focusedName().toStdString();
    // Tab from the name passes over the waiting Save.
    QTest::keyClick(window(), Qt::Key_Tab);
    QTest::keyClick(window(), Qt::Key_Tab);
    EXPECT_NE(focusedName(), QStringLiteral("saveDialogSave"));
    field->forceActiveFocus(Qt::BacktabFocusReason);
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    test::typeText(window(), QStringLiteral("mine"));
    EXPECT_FALSE(test::isShown(item(QStringLiteral("saveDialogNameProblem"))));
    EXPECT_TRUE(saveButton->isEnabled());
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); }));
    EXPECT_TRUE(waitUntil([&] { return contentOf(QStringLiteral("mine.json")).startsWith("{\"schema_version\""); }));
    const QStringList hidden = QDir(documents()).entryList(QDir::Hidden | QDir::Files);
    for (const QString& name : hidden) {
        EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString() << " was written";
    }
    EXPECT_TRUE(QFileInfo(QDir(documents()).filePath(QStringLiteral("folder.json"))).isDir());
}

INSTANTIATE_TEST_SUITE_P(
    Names, SaveDialogRefusedName,
    ::testing::Values(RefusedNameCase{"Dots", "en", "...", "The name cannot be only dots."},
                      RefusedNameCase{"DotsGerman", "de", "...", "Der Name darf nicht nur aus Punkten bestehen.", 360},
                      RefusedNameCase{"Blanks", "en", "   ", "The name cannot be only spaces.", 360, true},
                      RefusedNameCase{"BlanksGerman", "de", "   ", "Der Name darf nicht nur aus Leerzeichen bestehen."},
                      RefusedNameCase{"Folder", "en", "folder", "folder.json is a folder. Choose another name."},
                      RefusedNameCase{"FolderNarrowDark", "en", "folder.json",
                                      "folder.json is a folder. Choose another name.", 360, true},
                      RefusedNameCase{"FolderGerman", "de", "folder",
                                      "folder.json ist ein Ordner. Wähle einen anderen Namen."},
                      RefusedNameCase{"FolderGermanNarrow", "de", "folder.json",
                                      "folder.json ist ein Ordner. Wähle einen anderen Namen.", 360}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder's files of the type offered are listed whatever the letter case of their extension.
// (A file saved as "Links.JSON" was not listed afterwards.)
class SaveDialogTypeFilter : public FileDialogWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SaveDialogTypeFilter, ListsTheTypeInAnyLetterCase) {
    write(QStringLiteral("Links.JSON"), "{}");
    write(QStringLiteral("older.Json"), "{}");
    setLocale(QString::fromLatin1(GetParam()));
    start(false);
    ASSERT_NE(exportByKeys(), nullptr);
    ASSERT_NE(shownSaveDialog(), nullptr);
    QStringList listed;
    EXPECT_TRUE(waitUntil([&] {
        listed.clear();
        for (int row = 0; QQuickItem* found = item(QStringLiteral("saveDialogRow%1").arg(row)); ++row) {
            listed << found->property("text").toString();
        }
        return listed.size() == 3;
    })) << listed.join(u',').toStdString();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("backup.json"), QStringLiteral("Links.JSON"),
                                   QStringLiteral("older.Json")}));
    // By keys: Tab back to the list, the first row, down to "Links.JSON", Enter takes its name,
    // and Enter in the name asks before replacing it.
    QTest::keyClick(window(), Qt::Key_Backtab);
    ASSERT_TRUE(item(QStringLiteral("saveDialogFiles"))->hasActiveFocus()) << focusedName().toStdString();
    QTest::keyClick(window(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return focusedName() == QStringLiteral("saveDialogName"); })) << focusedName().toStdString();
    EXPECT_EQ(item(QStringLiteral("saveDialogName"))->property("text").toString(), QStringLiteral("Links.JSON"));
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_NE(shown(QStringLiteral("confirmDialogCancel")), nullptr);
    EXPECT_TRUE(state().saveLocationRequests()->replaceAsked());
    QTest::keyClick(window(), Qt::Key_Escape);
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !state().saveLocationRequests()->pending(); }));
    EXPECT_EQ(contentOf(QStringLiteral("Links.JSON")), QByteArray("{}"));
}

INSTANTIATE_TEST_SUITE_P(Locales, SaveDialogTypeFilter, ::testing::Values("en", "de"),
                         [](const auto& info) { return std::string(info.param); });

// The replace question's default button shows its ring however the name field was reached: by the
// dialog opening, or by Shift+Tab back from Cancel or from the list. (After Shift+Tab the
// question opened with no ring on its default.)
struct ReplaceRingCase {
    const char* name;
    const char* locale;
    // Keys pressed in the name field before the name is typed: Tab then Shift+Tab, or Shift+Tab
    // then Tab.
    bool fromCancel;
    const char* title;
};

class SaveDialogReplaceRing : public FileDialogWindowTest, public ::testing::WithParamInterface<ReplaceRingCase> {};

TEST_P(SaveDialogReplaceRing, TheDefaultShowsItsRing) {
    const ReplaceRingCase& c = GetParam();
    write(QStringLiteral("existing.json"), "the user's text");
    setLocale(QString::fromLatin1(c.locale));
    start(false);
    ASSERT_NE(exportByKeys(), nullptr);
    ASSERT_NE(shownSaveDialog(), nullptr);
    test::typeText(window(), QStringLiteral("existing.json"));
    if (c.fromCancel) {
        QTest::keyClick(window(), Qt::Key_Tab);
        ASSERT_EQ(focusedName().toStdString(), "saveDialogCancel");
        QTest::keyClick(window(), Qt::Key_Backtab);
    } else {
        QTest::keyClick(window(), Qt::Key_Backtab);
        ASSERT_TRUE(item(QStringLiteral("saveDialogFiles"))->hasActiveFocus()) << focusedName().toStdString();
        QTest::keyClick(window(), Qt::Key_Tab);
    }
    ASSERT_EQ(focusedName().toStdString(), "saveDialogName");
    QTest::keyClick(window(), Qt::Key_Return);
    QQuickItem* keep = shown(QStringLiteral("confirmDialogCancel"));
    ASSERT_NE(keep, nullptr) << "no question before replacing";
    EXPECT_EQ(textOf(QStringLiteral("confirmDialogTitle")), QString::fromUtf8(c.title));
    ASSERT_TRUE(waitUntil([&] { return keep->hasActiveFocus(); })) << focusedName().toStdString();
    EXPECT_TRUE(keep->property("visualFocus").toBool()) << "the default button shows no ring";
    // Kept by Enter: back on the name; asked again, the ring is there again.
    QTest::keyClick(window(), Qt::Key_Return);
    QQuickItem* field = item(QStringLiteral("saveDialogName"));
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); })) << focusedName().toStdString();
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return keep->hasActiveFocus(); })) << focusedName().toStdString();
    EXPECT_TRUE(keep->property("visualFocus").toBool()) << "asked again, the default shows no ring";
    QQuickTest::qWaitForPolish(window());
    screenshot(QStringLiteral("file-dialog-replace-ring-%1").arg(QLatin1String(c.name)));
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); })) << focusedName().toStdString();
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !state().saveLocationRequests()->pending(); }));
    EXPECT_EQ(contentOf(QStringLiteral("existing.json")), QByteArray("the user's text"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SaveDialogReplaceRing,
    ::testing::Values(ReplaceRingCase{"BackFromCancel", "en", true, "Replace existing.json?"},
                      ReplaceRingCase{"BackFromCancelGerman", "de", true, "existing.json ersetzen?"},
                      ReplaceRingCase{"OnFromTheList", "en", false, "Replace existing.json?"},
                      ReplaceRingCase{"OnFromTheListGerman", "de", false, "existing.json ersetzen?"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every way in names the dialog and suggests the file's own name with its extension once: "Share
// as" (a Markdown file), "Download file" of an entry named after its file. (The "Share as" dialog
// had no title; "Download file" offered "sample-note.txt.txt", which Enter wrote.)
struct WayInCase {
    const char* name;
    const char* locale;
    const char* mode;
    const char* title;
    // The name suggested; empty: the generated file's own (with its ".md").
    const char* suggested;
    int width;
    bool dark;
};

void PrintTo(const WayInCase& c, std::ostream* os) { *os << c.name; }

// A stored text file's entry, its detail, and the save dialog of its "Share as" sheet in the given
// mode, each reached by keys.
class ShareSheetDialogTest : public FileDialogWindowTest {
protected:
    void openSaveDialogFromShare(const char* modeName) {
        test::putFileUnder(tempPath(), QStringLiteral("files/sample-note.txt"), "the note's text");
        LinkEntity link;
        link.id = QStringLiteral("e1");
        link.userId = test::kHarnessUser;
        link.workspaceId = test::kHarnessUser;
        link.title = QStringLiteral("sample-note.txt");
        link.sourceType = QStringLiteral("document_text");
        link.localMediaPath = QStringLiteral("files/sample-note.txt");
        link.aiProcessingState = QStringLiteral("completed");
        link.createdAt = QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);
        test::awaitTask(services().linkRepository()->saveLink(link));
        open(QStringLiteral("/link/e1"));
        QQuickItem* share = shown(QStringLiteral("detailShare"));
        ASSERT_NE(share, nullptr);
        share->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window(), Qt::Key_Return);
        QQuickItem* mode = shown(QStringLiteral("shareMode_") + QString::fromLatin1(modeName));
        ASSERT_NE(mode, nullptr);
        mode->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window(), Qt::Key_Return);
        ASSERT_NE(shownSaveDialog(), nullptr);
    }
};

class SaveDialogWayIn : public ShareSheetDialogTest, public ::testing::WithParamInterface<WayInCase> {};

TEST_P(SaveDialogWayIn, TitlesTheDialogAndSuggestsTheFilesOwnName) {
    const WayInCase& c = GetParam();
    setWindowSize(QSize(c.width, 720));
    start();
    setLook(c.dark, QString::fromLatin1(c.locale));
    ASSERT_NO_FATAL_FAILURE(openSaveDialogFromShare(c.mode));
    SaveLocationRequests* requests = state().saveLocationRequests();
    QQuickItem* title = shown(QStringLiteral("saveDialogTitle"));
    ASSERT_NE(title, nullptr) << "the dialog has no title";
    EXPECT_EQ(title->property("text").toString(), QString::fromUtf8(c.title));
    EXPECT_LE(title->implicitWidth(), title->width()) << "the title is cut";
    QString suggested = QString::fromUtf8(c.suggested);
    if (suggested.isEmpty()) {
        suggested = requests->suggestedName();
        EXPECT_TRUE(suggested.endsWith(QStringLiteral(".md")) && !suggested.endsWith(QStringLiteral(".md.md")))
            << suggested.toStdString();
    }
    QQuickItem* field = item(QStringLiteral("saveDialogName"));
    EXPECT_EQ(field->property("text").toString(), suggested);
    EXPECT_EQ(field->property("selectedText").toString(), suggested);
    QQuickTest::qWaitForPolish(window());
    screenshot(QStringLiteral("file-dialog-way-in-%1").arg(QLatin1String(c.name)));
    // Enter writes the name shown.
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); }));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(QDir(documents()).filePath(suggested)); }))
        << suggested.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(documents()).filePath(suggested + QStringLiteral(".txt"))));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SaveDialogWayIn,
    ::testing::Values(WayInCase{"ShareAs", "en", "exportMarkdown", "Share as", "", 1280, false},
                      WayInCase{"ShareAsGermanNarrow", "de", "exportMarkdown", "Teilen als", "", 360, true},
                      WayInCase{"ShareAsNarrow", "en", "exportMarkdown", "Share as", "", 360, false},
                      WayInCase{"ShareAsGerman", "de", "exportMarkdown", "Teilen als", "", 1280, false},
                      WayInCase{"DownloadFile", "en", "downloadLocalFile", "Download file", "sample-note.txt", 1280,
                                false},
                      WayInCase{"DownloadFileGerman", "de", "downloadLocalFile", "Datei herunterladen",
                                "sample-note.txt", 360, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A file shared or downloaded into a place that cannot be written says why beside the folder, in
// the window's language, as the export does; the path and the system's text stay in the log.
struct ShareNotWrittenCase {
    const char* name;
    const char* locale;
    const char* mode;
    // Typed over the suggested name: into a folder that is not there.
    const char* typed;
    const char* told;
    int width;
};

void PrintTo(const ShareNotWrittenCase& c, std::ostream* os) { *os << c.name; }

class SaveDialogShareNotWritten : public ShareSheetDialogTest,
                                  public ::testing::WithParamInterface<ShareNotWrittenCase> {};

TEST_P(SaveDialogShareNotWritten, SaysWhyBesideTheFolder) {
    const ShareNotWrittenCase& c = GetParam();
    setWindowSize(QSize(c.width, 720));
    setLocale(QString::fromLatin1(c.locale));
    start();
    ASSERT_NO_FATAL_FAILURE(openSaveDialogFromShare(c.mode));
    SaveLocationRequests* requests = state().saveLocationRequests();
    test::typeText(window(), QString::fromUtf8(c.typed));
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); })) << "the dialog is still open";
    EXPECT_TRUE(waitUntil([&] { return messenger().text() == QString::fromUtf8(c.told); }))
        << messenger().text().toStdString();
    waitUntil([&] {
        QObject* bar = window()->findChild<QObject*>(QStringLiteral("rootSnackBar"));
        return bar && bar->property("opened").toBool();
    });
    QQuickTest::qWaitForPolish(window());
    screenshot(QStringLiteral("file-dialog-share-not-written-%1").arg(QLatin1String(c.name)));
    EXPECT_FALSE(QFileInfo::exists(QDir(documents()).filePath(QString::fromUtf8(c.typed).section(u'/', 0, 0))));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SaveDialogShareNotWritten,
    ::testing::Values(ShareNotWrittenCase{"ShareAs", "en", "exportMarkdown", "missing/notes.md",
                                          "The file could not be written in ~/Documents/missing: the folder does not "
                                          "exist.",
                                          1280},
                      ShareNotWrittenCase{"ShareAsGermanNarrow", "de", "exportMarkdown", "fehlt/notizen.md",
                                          "Die Datei konnte nicht in ~/Documents/fehlt geschrieben werden: Der Ordner "
                                          "existiert nicht.",
                                          360},
                      ShareNotWrittenCase{"DownloadFile", "en", "downloadLocalFile", "missing/note.txt",
                                          "The file could not be written in ~/Documents/missing: the folder does not "
                                          "exist.",
                                          1280},
                      ShareNotWrittenCase{"DownloadFileGerman", "de", "downloadLocalFile", "fehlt/notiz.txt",
                                          "Die Datei konnte nicht in ~/Documents/fehlt geschrieben werden: Der Ordner "
                                          "existiert nicht.",
                                          360}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Looks, FileDialogHostsTest,
                         ::testing::Values(DialogLook{"lightEnglish", false, "en"}, DialogLook{"darkGerman", true, "de"},
                                           DialogLook{"darkEnglish", true, "en"}, DialogLook{"lightGerman", false, "de"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
