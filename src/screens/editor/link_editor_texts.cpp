/*
 * Picks the localized text for an editor notice or title, and gives an empty string while there
 * are no localizations.
 */
#include "screens/editor/link_editor_texts.h"

namespace qn {

QString LinkEditorTexts::noticeText(const AppLocalizations* localizations, LinkEditorController::Notice kind,
                                    const QString& detail) {
    if (!localizations) {
        return QString();
    }
    // Only a failed save puts `detail` into its text; the other kinds ignore it. There is no
    // default case, so a value outside the listed ones falls through to the empty string below.
    switch (kind) {
    case LinkEditorController::Notice::SaveFailed:
        return localizations->editorSaveFailed(detail);
    case LinkEditorController::Notice::ReprocessQueued:
        return localizations->detailReProcessSuccess();
    case LinkEditorController::Notice::AiStarted:
        return localizations->editorProcessAiStarted();
    case LinkEditorController::Notice::AiFailed:
        return localizations->editorProcessAiFailed();
    case LinkEditorController::Notice::FileTooLarge:
        return localizations->editorFileTooLarge();
    }
    return QString();
}

QString LinkEditorTexts::title(const AppLocalizations* localizations, bool editMode, bool fileMode) {
    if (!localizations) {
        return QString();
    }
    // `editMode` chooses between edit and add, `fileMode` then between the file's title and the
    // plain one.
    if (editMode) {
        return fileMode ? localizations->editorTitleEditFile() : localizations->editorTitleEdit();
    }
    return fileMode ? localizations->editorTitleAddFile() : localizations->editorTitleAdd();
}

} // namespace qn
