/*
 * Selects the application's Qt Quick Controls style and its Basic fallback, exactly once even when
 * threads call concurrently.
 */
#include "screens/theme/screens_style.h"

#include <QQuickStyle>
#include <QString>

#include <mutex>

namespace qn {

void selectScreensStyle() {
    static std::once_flag once;
    std::call_once(once, [] {
        QQuickStyle::setStyle(QString::fromLatin1(kScreensStyle));
        QQuickStyle::setFallbackStyle(QStringLiteral("Basic"));
    });
}

} // namespace qn
