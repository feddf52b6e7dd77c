import QtQuick
import Korvo.Design

// The state badge of an invoice row: the word and tone its model gives.
EBadge {
    property var row: ({})
    label: row.word ?? ""
    tone: row.tone ?? E.ToneNeutral
}
