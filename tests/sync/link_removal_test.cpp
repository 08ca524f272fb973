// Removing the files of links removed for good: only what lies in the documents folder goes, and a
// link there is removed itself, never what it names.

#include "sync/link_removal.h"

#include "core/utils/app_logger.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include <unistd.h>

namespace qn::test {
namespace {

struct OwnedFileCase {
    const char* name;
    // Links made first: where each lies ("{docs}", "{out}" marks) and what it names.
    std::vector<std::pair<const char*, const char*>> links;
    const char* stored;
    // What must be gone afterwards and what must still be there (as links or files).
    std::optional<const char*> gone;
    std::vector<const char*> kept;
};

class OwnedFileRemovalTest : public TempDirTest, public ::testing::WithParamInterface<OwnedFileCase> {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(docs() + QStringLiteral("/media")));
        ASSERT_TRUE(QDir().mkpath(out()));
        for (const QString& file : {docs() + QStringLiteral("/media/a.png"), out() + QStringLiteral("/secret.txt")}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // Made from bytes: a link's name and what it holds need not be text.
        for (const auto& [where, target] : GetParam().links) {
            ASSERT_EQ(::symlink(markedBytes(target).constData(), markedBytes(where).constData()), 0) << where;
        }
        AppLogger::setOutputSink([](const QString&) {});
    }
    void TearDown() override { AppLogger::setOutputSink({}); }

    QString docs() const { return tempPath() + QStringLiteral("/docs"); }
    QString out() const { return tempPath() + QStringLiteral("/out"); }
    QString marked(const char* text) const {
        return QString::fromUtf8(text).replace(QStringLiteral("{docs}"), docs()).replace(QStringLiteral("{out}"), out());
    }
    QByteArray markedBytes(const char* text) const {
        return QByteArray(text).replace("{docs}", QFile::encodeName(docs())).replace("{out}", QFile::encodeName(out()));
    }
    // There as a file, a folder or a link (a link that names nothing included).
    static bool present(const QString& path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    }
};

TEST_P(OwnedFileRemovalTest, RemovesOnlyWhatLiesInTheDocumentsFolder) {
    const OwnedFileCase& c = GetParam();
    awaitTask(deleteOwnedFiles(docs(), {marked(c.stored)}, QStringLiteral("Test")));
    if (c.gone) {
        EXPECT_FALSE(present(marked(*c.gone))) << *c.gone;
    }
    for (const char* kept : c.kept) {
        EXPECT_TRUE(present(marked(kept))) << kept;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnedFileRemovalTest,
    ::testing::Values(
        OwnedFileCase{"AFileInside", {}, "media/a.png", "{docs}/media/a.png", {}},
        OwnedFileCase{"AnOlderRowsAbsolutePath", {}, "{docs}/media/a.png", "{docs}/media/a.png", {}},
        OwnedFileCase{"ALinkToAFileOutside",
                      {{"{docs}/media/link.png", "{out}/secret.txt"}},
                      "media/link.png",
                      "{docs}/media/link.png",
                      {"{out}/secret.txt"}},
        OwnedFileCase{"AFileThroughALinkedFolder",
                      {{"{docs}/linked", "{out}"}},
                      "linked/secret.txt",
                      std::nullopt,
                      {"{out}/secret.txt"}},
        // The entry at the end is a link, but it lies outside: it is not ours to remove.
        OwnedFileCase{"ALinkThroughALinkedFolder",
                      {{"{docs}/linked", "{out}"}, {"{out}/alias.png", "{out}/secret.txt"}},
                      "linked/alias.png",
                      std::nullopt,
                      {"{out}/alias.png", "{out}/secret.txt"}},
        OwnedFileCase{"ADanglingLinkThroughALinkedFolder",
                      {{"{docs}/linked", "{out}"}, {"{out}/gone.png", "{out}/nothing.png"}},
                      "linked/gone.png",
                      std::nullopt,
                      {"{out}/gone.png"}},
        OwnedFileCase{"ClimbingOut", {}, "../out/secret.txt", std::nullopt, {"{out}/secret.txt"}},
        // The link named by the byte 0xFF leads out, and "gone" holds that byte: the system follows
        // it there, whatever replacement character it would be read as.
        OwnedFileCase{"AFileThroughAFolderLinkedToANameThatIsNoText",
                      {{"{docs}/media/\xff", "{out}"}, {"{docs}/media/gone", "\xff"}},
                      "media/gone/secret.txt",
                      std::nullopt,
                      {"{out}/secret.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
