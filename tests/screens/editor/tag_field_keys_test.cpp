// The editor's tag field at the keyboard: Escape closes open suggestions before it asks anything,
// the field stays in sight when a chip added above it pushes it down, and the keys reach and take
// out any chip of an entry with thousands of tags, of which only those in view are built.

#include "state/editor/link_editor_controller.h"
#include "database/app_database.h"
#include "database/daos/tags_dao.h"
#include "services/repositories/link_repository_impl.h"

#include "support/screen_harness.h"
#include "support/workspace_tags.h"

#include <functional>

namespace qn {
namespace {

using test::isShown;
using test::kHarnessUser;
using test::waitUntil;

class TagFieldKeysTest : public test::ScreenHarness {
protected:
    LinkEditorController* editor() {
        QQuickItem* view = item(QStringLiteral("linkEditorView"));
        return view ? view->property("editor").value<LinkEditorController*>() : nullptr;
    }
    // The add editor above home, with "research" and "reading" in the workspace it saves to.
    void reachEditorWithTags() {
        reach(QStringLiteral("/link/new"));
        ASSERT_TRUE(editorSettled()) << "the editor did not settle";
        ASSERT_NE(editor(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return !editor()->selectedWorkspaceId().isEmpty(); }));
        test::saveWorkspaceTags(services(), kHarnessUser, editor()->selectedWorkspaceId(), clock().now().toUTC(),
                                {"research", "reading"});
        ASSERT_TRUE(waitUntil([&] { return editor()->tagSuggestions(QStringLiteral("re")).size() == 2; }));
    }
    QQuickItem* focusTagInput() {
        QQuickItem* input = shown(QStringLiteral("tagInput"));
        if (input) {
            test::scrollIntoView(input);
            input->forceActiveFocus();
            QQuickTest::qWaitForPolish(window());
        }
        return input;
    }
    // An entry of the user's own workspace carrying `count` tags, "tag-name-00000" on.
    void saveEntryWithTags(const QString& id, int count) {
        LinkEntity link;
        link.id = id;
        link.userId = kHarnessUser;
        link.workspaceId = kHarnessUser;
        link.url = QStringLiteral("https://example.com/") + id;
        link.title = QStringLiteral("Many tags");
        link.sourceType = QStringLiteral("manual");
        link.aiProcessingState = QStringLiteral("none");
        link.createdAt = clock().now().toUTC().addSecs(-60);
        link.updatedAt = link.createdAt;
        test::awaitTask(services().linkRepository()->saveLink(link));
        auto write = [id, count](db::DbConnection& c) {
            QStringList ids;
            for (int i = 0; i < count; ++i) {
                ids << QStringLiteral("tag-%1").arg(i);
                TagsCompanion tag;
                tag.id = ids.last();
                tag.userId = kHarnessUser;
                tag.workspaceId = std::optional<QString>(kHarnessUser);
                tag.name = QStringLiteral("tag-name-%1").arg(i, 5, 10, QLatin1Char('0'));
                TagsDao::insertTag(c, tag);
            }
            TagsDao::setTagsForLink(c, id, ids);
        };
        test::awaitTask(services().database()->transaction(std::move(write)));
    }
    // The chips the tag field has built.
    int builtChips() {
        int built = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                built += child->objectName().startsWith(QLatin1String("tagChip_")) ? 1 : 0;
                walk(child);
            }
        };
        walk(window()->contentItem());
        return built;
    }
    // The name of the chosen tag at `chip`.
    QString chosenName(int chip) { return editor()->selectedTags().value(chip).toMap().value(QStringLiteral("name")).toString(); }
    bool chosen(const QString& name) {
        const QVariantList tags = editor()->selectedTags();
        return std::any_of(tags.cbegin(), tags.cend(),
                           [&](const QVariant& tag) { return tag.toMap().value(QStringLiteral("name")) == name; });
    }
    // The chip the keys stand on shows whole in the list of chips, marked as the current one.
    ::testing::AssertionResult currentChipInView(QQuickItem* chips) {
        const int current = chips->property("currentChip").toInt();
        const QString name = chosenName(current);
        QQuickItem* chip = item(QStringLiteral("tagChip_") + name);
        if (!chip || !isShown(chip)) {
            return ::testing::AssertionFailure() << "chip " << current << " (" << name.toStdString() << ") is not built";
        }
        const QRectF at = chip->mapRectToItem(chips, QRectF(0, 0, chip->width(), chip->height()));
        if (at.top() < 0 || at.bottom() > chips->height() || at.right() > chips->width()) {
            return ::testing::AssertionFailure() << "chip " << current << " lies at " << at.top() << "-" << at.bottom()
                                                 << " in a list " << chips->height() << " high";
        }
        if (chip->property("border").value<QObject*>()->property("width").toReal() < 2) {
            return ::testing::AssertionFailure() << "chip " << current << " is not marked";
        }
        return ::testing::AssertionSuccess();
    }
    // The editor's "Discard changes?" question shows.
    bool leaveQuestionShown() {
        return isShown(item(QStringLiteral("confirmDialogConfirm"))) &&
               textOf(QStringLiteral("confirmDialogTitle")) == QStringLiteral("Discard changes?");
    }
    // The item lies wholly inside the editor's scrolling form, as far as it shows on screen.
    ::testing::AssertionResult wholeInView(QQuickItem* target) {
        QQuickItem* form = item(QStringLiteral("linkEditorForm"));
        if (!form) {
            return ::testing::AssertionFailure() << "no form";
        }
        const QRectF at = target->mapRectToItem(form, QRectF(0, 0, target->width(), target->height()));
        const QRectF view(0, 0, form->width(), form->height());
        const QRectF inWindow = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        if (at.top() < 0 || at.bottom() > view.bottom() || inWindow.bottom() > window()->height()) {
            return ::testing::AssertionFailure() << "the field spans " << at.top() << " to " << at.bottom()
                                                 << " in a form of height " << view.height() << " (window bottom "
                                                 << inWindow.bottom() << " of " << window()->height() << ")";
        }
        return ::testing::AssertionSuccess();
    }
};

