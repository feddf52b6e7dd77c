import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Qt.labs.folderlistmodel
import Korvo.Design

// The application's own file chooser, in its theme, for desktops without a
// chooser of their own. It has the shape of Qt Quick's FileDialog (title,
// fileMode, nameFilters, currentFolder, selectedFile, open, accepted and
// rejected) so that whoever asks one can ask either. A path can be typed:
// relative to the folder shown, "~" for the home folder; one that ends in "/"
// (or names a folder listed) opens that folder. With fileMode 3 it chooses a
// folder: only folders are listed, and the path typed (else the folder shown)
// is the answer. The texts come from whoever makes it.
EDialog {
    id: d
    /// Qt Quick's FileDialog values: 0 opens a file, 2 saves one; 3 chooses a folder.
    property int fileMode: 0
    readonly property bool _folders: fileMode === 3
    property var nameFilters: []
    /// The home folder, for the home button and "~".
    property string homeFolder
    property url currentFolder: homeFolder === "" ? "" : _fileUrl(homeFolder)
    property url selectedFile
    /// The window it stands over; none: the window of the view it is declared in.
    property var parentWindow: null
    property string homeLabel
    property string upLabel
    property string pathLabel
    property string openLabel
    property string saveLabel
    property string cancelLabel
    signal accepted()
    signal rejected()
    /// The desktop's own chooser, asked first by `choose`: an object whose
    /// `ask(chooser)` answers true when it took the question (its answer then
    /// comes as this chooser's selectedFile and accepted, or rejected); none:
    /// this chooser always.
    property var portal: null

    /// Asks for a file: in the desktop's chooser where one answers, else in this one.
    function choose() {
        if (!(portal && portal.ask(d))) open()
    }

    readonly property string folderPath: _pathOf(currentFolder)
    property bool _answered: false
    objectName: "file-chooser"
    parent: parentWindow ? parentWindow.contentItem : T.Overlay.overlay
    closeLabel: cancelLabel
    maxWidth: 640
    onAboutToShow: {
        _answered = false
        // A file's name is offered again; a folder is the one shown, so a
        // name left from the last answer would pick a folder inside it.
        const chosen = _folders ? "" : _pathOf(selectedFile)
        path.text = chosen === "" ? "" : chosen.substring(chosen.lastIndexOf("/") + 1)
    }
    onOpened: path.edit.forceActiveFocus()
    onClosed: if (!_answered) d.rejected()

    /// A local path as the address Qt Quick's FileDialog answers.
    function _fileUrl(p) { return "file://" + p.split("/").map(encodeURIComponent).join("/") }
    function _pathOf(u) {
        const s = String(u)
        return s.startsWith("file://") ? decodeURIComponent(s.substring(7)) : s
    }
    /// The typed text as an absolute path, without a trailing "/".
    function _resolved(t) {
        let p = t === "~" || t.startsWith("~/") ? homeFolder + t.substring(1) : t.startsWith("/") ? t : folderPath + "/" + t
        const parts = []
        for (const part of p.split("/")) {
            if (part === "" || part === ".") continue
            if (part === "..") parts.pop()
            else parts.push(part)
        }
        return "/" + parts.join("/")
    }
    function _listedFolder(name) {
        for (let i = 0; i < files.count; ++i)
            if (files.get(i, "fileName") === name) return files.isFolder(i)
        return false
    }
    function goTo(p) { currentFolder = _fileUrl(p) }
    /// Takes the typed path: a folder opens, a file is the answer. Choosing a
    /// folder, the typed path or else the folder shown is the answer.
    function take() {
        const t = path.text.trim()
        if (_folders) {
            selectedFile = t === "" ? currentFolder : _fileUrl(_resolved(t))
            _answered = true
            close()
            accepted()
            return
        }
        if (t === "") return
        const p = _resolved(t)
        if (t.endsWith("/") || t === "~" || t === "." || t === ".." || _listedFolder(t)) {
            goTo(p)
            path.text = ""
            return
        }
        selectedFile = _fileUrl(p)
        _answered = true
        close()
        accepted()
    }

    FolderListModel {
        id: files
        folder: d.currentFolder
        nameFilters: d.nameFilters
        showFiles: !d._folders
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        sortCaseSensitive: false
    }

    body: ColumnLayout {
        spacing: Theme.px(10)
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.px(4)
            EIconButton {
                objectName: "file-chooser-home"
                icon: "home"
                label: d.homeLabel
                visible: d.homeFolder !== ""
                onClicked: d.goTo(d.homeFolder)
            }
            EIconButton {
                objectName: "file-chooser-up"
                icon: "back"
                label: d.upLabel
                enabled: d.folderPath !== "/" && d.folderPath !== ""
                onClicked: d.goTo(d._resolved(d.folderPath + "/.."))
            }
            EText {
                objectName: "file-chooser-folder"
                Layout.fillWidth: true
                text: d.folderPath
                color: Theme.textDim
                elide: Text.ElideMiddle
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.px(260)
            color: Theme.surface
            border.color: Theme.line
            radius: Theme.px(8)
            ListView {
                id: list
                objectName: "file-chooser-list"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: files
                Accessible.role: Accessible.List
                Accessible.name: d.folderPath
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string fileName
                    required property bool fileIsDir
                    objectName: "file-chooser-row" + index
                    width: ListView.view.width
                    height: Theme.px(32)
                    color: rowArea.pressed ? Theme.pressed : rowArea.containsMouse ? Theme.hover : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: fileIsDir ? fileName + "/" : fileName
                    Accessible.onPressAction: rowArea.pick(false)
                    EText {
                        anchors.verticalCenter: parent.verticalCenter
                        x: Theme.px(12)
                        width: parent.width - 2 * Theme.px(12)
                        text: row.Accessible.name
                        color: row.fileIsDir ? Theme.textDim : Theme.text
                        elide: Text.ElideMiddle
                    }
                    MouseArea {
                        id: rowArea
                        anchors.fill: parent
                        hoverEnabled: true
                        function pick(twice) {
                            if (row.fileIsDir) {
                                d.goTo(d._resolved(row.fileName))
                                return
                            }
                            path.text = row.fileName
                            if (twice) d.take()
                        }
                        onClicked: pick(false)
                        onDoubleClicked: pick(true)
                    }
                }
            }
        }
        EInput {
            id: path
            objectName: "file-chooser-path"
            Layout.fillWidth: true
            label: d.pathLabel
            placeholder: d.pathLabel
            onAccepted: d.take()
        }
    }
    actions: [
        EButton {
            objectName: "file-chooser-cancel"
            kind: E.Secondary
            text: d.cancelLabel
            onClicked: d.close()
        },
        EButton {
            objectName: "file-chooser-accept"
            text: d.fileMode === 2 ? d.saveLabel : d.openLabel
            enabled: d._folders || path.text.trim() !== ""
            onClicked: d.take()
        }
    ]
}
