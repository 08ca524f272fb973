// The catalogue generator on small tables: a table fault stops the build with a message that
// names the table and the key, and an unchanged table leaves the generated files untouched.

#include "support/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// The smallest template with the three marks that the generator replaces. The result is read as
// text and never compiled in these tests, so it needs no includes or Qt macros.
const char* const kTemplate = "enum class MessageId {\n    @MESSAGE_IDS@\n};\nclass C {\n    @MESSAGE_PROPERTIES@\n"
                              "public:\n    @MESSAGE_MEMBERS@\n};\n";

// The texts of one run, as JSON. The two Chinese tables go together: run() looks at zh alone and
// then writes both, so zhHk must not be null when zh is set.
struct Tables {
    const char* en;
    const char* de;
    const char* zh = nullptr;    // with zh_HK when given
    const char* zhHk = nullptr;
};

// The name becomes the end of the test name and so may hold only letters, digits and underscores.
// The error is a part of the expected output, not the whole of it.
struct GeneratorCase {
    const char* name;
    Tables tables;
    const char* error; // nullptr: the run succeeds
};

// Serves both kinds of test: TEST_P reads a GeneratorCase through the parameter interface, while
// the TEST_F below has no parameter and must not call GetParam().
class GeneratorTest : public test::TempDirTest, public ::testing::WithParamInterface<GeneratorCase> {
protected:
    // Opening for writing empties an existing file, so a later run in the same test replaces the
    // table. The file is flushed and closed on return, before the generator reads it. A failed
    // ASSERT leaves only this function, not the test.
    void write(const QString& name, const char* text) {
        QFile f(tempFile(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Runs the generator on the tables; the exit code and what it printed.
    std::pair<int, QString> run(const Tables& t) {
        // Tables and output share the test's temporary folder, so a second run() finds the files
        // that the first one generated.
        write(QStringLiteral("en.json"), t.en);
        write(QStringLiteral("de.json"), t.de);
        write(QStringLiteral("template.h.in"), kTemplate);
        QStringList locales{QStringLiteral("de"), QStringLiteral("en")};
        if (t.zh) {
            write(QStringLiteral("zh.json"), t.zh);
            write(QStringLiteral("zh_HK.json"), t.zhHk);
            locales << QStringLiteral("zh") << QStringLiteral("zh_HK");
        }
        QProcess p;
        // Joins standard error to standard output, so readAll() below returns the messages
        // whichever of the two they were written to.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(QN_L10N_GEN),
                QStringList{QStringLiteral("--tables"), tempPath(), QStringLiteral("--template"), tempFile(QStringLiteral("template.h.in")),
                            QStringLiteral("--out"), tempFile(QStringLiteral("out")), QStringLiteral("--reference"),
                            QStringLiteral("en"), QStringLiteral("--locales")} +
                    locales);
        // Waits up to one minute, and also fails if the program could not be started. It is an
        // EXPECT because ASSERT macros need a function returning void.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAll())};
    }
};

// Covers three ways to write a message: a plain text, a text with typed parameters, and "sameAs",
// which takes over the text of another key.
const char* const kEn = R"({"hello": "Hello", "greet": {"params": ["name:text"], "text": "Hi {1}"},
                            "hi": {"sameAs": "hello"}})";
// Leaves out "hi" because that message shares the texts of "hello"; giving it here is the fault
// that SharedTextGivenTwice provokes.
const char* const kDe = R"({"hello": "Hallo", "greet": "Hallo {1}"})";

TEST_P(GeneratorTest, ChecksTheTables) {
    const auto [code, output] = run(GetParam().tables);
    // A case without an error has to end with exit code 0. The others need both a failing exit
    // code, which is what stops a build, and the expected words in the output.
    if (!GetParam().error) {
        EXPECT_EQ(code, 0) << output.toStdString();
        return;
    }
    EXPECT_NE(code, 0);
    EXPECT_TRUE(output.contains(QString::fromUtf8(GetParam().error))) << output.toStdString();
}

