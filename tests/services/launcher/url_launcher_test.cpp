/*
 * Checks which addresses and which stored files DesktopUrlLauncher agrees to hand over. Addresses
 * go through the awaited openUrl for refusals, while accepted ones are put only to the static
 * isWebAddress, so no browser opens. Files are written into a temporary folder and put to the
 * static openableLocalFile, whose result holds a value when the file may be opened. The awaited
 * openLocalFile is called only with paths it must refuse.
 */
#include "services/launcher/url_launcher.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace qn {
namespace {

// Only web addresses reach the browser; the refusals never touch the desktop.
TEST(DesktopUrlLauncherTest, RefusesAnythingButWebAddresses) {
    DesktopUrlLauncher launcher;
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "quorvelin://join/x", "smb://host/share",
                                "https://", "not a url"}) {
        EXPECT_FALSE(test::awaitTask(launcher.openUrl(QUrl(QString::fromUtf8(address))))) << address;
    }
    EXPECT_TRUE(DesktopUrlLauncher::isWebAddress(QUrl("https://accounts.example/authorize?x=1")));
    // QUrl lowercases the scheme while parsing, so upper-case HTTP counts as web, as does a
    // numeric host with a port.
    EXPECT_TRUE(DesktopUrlLauncher::isWebAddress(QUrl("HTTP://127.0.0.1:8080/")));
}

// A stored file is handed to its default application only when it is a plain existing file that
// nothing would run; a refusal never reaches the desktop.
struct LocalFileCase {
    const char* name;
    const char* file;
    QByteArray content;
    bool executable;
    bool opens;
};

class OpenableLocalFile : public test::TempDirTest, public ::testing::WithParamInterface<LocalFileCase> {};

TEST_P(OpenableLocalFile, OnlyPlainFilesThatRunNothing) {
    const LocalFileCase& c = GetParam();
    const QString path = tempFile(QString::fromLatin1(c.file));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.content);
    // Closing flushes the content to disk before the check looks at the file.
    file.close();
    if (c.executable) {
        // The bit is added to the permissions the file already has, so it stays readable and only
        // the executable flag differs from the "pdf" case.
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    EXPECT_EQ(DesktopUrlLauncher::openableLocalFile(path).has_value(), c.opens);
}

// "paper.pdf" appears twice with the same content, so only the executable bit turns the answer.
// The "elfProgram" literal is split after \x7f because the E that follows would otherwise be read
// as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenableLocalFile,
    ::testing::Values(LocalFileCase{"pdf", "paper.pdf", "%PDF-1.4\n", false, true},
                      LocalFileCase{"text", "notes.txt", "hello", false, true},
                      LocalFileCase{"executableBit", "paper.pdf", "%PDF-1.4\n", true, false},
                      LocalFileCase{"desktopEntry", "app.desktop", "[Desktop Entry]\nExec=x\n", false, false},
                      LocalFileCase{"desktopEntryUpperCase", "app.DESKTOP", "[Desktop Entry]\n", false, false},
                      LocalFileCase{"elfProgram", "image.png", QByteArray("\x7f" "ELF\x02\x01\x01", 7), false, false},
                      LocalFileCase{"shellScript", "run.sh", "#!/bin/sh\necho hi\n", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

class LocalFileRefusals : public test::TempDirTest {};

TEST_F(LocalFileRefusals, MissingFilesFoldersAndRelativePathsAreNotOpened) {
    DesktopUrlLauncher launcher;
    EXPECT_FALSE(test::awaitTask(launcher.openLocalFile(tempFile(QStringLiteral("gone.pdf")))));
    EXPECT_FALSE(test::awaitTask(launcher.openLocalFile(tempPath())));
    EXPECT_FALSE(test::awaitTask(launcher.openLocalFile(QStringLiteral("documents/a.pdf"))));
    EXPECT_FALSE(test::awaitTask(launcher.openLocalFile(QString())));
    // A link is followed to what it names.
    const QString target = tempFile(QStringLiteral("run.desktop"));
    QFile entry(target);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\n");
    entry.close();
    // The link's own name ends in .pdf, so a refusal can come only from the target.
    ASSERT_TRUE(QFile::link(target, tempFile(QStringLiteral("innocent.pdf"))));
    EXPECT_FALSE(DesktopUrlLauncher::openableLocalFile(tempFile(QStringLiteral("innocent.pdf"))));
}

} // namespace
} // namespace qn
