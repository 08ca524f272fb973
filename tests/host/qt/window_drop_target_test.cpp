/*
 * Sends synthetic drag and drop events to a window and checks which texts reach the target's
 * callback, then which items come out once those texts are classified, and finally how real paths
 * are sorted into kinds. The first fixture records the raw texts and counts the raises. The
 * derived one swaps in a target that feeds a share handler, whose state reports JSON items to a
 * listener. Events are delivered synchronously, so results can be checked as soon as the drop
 * helper returns.
 */
#include "host/qt/window_drop_target.h"

#include "host/core/share_intake_state.h"
#include "host/qt/qt_file_system.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

namespace qn::host {
namespace {

class WindowDropTargetTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        target = std::make_unique<WindowDropTarget>(
            &window, [this](const std::string& text) { handled.push_back(text); }, [this] { ++raised; });
    }

    // The content may sit in the QFile's buffer until its destructor closes the file on return, so
    // callers can rely on it being on disk only after this call.
    QString makeFile(const QString& name, const QByteArray& content = "x") {
        QFile file(tempFile(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    void drop(const QList<QUrl>& urls) {
        // The event only points at this data, so it has to live until sendEvent returns. An empty
        // list leaves it without any format, not with an empty URL list.
        QMimeData data;
        if (!urls.isEmpty()) {
            data.setUrls(urls);
        }
        QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
        EXPECT_TRUE(event.isAccepted());
        // Move is offered as well, but accepting it would tell the drag source that it may delete
        // its originals.
        EXPECT_EQ(event.dropAction(), Qt::CopyAction);
    }

    // Declared before the target, which is given its address, so that the window is destroyed
    // after it.
    QWindow window;
    std::unique_ptr<WindowDropTarget> target;
    std::vector<std::string> handled;
    int raised = 0;
};

TEST_F(WindowDropTargetTest, EveryDragShowsTheCopyEffectWhateverItCarries) {
    QMimeData empty;
    QDragEnterEvent enter(QPoint(1, 1), Qt::MoveAction | Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragMoveEvent move(QPoint(2, 2), Qt::MoveAction | Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    EXPECT_TRUE(handled.empty());
}

TEST_F(WindowDropTargetTest, LocalFilesInTheirOrderThenTheFirstWebAddress) {
    // The expected order differs from the dropped one: both files move ahead of the web address,
    // "b c.png" stays before "a.pdf" because nothing is sorted, and the second address is left
    // out. Four URLs still raise the window once.
    drop({QUrl(QStringLiteral("https://example.org/a?q=1")), QUrl::fromLocalFile(QStringLiteral("/tmp/b c.png")),
          QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf")), QUrl(QStringLiteral("https://example.org/second"))});
    EXPECT_EQ(handled, (std::vector<std::string>{"/tmp/b c.png", "/tmp/a.pdf", "https://example.org/a?q=1"}));
    EXPECT_EQ(raised, 1);
}

TEST_F(WindowDropTargetTest, ADropWithoutFilesOrAddressStillRaisesTheWindow) {
    drop({});
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(raised, 1);
}

// Dropped texts through the classification over the real file system: the items it hands on.
class ClassifiedDropTest : public WindowDropTargetTest {
protected:
    void SetUp() override {
        WindowDropTargetTest::SetUp();
        state.listen([this](const std::string& item) { events.push_back(item); });
        // Replaces the target made by the base SetUp, so drops here no longer fill the handled
        // list or change the raise count.
        target = std::make_unique<WindowDropTarget>(
            &window, [this](const std::string& text) { share.handleShareArgument(text); }, [] {});
    }

    ShareIntakeState state;
    QtFileSystem files;
    // Members are initialised in declaration order, so the state and the file system must stay
    // above the handler built from them.
    ShareArgumentHandler share{state, files, {}};
    std::vector<std::string> events;
};

TEST_F(ClassifiedDropTest, DroppedFilesFolderAndShortcutBecomeTheirItems) {
    const QString image = makeFile(QStringLiteral("photo.JPG"));
    const QString shortcut =
        makeFile(QStringLiteral("site.url"), "[InternetShortcut]\r\nURL=https://example.org/from-shortcut\r\n");
    // Four URLs give three events, since the folder yields none. The shortcut is replaced by the
    // address inside it, and the upper-case JPG still counts as an image.
    drop({QUrl::fromLocalFile(image), QUrl::fromLocalFile(tempPath()), QUrl::fromLocalFile(shortcut),
          QUrl(QStringLiteral("https://example.org/dragged"))});

    EXPECT_EQ(events, (std::vector<std::string>{
                          "[{\"path\":\"" + image.toStdString() + "\",\"type\":\"image\"}]",
                          R"([{"path":"https://example.org/from-shortcut","type":"url"}])",
                          R"([{"path":"https://example.org/dragged","type":"url"}])",
                      }));
}

// A line separator before an "@" would hide the host the address names. A dropped address comes
// percent-encoded (the separator shows as its escape, the host stays in view); a dropped shortcut
// holding one raw is no address but the file itself.
TEST_F(ClassifiedDropTest, ALineSeparatorNeverArrivesInsideADroppedAddress) {
    // The bytes E2 80 A8 are U+2028 in UTF-8. The last hex escape ends at the "@" because that is
    // no hex digit; a letter from a to f there would be taken into it.
    const QString shortcut = makeFile(QStringLiteral("bank.url"),
                                      "[InternetShortcut]\r\nURL=https://www.bank.example\xE2\x80\xA8@evil.example/\r\n");
    drop({QUrl::fromLocalFile(shortcut), QUrl(QStringLiteral(u"https://www.bank.example\u2028@evil.example/"))});

    EXPECT_EQ(events, (std::vector<std::string>{
                          "[{\"path\":\"" + shortcut.toStdString() + "\",\"type\":\"file\"}]",
                          R"([{"path":"https://www.bank.example%E2%80%A8@evil.example/","type":"url"}])",
                      }));
}

struct KindCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    const char* path; // relative to the temporary folder unless absolute
    EntryKind expected;
};

class QtFileSystemTest : public test::TempDirTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(QtFileSystemTest, TellsTheKind) {
    QFile file(tempFile(QStringLiteral("file.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(tempDir().mkdir(QStringLiteral("folder")));
    const QString path = QString::fromUtf8(GetParam().path);
    // "/dev/null" is used as it stands, while "folder" is looked up inside the temporary folder.
    const QString full = path.startsWith(u'/') ? path : tempFile(path);
    EXPECT_EQ(QtFileSystem().kind(full.toStdString()), GetParam().expected);
}

// The device exists but is neither a regular file nor a directory, which keeps "other" apart from
// "missing".
INSTANTIATE_TEST_SUITE_P(Entries, QtFileSystemTest,
                         ::testing::Values(KindCase{"File", "file.txt", EntryKind::regularFile},
                                           KindCase{"Folder", "folder", EntryKind::directory},
                                           KindCase{"Missing", "gone.txt", EntryKind::missing},
                                           KindCase{"Device", "/dev/null", EntryKind::other}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::host
