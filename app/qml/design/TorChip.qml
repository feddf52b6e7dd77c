import QtQuick
import Korvo.Design

// Whether a route goes over Tor; no way, no room. The owner passes the label of the way.
EBadge {
    property int way: E.NoWay
    objectName: "tor-chip"
    visible: way !== E.NoWay
    width: visible ? implicitWidth : 0
    height: visible ? implicitHeight : 0
    icon: "tor"
    live: true
    tone: way === E.OverTor ? E.ToneOk : way === E.Wait ? E.ToneInfo : way === E.Blocked ? E.ToneRisk : E.ToneNeutral
    busy: way === E.Wait
}
