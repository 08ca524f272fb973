// What the reader bar reads: the script of an entry, its speech form, its chunks and its language.

#include "services/speech/article_reader_script.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// Fills just the fields these tests vary. The optionals pass through untouched, so a missing text
// stays distinct from an empty one.
LinkEntity entryWith(const char* sourceType, std::optional<QString> description, std::optional<QString> summary) {
    LinkEntity link;
    link.id = QStringLiteral("l1");
    link.sourceType = QString::fromUtf8(sourceType);
    link.description = std::move(description);
    link.contentSummary = std::move(summary);
    return link;
}

struct ScriptCase {
    const char* name;
    const char* sourceType;
    std::optional<QString> description;
    std::optional<QString> summary;
    std::optional<QString> script;
};

class Script : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(Script, ChosenFromDescriptionOrSummary) {
    const ScriptCase& c = GetParam();
    EXPECT_EQ(articleReaderScript(entryWith(c.sourceType, c.description, c.summary)), c.script);
}

// 43 code units as written but 39 once trimmed, so a length check made before trimming would
// accept it. Together with k40 it pins the shortest usable description at 40 trimmed units.
const QString k39 = QStringLiteral("  ") + QString(39, QLatin1Char('d')) + QStringLiteral("  ");
const QString k40 = QString(40, QLatin1Char('d'));

