// The link editor in a window of desktop size and in a small one: the mouse wheel and Tab bring
// every field of the form into view (the pointer may rest over the content field, which has nothing
// of its own to scroll), and the tag suggestions open where they can be seen.

#include "state/editor/link_editor_controller.h"

#include "support/screen_harness.h"
#include "support/workspace_tags.h"

#include <QDir>
#include <QFile>
#include <QWheelEvent>

#include <ostream>

namespace qn {
namespace {

using test::isShown;
using test::kHarnessUser;
using test::waitUntil;

struct EditorReachCase {
    const char* name;
    QSize window;
    // A file is attached before the page is scrolled (its preview and note stand above the fields).
    bool file;
};

void PrintTo(const EditorReachCase& c, std::ostream* os) { *os << c.name; }

class LinkEditorPageTest : public test::ScreenHarness {
protected:
    void SetUp() override {
        test::ScreenHarness::SetUp();
        preferences().values[QStringLiteral("ai_consent_status")] = QStringLiteral("denied");
    }

    // The add editor above home, once its first two frames have run, with a file attached when
    // asked for.
    void openAddEditor(bool withFile = false) {
        reach(QStringLiteral("/link/new"));
        ASSERT_TRUE(editorSettled()) << "the editor did not settle";
        if (withFile) {
            test::clickItem(shown(QStringLiteral("segment1")));
            QQuickItem* area = shown(QStringLiteral("fileUploadArea"));
            ASSERT_NE(area, nullptr);
            const QString path = QDir(tempPath()).filePath(QStringLiteral("Quarterly report.pdf"));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'p'));
            file.close();
            QMetaObject::invokeMethod(area, "picked", Q_ARG(QString, path));
            ASSERT_NE(shown(QStringLiteral("attachedFilePreview")), nullptr);
            ASSERT_NE(shown(QStringLiteral("attachmentNote")), nullptr);
        }
        QQuickTest::qWaitForPolish(window());
    }
    LinkEditorController* editor() {
        QQuickItem* view = item(QStringLiteral("linkEditorView"));
        return view ? view->property("editor").value<LinkEditorController*>() : nullptr;
    }
    QQuickItem* form() { return item(QStringLiteral("linkEditorForm")); }
    // The part of the window the form shows its fields in: under the app bar, down to the window's
    // bottom edge.
    QRectF visibleArea() {
        QQuickItem* f = form();
        const QRectF rect = f->mapRectToScene(QRectF(0, 0, f->width(), f->height()));
        return rect.intersected(QRectF(0, 0, window()->width(), window()->height()));
    }
    QRectF sceneRect(QQuickItem* it) { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); }
    bool inView(QQuickItem* it) {
        const QRectF area = visibleArea();
        const QRectF rect = sceneRect(it);
        return rect.top() >= area.top() - 0.5 && rect.bottom() <= area.bottom() + 0.5;
    }
    // One notch of the wheel toward the end of the page, with the pointer at `at`; then the page
    // stops moving.
    void wheelDown(QPointF at) {
        m_wheelTime += 400; // notches far apart: no speeding up
        QWheelEvent event(at, window()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        event.setTimestamp(m_wheelTime);
        QCoreApplication::sendEvent(window(), &event);
        waitUntil([&] { return !form()->property("moving").toBool(); });
        QQuickTest::qWaitForPolish(window());
    }

    ulong m_wheelTime = 10000;
};

class LinkEditorReachTest : public LinkEditorPageTest, public ::testing::WithParamInterface<EditorReachCase> {
protected:
    void SetUp() override {
        LinkEditorPageTest::SetUp();
        setWindowSize(GetParam().window);
    }
    void openAddEditor() { LinkEditorPageTest::openAddEditor(GetParam().file); }
};

// The pointer rests in the middle of the window, where the content field lies at first or after a
// notch or two: the page still moves under it until the tag field shows whole.
TEST_P(LinkEditorReachTest, TheWheelScrollsThePageUntilTheTagFieldShows) {
    start();
    openAddEditor();
    QQuickItem* tags = shown(QStringLiteral("tagInput"));
    ASSERT_NE(tags, nullptr);
    ASSERT_FALSE(inView(tags)) << "the window is large enough to show the whole form";
    const QPointF middle(window()->width() / 2.0, window()->height() / 2.0);
    int notches = 0;
    for (; notches < 20 && !inView(tags); ++notches) {
        const qreal before = form()->property("contentY").toReal();
        wheelDown(middle);
        if (!inView(tags)) {
            ASSERT_GT(form()->property("contentY").toReal(), before)
                << "notch " << notches + 1 << " did not move the page from " << before;
        }
    }
    EXPECT_TRUE(inView(tags)) << "after " << notches << " notches";
    screenshot(QStringLiteral("link-editor-reach-wheel-") + QString::fromLatin1(GetParam().name));
}

