// The window's dialogs from the keyboard: each opens with its default button focused, so Enter
// presses it, and Escape cancels. The delete confirmation used to open with nothing focused, so
// Enter did nothing there; the default button's focus was there but not drawn, so the filled
// button beside it looked like the one Enter presses.

#include "services/repositories/link_repository_impl.h"
#include "state/editor/link_editor_controller.h"
#include "state/account_tools/links_export_import_controller.h"

#include "support/screen_harness.h"

#include <QImage>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <optional>

namespace qn {
namespace {

using test::clickItem;
using test::isShown;
using test::kHarnessUser;
using test::waitUntil;

class DialogKeysTest : public test::ScreenHarness {
public:
    // For the cases' steps.
    using test::ScreenHarness::item;
    using test::ScreenHarness::open;
    using test::ScreenHarness::preferences;
    using test::ScreenHarness::reach;
    using test::ScreenHarness::shown;
    using test::ScreenHarness::window;

    bool at(const QString& location) {
        return waitUntil([&] { return router().current().location == location; }) && settled();
    }
    QString focusedName() {
        QQuickItem* focused = window()->activeFocusItem();
        return focused ? focused->objectName() : QString();
    }
    std::optional<LinkEntity> stored(const QString& id) {
        return test::awaitTask(services().linkRepository()->getLinkById(id, kHarnessUser));
    }
    LinkEditorController* editor() {
        QQuickItem* view = item(QStringLiteral("linkEditorView"));
        return view ? view->property("editor").value<LinkEditorController*>() : nullptr;
    }
    // Counts the answers of the open question of that name, declared in `holder`, from now on; a
    // close by Escape answers with nothing (undefined), which its callers take as a cancel.
    void watch(QQuickItem* holder, const QString& question) {
        ASSERT_NE(holder, nullptr);
        QObject* open = nullptr;
        waitUntil([&] {
            for (QObject* dialog : holder->findChildren<QObject*>(question)) {
                open = dialog->property("opened").toBool() ? dialog : open;
            }
            return open != nullptr;
        });
        ASSERT_NE(open, nullptr) << question.toStdString() << " did not open";
        answers = std::make_unique<QSignalSpy>(open, SIGNAL(answered(QVariant)));
    }
    // The one answer given since watch(), once there is one.
    std::optional<QVariant> answer() {
        if (!answers || !waitUntil([&] { return !answers->isEmpty(); }) || answers->size() != 1) {
            return std::nullopt;
        }
        return answers->first().first();
    }
    std::unique_ptr<QSignalSpy> answers;

    LinksExportImportController* exportImport() {
        QQuickItem* section = shown(QStringLiteral("linksExportImportSection"));
        return section ? section->property("controller").value<LinksExportImportController*>() : nullptr;
    }
    // The detail screen of a processed web link "e1", above home.
    void openEntry() {
        LinkEntity link = test::pendingLink(QStringLiteral("e1"), kHarnessUser, QStringLiteral("https://news.example/a"),
                                            clock().now());
        link.aiProcessingState = QStringLiteral("completed");
        test::awaitTask(services().linkRepository()->saveLink(link));
        reach(QStringLiteral("/link/e1"));
        ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    }
};

struct DialogKeyCase {
    const char* name;
    // Opens the dialog (the test waits for its default button).
    std::function<void(DialogKeysTest&)> open;
    // The button that has the focus once the dialog is open: Enter presses it.
    const char* defaultButton;
    // What Enter did, and what Escape did (a cancel).
    std::function<bool(DialogKeysTest&)> entered;
    std::function<bool(DialogKeysTest&)> escaped;
};

void PrintTo(const DialogKeyCase& c, std::ostream* os) { *os << c.name; }

class DialogKeyTest : public DialogKeysTest, public ::testing::WithParamInterface<DialogKeyCase> {
protected:
    void openDialog() {
        GetParam().open(*this);
        QQuickItem* button = shown(QString::fromLatin1(GetParam().defaultButton));
        ASSERT_NE(button, nullptr) << "the dialog did not open";
        ASSERT_TRUE(waitUntil([&] { return button->hasActiveFocus(); }))
            << "focus: " << focusedName().toStdString();
        screenshot(QStringLiteral("dialog-keys-%1").arg(QString::fromLatin1(GetParam().name)));
    }
};

TEST_P(DialogKeyTest, EnterPressesTheDefaultButton) {
    start();
    openDialog();
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !isShown(item(QString::fromLatin1(GetParam().defaultButton))); }));
    EXPECT_TRUE(GetParam().entered(*this));
}

