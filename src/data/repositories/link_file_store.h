#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace qn {

// What the link repository needs of the store of the entries' local files. Paths are relative to
// the application documents folder, as the entries store them.
class LinkFileStore {
public:
    virtual ~LinkFileStore() = default;
    // The absolute path; the file need not exist.
    virtual QCoro::Task<QString> getDocumentPath(QString relativePath) = 0;
    // Deletes the file when it exists.
    virtual QCoro::Task<> deleteDocument(QString relativePath) = 0;
};

} // namespace qn
