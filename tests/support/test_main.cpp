#include <QGuiApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_TEST_ADDRESS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QN_TEST_ADDRESS_SANITIZED)
#define QN_TEST_ADDRESS_SANITIZED 1
#endif

#ifdef QN_TEST_ADDRESS_SANITIZED
// The sanitizer's allocator hands freed pages back to the system from whichever thread recycles its
// quarantine, every few seconds: on the UI thread that is a burst of page-table flushes across every
// core, a tenth of a second and more of the thread's processor time on a loaded machine, which the
// tests' UI-thread stall checks would count as the program's work. The pages stay with the process
// instead; ASAN_OPTIONS still overrides this.
extern "C" const char* __asan_default_options() { // NOLINT(bugprone-reserved-identifier)
    return "allocator_release_to_os_interval_ms=-1";
}
#endif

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