// "Complete" shows that the base tables are accepted, so a failure in a case built on them comes
// from what that case changes. The two regional cases form a pair: zh_HK may leave out what it
// inherits from zh, but giving "hello" the same text again is an error.
INSTANTIATE_TEST_SUITE_P(
    Tables, GeneratorTest,
    ::testing::Values(
        GeneratorCase{"Complete", {kEn, kDe}, nullptr},
        GeneratorCase{"MissingText", {kEn, R"({"hello": "Hallo"})"}, R"(de.json: has no text for "greet")"},
        GeneratorCase{"UnknownKey", {kEn, R"({"hello": "Hallo", "greet": "x {1}", "bye": "Tschüss"})"},
                      R"(de.json key "bye": is not a message of the reference table)"},
        GeneratorCase{"SharedTextGivenTwice", {kEn, R"({"hello": "Hallo", "greet": "x {1}", "hi": "Hi"})"},
                      R"(shares the texts of "hello")"},
        GeneratorCase{"SharedWithUnknownKey", {R"({"hi": {"sameAs": "nope"}})", "{}"}, R"(names the unknown key "nope")"},
        GeneratorCase{"BadParameter", {R"({"greet": {"params": ["name:string"], "text": "Hi {1}"}})", R"({"greet": "x"})"},
                      "a parameter reads"},
        GeneratorCase{"KeyNotAnIdentifier", {R"({"two words": "x"})", "{}"}, "a key must be an identifier"},
        GeneratorCase{"BrokenJson", {kEn, R"({"hello": )"}, "de.json: is not valid JSON"},
        GeneratorCase{"PluralWithoutForms",
                      {R"({"n": {"params": ["c:int"], "text": "{1} {PLURAL}", "plural": {"one": "x", "other": "y"}}})",
                       R"({"n": "{1} {PLURAL}"})"},
                      R"(de.json key "n": a plural message has a "text" and "plural" forms)"},
        GeneratorCase{"RegionalRepeatsItsParent",
                      {kEn, kDe, R"({"hello": "你好", "greet": "你好 {1}"})", R"({"@@inherits": "zh", "hello": "你好"})"},
                      R"(zh_HK.json: "hello" repeats the text of "zh")"},
        GeneratorCase{"RegionalOverridesOnlyWhatDiffers",
                      {kEn, kDe, R"({"hello": "你好", "greet": "你好 {1}"})", R"({"@@inherits": "zh", "greet": "妳好 {1}"})"},
                      nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeneratorTest, LeavesUnchangedFilesAlone) {
    ASSERT_EQ(run({kEn, kDe}).first, 0);
    const QString header = tempFile(QStringLiteral("out/l10n/app_localizations.h"));
    const QString german = tempFile(QStringLiteral("out/l10n/app_localizations_de.cpp"));
    for (const QString& path : {header, german}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // A time far in the past makes a rewrite visible at once, without waiting for the clock to
        // move on. The file has to be open for setFileTime() to work.
        ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(1000), QFileDevice::FileModificationTime));
    }

    // Only the German "hello" changes. The header depends on the keys and parameters, so it must
    // keep its old time, and with it everything that includes it need not be rebuilt.
    ASSERT_EQ(run({kEn, R"({"hello": "Guten Tag", "greet": "Hallo {1}"})"}).first, 0);
    EXPECT_EQ(QFileInfo(header).lastModified().toSecsSinceEpoch(), 1000) << "the messages did not change";
    EXPECT_NE(QFileInfo(german).lastModified().toSecsSinceEpoch(), 1000) << "a German text changed";

    QFile f(header);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The three kinds of message in kEn lead to three declarations: a plain text is a property, a
    // parameter turns it into an invokable method with a typed argument, and "hi" keeps an id of
    // its own although its text is that of "hello".
    EXPECT_TRUE(text.contains(QStringLiteral("Q_PROPERTY(QString hello READ hello CONSTANT)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Q_INVOKABLE QString greet(const QString& name) const;")));
    EXPECT_TRUE(text.contains(QStringLiteral("QString hi() const { return message(MessageId::hi); }")));
}

} // namespace
} // namespace qn
