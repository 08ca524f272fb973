#pragma once

// What of a link editor outlives the editor object: a save that runs on after the screen closed,
// and the owned prefill file that must not be deleted under an entry that points at it.

#include "core/utils/task_scope.h"
#include "services/files/local_file_service.h"

#include <QString>

#include <memory>
#include <optional>

namespace qn {

struct LinkEditorShared {
    bool closed = false;
    bool saving = false;
    bool saved = false;
    // The prefill's file belongs to this editor.
    bool ownsPrefillMedia = false;
    std::optional<QString> ownedMediaPath;
    // An entry was written with the owned file as its media path.
    bool entryKeepsOwnedMedia = false;
    // The screen closed while a save ran: the save decides about the owned file when it ends.
    bool deleteOwnedWhenSaveEnds = false;
    std::shared_ptr<LocalFileService> files;
    std::shared_ptr<TaskScope> tasks;

    void deleteOwnedMedia() {
        if (!ownsPrefillMedia || saved || entryKeepsOwnedMedia || !ownedMediaPath) {
            return;
        }
        const QString path = *ownedMediaPath;
        ownedMediaPath.reset();
        ownsPrefillMedia = false;
        tasks->spawn(files->deleteFile(path), QStringLiteral("LinkEditor"), QStringLiteral("delete the prefill's file"));
    }
};

} // namespace qn
