#pragma once

#include <QString>

namespace qn {

// The privacy a new capture starts with, from the user's two defaults.
class CapturePrivacy {
public:
    // The files default for a file capture (a document or an image), else the links default.
    static bool initialIsPrivateFor(const QString& sourceType, bool defaultFilesPrivate, bool defaultLinksPrivate);
};

} // namespace qn
