/*
 * Picks the localised sentence for a save that cannot go ahead or has failed. Two entry points
 * take plain integers and a catalogue pointer, turn the integer into its enum and give an empty
 * string when there is no catalogue. The write failure path then goes through one shared method
 * that works on a catalogue reference and falls back to a general sentence.
 */
#include "screens/window/save_location_texts.h"

#include "l10n/app_localizations.h"
#include "state/files/save_location_requests.h"

namespace qn {

QString SaveLocationTexts::nameProblem(const AppLocalizations* localizations, int problem, const QString& name) {
    if (!localizations) {
        return {};
    }
    // A number outside the enum matches no case and ends in the empty string below.
    switch (static_cast<SaveLocationRequests::NameProblem>(problem)) {
    case SaveLocationRequests::NameProblem::onlyBlanks:
        return localizations->saveNameOnlyBlanks();
    case SaveLocationRequests::NameProblem::onlyDots:
        return localizations->saveNameOnlyDots();
    case SaveLocationRequests::NameProblem::folderNamed:
        return localizations->saveNameIsFolder(name);
    case SaveLocationRequests::NameProblem::none:
    case SaveLocationRequests::NameProblem::empty:
        break;
    }
    return {};
}

QString SaveLocationTexts::notWritten(const AppLocalizations& localizations, SaveLocationFailure failure,
                                      const QString& folder) {
    switch (failure) {
    case SaveLocationFailure::folderMissing:
        return localizations.saveFileNotWrittenNoFolder(folder);
    case SaveLocationFailure::noPermission:
        return localizations.saveFileNotWrittenNoPermission(folder);
    case SaveLocationFailure::nameTooLong:
        return localizations.saveFileNotWrittenNameTooLong(folder);
    case SaveLocationFailure::folderNamed:
        return localizations.saveFileNotWrittenIsFolder(folder);
    case SaveLocationFailure::diskFull:
        return localizations.saveFileNotWrittenDiskFull(folder);
    // Leaves the switch for the general sentence, as does a number without an enumerator that
    // notWrittenIn() cast.
    case SaveLocationFailure::general:
        break;
    }
    return localizations.saveFileNotWritten(folder);
}

QString SaveLocationTexts::notWrittenIn(const AppLocalizations* localizations, int failure, const QString& folder) {
    return localizations ? notWritten(*localizations, static_cast<SaveLocationFailure>(failure), folder) : QString();
}

} // namespace qn
