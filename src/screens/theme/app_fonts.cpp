/*
 * Registers a fixed list of font faces from the application's resources. A property on the
 * application object, set after the loop, makes later calls return early; without that object the
 * faces are added on each call. A face that fails is logged and turns the answer false, but the
 * others are still tried.
 */
#include "screens/theme/app_fonts.h"

#include "core/utils/app_logger.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QStringList>
#include <QVariant>

namespace qn {

bool loadBundledFonts() {
    // The font database is the process's, so the mark lives on the application object.
    static constexpr char kLoadedMark[] = "qn.bundledFontsLoaded";
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app->property(kLoadedMark).toBool()) {
        return true;
    }
    bool allLoaded = true;
    for (const char* face : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf", "Inter-Bold.otf",
                             "JetBrainsMono-Regular.ttf", "Newsreader-Regular.woff", "Newsreader-SemiBold.woff"}) {
        const QString path = QStringLiteral(":/Quorvelin/fonts/%1").arg(QLatin1String(face));
        // A registered font gets an id from 0 up; -1 means failure.
        if (QFontDatabase::addApplicationFont(path) < 0) {
            AppLogger::error(QStringLiteral("Bundled font could not be loaded: ") + path, QStringLiteral("Theme"));
            allLoaded = false;
        }
    }
    if (app) {
        app->setProperty(kLoadedMark, true);
    }
    return allLoaded;
}

} // namespace qn
