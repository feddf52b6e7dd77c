import QtQuick
import Korvo.Design

// A small line chart of a series of numbers, oldest first, in one colour:
// the line over a faint area under it; one value is a faint line across the
// middle, no values draw nothing. It takes the size it is given.
SparklinePainter {
    unit: Theme.sc(1)
    Accessible.ignored: true
}
