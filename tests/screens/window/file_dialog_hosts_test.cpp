// The window's file dialogs over a real run: the export's save and the import's file choice reach
// the dialogs the window shows, which open in the documents folder, fill the window less a margin,
// show the chosen row readably, and answer with the user's choice or a cancel.

#include "screens/window/file_dialog_look.h"
#include "state/account_tools/links_export_import_controller.h"
#include "state/files/open_location_requests.h"
#include "state/files/save_location_requests.h"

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

    QString documents() const { return m_home.filePath(QStringLiteral("Documents")); }
    QString home() const { return m_home.filePath(QStringLiteral("home")); }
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
    start(false);
    setLook(GetParam().dark, QString::fromLatin1(GetParam().locale));
    open(QStringLiteral("/account/export-import"));
    QQuickItem* exportButton = shown(QStringLiteral("exportButton"));
    clickItem(exportButton);
    QObject* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    SaveLocationRequests* requests = state().saveLocationRequests();
    ASSERT_TRUE(requests->pending());
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(documents()));
    EXPECT_TRUE(requests->suggestedName().startsWith(QStringLiteral("quorvelin-links-export-")));
    expectFitted(dialog);
    picture("save");
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(messenger().text().isEmpty()) << messenger().text().toStdString();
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
    QObject* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    SaveLocationRequests* requests = state().saveLocationRequests();
    ASSERT_TRUE(requests->pending());
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(home));
    const QString name = requests->suggestedName();
    QQuickItem* saveButton = nullptr;
    for (QQuickItem* button : dialog->findChildren<QQuickItem*>()) {
        if (button->inherits("QQuickAbstractButton") && button->property("text").toString() == u"Save") {
            saveButton = button;
        }
    }
    ASSERT_NE(saveButton, nullptr);
    ASSERT_TRUE(waitUntil([&] { return saveButton->isEnabled(); }));
    clickItem(saveButton);
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); }));
    EXPECT_TRUE(waitUntil([&] { return messenger().text() == QStringLiteral("Export saved as ") + name; }))
        << messenger().text().toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(home).filePath(name)));
    EXPECT_FALSE(QFileInfo::exists(m_home.filePath(QStringLiteral("Missing")))) << "nothing is made behind the user's back";
}

// A name of the user's own, typed into the save dialog's name field: however the dialog is ended,
// the export is saved under that name in the dialog's folder, or the user is told why not. (The
// dialog answered with the folder and the name as a bare path, no file address: the save was taken
// for a cancel, and the dialog closed with no file written and no word said.)
struct TypedNameCase {
    const char* name;
    // What is typed over the suggested name.
    const char* typed;
    // Ends the dialog: the Save button, or Enter in the name field.
    bool byEnter;
    // The file written, relative to the documents folder; empty when nothing may be written.
    const char* written;
    // The snack bar's text once the dialog is done (its start, when nothing is written).
    const char* told;
};

void PrintTo(const TypedNameCase& c, std::ostream* os) { *os << c.name; }

class TypedSaveNameTest : public FileDialogWindowTest, public ::testing::WithParamInterface<TypedNameCase> {};

TEST_P(TypedSaveNameTest, SavesUnderThatNameOrSaysWhyNot) {
    const TypedNameCase& c = GetParam();
    start(false);
    open(QStringLiteral("/account/export-import"));
    clickItem(shown(QStringLiteral("exportButton")));
    QObject* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    SaveLocationRequests* requests = state().saveLocationRequests();
    ASSERT_TRUE(requests->pending());
    QQuickItem* field = nullptr;
    QQuickItem* saveButton = nullptr;
    for (QQuickItem* child : dialog->findChildren<QQuickItem*>()) {
        if (child->objectName() == u"fileNameTextField") {
            field = child;
        }
        if (child->inherits("QQuickAbstractButton") && child->property("text").toString() == u"Save") {
            saveButton = child;
        }
    }
    ASSERT_NE(field, nullptr);
    ASSERT_NE(saveButton, nullptr);
    ASSERT_TRUE(waitUntil([&] { return field->isVisible(); }));
    // Click into the name, take the suggestion away, type one's own.
    clickItem(field);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window(), Qt::Key_Backspace);
    test::typeText(window(), QString::fromUtf8(c.typed));
    ASSERT_EQ(field->property("text").toString(), QString::fromUtf8(c.typed));
    QQuickTest::qWaitForPolish(window());
    screenshot(QStringLiteral("file-dialog-typed-%1").arg(QLatin1String(c.name)));
    if (c.byEnter) {
        QTest::keyClick(window(), Qt::Key_Return);
    } else {
        ASSERT_TRUE(waitUntil([&] { return saveButton->isEnabled(); }));
        clickItem(saveButton);
    }
    ASSERT_TRUE(waitUntil([&] { return !requests->pending(); })) << "the dialog is still open";
    const QString written = QString::fromUtf8(c.written);
    // A failure names the path and the system's reason after its first words.
    EXPECT_TRUE(waitUntil([&] {
        return written.isEmpty() ? messenger().text().startsWith(QString::fromUtf8(c.told))
                                 : messenger().text() == QString::fromUtf8(c.told);
    })) << messenger().text().toStdString();
    if (!written.isEmpty()) {
        const QString path = QDir(documents()).filePath(written);
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith("{\"schema_version\"")) << "the export itself";
    }
    // Nothing was written under the suggested name instead.
    EXPECT_FALSE(QFileInfo::exists(QDir(documents()).filePath(requests->suggestedName())));
}

INSTANTIATE_TEST_SUITE_P(
    Names, TypedSaveNameTest,
    ::testing::Values(TypedNameCase{"SaveButton", "mine.json", false, "mine.json", "Export saved as mine.json"},
                      TypedNameCase{"SpacesInTheName", "my links 2.json", false, "my links 2.json",
                                    "Export saved as my links 2.json"},
                      TypedNameCase{"HashInTheName", "links#1.json", false, "links#1.json", "Export saved as links#1.json"},
                      TypedNameCase{"IntoAFolderThatIsNotThere", "missing/mine.json", false, "",
                                    "Export failed: Cannot write"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Looks, FileDialogHostsTest,
                         ::testing::Values(DialogLook{"lightEnglish", false, "en"}, DialogLook{"darkGerman", true, "de"},
                                           DialogLook{"darkEnglish", true, "en"}, DialogLook{"lightGerman", false, "de"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
