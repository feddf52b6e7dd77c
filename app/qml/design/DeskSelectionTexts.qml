pragma Singleton
import QtQuick

// The words of the selection menu, given once by the application from its
// catalogue (the design module has none of its own).
QtObject {
    property string copy
    property string selectAll
    /// The menu's own name for assistive technology.
    property string menu
}
