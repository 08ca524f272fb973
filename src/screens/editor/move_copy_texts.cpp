/*
 * Words the move and copy notices, with the target workspace's name put in where the notice speaks
 * of it. Workspaces come as maps, read by the keys `id`, `kind` and `name`.
 */
#include "screens/editor/move_copy_texts.h"

namespace qn {

QString MoveCopyTexts::workspaceName(const AppLocalizations* localizations, const QVariantMap& workspace) {
    // A map without an id, such as an empty one, stands for no workspace and has no name.
    if (!workspace.contains(QStringLiteral("id"))) {
        return QString();
    }
    // The personal workspace shows the localized name even if it has one of its own; without
    // localizations it is named like the others.
    if (localizations && workspace.value(QStringLiteral("kind")).toString() == QLatin1String("personal")) {
        return localizations->workspaceMyLinks();
    }
    const QString name = workspace.value(QStringLiteral("name")).toString();
    // An empty or absent name gives way to the id.
    return name.isEmpty() ? workspace.value(QStringLiteral("id")).toString() : name;
}

QString MoveCopyTexts::noticeText(const AppLocalizations* localizations, MoveCopySheetState::Notice kind,
                                  const QVariantMap& target) {
    if (!localizations) {
        return QString();
    }
    switch (kind) {
    case MoveCopySheetState::Notice::Offline:
        return localizations->moveRequiresOnline();
    case MoveCopySheetState::Notice::Already:
        return localizations->moveCopyAlreadyInWorkspace(workspaceName(localizations, target));
    case MoveCopySheetState::Notice::Failed:
        return localizations->moveCopyFailed();
    case MoveCopySheetState::Notice::Moved:
        return localizations->moveCopySuccessMove(workspaceName(localizations, target));
    case MoveCopySheetState::Notice::Copied:
        return localizations->moveCopySuccessCopy(workspaceName(localizations, target));
    }
    return QString();
}

bool MoveCopyTexts::isFailure(MoveCopySheetState::Notice kind) {
    // `Already` does not count as a failure, though nothing was moved or copied.
    return kind == MoveCopySheetState::Notice::Offline || kind == MoveCopySheetState::Notice::Failed;
}

} // namespace qn