TEST_P(LinkEditorReachTest, TabReachesTheTagFieldAndShowsIt) {
    start();
    openAddEditor();
    QQuickItem* tags = shown(QStringLiteral("tagInput"));
    ASSERT_NE(tags, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window()->activeFocusItem() != nullptr; }));
    QStringList walked;
    for (int i = 0; i < 20 && !tags->hasActiveFocus(); ++i) {
        press(Qt::Key_Tab);
        QQuickItem* focused = window()->activeFocusItem();
        walked << (focused ? focused->objectName() + u'/' + QString::fromLatin1(focused->metaObject()->className())
                           : QStringLiteral("(none)"));
    }
    ASSERT_TRUE(tags->hasActiveFocus()) << walked.join(u' ').toStdString();
    EXPECT_TRUE(inView(tags));
}

// Two typed letters open the suggestions under the tag field: they show whole, and so does the field.
TEST_P(LinkEditorReachTest, TheTagSuggestionsOpenInsideTheWindow) {
    start();
    openAddEditor();
    ASSERT_NE(editor(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !editor()->selectedWorkspaceId().isEmpty(); }));
    test::saveWorkspaceTags(services(), kHarnessUser, editor()->selectedWorkspaceId(), clock().now().toUTC(),
                            {"research", "reading", "recipes", "reviews", "returns"});
    ASSERT_TRUE(waitUntil([&] { return editor()->tagSuggestions(QStringLiteral("re")).size() == 5; }));
    QQuickItem* input = shown(QStringLiteral("tagInput"));
    ASSERT_NE(input, nullptr);
    input->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return inView(input); })) << "the focused field is not shown";
    test::typeText(window(), QStringLiteral("re"));
    QQuickItem* suggestions = shown(QStringLiteral("tagSuggestions"));
    ASSERT_NE(suggestions, nullptr);
    EXPECT_TRUE(waitUntil([&] { return inView(suggestions) && inView(input); }))
        << "the suggestions lie at " << sceneRect(suggestions).top() << ".." << sceneRect(suggestions).bottom()
        << ", the window shows " << visibleArea().top() << ".." << visibleArea().bottom();
    screenshot(QStringLiteral("link-editor-reach-suggestions-") + QString::fromLatin1(GetParam().name));
}

// Content longer than the field's five lines scrolls inside the field first; at its end the wheel
// moves the page again.
TEST_F(LinkEditorPageTest, TheWheelScrollsALongContentBeforeThePage) {
    setWindowSize(QSize(1280, 720));
    start();
    openAddEditor();
    QQuickItem* content = shown(QStringLiteral("editorDescriptionField"));
    ASSERT_NE(content, nullptr);
    test::clickItem(content);
    ASSERT_TRUE(waitUntil([&] { return content->hasActiveFocus(); }));
    for (int line = 0; line < 12; ++line) {
        test::typeText(window(), QStringLiteral("line %1").arg(line));
        press(Qt::Key_Return);
    }
    QQuickItem* box = shown(QStringLiteral("editorDescriptionScroll"));
    ASSERT_NE(box, nullptr);
    box->setProperty("contentY", 0);
    form()->setProperty("contentY", 0);
    QQuickTest::qWaitForPolish(window());
    const QRectF rect = sceneRect(box);
    const QPointF over(rect.center().x(), rect.top() + 30);
    const qreal boxEnd = box->property("contentHeight").toReal() - box->height();
    ASSERT_GT(boxEnd, 0) << "the content fits its field";
    wheelDown(over);
    EXPECT_GT(box->property("contentY").toReal(), 0);
    EXPECT_EQ(form()->property("contentY").toReal(), 0) << "the page moved while the field had lines to show";
    for (int i = 0; i < 20 && box->property("contentY").toReal() < boxEnd - 0.5; ++i) {
        wheelDown(over);
    }
    ASSERT_NEAR(box->property("contentY").toReal(), boxEnd, 0.5);
    screenshot(QStringLiteral("link-editor-reach-long-content"));
    wheelDown(sceneRect(box).center());
    EXPECT_GT(form()->property("contentY").toReal(), 0) << "the field at its end kept the turn";
}

INSTANTIATE_TEST_SUITE_P(Windows, LinkEditorReachTest,
                         ::testing::Values(EditorReachCase{"Desktop", QSize(1280, 720), false},
                                           EditorReachCase{"DesktopWithAFile", QSize(1280, 720), true},
                                           EditorReachCase{"Small", QSize(800, 560), false},
                                           EditorReachCase{"SmallWithAFile", QSize(800, 560), true},
                                           EditorReachCase{"SmallestWithAFile", QSize(800, 480), true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
