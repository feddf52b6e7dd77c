import QtQuick
import Korvo.Design

// The whole address in lines of lineLength characters, first and last six emphasised.
Text {
    id: f
    property string address
    property int lineLength: 26
    textFormat: Text.StyledText
    wrapMode: Text.WrapAnywhere
    font.family: Theme.mono
    font.pixelSize: Theme.fs(12)
    lineHeight: 1.5
    color: Theme.text
    text: DesignText.fullAddressHtml(address, lineLength, Theme.gold, Theme.textDim)
    Accessible.role: Accessible.StaticText
    Accessible.name: address
}
