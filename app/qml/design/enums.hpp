// The enumerations the controls share, for QML (E.ToneOk, E.StateRisk, ...).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

class DesignEnums : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(E)
    QML_UNCREATABLE("enumerations only")
  public:
    // Badge tones, in this order.
    enum Tone { ToneNeutral, ToneOk, ToneWarn, ToneRisk, ToneInfo, ToneGold };
    Q_ENUM(Tone)
    // Status tones: green, blue, orange, red, grey.
    enum State { StateOk, StateActive, StateWarn, StateRisk, StateOff };
    Q_ENUM(State)
    enum TxMethod { Murabox, Http, Tor, File };
    Q_ENUM(TxMethod)
    enum TorWay { NoWay = -1, Clearnet, OverTor, Wait, Blocked, NeedsTor, TorOff };
    Q_ENUM(TorWay)
    enum BtnKind { Primary, PrimarySoft, Secondary, Ghost, Danger };
    Q_ENUM(BtnKind)
    enum BtnSize { Sm, Md, Inline };
    Q_ENUM(BtnSize)
    enum AddressKind { KindMurabox, KindHttp, KindTor, KindNone };
    Q_ENUM(AddressKind)
    enum PageWidth { Narrow, Mid, Full };
    Q_ENUM(PageWidth)
    enum Health { Healthy, Degraded, Down, UnknownHealth };
    Q_ENUM(Health)
};
