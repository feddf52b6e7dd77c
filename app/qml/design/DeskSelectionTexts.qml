pragma Singleton
import QtQuick

// The words of the selection menu, and how a text read out joins its parts,
// given once by the application from its catalogue (the design module has
// none of its own).
QtObject {
    property string copy
    property string selectAll
    /// The menu's own name for assistive technology.
    property string menu
    /// A label and its value read out as one ("{1}: {2}" in English).
    property string fact: "{1}: {2}"
    /// Two parts of a text read out as one ("{1}, {2}" in English).
    property string join: "{1}, {2}"
    function joined(pattern, first, second) {
        return pattern.replace("{1}", () => first).replace("{2}", () => second)
    }
}
