// The window's save dialog as the run asks for it: a request waits for the host's answer; without
// a host there is no dialog.

#include "state/files/save_location_requests.h"

#include "core/errors/app_exception.h"

#include "support/await.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace qn {
namespace {

// The title is fixed here and checked again in the answer test. The name is moved into the
// request, and the requests object must outlive the task.
QCoro::Task<std::optional<QString>> pick(SaveLocationRequests* requests, QString name) {
    co_return co_await requests->pickSaveLocation(QStringLiteral("Download file"), std::move(name));
}

TEST(SaveLocationRequestsTest, WithoutAHostThereIsNoDialog) {
    SaveLocationRequests requests;
    EXPECT_THROW(test::awaitTask(pick(&requests, QStringLiteral("a.pdf"))), SaveLocationUnavailable);
}

// One row: the URL the dialog answers with, or a cancel in its place, and the path expected. When
// refused is set an exception is expected and chosen is not looked at.
struct AnswerCase {
    const char* name;
    QUrl answer;
    bool cancel;
    std::optional<QString> chosen;
    // The folder the dialog showed.
    QUrl folder = QUrl();
    // Saved on something that is no file here: the save fails, saying so, rather than ending as a
    // cancel does.
    bool refused = false;
};

class SaveLocationAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SaveLocationAnswers, TheHostsAnswerEndsTheRequest) {
    const AnswerCase& c = GetParam();
    SaveLocationRequests requests;
    // Without an attached host the request would throw before any signal, as in the test above.
    requests.setHostAttached(true);
    QObject::connect(&requests, &SaveLocationRequests::requested, &requests, [&] {
        EXPECT_TRUE(requests.pending());
        EXPECT_EQ(requests.dialogTitle(), QStringLiteral("Download file"));
        // Only the end is compared, since the folder in front of the name depends on the machine.
        EXPECT_TRUE(requests.suggestedFile().toLocalFile().endsWith(QStringLiteral("/report.pdf")));
        // Answering on a later turn of the event loop lets the signal return first, so the request
        // is already waiting when the answer arrives.
        QTimer::singleShot(0, &requests, [&] {
            if (c.cancel) {
                requests.cancel();
            } else {
                requests.answer(c.answer, c.folder);
            }
        });
    });
    if (c.refused) {
        EXPECT_THROW(test::awaitTask(pick(&requests, QStringLiteral("../../report.pdf"))), StorageException);
    } else {
        EXPECT_EQ(test::awaitTask(pick(&requests, QStringLiteral("../../report.pdf"))), c.chosen);
    }
    // A failed save must clear the request just as an answer or a cancel does, or it would stay
    // open after its caller had gone on.
    EXPECT_FALSE(requests.pending());
}

