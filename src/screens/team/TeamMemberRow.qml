import QtQuick
import QtQuick.Layouts
import Quorvelin

// One member of the team settings list, from the member list's roles.
MemberRow {
    required property string userId
    required property string role
    required property string displayName
    required property string secondaryLabel

    objectName: "memberRow_" + userId
    Layout.fillWidth: true
    name: TeamRules.memberLabel(displayName, secondaryLabel, userId)
    roleLabel: role === "owner" ? L10n.localizations.teamSettingsRoleOwner : L10n.localizations.teamSettingsRoleMember
    email: secondaryLabel
}