// The first Escape closes the suggestions and goes no further; the second asks, as the editor
// holds input. (Escape used to ask "Discard changes?" over the open suggestions.)
TEST_F(TagFieldKeysTest, EscapeClosesTheSuggestionsBeforeItAsks) {
    start();
    reachEditorWithTags();
    ASSERT_TRUE(waitUntil([&] { return window()->activeFocusItem() == item(QStringLiteral("editorUrlField")); }));
    test::typeText(window(), QStringLiteral("https://a.example"));
    QQuickItem* input = focusTagInput();
    ASSERT_NE(input, nullptr);
    test::typeText(window(), QStringLiteral("re"));
    ASSERT_NE(shown(QStringLiteral("tagSuggestions")), nullptr) << "no suggestions for \"re\"";

    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("tagSuggestions"))); })) << "the suggestions stayed";
    QCoreApplication::processEvents();
    EXPECT_FALSE(leaveQuestionShown()) << "Escape asked over the open suggestions";
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("re")) << "the typed text stays";
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return leaveQuestionShown(); })) << "the second Escape did not ask";
    EXPECT_EQ(router().current().location, QStringLiteral("/link/new"));
}

// Typing again opens the closed suggestions, and the arrows work in them again.
TEST_F(TagFieldKeysTest, TypingOpensClosedSuggestionsAgain) {
    start();
    reachEditorWithTags();
    QQuickItem* input = focusTagInput();
    ASSERT_NE(input, nullptr);
    test::typeText(window(), QStringLiteral("re"));
    ASSERT_NE(shown(QStringLiteral("tagSuggestions")), nullptr);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("tagSuggestions"))); }));
    test::typeText(window(), QStringLiteral("a"));
    ASSERT_NE(shown(QStringLiteral("tagSuggestions")), nullptr) << "typing did not open them";
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return editor()->selectedTags().size() == 1; }));
    EXPECT_EQ(editor()->selectedTags()[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("reading"));
}

