// The window's open dialog as the run asks for it: a request waits for the host's answer, offers
// the extensions asked for and starts in the documents folder; without a host there is no dialog.

#include "state/files/open_location_requests.h"

#include "support/await.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

namespace qn {
namespace {

// The extensions are taken by value so that they live in the coroutine's frame. The requests
// object is only pointed to and must outlive the task.
QCoro::Task<std::optional<QString>> openPick(OpenLocationRequests* requests, QStringList extensions) {
    co_return co_await requests->pickOpenLocation(QStringLiteral("Choose file"), std::move(extensions));
}

TEST(OpenLocationRequestsTest, WithoutAHostThereIsNoDialog) {
    OpenLocationRequests requests;
    EXPECT_THROW(test::awaitTask(openPick(&requests, {QStringLiteral("json")})), OpenLocationUnavailable);
    // The refused request must not stay behind as a waiting one.
    EXPECT_FALSE(requests.pending());
}

// One row: the extensions asked for, the filters the dialog should then show, what the host does,
// and the path the request should end with. The answer is not used when cancel is set.
struct OpenAnswerCase {
    const char* name;
    QStringList extensions;
    QStringList nameFilters;
    QUrl answer;
    bool cancel;
    std::optional<QString> chosen;
};

class OpenLocationAnswers : public ::testing::TestWithParam<OpenAnswerCase> {};

TEST_P(OpenLocationAnswers, TheHostsAnswerEndsTheRequest) {
    const OpenAnswerCase& c = GetParam();
    OpenLocationRequests requests;
    requests.setHostAttached(true);
    // Connected before the request starts, since the signal is what brings in the host's answer.
    // Title and filters must already be set when it is raised, because a host reads them to build
    // its dialog.
    QObject::connect(&requests, &OpenLocationRequests::requested, &requests, [&] {
        EXPECT_TRUE(requests.pending());
        EXPECT_EQ(requests.dialogTitle(), QStringLiteral("Choose file"));
        EXPECT_EQ(requests.nameFilters(), c.nameFilters);
        // The answer comes from a later turn of the event loop, as a dialog's would, and not from
        // inside the signal.
        QTimer::singleShot(0, &requests, [&] {
            if (c.cancel) {
                requests.cancel();
            } else {
                requests.answer(c.answer);
            }
        });
    });
    EXPECT_EQ(test::awaitTask(openPick(&requests, c.extensions)), c.chosen);
    EXPECT_FALSE(requests.pending());
}

// Several extensions share one filter: png and pdf give "PNG, PDF (*.png *.pdf)". A local file of
// an offered kind comes back as a plain path, while a web address, a file without an extension and
// an empty answer all end as a cancel does, with no value and no exception.
INSTANTIATE_TEST_SUITE_P(
    Answers, OpenLocationAnswers,
    ::testing::Values(
        OpenAnswerCase{"chosen", {QStringLiteral("json")}, {QStringLiteral("JSON (*.json)")},
                       QUrl::fromLocalFile(QStringLiteral("/tmp/x/backup.json")), false, QStringLiteral("/tmp/x/backup.json")},
        OpenAnswerCase{"severalKinds", {QStringLiteral("png"), QStringLiteral("pdf")}, {QStringLiteral("PNG, PDF (*.png *.pdf)")},
                       QUrl::fromLocalFile(QStringLiteral("/tmp/x/a.pdf")), false, QStringLiteral("/tmp/x/a.pdf")},
        OpenAnswerCase{"cancelled", {QStringLiteral("json")}, {QStringLiteral("JSON (*.json)")}, QUrl(), true, std::nullopt},
        OpenAnswerCase{"notALocalFile", {QStringLiteral("json")}, {QStringLiteral("JSON (*.json)")},
                       QUrl(QStringLiteral("https://a.example/x.json")), false, std::nullopt},
        // A dialog that answers with a file of a kind it did not offer (one chosen in an earlier
        // dialog) has chosen nothing; the case of the extension does not matter.
        OpenAnswerCase{"aKindNotOffered", {QStringLiteral("png"), QStringLiteral("pdf")}, {QStringLiteral("PNG, PDF (*.png *.pdf)")},
                       QUrl::fromLocalFile(QStringLiteral("/tmp/x/bulk-5000.json")), false, std::nullopt},
        OpenAnswerCase{"noExtension", {QStringLiteral("md")}, {QStringLiteral("MD (*.md)")},
                       QUrl::fromLocalFile(QStringLiteral("/tmp/x/README")), false, std::nullopt},
        OpenAnswerCase{"anOfferedKindInCapitals", {QStringLiteral("jpeg")}, {QStringLiteral("JPEG (*.jpeg)")},
                       QUrl::fromLocalFile(QStringLiteral("/tmp/x/PHOTO.JPEG")), false, QStringLiteral("/tmp/x/PHOTO.JPEG")},
        OpenAnswerCase{"nothingChosen", {QStringLiteral("pdf")}, {QStringLiteral("PDF (*.pdf)")}, QUrl(), false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenLocationRequestsTest, ANewRequestOrTheHostGoingCancelsTheOneWaiting) {
    OpenLocationRequests requests;
    requests.setHostAttached(true);
    int asked = 0;
    QObject::connect(&requests, &OpenLocationRequests::requested, &requests, [&] {
        ++asked;
        // The first request is left unanswered, so only the arrival of the second can end it. The
        // second ends when the host goes, one turn later, by which time both tasks exist.
        if (asked == 2) {
            QTimer::singleShot(0, &requests, [&] { requests.setHostAttached(false); });
        }
    });
    // A task runs up to its first suspension as soon as it is created, so the first request is
    // already waiting when the next line makes the second.
    auto first = openPick(&requests, {QStringLiteral("json")});
    auto second = openPick(&requests, {QStringLiteral("md")});
    EXPECT_EQ(test::awaitTask(std::move(first)), std::nullopt);
    EXPECT_EQ(test::awaitTask(std::move(second)), std::nullopt);
    EXPECT_EQ(asked, 2);
}

TEST(OpenLocationRequestsTest, TheDialogStartsInTheDocumentsFolder) {
    // The expected folder is worked out from the machine's own settings, so the check holds
    // whether or not a documents folder exists there. No host is attached, as the start folder can
    // be read without one.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    OpenLocationRequests requests;
    // The home folder stands in for a documents folder that does not exist.
    EXPECT_EQ(requests.startFolder().toLocalFile(), QFileInfo(documents).isDir() ? documents : QDir::homePath());
}

} // namespace
} // namespace qn
