// The link editor's pure rules, by tables: default titles, which value an edit saves, privacy,
// attachment texts, tag ranking, category colours, language choices, and the move-or-copy
// sheet's preferred target.

#include "state/editor/link_editor_rules.h"
#include "state/editor/move_copy_sheet_state.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// A null pointer in a table row becomes no value, while "" would become an optional holding an
// empty string, so the rows below can tell "none" from "empty".
std::optional<QString> opt(const char* text) { return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt; }

TEST(DefaultCaptureTitleTest, DayMonthYearAndTimeOfTheLocalClock) {
    // Built in Qt::LocalTime so that the expected digits do not depend on the time zone of the
    // machine running the test.
    const QDateTime local(QDate(2025, 3, 5), QTime(14, 23, 7), Qt::LocalTime);
    EXPECT_EQ(defaultCaptureTitle(local, false), QStringLiteral("Link-05-03-2025-142307"));
    EXPECT_EQ(defaultCaptureTitle(local, true), QStringLiteral("File-05-03-2025-142307"));
    // A UTC time is shown as the local clock reads it.
    EXPECT_EQ(defaultCaptureTitle(local.toUTC(), false), QStringLiteral("Link-05-03-2025-142307"));
    // Nine seconds past midnight gives "000009": hours, minutes and seconds are each padded to two
    // digits, and the date is written day first.
    EXPECT_EQ(defaultCaptureTitle(QDateTime(QDate(2026, 12, 31), QTime(0, 0, 9), Qt::LocalTime), false),
              QStringLiteral("Link-31-12-2026-000009"));
}

// One row: what the entry stores, what the form holds at Save, what the form held when it was
// loaded, and the value that must be saved. A null pointer means no value.
struct FieldCase {
    const char* name;
    const char* stored;
    const char* current;
    const char* loaded;
    const char* saved;
};
class EditorFieldToSaveTest : public ::testing::TestWithParam<FieldCase> {};
TEST_P(EditorFieldToSaveTest, KeepsTheStoredValueOfAnUntouchedField) {
    const FieldCase& c = GetParam();
    // What counts as an edit is a difference between current and loaded, not between current and
    // stored. With stored "fr", current "en" and loaded "en" the field was not touched, so "fr" is
    // saved even though the form showed "en".
    EXPECT_EQ(editorFieldToSave(opt(c.stored), opt(c.current), opt(c.loaded)), opt(c.saved));
}
// A missing value counts like any other. Current none against loaded "en" is a change, so none is
// saved and the stored "fr" is dropped; stored none with "en" on both other sides stays none.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorFieldToSaveTest,
    ::testing::Values(FieldCase{"UntouchedKeepsStored", "fr", "en", "en", "fr"},
                      FieldCase{"UntouchedKeepsStoredNone", nullptr, "en", "en", nullptr},
                      FieldCase{"ChangedWins", "fr", "de", "en", "de"},
                      FieldCase{"ClearedWins", "fr", nullptr, "en", nullptr},
                      FieldCase{"SetFromNothingWins", nullptr, "de", nullptr, "de"}),
    [](const auto& info) { return std::string(info.param.name); });

