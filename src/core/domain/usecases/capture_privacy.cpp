/*
 * Picks one of two privacy defaults by source type, leaving the file test to
 * AppConstants::isFileCapture.
 */
#include "core/domain/usecases/capture_privacy.h"

#include "core/constants/app_constants.h"

namespace qn {

bool CapturePrivacy::initialIsPrivateFor(const QString& sourceType, bool defaultFilesPrivate, bool defaultLinksPrivate) {
    return AppConstants::isFileCapture(sourceType) ? defaultFilesPrivate : defaultLinksPrivate;
}

} // namespace qn