// A bare path parsed as a URL is split: "/tmp/x/links#1.json" has the path "/tmp/x/links" and the
// fragment "1.json", and the expected result joins them again with the "#". A name alone is placed
// in the folder shown, so "mine.json" with "/tmp/x" gives "/tmp/x/mine.json"; with no folder there
// is nowhere to put it and the save fails.
INSTANTIATE_TEST_SUITE_P(
    Answers, SaveLocationAnswers,
    ::testing::Values(AnswerCase{"chosen", QUrl::fromLocalFile(QStringLiteral("/tmp/x/report.pdf")), false,
                                 QStringLiteral("/tmp/x/report.pdf")},
                      AnswerCase{"cancelled", QUrl(), true, std::nullopt},
                      AnswerCase{"notALocalFile", QUrl(QStringLiteral("https://a.example/x")), false, std::nullopt,
                                 QUrl(), true},
                      // Qt Quick's own dialog answers a typed name as a bare path, its folder's and
                      // the name, with "#" or "?" in the name read as a fragment or a query.
                      AnswerCase{"typedName", QUrl(QStringLiteral("/tmp/x/mine.json")), false,
                                 QStringLiteral("/tmp/x/mine.json")},
                      AnswerCase{"typedNameWithHash", QUrl(QStringLiteral("/tmp/x/links#1.json")), false,
                                 QStringLiteral("/tmp/x/links#1.json")},
                      AnswerCase{"typedNameWithQuestionMark", QUrl(QStringLiteral("/tmp/x/what?.json")), false,
                                 QStringLiteral("/tmp/x/what?.json")},
                      AnswerCase{"typedNameWithSpaces", QUrl(QStringLiteral("/tmp/x/my links.json")), false,
                                 QStringLiteral("/tmp/x/my links.json")},
                      AnswerCase{"nameAlone", QUrl(QStringLiteral("mine.json")), false, QStringLiteral("/tmp/x/mine.json"),
                                 QUrl::fromLocalFile(QStringLiteral("/tmp/x"))},
                      AnswerCase{"nameAloneWithoutAFolder", QUrl(QStringLiteral("mine.json")), false, std::nullopt,
                                 QUrl(), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveLocationRequestsTest, ANewRequestOrTheHostGoingCancelsTheOneWaiting) {
    SaveLocationRequests requests;
    requests.setHostAttached(true);
    int asked = 0;
    QObject::connect(&requests, &SaveLocationRequests::requested, &requests, [&] {
        ++asked;
        // Nothing answers the first request, so it can end only because the second replaced it.
        // Detaching the host one turn later then ends the second.
        if (asked == 2) {
            QTimer::singleShot(0, &requests, [&] { requests.setHostAttached(false); });
        }
    });
    auto first = pick(&requests, QStringLiteral("a.pdf"));
    auto second = pick(&requests, QStringLiteral("b.pdf"));
    // Both callers see an empty result, the same as after a cancel by the user, and not an
    // exception.
    EXPECT_EQ(test::awaitTask(std::move(first)), std::nullopt);
    EXPECT_EQ(test::awaitTask(std::move(second)), std::nullopt);
    EXPECT_EQ(asked, 2);
}

// The name the user gives is the name written, with the type's extension where it has none; a
// name already taken is asked about, and only Replace ends the request with it.
struct NameCase {
    const char* name;
    // The name the request is made with. Its extension is the one added to a typed name that has
    // none.
    const char* suggested;
    const char* typed;
    // Files already in the folder.
    QStringList existing;
    // The answer to the replace question, when one is asked: true Replace, false Keep.
    std::optional<bool> replace;
    // The file the request ends with, relative to the folder; absent: it is still open.
    std::optional<QString> chosen;
};

// GoogleTest finds this by overload and prints the row's name in a failure, where it would
// otherwise dump the struct's bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SaveLocationNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SaveLocationNames, TheNameShownIsWrittenAndATakenNameIsAskedAbout) {
    const NameCase& c = GetParam();
    // A new folder for each row, so the only names taken are those the row lists.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const QString& name : c.existing) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A known content, read back at the end to show that the file was left as it was.
        file.write("the user's own");
    }
    SaveLocationRequests requests;
    requests.setHostAttached(true);
    // Counts changes to the question, so a free name is shown never to have raised it, not even
    // for a moment.
    QSignalSpy asked(&requests, &SaveLocationRequests::replaceAskedChanged);
    // The outer optional says whether the request has ended and the inner one how: no value inside
    // means cancelled. One optional could not tell a cancelled request from an open one.
    std::optional<std::optional<QString>> ended;
    // The coroutine reaches its captures through this lambda object, so the lambda needs a name
    // and must outlive the task. Calling a temporary lambda would leave the captures dangling
    // after the first suspension.
    auto run = [&]() -> QCoro::Task<> {
        ended = co_await requests.pickSaveLocation(QStringLiteral("Export"), QString::fromLatin1(c.suggested));
    };
    auto task = run();
    ASSERT_TRUE(requests.pending());
    requests.save(QUrl::fromLocalFile(folder.path()), QString::fromUtf8(c.typed));
    if (c.replace) {
        // The question is up as soon as save returns, without a turn of the event loop, and the
        // request is still open behind it.
        ASSERT_TRUE(requests.replaceAsked()) << "no question before replacing";
        EXPECT_TRUE(requests.pending());
        // The question names the file that would be written, not the text typed: "existing" asks
        // about "existing.json".
        EXPECT_EQ(requests.replaceName(), QFileInfo(*c.chosen).fileName());
        if (*c.replace) {
            requests.replace();
        } else {
            requests.keep();
            EXPECT_FALSE(requests.replaceAsked());
        }
    } else {
        EXPECT_EQ(asked.count(), 0);
    }
    // The waiting coroutine may resume only from the event loop, so ended is read after this.
    QCoreApplication::processEvents();
    if (c.replace && !*c.replace) {
        EXPECT_TRUE(requests.pending()) << "keeping the file goes back to the dialog";
        EXPECT_FALSE(ended.has_value());
        // The request is still open after Keep. Ending it here lets the coroutine finish while the
        // locals it refers to still exist.
        requests.cancel();
        QCoreApplication::processEvents();
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(*ended, std::nullopt);
    } else {
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(*ended, std::optional<QString>(folder.filePath(*c.chosen)));
    }
    EXPECT_FALSE(requests.replaceAsked());
    // This holds for the replaced file too: Replace only ends the request with the path, and the
    // content stays as it was.
    for (const QString& name : c.existing) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("the user's own")) << "the request writes nothing itself";
    }
}

