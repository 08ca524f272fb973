import QtQuick
import Quorvelin

// Sharing an entry out of the application, for every screen that offers it: with one way it goes
// at once, with several the "Share as" sheet offers them; a share that fails says so in the
// window's snack bar, a file not written where the user chose with its folder and why.
LinkShareOptionsSheet {
    id: flow

    // The entry whose ways the sheet offers.
    property string linkId

    // The entry by id: its ways are read first. `byKeys`: asked for from the keyboard where the
    // focus no longer shows it (a menu's entry chosen by keys, the menu gone by now).
    function share(linkId: string, byKeys: bool) {
        AppState.linkShare.choicesAsync(L10n.localizations, linkId).then(result => {
            flow.offer(linkId, result.ok ? result.value : [], byKeys === true)
        })
    }
    // The entry whose ways ([{mode, label}]) the screen knows already.
    function offer(linkId: string, choices: var, byKeys: bool) {
        if (choices.length === 1) {
            run(linkId, choices[0].mode)
        } else if (choices.length > 1) {
            flow.linkId = linkId
            flow.choices = choices
            flow.askedByKeys = byKeys === true
            flow.open()
        }
    }
    function run(linkId: string, mode: string) {
        AppState.linkShare.shareAsync(L10n.localizations, linkId, mode).then(result => {
            if (!AppState.messenger || (result.ok && result.value.handedOver))
                return
            // A file not written where the user chose says why, beside its folder.
            const notWritten = result.ok && result.value.notWrittenIn !== undefined
            AppState.messenger.showText(notWritten
                ? SaveLocationTexts.notWrittenIn(L10n.localizations, result.value.failure, result.value.notWrittenIn)
                : L10n.localizations.linkShareFailed)
        })
    }

    onChosen: mode => flow.run(flow.linkId, mode)
}
