// The editor's and the move-or-copy sheet's texts chosen by a kind, by tables.

#include "screens/editor/link_editor_texts.h"
#include "screens/editor/move_copy_texts.h"

#include "core/utils/content_locale.h"
#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

#include <optional>

namespace qn {
namespace {

// The texts are plain C strings, turned into QString inside the test: the locale is read as
// Latin-1, the detail and the expected text as UTF-8.
struct EditorNoticeCase {
    const char* locale;
    LinkEditorController::Notice kind;
    // Goes into the text where the kind has a place for it: "disk full" ends the message of a
    // failed save. The other rows pass an empty one.
    const char* detail;
    const char* expected;
};

// Adds nothing of its own; it gives the suite its name and its parameter type, which TEST_P and
// the table below both refer to.
class LinkEditorNoticeTextTest : public ::testing::TestWithParam<EditorNoticeCase> {};

TEST_P(LinkEditorNoticeTextTest, EachKindHasItsCatalogueText) {
    // The scope asks a callback for the locale. The lambda needs no capture because GetParam is
    // static. The scope stays a local so that its localizations outlive the call that reads them.
    LocalizationScope scope([] { return std::optional<AppLocale>(AppLocale(QString::fromLatin1(GetParam().locale))); },
                            QString());
    EXPECT_EQ(LinkEditorTexts::noticeText(scope.localizations(), GetParam().kind, QString::fromUtf8(GetParam().detail)),
              QString::fromUtf8(GetParam().expected));
}

using EditorNotice = LinkEditorController::Notice;
// No name function is given, so GoogleTest numbers the cases from 0 in the order of the rows, and
// a row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LinkEditorNoticeTextTest,
    ::testing::Values(EditorNoticeCase{"en", EditorNotice::SaveFailed, "disk full", "Failed to save link: disk full"},
                      EditorNoticeCase{"en", EditorNotice::ReprocessQueued, "", "Entry queued for re-processing"},
                      EditorNoticeCase{"en", EditorNotice::AiStarted, "", "AI processing started"},
                      EditorNoticeCase{"en", EditorNotice::AiFailed, "", "Could not start AI processing"},
                      EditorNoticeCase{"en", EditorNotice::FileTooLarge, "", "File is too large (max 10 MB)"}));

// Two independent flags: editMode chooses between "Add" and "Edit", fileMode between "Link" and
// "File". The table lists all four pairs.
struct EditorTitleCase {
    bool editMode;
    bool fileMode;
    const char* expected;
};

class LinkEditorTitleTest : public ::testing::TestWithParam<EditorTitleCase> {};

TEST_P(LinkEditorTitleTest, NamesTheModeAndWhatIsEdited) {
    LocalizationScope scope([] { return std::optional<AppLocale>(AppLocale(QStringLiteral("en"))); }, QString());
    EXPECT_EQ(LinkEditorTexts::title(scope.localizations(), GetParam().editMode, GetParam().fileMode),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Modes, LinkEditorTitleTest,
                         ::testing::Values(EditorTitleCase{false, false, "Add Link"},
                                           EditorTitleCase{false, true, "Add File"},
                                           EditorTitleCase{true, false, "Edit Link"},
                                           EditorTitleCase{true, true, "Edit File"}));

// Each row fixes two answers for one kind: the text shown, and whether the kind counts as a
// failure.
struct MoveCopyNoticeCase {
    const char* locale;
    MoveCopySheetState::Notice kind;
    // The target: "" for none, else its id, name and kind.
    const char* id;
    const char* name;
    // Decides how the target is named: the "personal" row expects "My Links" although its name is
    // "Me", while a "team" row expects the team's own name.
    const char* workspaceKind;
    const char* expected;
    // Being already in the target is no failure, though nothing was moved; only Offline and Failed
    // are marked as such.
    bool failure;
};

class MoveCopyNoticeTextTest : public ::testing::TestWithParam<MoveCopyNoticeCase> {};

TEST_P(MoveCopyNoticeTextTest, NamesTheTargetAsTheSheetDoes) {
    const MoveCopyNoticeCase& c = GetParam();
    LocalizationScope scope([] { return std::optional<AppLocale>(AppLocale(QString::fromLatin1(GetParam().locale))); },
                            QString());
    QVariantMap target;
    // With an empty id the map stays without any keys, which is how no target is passed, rather
    // than as keys with empty values.
    if (*c.id != '\0') {
        target = {{QStringLiteral("id"), QString::fromUtf8(c.id)},
                  {QStringLiteral("name"), QString::fromUtf8(c.name)},
                  {QStringLiteral("kind"), QString::fromUtf8(c.workspaceKind)}};
    }
    EXPECT_EQ(MoveCopyTexts::noticeText(scope.localizations(), c.kind, target), QString::fromUtf8(c.expected));
    // Takes the kind alone, so the target has no part in whether a notice is a failure.
    EXPECT_EQ(MoveCopyTexts::isFailure(c.kind), c.failure);
}

using SheetNotice = MoveCopySheetState::Notice;
// Offline and Failed are given a target too, yet their expected texts don't name it. The last row
// has the id "t9" and an empty name, so the id takes the name's place in the text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MoveCopyNoticeTextTest,
    ::testing::Values(
        MoveCopyNoticeCase{"en", SheetNotice::Offline, "t1", "Research", "team",
                           "Move and copy require an internet connection.", true},
        MoveCopyNoticeCase{"en", SheetNotice::Failed, "t1", "Research", "team",
                           "Could not complete the action. Try again.", true},
        MoveCopyNoticeCase{"en", SheetNotice::Already, "t1", "Research", "team", "This link is already in Research.",
                           false},
        MoveCopyNoticeCase{"en", SheetNotice::Moved, "u1", "Me", "personal", "Link moved to My Links.", false},
        MoveCopyNoticeCase{"en", SheetNotice::Copied, "t1", "Research", "team", "Link copied to Research.", false},
        // A team without a name is named by its id.
        MoveCopyNoticeCase{"en", SheetNotice::Copied, "t9", "", "team", "Link copied to t9.", false}));

// An empty map stands for no workspace. QString compares null and empty as equal, so either one
// passes.
TEST(MoveCopyWorkspaceNameTest, NoWorkspaceHasNoName) {
    LocalizationScope scope([] { return std::optional<AppLocale>(AppLocale(QStringLiteral("en"))); }, QString());
    EXPECT_EQ(MoveCopyTexts::workspaceName(scope.localizations(), {}), QString());
}

} // namespace
} // namespace qn