// The dialogs here open from a click, yet the button Enter presses draws its focus ring: Tab takes
// the focus on to the next button, and the default button looks different without it.
TEST_P(DialogKeyTest, TheDefaultButtonShowsItsFocus) {
    start();
    openDialog();
    QQuickItem* button = shown(QString::fromLatin1(GetParam().defaultButton));
    ASSERT_NE(button, nullptr);
    const auto look = [&] {
        QQuickTest::qWaitForPolish(window());
        const QRectF rect = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        return window()->grabWindow().copy(rect.toAlignedRect().adjusted(-3, -3, 3, 3));
    };
    const QImage focused = look();
    press(Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return !button->hasActiveFocus(); }));
    EXPECT_TRUE(waitUntil([&] { return look() != focused; }, 600)) << "the default button shows no focus";
}

TEST_P(DialogKeyTest, EscapeCancels) {
    start();
    openDialog();
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !isShown(item(QString::fromLatin1(GetParam().defaultButton))); }));
    EXPECT_TRUE(GetParam().escaped(*this));
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogKeyTest,
    ::testing::Values(
        DialogKeyCase{"DeleteConfirmation",
                      [](DialogKeysTest& t) {
                          t.openEntry();
                          test::scrollIntoView(t.shown(QStringLiteral("detailDelete")));
                          clickItem(t.shown(QStringLiteral("detailDelete")));
                      },
                      "confirmDialogConfirm",
                      [](DialogKeysTest& t) {
                          return t.at(QStringLiteral("/")) && waitUntil([&] { return !t.stored(QStringLiteral("e1")); });
                      },
                      [](DialogKeysTest& t) {
                          return t.at(QStringLiteral("/link/e1")) && t.stored(QStringLiteral("e1")).has_value();
                      }},
        DialogKeyCase{"DiscardQuestion",
                      [](DialogKeysTest& t) {
                          t.reach(QStringLiteral("/link/new"));
                          ASSERT_TRUE(waitUntil([&] { return t.focusedName() == u"editorUrlField"; }));
                          test::typeText(t.window(), QStringLiteral("https://a.example"));
                          ASSERT_NE(t.editor(), nullptr);
                          t.editor()->leave();
                      },
                      "confirmDialogConfirm",
                      [](DialogKeysTest& t) { return t.at(QStringLiteral("/")); },
                      [](DialogKeysTest& t) {
                          return t.at(QStringLiteral("/link/new")) && t.editor() && t.editor()->isDirty();
                      }},
        DialogKeyCase{"PrivateLinksWarning",
                      [](DialogKeysTest& t) {
                          t.open(QStringLiteral("/account/export-import"));
                          clickItem(t.shown(QStringLiteral("includePrivate")));
                          ASSERT_TRUE(waitUntil([&] { return isShown(t.item(QStringLiteral("confirmDialogConfirm"))); }));
                          t.watch(t.shown(QStringLiteral("linksExportImportSection")), QStringLiteral("privateWarning"));
                      },
                      "confirmDialogConfirm",
                      [](DialogKeysTest& t) { return waitUntil([&] { return t.exportImport()->includePrivate(); }); },
                      // The warning itself answered, with no answer: a cancel, on the same page, and
                      // the box stays clear.
                      [](DialogKeysTest& t) {
                          const std::optional<QVariant> answer = t.answer();
                          return answer && !answer->isValid() && t.at(QStringLiteral("/account/export-import")) &&
                                 !t.shown(QStringLiteral("includePrivate"))->property("checked").toBool() &&
                                 !t.exportImport()->includePrivate();
                      }},
        // The consent question's default is the safe answer: consent is given by choosing Accept.
        DialogKeyCase{"ConsentQuestion",
                      [](DialogKeysTest& t) {
                          t.openEntry();
                          clickItem(t.shown(QStringLiteral("detailMore")));
                          QQuickItem* reprocess = t.shown(QStringLiteral("contextMenuItem1"));
                          ASSERT_NE(reprocess, nullptr);
                          clickItem(reprocess);
                          QQuickItem* confirm = t.shown(QStringLiteral("confirmDialogConfirm"));
                          ASSERT_NE(confirm, nullptr);
                          clickItem(confirm);
                      },
                      "aiConsentDecline",
                      [](DialogKeysTest& t) {
                          return waitUntil([&] {
                              return t.preferences().values.value(QStringLiteral("ai_consent_status")) == u"denied";
                          }) && t.stored(QStringLiteral("e1"))->aiProcessingState == u"completed";
                      },
                      [](DialogKeysTest& t) {
                          return waitUntil([&] {
                              return t.preferences().values.value(QStringLiteral("ai_consent_status")) == u"denied";
                          });
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