// One row: the privacy held now, whether the target is a team, the entry's source type, and the
// privacy that must result.
struct PrivacyCase {
    const char* name;
    bool current;
    bool team;
    const char* sourceType;
    bool expected;
};
class NextIsPrivateTest : public ::testing::TestWithParam<PrivacyCase> {};
TEST_P(NextIsPrivateTest, InATeamOnlyCapturedFilesStayPrivate) {
    const PrivacyCase& c = GetParam();
    EXPECT_EQ(nextIsPrivate(c.current, c.team, QString::fromLatin1(c.sourceType)), c.expected);
}
// Outside a team the current value passes through. In a team it survives only for the file types
// "image" and "document_pdf", while "manual" and "clipboard" lose it. "TeamNotPrivate" shows that
// a file type keeps privacy but does not turn it on.
INSTANTIATE_TEST_SUITE_P(Cases, NextIsPrivateTest,
                         ::testing::Values(PrivacyCase{"TeamManual", true, true, "manual", false},
                                           PrivacyCase{"TeamClipboard", true, true, "clipboard", false},
                                           PrivacyCase{"TeamImage", true, true, "image", true},
                                           PrivacyCase{"TeamPdf", true, true, "document_pdf", true},
                                           PrivacyCase{"TeamNotPrivate", false, true, "image", false},
                                           PrivacyCase{"PersonalManual", true, false, "manual", true},
                                           PrivacyCase{"PersonalOff", false, false, "manual", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinkEditorPrivacySessionTest, TheDefaultAppliesOnceAndNeverAfterTheUserChose) {
    LinkEditorPrivacySession session;
    session.applyNewEntryDefault(true);
    EXPECT_TRUE(session.isPrivate);
    // The second call carries the opposite value on purpose: repeating true could not show that
    // the call is ignored.
    session.applyNewEntryDefault(false);
    EXPECT_TRUE(session.isPrivate);

    // A file then applies the files default and shows the note.
    session.onFileAttached(false);
    // The files default gets through although the new-entry default was already used up, so the
    // once-only rule does not cover it.
    EXPECT_FALSE(session.isPrivate);
    EXPECT_TRUE(session.showAttachmentNote);
    session.onAttachmentRemoved();
    EXPECT_FALSE(session.showAttachmentNote);

    // A fresh session is needed, because the first one has already spent its new-entry default and
    // could not show that the user's choice is what blocks it.
    LinkEditorPrivacySession chose;
    chose.onSwitchChanged(false);
    chose.applyNewEntryDefault(true);
    EXPECT_FALSE(chose.isPrivate);
    // After a choice by the user the files default is ignored as well, and no note appears, since
    // attaching the file changed nothing.
    chose.onFileAttached(true);
    EXPECT_FALSE(chose.isPrivate);
    EXPECT_FALSE(chose.showAttachmentNote);
}

struct SizeCase {
    qint64 bytes;
    const char* text;
};
class AttachmentSizeTextTest : public ::testing::TestWithParam<SizeCase> {};
TEST_P(AttachmentSizeTextTest, BytesKilobytesMegabytes) {
    EXPECT_EQ(attachmentSizeText(GetParam().bytes), QString::fromLatin1(GetParam().text));
}
// The unit is chosen from the byte count before rounding. 1048575 is one byte short of a megabyte,
// so it stays in KB, and 1048575 / 1024 = 1023.999 is then rounded to "1024.0 KB". Below 1024 the
// count is printed whole; above that there is one decimal, as in 1536 / 1024 = "1.5 KB".
INSTANTIATE_TEST_SUITE_P(Cases, AttachmentSizeTextTest,
                         ::testing::Values(SizeCase{0, "0 B"}, SizeCase{1023, "1023 B"}, SizeCase{1024, "1.0 KB"},
                                           SizeCase{1536, "1.5 KB"}, SizeCase{1048575, "1024.0 KB"},
                                           SizeCase{1048576, "1.0 MB"}, SizeCase{10485760, "10.0 MB"}));

// One row: a path and everything derived from its extension. The label is the extension in upper
// case without its dot, and is empty when there is none.
struct FileCase {
    const char* name;
    const char* path;
    const char* label;
    const char* sourceType;
    const char* mime;
    const char* icon;
    bool image;
};
class FileKindTest : public ::testing::TestWithParam<FileCase> {};
TEST_P(FileKindTest, LabelSourceTypeMimeAndIcon) {
    const FileCase& c = GetParam();
    const QString path = QString::fromLatin1(c.path);
    // The label feeds the other rules, so a wrong label makes the later checks fail too. The
    // source type, MIME and image rules are given it in lower case, the icon rule as it stands.
    const QString label = extensionLabel(path);
    EXPECT_EQ(label, QString::fromLatin1(c.label));
    EXPECT_EQ(sourceTypeForExtension(label.toLower()), QString::fromLatin1(c.sourceType));
    EXPECT_EQ(mimeFromExtension(label.toLower()), QString::fromLatin1(c.mime));
    EXPECT_EQ(attachmentIconFor(label), QString::fromLatin1(c.icon));
    EXPECT_EQ(isImageExtension(label.toLower()), c.image);
}
// Only the last path segment counts: the dots in "a.b/c.txt" and "folder.d/README" do not make an
// extension of the folder's name. Pictures get "manual" from the source type rule and are told
// apart by isImageExtension. An extension without a rule of its own, such as csv, falls back to
// "manual", "application/octet-stream" and "file".
INSTANTIATE_TEST_SUITE_P(
    Cases, FileKindTest,
    ::testing::Values(FileCase{"Pdf", "/tmp/a/report.pdf", "PDF", "document_pdf", "application/pdf", "file-text", false},
                      FileCase{"UpperMarkdown", "NOTES.MD", "MD", "document_markdown", "text/markdown", "code", false},
                      FileCase{"LongMarkdown", "x/readme.markdown", "MARKDOWN", "document_markdown", "text/markdown",
                               "code", false},
                      FileCase{"Text", "a.b/c.txt", "TXT", "document_text", "text/plain", "text", false},
                      FileCase{"UpperJpeg", "photo.JPEG", "JPEG", "manual", "image/jpeg", "image", true},
                      FileCase{"Png", "shot.png", "PNG", "manual", "image/png", "image", true},
                      FileCase{"Csv", "data.csv", "CSV", "manual", "application/octet-stream", "file", false},
                      FileCase{"Docx", "letter.docx", "DOCX", "manual", "application/octet-stream", "file", false},
                      FileCase{"NoExtension", "folder.d/README", "", "manual", "application/octet-stream", "file",
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

TagEntity tag(const char* id, const char* name) {
    TagEntity t;
    t.id = QString::fromLatin1(id);
    t.name = QString::fromLatin1(name);
    return t;
}

// Keeps the order of the list, so comparing the names also checks the ranking.
QStringList names(const QList<TagEntity>& tags) {
    QStringList out;
    for (const TagEntity& t : tags) {
        out << t.name;
    }
    return out;
}

// The chosen tags are given by id, the expected ones by name.
struct TagCase {
    const char* name;
    const char* query;
    QStringList chosen;
    QStringList expected;
};
class RankTagMatchesTest : public ::testing::TestWithParam<TagCase> {};
TEST_P(RankTagMatchesTest, ChosenThenPrefixThenByName) {
    // The order here differs from each expected ranking of several tags, so returning the matches
    // unsorted would fail.
    const QList<TagEntity> catalogue = {tag("1", "Network"), tag("2", "homework"), tag("3", "Work"), tag("4", "Reading")};
    const TagCase& c = GetParam();
    EXPECT_EQ(names(rankTagMatches(catalogue, QString::fromLatin1(c.query), c.chosen)), c.expected);
}
// For "wo", Work starts with the text and comes first; homework and Network only contain it and
// follow by name without regard to case, as a case-sensitive sort would put "N" before "h".
// Choosing id "1" lifts Network above even the prefix match. A single letter gives nothing,
// although "w" would match Work.
INSTANTIATE_TEST_SUITE_P(
    Cases, RankTagMatchesTest,
    ::testing::Values(TagCase{"OneLetterShowsNothing", "w", {}, {}},
                      TagCase{"PrefixFirst", "wo", {}, {"Work", "homework", "Network"}},
                      TagCase{"ChosenFirst", "wo", {"1"}, {"Network", "Work", "homework"}},
                      TagCase{"TrimmedAndCaseBlind", "  WOR ", {}, {"Work", "homework", "Network"}},
                      TagCase{"NoMatch", "xyz", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColorCase {
    const char* name;
    const char* text;
    std::optional<QRgb> rgba;
};
class ParseCategoryColorTest : public ::testing::TestWithParam<ColorCase> {};
TEST_P(ParseCategoryColorTest, SixOrEightHexDigits) {
    const std::optional<QColor> color = parseCategoryColor(QString::fromLatin1(GetParam().text));
    // Stops the test when only one side has a value, so the comparison below does not read an
    // empty optional.
    ASSERT_EQ(color.has_value(), GetParam().rgba.has_value());
    if (color) {
        EXPECT_EQ(color->rgba(), *GetParam().rgba);
    }
}
// The expected numbers are laid out as alpha, red, green, blue. Six digits get the full alpha FF;
// with eight, the first two are the alpha, so "#80FF0000" is red at alpha 0x80. The short form
// "#F00" is refused, although QColor itself can read it.
INSTANTIATE_TEST_SUITE_P(Cases, ParseCategoryColorTest,
                         ::testing::Values(ColorCase{"Hash", "#3366FF", 0xFF3366FF},
                                           ColorCase{"NoHash", "3366FF", 0xFF3366FF},
                                           ColorCase{"Alpha", "#80FF0000", 0x80FF0000},
                                           ColorCase{"ThreeDigits", "#F00", std::nullopt},
                                           ColorCase{"NotHex", "#GG0000", std::nullopt},
                                           ColorCase{"Empty", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditorLanguageTest, StoredCodesAreCutToTwoLettersAndOfferedWhenUnknown) {
    EXPECT_EQ(editorLanguageCode(std::nullopt), QString());
    EXPECT_EQ(editorLanguageCode(QStringLiteral("pt-BR")), QStringLiteral("pt"));
    EXPECT_EQ(editorLanguageCode(QStringLiteral("zh-hant")), QStringLiteral("zh"));
    // The cut goes by length and not by the hyphen, so a three-letter code also loses its end.
    EXPECT_EQ(editorLanguageCode(QStringLiteral("fil")), QStringLiteral("fi"));

    const QList<LanguageChoice> known = editorLanguageChoices(QStringLiteral("de"));
    // Eleven is the entry with the empty code plus ten languages. The size is asserted because
    // indexes 1 and 10 are read below.
    ASSERT_EQ(known.size(), 11);
    EXPECT_EQ(known.front().code, QString());
    EXPECT_EQ(known[1].label, QStringLiteral("English"));
    EXPECT_EQ(known[10].label, QStringLiteral("简体中文"));

    // A code outside the list is added at the end with its upper-case form as label, so the stored
    // language can still be shown and kept.
    const QList<LanguageChoice> extra = editorLanguageChoices(QStringLiteral("ja"));
    ASSERT_EQ(extra.size(), 12);
    EXPECT_EQ(extra.back().code, QStringLiteral("ja"));
    EXPECT_EQ(extra.back().label, QStringLiteral("JA"));
    // The empty code is already the first entry, so nothing is added for it.
    EXPECT_EQ(editorLanguageChoices(QString()).size(), 11);
}

WorkspaceEntity workspace(const char* id, const char* kind) {
    WorkspaceEntity w;
    w.id = QString::fromLatin1(id);
    w.kind = QString::fromLatin1(kind);
    return w;
}

struct TargetCase {
    const char* name;
    const char* chosen;
    QStringList blocked;
    const char* expected;
};
class PreferredTargetTest : public ::testing::TestWithParam<TargetCase> {};
TEST_P(PreferredTargetTest, ChosenThenFreeThenAnyButTheSource) {
    // The source "me" stands first, so a rule that simply took the first option would fail.
    const QList<WorkspaceEntity> options = {workspace("me", "personal"), workspace("t1", "team"),
                                            workspace("t2", "team")};
    // Keyed by workspace id. The same value is used for each blocked workspace, as the rows differ
    // only in which ids are present.
    QHash<QString, QString> blocked;
    for (const QString& id : GetParam().blocked) {
        blocked.insert(id, QStringLiteral("other-link"));
    }
    EXPECT_EQ(MoveCopySheetState::preferredTarget(options, opt(GetParam().chosen), QStringLiteral("me"), blocked),
              opt(GetParam().expected));
}
// A chosen target wins unless it is blocked or is the source; then the first free one is taken, so
// chosen "t2" with "t2" blocked gives "t1". When all targets are blocked the first one other than
// the source is still returned, not none.
INSTANTIATE_TEST_SUITE_P(Cases, PreferredTargetTest,
                         ::testing::Values(TargetCase{"FirstFree", nullptr, {}, "t1"},
                                           TargetCase{"ChosenWins", "t2", {}, "t2"},
                                           TargetCase{"ChosenBlocked", "t2", {"t2"}, "t1"},
                                           TargetCase{"SourceNeverChosen", "me", {}, "t1"},
                                           TargetCase{"SkipsBlocked", nullptr, {"t1"}, "t2"},
                                           TargetCase{"AllBlockedGivesFirst", nullptr, {"t1", "t2"}, "t1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// This plain test can share the suite name, because the parameterised cases are registered as
// Cases/PreferredTargetTest.
TEST(PreferredTargetTest, OnlyTheSourceGivesNone) {
    EXPECT_EQ(MoveCopySheetState::preferredTarget({workspace("me", "personal")}, std::nullopt, QStringLiteral("me"), {}),
              std::nullopt);
}

} // namespace
} // namespace qn