// With "export.json" suggested, "mine" and "mine." both become "mine.json", the trailing dot not
// being doubled, while "links.txt" keeps its own extension. "README" has no extension to lend, so
// "notes" stays bare. The last row shows that the check for a taken name comes after the extension
// is added, since "existing" itself is free.
INSTANTIATE_TEST_SUITE_P(
    Names, SaveLocationNames,
    ::testing::Values(
        NameCase{"newName", "export.json", "mine.json", {QStringLiteral("a-import-5001.json")}, std::nullopt,
                 QStringLiteral("mine.json")},
        NameCase{"withoutExtension", "export.json", "mine", {}, std::nullopt, QStringLiteral("mine.json")},
        NameCase{"endingInADot", "export.json", "mine.", {}, std::nullopt, QStringLiteral("mine.json")},
        NameCase{"markdownWithoutExtension", "quorvelin_share_e1_1.md", "notes", {}, std::nullopt,
                 QStringLiteral("notes.md")},
        NameCase{"htmlWithoutExtension", "quorvelin_share_e1_1.html", "page", {}, std::nullopt,
                 QStringLiteral("page.html")},
        NameCase{"anotherExtensionKept", "export.json", "links.txt", {}, std::nullopt, QStringLiteral("links.txt")},
        NameCase{"noTypeNoExtension", "README", "notes", {}, std::nullopt, QStringLiteral("notes")},
        NameCase{"takenAndKept", "export.json", "existing.json", {QStringLiteral("existing.json")}, false,
                 QStringLiteral("existing.json")},
        NameCase{"takenAndReplaced", "export.json", "existing.json", {QStringLiteral("existing.json")}, true,
                 QStringLiteral("existing.json")},
        NameCase{"takenOnceTheExtensionIsAdded", "export.json", "existing", {QStringLiteral("existing.json")}, false,
                 QStringLiteral("existing.json")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveLocationRequestsTest, TheTypeOfferedIsTheSuggestedNames) {
    SaveLocationRequests requests;
    requests.setHostAttached(true);
    // Each row holds the suggested name, the filter text and the globs. In the globs a letter
    // becomes a pair of both cases and a digit stays as it is, so mp4 gives "*.[mM][pP]4". A name
    // without an extension offers no type: an empty text and no globs.
    const std::vector<std::tuple<QString, QString, QStringList>> cases{
        {QStringLiteral("quorvelin-links-export-1.json"), QStringLiteral("JSON (*.json)"),
         {QStringLiteral("*.[jJ][sS][oO][nN]")}},
        {QStringLiteral("quorvelin_share_e1_1.md"), QStringLiteral("Markdown (*.md)"), {QStringLiteral("*.[mM][dD]")}},
        {QStringLiteral("quorvelin_share_e1_1.html"), QStringLiteral("HTML (*.html)"),
         {QStringLiteral("*.[hH][tT][mM][lL]")}},
        {QStringLiteral("clip.mp4"), QStringLiteral("MP4 (*.mp4)"), {QStringLiteral("*.[mM][pP]4")}},
        {QStringLiteral("README"), QString(), {}}};
    for (const auto& [suggested, filter, globs] : cases) {
        // The filter and globs can be read as soon as the request is made, before any answer.
        auto task = requests.pickSaveLocation(QStringLiteral("Save"), suggested);
        EXPECT_EQ(requests.nameFilter(), filter) << suggested.toStdString();
        EXPECT_EQ(requests.nameGlobs(), globs) << suggested.toStdString();
        // Ends this row's request before the next one starts, so no row depends on a new request
        // pushing out an old one.
        requests.cancel();
        QCoreApplication::processEvents();
    }
}

// The folder's files of the type offered, whatever the letter case of their extension, and no
// others. (A file saved as "Links.JSON" was not listed.)
TEST(SaveLocationRequestsTest, TheTypesFilesAreListedInAnyLetterCase) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The last three must not be listed: "d.jsonl" has a letter too many after the dot, "e.txt" is
    // another type and "fjson" has no dot at all.
    for (const char* name : {"a.json", "B.JSON", "c.Json", "d.jsonl", "e.txt", "fjson"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    SaveLocationRequests requests;
    requests.setHostAttached(true);
    // The globs belong to the waiting request, so the task is kept until the listing has been
    // read.
    auto task = requests.pickSaveLocation(QStringLiteral("Save"), QStringLiteral("export.json"));
    QDir dir(folder.path());
    dir.setNameFilters(requests.nameGlobs());
    // Matching is made case sensitive, so "B.JSON" can be found only through the letter pairs in
    // the globs.
    dir.setFilter(QDir::Files | QDir::CaseSensitive);
    // Ignoring case fixes the order as a, B, c; a sort by character code would put the capital
    // first.
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    EXPECT_EQ(dir.entryList(), (QStringList{QStringLiteral("a.json"), QStringLiteral("B.JSON"), QStringLiteral("c.Json")}));
    requests.cancel();
    QCoreApplication::processEvents();
}

// What stands against the name shown: nothing for a name it writes; only dots, only blanks and a
// folder's name are refused, Save ends nothing and asks nothing. (Dots wrote a hidden "...json";
// a folder's name was offered for replacing.)
struct NameProblemCase {
    const char* name;
    // The raw text of the name field, passed unchanged to both showName and save.
    const char* typed;
    // The value none also means that saving under this name ends the request with a file.
    SaveLocationRequests::NameProblem problem;
    // The file name the problem names.
    const char* problemName = "";
};

void PrintTo(const NameProblemCase& c, std::ostream* os) { *os << c.name; }

class SaveLocationNameProblems : public ::testing::TestWithParam<NameProblemCase> {};

TEST_P(SaveLocationNameProblems, SaveWritesOnlyANameWithoutOne) {
    using Problem = SaveLocationRequests::NameProblem;
    const NameProblemCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A folder that carries the export's extension, so typing "folder" meets it once ".json" has
    // been added.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("folder.json")));
    // Makes "sub/..." point into a folder that exists, which leaves the dots as the only thing
    // wrong with it.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("sub")));
    const QUrl shown = QUrl::fromLocalFile(folder.path());
    SaveLocationRequests requests;
    requests.setHostAttached(true);
    std::optional<std::optional<QString>> ended;
    auto run = [&]() -> QCoro::Task<> {
        ended = co_await requests.pickSaveLocation(QStringLiteral("Export"), QStringLiteral("export.json"));
    };
    auto task = run();
    ASSERT_TRUE(requests.pending());
    const QString typed = QString::fromUtf8(c.typed);
    // Showing a name only judges it: the problem, the name it concerns and canSave are updated,
    // and the request stays open.
    requests.showName(shown, typed);
    EXPECT_EQ(requests.nameProblem(), c.problem);
    EXPECT_EQ(requests.problemName(), QString::fromUtf8(c.problemName));
    EXPECT_EQ(requests.canSave(), c.problem == Problem::none);
    // Shown a good name meanwhile, Save checks again.
    requests.showName(shown, QStringLiteral("mine"));
    EXPECT_TRUE(requests.canSave());
    // The last name shown was a good one, so a refusal here must come from the name passed to
    // save.
    requests.save(shown, typed);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.nameProblem(), c.problem);
    EXPECT_FALSE(requests.replaceAsked());
    if (c.problem == Problem::none) {
        ASSERT_TRUE(ended.has_value());
        // The request ended with a file. A cancel would also set ended but leave the inner value
        // empty.
        EXPECT_TRUE(ended->has_value());
    } else {
        EXPECT_TRUE(requests.pending()) << "a refused name ended the request";
        EXPECT_FALSE(ended.has_value());
        // A refused name leaves the request waiting, so it is cancelled and the loop run once
        // more, letting the coroutine finish before its captured locals go.
        requests.cancel();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("folder.json"))).isDir());
}

