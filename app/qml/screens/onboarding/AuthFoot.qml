import QtQuick
import Korvo.L10n
import Korvo.Screens.Onboarding

// The product name and version under the onboarding pages.
QtObject {
    readonly property string text: L10n.deskOnbAuthFoot(OnbInfo.version)
}
