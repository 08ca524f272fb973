/*
 * Checks how files are copied into a documents folder, found again and removed, and that a stored
 * path cannot lead out of that folder. Saving returns a path relative to the folder, a subfolder
 * plus a new UUID plus an extension, and the other calls take that path back. Source files lie in
 * the temporary folder that also holds the documents folder, so a path that climbs one level would
 * meet a real file. On a refused path the look-ups throw, the size is 0 and the removals return
 * quietly.
 */
#include "services/files/local_file_service.h"

#include "services/files/file_system_exception.h"
#include "support/await.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace qn {
namespace {

class LocalFileServiceTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Names the folder without creating it, so saving has to make the folders it needs.
        documents = tempFile(QStringLiteral("docs"));
        // A copy: co_return of a member would move it out.
        service.emplace([this]() -> QCoro::Task<QString> {
            QString folder = documents;
            co_return folder;
        });
    }

    // The file is closed when it goes out of scope, so the bytes are on disk by the time a caller
    // uses the path. EXPECT is used because a fatal ASSERT cannot be placed in a function that
    // returns a value.
    QString writeSource(const QString& name, const QByteArray& bytes) {
        const QString path = tempFile(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QByteArray readStored(const QString& relative) {
        QFile file(documents + QLatin1Char('/') + relative);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
        return file.readAll();
    }

    QString documents;
    // Optional because the service can only be built in SetUp, once there is a folder to name.
    std::optional<LocalFileService> service;
};

TEST_F(LocalFileServiceTest, SavesImagesUnderNewNamesInMedia) {
    const QString source = writeSource(QStringLiteral("shot.PNG"), "png-bytes");
    const QString first = test::awaitTask(service->saveImage(source));
    // Saving one source twice, through either method, gives two separate files: nothing is merged
    // by content or by name.
    const QString second = test::awaitTask(service->saveImageFromPath(source));
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.startsWith(QStringLiteral("media/")));
    // The extension is kept as written; it is not turned into lower case.
    EXPECT_TRUE(first.endsWith(QStringLiteral(".PNG")));
    // "media/" takes six characters and a UUID without braces 36, so mid(6, 36) cuts out exactly
    // the id.
    EXPECT_EQ(QUuid::fromString(first.mid(6, 36)).version(), QUuid::Random);
    EXPECT_EQ(readStored(first), QByteArray("png-bytes"));
    EXPECT_EQ(readStored(second), QByteArray("png-bytes"));
}

TEST_F(LocalFileServiceTest, ImageWithoutExtensionGetsTheBareId) {
    const QString stored = test::awaitTask(service->saveImage(writeSource(QStringLiteral("noext"), "x")));
    // 6 + 36 = 42 characters, so there is not even a trailing dot after the id.
    EXPECT_EQ(stored.size(), QStringLiteral("media/").size() + 36);
}

// The source is the name of the file on disk, fileName the name handed over with it. The two can
// disagree, as for a temporary file called tmp123 that is saved as Report.pdf.
struct ExtensionCase {
    const char* name;
    const char* source;
    const char* fileName;
    const char* expectedExtension;
};

class DocumentExtensionTest : public LocalFileServiceTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(DocumentExtensionTest, TakesTheNamesExtensionElseTheSources) {
    const ExtensionCase& c = GetParam();
    const QString stored =
        test::awaitTask(service->saveDocument(writeSource(QString::fromUtf8(c.source), "doc"), QString::fromUtf8(c.fileName)));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("documents/")));
    // What follows the 10 characters of "documents/" and the 36 of the id is the extension, or
    // nothing at all.
    EXPECT_EQ(stored.mid(QStringLiteral("documents/").size() + 36), QString::fromUtf8(c.expectedExtension));
    EXPECT_EQ(readStored(stored), QByteArray("doc"));
}

