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

    onAboutToShow: report = flow ? flow.diagnostics() : ""

    ColumnLayout {
        width: sheet.sheetWidth
        spacing: 12

        Label {
            Layout.leftMargin: 24
            text: "Sign-in diagnostics"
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
            text: "Copy"
            icon.source: Theme.iconSource("copy")
            onClicked: {
                if (sheet.flow)
                    sheet.flow.copyText(sheet.report)
                sheet.close()
                if (AppState.messenger)
                    AppState.messenger.showText("Diagnostics copied to clipboard")
            }
        }
    }
}
