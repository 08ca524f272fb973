// Values bound from typed fields come back as they went in, through every write form of the table
// layer (partial-row insert, upsert as insert and as update, update, replace), for every column kind,
// for nulls, empty texts, texts outside ASCII, with an embedded NUL and of megabytes, plain ASCII texts
// that together fill several kilobyte blocks of one row; bytes
// bound through a statement's arguments come back byte for byte.

#include "db_test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

using namespace qn;
using namespace qn::test;

namespace {

enum class WriteForm { Insert, InsertOrReplace, UpsertNew, UpsertExisting, Update, Replace };
enum class Filling { Values, Nulls, EmptyTexts, AsciiTexts };

struct BindingCase {
    const char* name;
    WriteForm form;
    Filling filling;
};

// A text that changes from column to column and row to row: large, outside ASCII, with a NUL.
QString textFor(int column, Filling filling) {
    if (filling == Filling::EmptyTexts) {
        return {};
    }
    if (filling == Filling::AsciiTexts) {
        // Each column its own letter, thousands of them: a row's texts outgrow any one buffer.
        return QStringLiteral("col %1 ").arg(column) + QString(7000 + column, QLatin1Char(char('a' + column % 26)));
    }
    QString text = QStringLiteral("col %1 — Grüße, 日本語, 🎉").arg(column);
    text += QChar(u'\0');
    text += QStringLiteral(" after the NUL");
    if (column == 5) {
        // Megabytes in one cell (the description).
        text += QString(1024 * 1024, QChar(u'ß'));
    }
    return text;
}

// The partial row with every column given: the key, then each field by its kind.
LinksCompanion filled(Filling filling, const QString& id) {
    LinksCompanion row;
    LinksCompanion::forEachField(
        [&](int i, auto& field) {
            using T = std::decay_t<decltype(field.value())>;
            if constexpr (std::is_same_v<T, QString>) {
                field = textFor(i, filling);
            } else if constexpr (std::is_same_v<T, qint64>) {
                field = std::numeric_limits<qint64>::max() - i;
            } else if constexpr (std::is_same_v<T, bool>) {
                field = true;
            } else if constexpr (std::is_same_v<T, QDateTime>) {
                field = QDateTime::fromSecsSinceEpoch(4'102'444'800LL + i, Qt::UTC);
            } else if (filling == Filling::Nulls) {
                field = T{};
            } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
                field = T{textFor(i, filling)};
            } else if constexpr (std::is_same_v<T, std::optional<qint64>>) {
                field = T{std::numeric_limits<qint64>::min() + i};
            } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
                field = T{true};
            } else if constexpr (std::is_same_v<T, std::optional<QDateTime>>) {
                // Before the epoch.
                field = T{QDateTime::fromSecsSinceEpoch(-2'000'000'000LL - i, Qt::UTC)};
            }
        },
        row);
    row.id = id;
    // The title must not be empty.
    row.title = QStringLiteral("title ✓");
    return row;
}

// What reading the row back answers for a partial row with every column given.
LinkEntry expectedOf(const LinksCompanion& row) {
    LinkEntry out;
    LinkEntry::forEachField([](int, auto& target, const auto& given) { target = given.value(); }, out, row);
    return out;
}

// A row of other values under the same key, overwritten by the write under test.
LinksCompanion earlier(const QString& id) {
    LinksCompanion row;
    row.id = id;
    row.title = QStringLiteral("earlier");
    row.description = std::optional<QString>(QStringLiteral("earlier description"));
    row.httpStatusCode = std::optional<qint64>(404);
    row.readAt = std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(5, Qt::UTC));
    return row;
}

class TypedBinding : public DatabaseTest, public ::testing::WithParamInterface<BindingCase> {};

TEST_P(TypedBinding, EveryColumnReadsBackAsWritten) {
    const QString id = QStringLiteral("row-1");
    const LinksCompanion row = filled(GetParam().filling, id);
    // A second row beside it, written the same way, keeps its own values (no binding leaks over).
    const LinksCompanion other = filled(Filling::Values, QStringLiteral("row-2"));
    await(m_db->insert(other));
    switch (GetParam().form) {
    case WriteForm::Insert:
        await(m_db->insert(row));
        break;
    case WriteForm::InsertOrReplace:
        await(m_db->insert(earlier(id)));
        await(m_db->insert(row, InsertMode::InsertOrReplace));
        break;
    case WriteForm::UpsertNew:
        await(m_db->upsert(row));
        break;
    case WriteForm::UpsertExisting:
        await(m_db->insert(earlier(id)));
        await(m_db->upsert(row));
        break;
    case WriteForm::Update:
        await(m_db->insert(earlier(id)));
        EXPECT_EQ(await(m_db->update(row, QStringLiteral("id = ?"), {id})), 1);
        break;
    case WriteForm::Replace:
        await(m_db->insert(earlier(id)));
        EXPECT_TRUE(await(m_db->replace(row)));
        break;
    }
    const auto rows = await(m_db->selectRows<LinkEntry>(QStringLiteral("SELECT * FROM links ORDER BY id")));
    ASSERT_EQ(rows.size(), 2u);
    const LinkEntry expected = expectedOf(row);
    LinkEntry::forEachField(
        [](int i, const auto& got, const auto& want) {
            EXPECT_TRUE(db::fieldEquals(got, want)) << "column " << LinkEntry::tableInfo().columns[std::size_t(i)].name.toStdString()
                                                    << ": " << db::printField(got).left(80).toStdString() << " instead of "
                                                    << db::printField(want).left(80).toStdString();
        },
        rows[0], expected);
    EXPECT_TRUE(rows[1] == expectedOf(other));

    // The untyped read sees the same texts and integers.
    const auto raw = await(m_db->customSelectSingle(QStringLiteral("SELECT * FROM links WHERE id = ?"), {id}));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->value(QStringLiteral("description")).toString(), expected.description.value_or(QString()));
    EXPECT_EQ(raw->value(QStringLiteral("description")).isNull(), !expected.description.has_value());
    EXPECT_EQ(raw->value(QStringLiteral("version")).toLongLong(), expected.version);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TypedBinding,
    ::testing::Values(BindingCase{"Insert", WriteForm::Insert, Filling::Values},
                      BindingCase{"InsertAsciiTexts", WriteForm::Insert, Filling::AsciiTexts},
                      BindingCase{"UpdateAsciiTexts", WriteForm::Update, Filling::AsciiTexts},
                      BindingCase{"InsertNulls", WriteForm::Insert, Filling::Nulls},
                      BindingCase{"InsertEmptyTexts", WriteForm::Insert, Filling::EmptyTexts},
                      BindingCase{"InsertOrReplace", WriteForm::InsertOrReplace, Filling::Values},
                      BindingCase{"UpsertNew", WriteForm::UpsertNew, Filling::Values},
                      BindingCase{"UpsertNewNulls", WriteForm::UpsertNew, Filling::Nulls},
                      BindingCase{"UpsertExisting", WriteForm::UpsertExisting, Filling::Values},
                      BindingCase{"UpsertExistingNulls", WriteForm::UpsertExisting, Filling::Nulls},
                      BindingCase{"Update", WriteForm::Update, Filling::Values},
                      BindingCase{"UpdateNulls", WriteForm::Update, Filling::Nulls},
                      BindingCase{"Replace", WriteForm::Replace, Filling::Values},
                      BindingCase{"ReplaceNulls", WriteForm::Replace, Filling::Nulls}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabaseTest, BytesBoundAsArgumentsComeBackByteForByte) {
    QByteArray bytes(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 % 256);
    }
    const QList<QByteArray> values{bytes, QByteArray("\0\1\2", 3), QByteArray("")};
    await(m_db->customStatement(QStringLiteral("CREATE TEMP TABLE blobs (key TEXT PRIMARY KEY, value BLOB)")));
    for (qsizetype i = 0; i < values.size(); ++i) {
        await(m_db->customStatement(QStringLiteral("INSERT INTO blobs (key, value) VALUES (?, ?)"),
                                    {QStringLiteral("k%1").arg(i), values[i]}));
    }
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant back =
            await(m_db->customSelectValue(QStringLiteral("SELECT value FROM blobs WHERE key = ?"), {QStringLiteral("k%1").arg(i)}));
        EXPECT_EQ(back.typeId(), QMetaType::QByteArray) << i;
        EXPECT_EQ(back.toByteArray(), values[i]) << i;
    }
}

} // namespace
