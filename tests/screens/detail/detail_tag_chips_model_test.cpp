// The detail's tag chips as a model: the most used tag first and highlighted, labels with their
// counts, and a tag list that comes again unchanged keeping its rows.

#include "screens/detail/detail_tag_chips_model.h"

#include "support/model_checks.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qn {
namespace {

// Hands tag lists to the chips model and checks the order, the labels, the highlight and the
// signals that follow. chipTag() derives the id from the name, so two calls with the same name and
// count give tags with equal fields, which the test of unchanged lists relies on. What setTags()
// returns goes with what the views hear: true and a reset for a changed list, false and silence
// for an equal one, while countChanged comes when the number of chips differs.
TagEntity chipTag(const char* name, int count) {
    TagEntity tag;
    tag.id = QStringLiteral("id-") + QString::fromLatin1(name);
    tag.name = QString::fromLatin1(name);
    tag.linkCount = count;
    return tag;
}

QString chipLabel(const DetailTagChipsModel& model, int row) {
    return model.data(model.index(row), DetailTagChipsModel::LabelRole).toString();
}

bool chipHighlighted(const DetailTagChipsModel& model, int row) {
    return model.data(model.index(row), DetailTagChipsModel::HighlightedRole).toBool();
}

TEST(DetailTagChipsModel, ShowsTheMostUsedTagFirstHighlightedWithTheCountsInTheLabels) {
    DetailTagChipsModel model;
    // Attached while the model is still empty, so the checker sees the first filling too.
    const auto tester = test::checkModel(&model);
    QSignalSpy counts(&model, &DetailTagChipsModel::countChanged);
    // Given from least to most used, so the expected order cannot come from the input. A tag with
    // no links gets no "(0)" after its name.
    EXPECT_TRUE(model.setTags({chipTag("zero", 0), chipTag("three", 3), chipTag("seven", 7)}));
    ASSERT_EQ(model.count(), 3);
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(chipLabel(model, 0), QStringLiteral("seven (7)"));
    EXPECT_EQ(chipLabel(model, 1), QStringLiteral("three (3)"));
    EXPECT_EQ(chipLabel(model, 2), QStringLiteral("zero"));
    EXPECT_TRUE(chipHighlighted(model, 0));
    EXPECT_FALSE(chipHighlighted(model, 1));
    EXPECT_FALSE(chipHighlighted(model, 2));
    // One past the last row: there is no such index, and the answer is an invalid value.
    EXPECT_FALSE(model.data(model.index(3), DetailTagChipsModel::LabelRole).isValid());
    EXPECT_EQ(model.roleNames().value(DetailTagChipsModel::LabelRole), QByteArray("label"));
    EXPECT_EQ(model.roleNames().value(DetailTagChipsModel::HighlightedRole), QByteArray("highlighted"));
}

TEST(DetailTagChipsModel, TheSameTagsReadAgainKeepTheirRowsAndAChangedTagResetsThem) {
    DetailTagChipsModel model;
    const auto tester = test::checkModel(&model);
    const QList<TagEntity> tags{chipTag("news", 2), chipTag("later", 1)};
    ASSERT_TRUE(model.setTags(tags));
    // The spies start after the first filling, so their counts begin at zero for the calls below.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy counts(&model, &DetailTagChipsModel::countChanged);
    EXPECT_FALSE(model.setTags(tags)) << "the same list";
    // New objects with the same values: the lists are compared by content, not by identity.
    EXPECT_FALSE(model.setTags({chipTag("news", 2), chipTag("later", 1)})) << "an equal list read again";
    EXPECT_EQ(resets.count(), 0);
    // "later" goes from 1 to 3 and passes "news" with 2, so the row order changes along with a
    // label.
    EXPECT_TRUE(model.setTags({chipTag("news", 2), chipTag("later", 3)})) << "a count changed";
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(counts.count(), 0) << "as many chips as before";
    EXPECT_EQ(chipLabel(model, 0), QStringLiteral("later (3)"));
    EXPECT_TRUE(model.setTags({}));
    EXPECT_EQ(model.count(), 0);
    // From two chips to none, told once.
    EXPECT_EQ(counts.count(), 1);
}

} // namespace
} // namespace qn
