pragma Singleton
import QtQuick

// The step-back frames that exist now, newest last: the back keys and
// buttons offer the step to the newest shown frame with an `onBack` first.
QtObject {
    property var frames: []
    function add(f) { frames = frames.concat([f]) }
    function remove(f) { frames = frames.filter((x) => x !== f) }
    /// True when a frame took the step.
    function tryStepBack() {
        for (let i = frames.length - 1; i >= 0; --i)
            if (frames[i].tryStepBack()) return true
        return false
    }
}