// In a window 720 px high the tag field is the form's last field: the first chip added above it
// pushes it down, and the form scrolls so that it stays whole in view. (It sat half below the
// window's edge.)
TEST_F(TagFieldKeysTest, TheFieldStaysInViewWhenAChipIsAdded) {
    setWindowSize(QSize(900, 720));
    start();
    reachEditorWithTags();
    QQuickItem* input = focusTagInput();
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(waitUntil([&] { return wholeInView(input); })) << wholeInView(input).message();
    screenshot(QStringLiteral("tag-field-before-chip"));
    test::typeText(window(), QStringLiteral("kitchen"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return editor()->selectedTags().size() == 1; }));
    ASSERT_NE(shown(QStringLiteral("tagChip_kitchen")), nullptr);
    // The second reveal runs after the next frame, once the layouts have placed the chip.
    EXPECT_TRUE(waitUntil([&] { return wholeInView(input); })) << wholeInView(input).message();
    EXPECT_TRUE(input->hasActiveFocus());
    screenshot(QStringLiteral("tag-field-after-chip"));
    // A second chip on the same line moves nothing; the field stays in view.
    test::typeText(window(), QStringLiteral("garden"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return editor()->selectedTags().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return wholeInView(input); })) << wholeInView(input).message();
}

// An entry with 10,000 tags opens in the editor with the chips of a few lines built, not a chip
// for each tag (13-23 s of the window held, and 2 GB); the list of chips is a few lines high and
// scrolls. Every chip stays in reach of the keys: the list is one Tab stop before the field, the
// arrows, the page keys, Home and End move between the chips and show the one reached, and
// Backspace and Delete take it out, at the end of the list as in its middle.
TEST_F(TagFieldKeysTest, TenThousandTagsBuildTheChipsInViewAndTheKeysReachAndTakeOutAnyOfThem) {
    constexpr int kTags = 10'000;
    start();
    saveEntryWithTags(QStringLiteral("many-tags"), kTags);
    reach(QStringLiteral("/link/many-tags/edit"));
    ASSERT_TRUE(editorSettled()) << "the editor did not settle";
    ASSERT_TRUE(waitUntil([&] { return editor() && editor()->selectedTags().size() == kTags; }, 60000));
    ASSERT_TRUE(test::waitForFrames(window()));
    QQuickItem* chips = item(QStringLiteral("tagChips"));
    ASSERT_NE(chips, nullptr) << "no list of chips";
    EXPECT_LT(builtChips(), 200) << "chips built of " << kTags;
    EXPECT_LE(chips->height(), 200);

    QQuickItem* input = focusTagInput();
    ASSERT_NE(input, nullptr);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(chips->hasActiveFocus()) << "Shift+Tab from the field did not reach the chips";
    EXPECT_EQ(chips->property("currentChip").toInt(), 0);
    EXPECT_TRUE(currentChipInView(chips));

    press(Qt::Key_End);
    ASSERT_TRUE(waitUntil([&] { return chips->property("currentChip").toInt() == kTags - 1; }));
    ASSERT_TRUE(test::waitForFrames(window()));
    EXPECT_TRUE(currentChipInView(chips));
    const QString last = chosenName(kTags - 1);
    press(Qt::Key_Backspace);
    ASSERT_EQ(editor()->selectedTags().size(), kTags - 1);
    EXPECT_FALSE(chosen(last)) << "Backspace took out another chip";
    EXPECT_EQ(chips->property("currentChip").toInt(), kTags - 2);
    ASSERT_TRUE(test::waitForFrames(window()));
    EXPECT_TRUE(currentChipInView(chips));
    EXPECT_EQ(item(QStringLiteral("tagChip_") + last), nullptr) << "the chip taken out still shows";

    press(Qt::Key_Home);
    press(Qt::Key_Right);
    ASSERT_EQ(chips->property("currentChip").toInt(), 1);
    const QString second = chosenName(1);
    press(Qt::Key_Delete);
    EXPECT_FALSE(chosen(second)) << "Delete took out another chip";
    ASSERT_EQ(editor()->selectedTags().size(), kTags - 2);

    // Down the list by pages and lines, to a chip far from either end.
    for (int page = 0; page < 3; ++page) {
        press(Qt::Key_PageDown);
    }
    press(Qt::Key_Down);
    press(Qt::Key_Left);
    const int middle = chips->property("currentChip").toInt();
    EXPECT_GT(middle, 20);
    EXPECT_LT(middle, kTags - 100);
    ASSERT_TRUE(test::waitForFrames(window()));
    EXPECT_TRUE(currentChipInView(chips));
    const QString far = chosenName(middle);
    press(Qt::Key_Delete);
    EXPECT_FALSE(chosen(far));
    EXPECT_EQ(editor()->selectedTags().size(), kTags - 3);
    EXPECT_TRUE(chips->hasActiveFocus());
    EXPECT_LT(builtChips(), 200) << "chips built after the keys";
}

} // namespace
} // namespace qn
