import QtQuick
import QtQuick.Layouts
import Korvo.Design

// A whole number within a range: minus, a two-digit field and plus, also
// driven by the arrow, Home and End keys. The owner holds the value and gets
// every change through changed(value), clamped, even when it is the same.
FocusScope {
    id: s
    property int value: 0
    property int minimum: 0
    property int maximum: 99
    property string label
    property string fewerLabel
    property string moreLabel
    /// How a value is read out (a function from a number to a text); the
    /// number itself when not given or when it gives no text.
    property var valueText: null
    signal changed(int value)
    function _clamped(v) { return Math.max(s.minimum, Math.min(s.maximum, v)) }
    function _set(v) { s.changed(s._clamped(v)) }
    function _spoken(v) {
        const n = s._clamped(v)
        const t = typeof s.valueText === "function" ? s.valueText(n) : undefined
        return t === undefined || t === null || t === "" ? String(n) : String(t)
    }
    /// What a screen reader hears for the value, and for the values one step
    /// up and down (each kept in the range): the plus and minus buttons say
    /// where they lead.
    readonly property string spokenValue: _spoken(value)
    readonly property string spokenIncreased: _spoken(value + 1)
    readonly property string spokenDecreased: _spoken(value - 1)
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    activeFocusOnTab: false
    Accessible.role: Accessible.Slider
    Accessible.name: label
    Accessible.description: spokenValue
    Accessible.onIncreaseAction: if (s.value < s.maximum) s._set(s.value + 1)
    Accessible.onDecreaseAction: if (s.value > s.minimum) s._set(s.value - 1)
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Up || e.key === Qt.Key_Right) s._set(s.value + 1)
        else if (e.key === Qt.Key_Down || e.key === Qt.Key_Left) s._set(s.value - 1)
        else if (e.key === Qt.Key_Home) s._set(s.minimum)
        else if (e.key === Qt.Key_End) s._set(s.maximum)
        else return
        e.accepted = true
    }
    // The field follows the value whenever they differ.
    onValueChanged: if (field.text !== String(value)) field.text = String(value)
    RowLayout {
        id: row
        spacing: Theme.px(4)
        EIconButton {
            objectName: "stepper-fewer"
            icon: "delete"; label: s.fewerLabel
            enabled: s.value > s.minimum
            opacity: enabled ? 1 : 0.4
            Accessible.description: s.spokenDecreased
            onClicked: s._set(s.value - 1)
        }
        EInput {
            id: field
            objectName: "stepper-field"
            Layout.preferredWidth: Theme.px(52)
            label: s.label
            text: String(s.value)
            onTextChanged: {
                const digits = text.replace(/[^0-9]/g, "").substring(0, 2)
                if (digits !== text) { text = digits; return }
                const n = parseInt(digits, 10)
                if (!isNaN(n) && n >= s.minimum && n <= s.maximum && n !== s.value) s.changed(n)
            }
        }
        EIconButton {
            objectName: "stepper-more"
            icon: "plus"; label: s.moreLabel
            enabled: s.value < s.maximum
            opacity: enabled ? 1 : 0.4
            Accessible.description: s.spokenIncreased
            onClicked: s._set(s.value + 1)
        }
    }
}