// Blanks around a name do not count against it, and dots within one are allowed, as in
// "my...links". Blanks are set aside before the dots are judged, so "  ..  " is onlyDots and not
// onlyBlanks. An empty field has its own value, apart from one holding only spaces or a tab.
INSTANTIATE_TEST_SUITE_P(
    Names, SaveLocationNameProblems,
    ::testing::Values(
        NameProblemCase{"aName", "mine", SaveLocationRequests::NameProblem::none},
        NameProblemCase{"blanksAroundAName", "  mine  ", SaveLocationRequests::NameProblem::none},
        NameProblemCase{"aNameWithDots", "my...links", SaveLocationRequests::NameProblem::none},
        NameProblemCase{"nothing", "", SaveLocationRequests::NameProblem::empty},
        NameProblemCase{"oneDot", ".", SaveLocationRequests::NameProblem::onlyDots},
        NameProblemCase{"threeDots", "...", SaveLocationRequests::NameProblem::onlyDots},
        NameProblemCase{"dotsInBlanks", "  ..  ", SaveLocationRequests::NameProblem::onlyDots},
        NameProblemCase{"dotsInASubfolder", "sub/...", SaveLocationRequests::NameProblem::onlyDots},
        NameProblemCase{"blanks", "   ", SaveLocationRequests::NameProblem::onlyBlanks},
        NameProblemCase{"aTab", "\t", SaveLocationRequests::NameProblem::onlyBlanks},
        NameProblemCase{"aFolderOnceTheExtensionIsAdded", "folder", SaveLocationRequests::NameProblem::folderNamed,
                        "folder.json"},
        NameProblemCase{"aFolder", "folder.json", SaveLocationRequests::NameProblem::folderNamed, "folder.json"}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder named after a save, as the user sees it: under the home folder from "~".
TEST(SaveLocationRequestsTest, TheFolderIsNamedAsTheUserSeesIt) {
    // The folders are supplied as functions with fixed answers, so the results do not depend on
    // the account running the tests.
    UserFolders folders;
    folders.home = [] { return QStringLiteral("/home/ana"); };
    folders.documents = [] { return QStringLiteral("/home/ana/Documents"); };
    SaveLocationRequests requests(folders);
    // Takes the path of a saved file and names its folder: the file name is dropped, then the home
    // part becomes "~".
    EXPECT_EQ(requests.shownFolder(QStringLiteral("/home/ana/Documents/x.json")), QStringLiteral("~/Documents"));
    EXPECT_EQ(requests.shownFolder(QStringLiteral("/home/ana/x.json")), QStringLiteral("~"));
    // "/home/anabel" begins with the text "/home/ana" but is not inside it, so the home folder has
    // to match up to a path separator.
    EXPECT_EQ(requests.shownFolder(QStringLiteral("/home/anabel/x.json")), QStringLiteral("/home/anabel"));
    EXPECT_EQ(requests.shownFolder(QStringLiteral("/media/usb/x.json")), QStringLiteral("/media/usb"));
    // This one is given the folder itself, as a URL, so no last part is dropped.
    EXPECT_EQ(requests.folderShownAs(QUrl::fromLocalFile(QStringLiteral("/home/ana/Documents"))),
              QStringLiteral("~/Documents"));
}

} // namespace
} // namespace qn
