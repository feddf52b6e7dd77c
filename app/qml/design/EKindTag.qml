import QtQuick
import Korvo.Design

// The kind of an address: an icon badge with the method's full name, or a text badge.
EBadge {
    property int kind: E.KindNone
    property string kindName   // the method's full name, or the unknown text
    icon: kind === E.KindMurabox ? "murabox" : kind === E.KindHttp ? "http" : kind === E.KindTor ? "tor" : ""
    label: kind === E.KindNone ? kindName : ""
    accessibleLabel: kindName
    tooltip: kind === E.KindNone ? "" : kindName
}