// The document types give no script even with a description of 40, and the image none even with a
// summary, so the type overrules the texts. In "nothing" the description has 5 units and the
// summary is blank, which leaves no script rather than an empty one.
INSTANTIATE_TEST_SUITE_P(
    Table, Script,
    ::testing::Values(
        ScriptCase{"pdf", "document_pdf", k40, QStringLiteral("sum"), std::nullopt},
        ScriptCase{"text", "document_text", k40, std::nullopt, std::nullopt},
        ScriptCase{"markdown", "document_markdown", k40, std::nullopt, std::nullopt},
        ScriptCase{"image", "image", std::nullopt, QStringLiteral("sum"), std::nullopt},
        ScriptCase{"shortDescriptionSkipped", "web", k39, QStringLiteral(" The **summary** "),
                   QStringLiteral("The summary")},
        ScriptCase{"descriptionOf40", "web", k40, QStringLiteral("sum"), k40},
        ScriptCase{"nothing", "web", QStringLiteral("short"), QStringLiteral("   "), std::nullopt},
        ScriptCase{"noFields", "note", std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlainCase {
    const char* name;
    const char* in;
    const char* out;
};

class PlainSpeech : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainSpeech, MarkdownBecomesSpeech) {
    EXPECT_EQ(plainSpeech(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}

// Images and code go with their content, while a link keeps its text. Were links replaced before
// images, "![logo](x.png)" would leave "!logo" behind. Two fences on one line need separate
// matches, since a single match from the first to the last would also swallow "b". Removed parts
// leave doubled spaces, which collapse into one.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainSpeech,
    ::testing::Values(PlainCase{"link", "See [the docs](https://x.example/a) now", "See the docs now"},
                      PlainCase{"image", "A ![logo](x.png) B", "A B"},
                      PlainCase{"inlineCode", "Run `rm -rf` here", "Run here"},
                      PlainCase{"fenced", "Before\n```\ncode\nmore\n```\nAfter", "Before After"},
                      PlainCase{"twoFences", "a ```x``` b ```y``` c", "a b c"},
                      PlainCase{"marks", "# Title\n> quote *em* _u_ ~s~", "Title quote em u s"},
                      PlainCase{"emptyLinkText", "[](x) y", "[](x) y"},
                      PlainCase{"whitespace", "  a\t\tb\n\nc  ", "a b c"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChunkCase {
    const char* name;
    QString text;
    QList<int> lengths;
};

class Chunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(Chunks, CutAtSpacesOrHard) {
    const QStringList chunks = splitSpeechChunks(GetParam().text);
    QList<int> lengths;
    for (const QString& chunk : chunks) {
        lengths.append(static_cast<int>(chunk.size()));
    }
    EXPECT_EQ(lengths, GetParam().lengths);
    // Chunks lose the spaces around a cut, so the joined text can be shorter than the input.
    // Dropping the spaces on both sides leaves a comparison that still catches lost, repeated or
    // reordered letters.
    QString joined = chunks.join(QString());
    QString original = GetParam().text;
    original.remove(QLatin1Char(' '));
    joined.remove(QLatin1Char(' '));
    EXPECT_EQ(joined, original) << "no text is lost";
}

// The space replaces a letter, so the text keeps its length; position must be below length.
QString spaceAt(int length, int position) {
    QString text(length, QLatin1Char('a'));
    text[position] = QLatin1Char(' ');
    return text;
}

// The modulo keeps each word at five letters, so the text has 6 * count - 1 units and its spaces
// sit at 5, 11, 17 and so on.
QString words(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list.append(QStringLiteral("word%1").arg(i % 10));
    }
    return list.join(QLatin1Char(' '));
}

// In "spaceAt201" the second window runs from 201 to 901, where its only space is too early, so it
// is cut hard; trimming its leading space turns 700 into 699 and leaves 99. In "words" the last
// space up to 700 is at 695, the next chunk starts at 696, and 1199 - 696 gives 503.
INSTANTIATE_TEST_SUITE_P(
    Table, Chunks,
    ::testing::Values(ChunkCase{"empty", QString(), {}}, ChunkCase{"short", QStringLiteral("Hello there"), {11}},
                      ChunkCase{"exactly700", QString(700, QLatin1Char('a')), {700}},
                      ChunkCase{"noSpaces", QString(1500, QLatin1Char('a')), {700, 700, 100}},
                      // The only space lies too early (at or before start + 200): a hard cut at 700.
                      ChunkCase{"earlySpace", spaceAt(1000, 150), {700, 300}},
                      ChunkCase{"spaceAt200", spaceAt(1000, 200), {700, 300}},
                      // A space at 201 is late enough: cut there, the space trimmed off the next chunk.
                      ChunkCase{"spaceAt201", spaceAt(1000, 201), {201, 699, 99}},
                      // The space at the limit itself counts.
                      ChunkCase{"spaceAtLimit", spaceAt(1000, 700), {700, 299}},
                      // 1,199 code units of words: the first cut at the last space at or before 700.
                      ChunkCase{"words", words(200), {695, 503}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LocaleCase {
    const char* name;
    const char* fallback;
    const char* source;
    const char* overlay;
    std::optional<QString> contentLanguage;
    std::optional<QString> description;
    const char* expected;
};

class SpeechLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(SpeechLocale, ForHosts) {
    const LocaleCase& c = GetParam();
    LinkEntity link = entryWith("web", c.description, std::nullopt);
    link.contentLanguage = c.contentLanguage;
    EXPECT_EQ(articleSpeechLocale(QString::fromUtf8(c.fallback), link, QString::fromUtf8(c.source),
                                  QString::fromUtf8(c.overlay)),
              QString::fromUtf8(c.expected));
}

const QString kGerman = QStringLiteral("Der Hund und die Katze sind nicht im Haus, das ist klar.");

// For a translation the overlay language wins, and without one the German text is used even though
// contentLanguage says "it", because that describes the original. For an original the overlay is
// ignored and contentLanguage comes first, then the guess, then the fallback. An empty
// contentLanguage counts as missing. Regions are cut off: "fr_CA" gives "fr" and "it-IT" gives
// "it".
INSTANTIATE_TEST_SUITE_P(
    Table, SpeechLocale,
    ::testing::Values(LocaleCase{"translationOverlay", "en", "translation", "fr_CA", QStringLiteral("de"), kGerman, "fr"},
                      LocaleCase{"translationWithoutOverlayGuesses", "en", "translation", "", QStringLiteral("it"),
                                 kGerman, "de"},
                      LocaleCase{"contentLanguage", "en", "original", "fr", QStringLiteral("pt-BR"), kGerman, "pt"},
                      LocaleCase{"guessed", "en", "original", "", std::nullopt, kGerman, "de"},
                      LocaleCase{"fallback", "it-IT", "original", "", QString(), std::nullopt, "it"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
