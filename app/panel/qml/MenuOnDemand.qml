import QtQuick

// A menu made the first time it is asked for, then kept. Menus are a good share of the panel's
// memory, and most openings of the panel use none of them.
QtObject {
    required property Component menu
    // The item the menu is placed against (its parent item).
    required property Item anchor
    property var made: null

    function get() {
        if (!made)
            made = menu.createObject(anchor)
        return made
    }
}
