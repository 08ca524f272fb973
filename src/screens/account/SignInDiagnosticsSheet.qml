import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The sign-in diagnostics: what this build and run talk to, who is signed in, the last failure.
// Fixed English texts.
BottomSheet {
    id: sheet

    property SignInController flow
    property string report: ""

    objectName: "signInDiagnosticsSheet"

    function refresh() {
        report = flow ? flow.diagnostics() : ""
    }

    onAboutToShow: refresh()

    // While it is open the text follows the last sign-in error, the signed-in user and the run's
    // services (a new run brings a new hosted client).
    Connections {
        target: sheet.visible ? AppState.lastSignInError : null
        function onErrorTextChanged() { sheet.refresh() }
    }
    Connections {
        target: sheet.visible ? AppState.auth : null
        function onCurrentUserChanged() { sheet.refresh() }
        function onStateChanged() { sheet.refresh() }
    }
    Connections {
        target: sheet.visible ? AppState : null
        function onServicesChanged() { sheet.refresh() }
    }

    ColumnLayout {
        width: sheet.sheetWidth
        spacing: 12

        Label {
            Layout.leftMargin: 24
            text: L10n.localizations.authSignInDiagnostics
            Look.typography: Theme.textTheme.titleLarge
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.preferredHeight: (sheet.parent ? sheet.parent.height : 600) * 0.45
            TextArea {
                objectName: "signInDiagnosticsText"
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: "JetBrains Mono"
                text: sheet.report
            }
        }
        Button {
            objectName: "signInDiagnosticsCopy"
            Layout.leftMargin: 24
            Layout.bottomMargin: 24
            text: L10n.localizations.authSignInDiagnosticsCopy
            icon.source: Theme.iconSource("copy")
            onClicked: {
                if (sheet.flow)
                    sheet.flow.copyText(sheet.report)
                sheet.close()
                if (AppState.messenger)
                    AppState.messenger.showText(L10n.localizations.authSignInDiagnosticsCopied)
            }
        }
    }
}
