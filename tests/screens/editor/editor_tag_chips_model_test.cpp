// The editor's chosen tags as lines of chips: every chip on one line in its order, no line wider
// than the field unless one chip alone is, each line as full as the next chip allows; adding and
// taking out chips, and a field of another width, keep all of that true as the model tells a view.

#include "screens/editor/editor_tag_chips_model.h"

#include "core/utils/clock.h"

#include "support/fake_clock.h"
#include "support/model_checks.h"

#include <QGuiApplication>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qn {
namespace {

// What happens to the chosen tags, and to the field, after they are first shown.
struct ChipStep {
    // The kind decides which one of the fields below a step reads: Add the name, RemoveAt the row,
    // Width the width. The others keep their defaults.
    enum Kind { Add, RemoveAt, Width } kind;
    QString name;
    // A position among the tags chosen when the step runs, not in the case's first list, so two
    // steps with row 0 take out the first tag and then the one that followed it. It must lie
    // inside the list.
    int row = 0;
    double width = 0;
};

// One row of the table: the tags are chosen in a field of this width, then the steps run in order,
// with the lines checked before the first step and after each one.
struct ChipLinesCase {
    const char* name;
    QStringList tags;
    double width;
    std::vector<ChipStep> steps;
};

// Counts from 0 and needs a %1 in the stem: a count of 3 with "tag %1" gives "tag 0", "tag 1",
// "tag 2".
QStringList numberedNames(int count, const QString& stem) {
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << stem.arg(i);
    }
    return names;
}

// GoogleTest finds this by the namespace of its argument, so it has to stay beside the struct.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const ChipLinesCase& c, std::ostream* os) { *os << c.name; }

class EditorTagChipsModelTest : public ::testing::TestWithParam<ChipLinesCase> {
protected:
    // Declared before the model that is given a pointer to it: members are destroyed in reverse
    // order, so the model goes first.
    LinkEditorTags tags{LinkEditorTags::Deps{{}, std::make_shared<test::FakeClock>()}, nullptr};
    EditorTagChipsModel model;

