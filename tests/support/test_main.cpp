#include <QGuiApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    // Offscreen unless told otherwise (QN_TEST_QPA_PLATFORM=xcb under Xvfb, to look at the screens
    // with the default renderer).
    const char* platform = std::getenv("QN_TEST_QPA_PLATFORM");
    ::setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
    // A private runtime folder, so Qt does not complain or share one with other runs.
    auto runtimeDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qn-test-runtime-XXXXXX"));
    if (runtimeDir->isValid()) {
        QFile::setPermissions(runtimeDir->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir->path().toUtf8().constData(), 1);
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("QuorvelinTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