// A leading dot does not start an extension, so ".hidden" falls back to the ".txt" of its source.
// In a name with folders just the last part counts, and a backslash separates too: "dir.v2\name"
// has no extension, and neither has its source "a".
INSTANTIATE_TEST_SUITE_P(
    Names, DocumentExtensionTest,
    ::testing::Values(ExtensionCase{"TempFileWithPdfName", "tmp123", "Report.pdf", ".pdf"},
                      ExtensionCase{"EmptyName", "notes.md", "", ".md"},
                      ExtensionCase{"NameWithoutExtension", "notes.txt", "notes", ".txt"},
                      ExtensionCase{"LeadingDotOnly", "a.txt", ".hidden", ".txt"},
                      ExtensionCase{"NameWithFolders", "a", "../../evil/x.markdown", ".markdown"},
                      ExtensionCase{"DotInFolderOnly", "a", "dir.v2\\name", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalFileServiceTest, MissingSourcesThrowWithTheirMessages) {
    try {
        test::awaitTask(service->saveImage(tempFile(QStringLiteral("gone.png"))));
        // Reached only when nothing was thrown, and then fails the test. The try block is used
        // instead of EXPECT_THROW because the message is checked as well.
        FAIL();
    } catch (const FileSystemException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Source file does not exist"));
    }
    try {
        test::awaitTask(service->saveDocument(tempFile(QStringLiteral("gone.pdf")), QStringLiteral("gone.pdf")));
        FAIL();
    } catch (const FileSystemException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Source document does not exist"));
    }
}

TEST_F(LocalFileServiceTest, CopyStopsAtTheLimitAndLeavesNothing) {
    // 3 MiB against a limit of 2 MiB, so the copy has to be broken off part of the way.
    const QString source = writeSource(QStringLiteral("big.pdf"), QByteArray(3 * 1024 * 1024, 'x'));
    try {
        test::awaitTask(service->saveDocument(source, QStringLiteral("big.pdf"), 2 * 1024 * 1024));
        FAIL();
    } catch (const FileTooLargeException& e) {
        // The exact count is left open; it only has to lie past the limit.
        EXPECT_GT(e.bytesSeen(), 2 * 1024 * 1024);
    }
    // The part already copied must be gone too, or refused files would pile up in the folder.
    EXPECT_TRUE(QDir(documents + QStringLiteral("/documents")).entryList(QDir::Files).isEmpty());
    // The limit is inclusive: a file of exactly 3 MiB passes a limit of 3 MiB.
    EXPECT_NO_THROW(test::awaitTask(service->saveDocument(source, QStringLiteral("big.pdf"), 3 * 1024 * 1024)));
}

TEST_F(LocalFileServiceTest, LooksUpSizesAndDeletes) {
    const QString stored = test::awaitTask(service->saveDocument(writeSource(QStringLiteral("a.pdf"), "12345"), QString()));
    EXPECT_EQ(test::awaitTask(service->getDocumentPath(stored)), documents + QLatin1Char('/') + stored);
    EXPECT_EQ(test::awaitTask(service->getFile(stored)), documents + QLatin1Char('/') + stored);
    EXPECT_EQ(test::awaitTask(service->getDocumentSize(stored)), 5);
    // Takes a full path, unlike getDocumentSize, which takes the stored relative one.
    EXPECT_EQ(test::awaitTask(service->getAbsoluteFileSize(documents + QLatin1Char('/') + stored)), 5);
    test::awaitTask(service->deleteDocument(stored));
    // Once the file is gone its size is 0 and removing it again is no error, so callers can repeat
    // a removal. getFile, by contrast, throws, and its exception carries the absolute path it
    // looked for.
    EXPECT_EQ(test::awaitTask(service->getDocumentSize(stored)), 0);
    EXPECT_NO_THROW(test::awaitTask(service->deleteDocument(stored)));
    EXPECT_NO_THROW(test::awaitTask(service->deleteFile(stored)));
    try {
        test::awaitTask(service->getFile(stored));
        FAIL();
    } catch (const FileSystemException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File not found"));
        EXPECT_EQ(e.path(), documents + QLatin1Char('/') + stored);
    }
}

TEST_F(LocalFileServiceTest, StoredWindowsSeparatorsStillResolve) {
    const QString stored = test::awaitTask(service->saveImage(writeSource(QStringLiteral("a.jpg"), "j")));
    QString windows = stored;
    windows.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // The answer has forward slashes again and equals the one for the path as it was first stored.
    EXPECT_EQ(test::awaitTask(service->getFile(windows)), documents + QLatin1Char('/') + stored);
}

class EscapingPathTest : public LocalFileServiceTest, public ::testing::WithParamInterface<const char*> {};

// A stored path comes from the database or the server: it must never reach outside the folder.
TEST_P(EscapingPathTest, IsRefused) {
    // The file has to exist: otherwise a look-up could fail merely for want of a file, and the
    // last check could not show that the removals left it alone.
    const QString outside = writeSource(QStringLiteral("outside.txt"), "keep");
    const QString relative = QString::fromUtf8(GetParam());
    EXPECT_THROW(test::awaitTask(service->getDocumentPath(relative)), FileSystemException);
    EXPECT_THROW(test::awaitTask(service->getFile(relative)), FileSystemException);
    EXPECT_EQ(test::awaitTask(service->getDocumentSize(relative)), 0);
    // Neither removal may throw on a refused path; what counts is that the outside file is still
    // there afterwards.
    test::awaitTask(service->deleteFile(relative));
    test::awaitTask(service->deleteDocument(relative));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// "media/../../outside.txt" goes down one folder and up two, so it ends above the documents
// folder. "media/./x" would stay inside and is refused all the same, as is the empty path.
INSTANTIATE_TEST_SUITE_P(Paths, EscapingPathTest,
                         ::testing::Values("../outside.txt", "media/../../outside.txt", "..\\outside.txt",
                                           "/etc/passwd", "C:\\outside.txt", "media/./x", ""));

struct LinkedEscapeCase {
    const char* name;
    // Links made in the documents folder first (where, relative to it; what they name, "{out}" for
    // the folder that holds outside.txt).
    std::vector<std::pair<const char*, const char*>> links;
    const char* relative;
    // The link at the path itself, which a removal takes away (what it names stays).
    std::optional<const char*> removedLink;
};

class LinkedEscapeTest : public LocalFileServiceTest, public ::testing::WithParamInterface<LinkedEscapeCase> {};

// A link in the documents folder that leads out of it is no way out either: the path of what it
// names is not handed out, its size not told, and nothing outside is removed through it.
TEST_P(LinkedEscapeTest, IsRefusedAndRemovesNothingOutside) {
    const LinkedEscapeCase& c = GetParam();
    const QString outside = writeSource(QStringLiteral("outside.txt"), "keep");
    // The media folder must exist before links can be made in it. This creates the documents
    // folder as well.
    ASSERT_TRUE(QDir().mkpath(documents + QStringLiteral("/media")));
    // Made from bytes: a link's name and what it holds need not be text.
    for (const auto& [where, target] : c.links) {
        // A target with "{out}" becomes an absolute path. One without it is left relative, and the
        // system resolves it from the folder the link lies in: "../linked/outside.txt" in media
        // leads through the folder link next to media.
        const QByteArray targetBytes = QByteArray(target).replace("{out}", QFile::encodeName(tempPath()));
        ASSERT_EQ(::symlink(targetBytes.constData(), (QFile::encodeName(documents) + '/' + where).constData()), 0)
            << where;
    }
    const QString relative = QString::fromUtf8(c.relative);
    // This call is stricter than a test for existence: the path is refused even where the link
    // names a file that is really there.
    EXPECT_THROW(test::awaitTask(service->getDocumentPath(relative)), FileSystemException);
    EXPECT_THROW(test::awaitTask(service->getFile(relative)), FileSystemException);
    EXPECT_EQ(test::awaitTask(service->getDocumentSize(relative)), 0);
    test::awaitTask(service->deleteFile(relative));
    EXPECT_TRUE(QFileInfo::exists(outside));
    if (c.removedLink) {
        // isSymLink looks at the link itself. exists() would follow it and could not tell a
        // removed link from a dangling one.
        EXPECT_FALSE(QFileInfo(documents + QLatin1Char('/') + QString::fromUtf8(*c.removedLink)).isSymLink());
    }
    // Runs after deleteFile, so where the link was removed this second call meets a path with
    // nothing at it.
    test::awaitTask(service->deleteDocument(relative));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// Where the path passes through a linked folder, as in "linked/outside.txt", its last part names a
// file outside, so there is no link to take away and the file must stay. For the dangling link,
// nothing is asserted about the link itself.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkedEscapeTest,
    ::testing::Values(LinkedEscapeCase{"LinkToAFileOutside", {{"media/link.txt", "{out}/outside.txt"}},
                                       "media/link.txt", "media/link.txt"},
                      LinkedEscapeCase{"DanglingLinkOut", {{"media/later.txt", "{out}/later.txt"}}, "media/later.txt",
                                       std::nullopt},
                      LinkedEscapeCase{"ThroughALinkedFolder", {{"linked", "{out}"}}, "linked/outside.txt",
                                       std::nullopt},
                      LinkedEscapeCase{"ThroughALinkedFolderAndALink",
                                       {{"linked", "{out}"}, {"media/chain.txt", "../linked/outside.txt"}},
                                       "media/chain.txt",
                                       "media/chain.txt"},
                      // Stored with Windows separators: judged as the file it is used as.
                      LinkedEscapeCase{"WindowsSeparatorsToALinkOut", {{"media/link.txt", "{out}/outside.txt"}},
                                       "media\\link.txt", "media/link.txt"},
                      // The link named by the byte 0xFF leads out; the links that hold that byte are
                      // followed by it, whatever replacement character it would be read as.
                      LinkedEscapeCase{"LinkHoldingANameThatIsNoText",
                                       {{"media/\xff", "{out}"}, {"media/x.png", "\xff/outside.txt"}},
                                       "media/x.png",
                                       "media/x.png"},
                      LinkedEscapeCase{"ThroughAFolderLinkedToANameThatIsNoText",
                                       {{"media/\xff", "{out}"}, {"media/gone", "\xff"}},
                                       "media/gone/outside.txt",
                                       std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Removing a file of an entry through the folder still removes it; a link in the folder to a file
// in the folder is removed itself.
TEST_F(LocalFileServiceTest, RemovesWhatLiesInsideAndLinksThemselves) {
    const QString stored = test::awaitTask(service->saveImage(writeSource(QStringLiteral("a.png"), "png")));
    ASSERT_TRUE(QFile::link(documents + QLatin1Char('/') + stored, documents + QStringLiteral("/media/alias.png")));
    // The size is that of the file the link names: the three bytes of "png". The removal after it
    // works on the link and leaves that file in place.
    EXPECT_EQ(test::awaitTask(service->getDocumentSize(QStringLiteral("media/alias.png"))), 3);
    test::awaitTask(service->deleteFile(QStringLiteral("media/alias.png")));
    EXPECT_FALSE(QFileInfo(documents + QStringLiteral("/media/alias.png")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(documents + QLatin1Char('/') + stored));
    test::awaitTask(service->deleteFile(stored));
    EXPECT_FALSE(QFileInfo::exists(documents + QLatin1Char('/') + stored));
}

TEST(LocalFileServicePaths, ExtensionAndLength) {
    // The last dot of the last path part decides: "file.tar.gz" gives ".gz", while the leading dot
    // of ".bashrc" and the dot in the folder "a.b" do not count.
    EXPECT_EQ(LocalFileService::extensionOf(QStringLiteral("/a/b.c/file.tar.gz")), QStringLiteral(".gz"));
    EXPECT_EQ(LocalFileService::extensionOf(QStringLiteral("/a/.bashrc")), QString());
    EXPECT_EQ(LocalFileService::extensionOf(QStringLiteral("/a.b/file")), QString());
    // Throws for a missing file, where getDocumentSize reports 0.
    EXPECT_THROW(LocalFileService::fileLength(QStringLiteral("/nonexistent/x")), FileSystemException);
}

} // namespace
} // namespace qn