    void choose(const QStringList& names) {
        for (const QString& name : names) {
            tags.submit(name, QString());
        }
    }
    // The lines as the model gives them to a view, checked against the chosen tags and the width.
    ::testing::AssertionResult linesHold() {
        // The expected chips are read back from the tags object, not from the case's list, so the
        // same check serves after any step.
        const QList<TagEntity>& chosen = tags.chosen();
        if (model.chipCount() != chosen.size()) {
            return ::testing::AssertionFailure() << model.chipCount() << " chips of " << chosen.size() << " chosen";
        }
        // A field not laid out yet has no lines, not a line for each chip.
        if (model.lineWidth() <= 0) {
            return model.rowCount() == 0 ? ::testing::AssertionSuccess()
                                         : ::testing::AssertionFailure() << model.rowCount() << " lines without a width";
        }
        // Runs on across the lines without a reset, so a chip left out, repeated or out of order
        // shows as a mismatch at the place where it happens.
        int next = 0;
        // Below zero means there is no line before, which spares the first line the check for
        // fullness.
        double previousUsed = -1;
        for (int line = 0; line < model.rowCount(); ++line) {
            const QVariantList chips = model.data(model.index(line), EditorTagChipsModel::ChipsRole).toList();
            if (chips.isEmpty()) {
                return ::testing::AssertionFailure() << "line " << line << " is empty";
            }
            // Starts one spacing below zero because the loop adds a spacing with every chip. Chips
            // of 50, 60 and 70 thus come to 180 plus two spacings, the gaps between them only.
            double used = -EditorTagChipsModel::kChipSpacing;
            for (const QVariant& chip : chips) {
                const QVariantMap map = chip.toMap();
                // The bound is tested first, so a model with too many chips fails here instead of
                // reading past the end of the chosen tags.
                if (next >= chosen.size() || map.value(QStringLiteral("index")).toInt() != next ||
                    map.value(QStringLiteral("id")).toString() != chosen.at(next).id ||
                    map.value(QStringLiteral("name")).toString() != chosen.at(next).name) {
                    return ::testing::AssertionFailure() << "line " << line << " does not hold chip " << next;
                }
                // The lookup from chip to line must agree with the rows that a view reads.
                if (model.lineOf(next) != line) {
                    return ::testing::AssertionFailure() << "chip " << next << " is said to be on line " << model.lineOf(next);
                }
                used += EditorTagChipsModel::kChipSpacing + model.chipWidth(next);
                ++next;
            }
            // A chip alone on its line may be wider than the field, so only lines of two or more
            // are held to the width.
            if (chips.size() > 1 && used > model.lineWidth()) {
                return ::testing::AssertionFailure() << "line " << line << " is " << used << " wide";
            }
            // A line may start only where its first chip had no room before. In a field of 420
            // with 400 used, a chip that takes 20 or less together with its spacing belonged on
            // the earlier line; an exact fit counts as fitting.
            const double firstWidth = model.chipWidth(model.lineStart(line));
            if (previousUsed >= 0 && previousUsed + EditorTagChipsModel::kChipSpacing + firstWidth <= model.lineWidth()) {
                return ::testing::AssertionFailure() << "the first chip of line " << line << " fits on the line before";
            }
            previousUsed = used;
        }
        // Catches chips missing from the end, which the loop can't notice because it visits only
        // the lines that exist.
        if (next != chosen.size() || model.chipCount() != chosen.size()) {
            return ::testing::AssertionFailure() << next << " chips in lines of " << chosen.size() << " chosen";
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_P(EditorTagChipsModelTest, EveryChipStandsOnOneLineInOrderAndTheLinesFit) {
    const ChipLinesCase& c = GetParam();
    // Made before the first change and held in a local, so it lives through all the steps.
    const auto tester = test::checkModel(&model);
    tags.setChosen({});
    model.setFont(QGuiApplication::font());
    model.setLineWidth(c.width);
    // The tags are attached while none is chosen, so the chips of the case reach the model one by
    // one as changes, not as a finished list.
    model.setTags(&tags);
    choose(c.tags);
    ASSERT_TRUE(linesHold()) << "as first shown";
    for (const ChipStep& step : c.steps) {
        switch (step.kind) {
        case ChipStep::Add: tags.submit(step.name, QString()); break;
        case ChipStep::RemoveAt: tags.remove(tags.chosen().at(step.row).id); break;
        case ChipStep::Width: model.setLineWidth(step.width); break;
        }
        // Name and row are both printed, whichever the step uses: adding "two" reads "kind 0
        // (two0)", taking out row 20 reads "kind 1 (20)". A width step shows only "kind 2 (0)".
        ASSERT_TRUE(linesHold()) << "after a step of kind " << step.kind << " (" << step.name.toStdString() << step.row
                                 << ")";
    }
}

const QString kLongName = QString(64, QLatin1Char('w'));

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. Rows count after earlier removals: with "tag 0" and "tag 1" gone, row 20
// is "tag 22". The width of 0 among the steps must leave no lines, and the 500 after it must bring
// them all back.
INSTANTIATE_TEST_SUITE_P(
    Lines, EditorTagChipsModelTest,
    ::testing::Values(
        ChipLinesCase{"AFewTagsOnOneLine", {"news", "later", "kitchen"}, 800, {}},
        ChipLinesCase{"ManyTagsWrap", numberedNames(60, QStringLiteral("tag %1")), 420, {}},
        ChipLinesCase{"ANameWiderThanTheFieldHasALineOfItsOwn", {"a", kLongName, "b", "c"}, 150, {}},
        ChipLinesCase{"NamesBeyondLatinAreMeasuredWhole",
                      {QStringLiteral(u"東京の写真"), QStringLiteral(u"ñandú"), QStringLiteral(u"emoji 🚀"),
                       QStringLiteral(u"café\u0301"), QStringLiteral(u"مرحبا")},
                      200,
                      {}},
        ChipLinesCase{"TakingOutTheFirstChipPullsTheOthersUp",
                      numberedNames(40, QStringLiteral("tag %1")),
                      420,
                      {{ChipStep::RemoveAt, {}, 0}, {ChipStep::RemoveAt, {}, 0}, {ChipStep::RemoveAt, {}, 20}}},
        ChipLinesCase{"TakingOutTheLastChipEmptiesItsLine",
                      {"first", "second", kLongName},
                      300,
                      {{ChipStep::RemoveAt, {}, 2}, {ChipStep::RemoveAt, {}, 1}, {ChipStep::RemoveAt, {}, 0}}},
        ChipLinesCase{"AddedChipsFillTheLastLineThenStartANewOne",
                      {"one"},
                      300,
                      {{ChipStep::Add, "two"}, {ChipStep::Add, "three"}, {ChipStep::Add, "four"}, {ChipStep::Add, kLongName},
                       {ChipStep::Add, "five"}}},
        ChipLinesCase{"AnotherWidthBreaksTheLinesAgain",
                      numberedNames(30, QStringLiteral("tag %1")),
                      800,
                      {{ChipStep::Width, {}, 0, 260}, {ChipStep::Width, {}, 0, 1200}, {ChipStep::Width, {}, 0, 0},
                       {ChipStep::Width, {}, 0, 500}}},
        ChipLinesCase{"NoTags", {}, 400, {{ChipStep::Add, "first"}, {ChipStep::RemoveAt, {}, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
