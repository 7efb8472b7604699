#pragma once

#include <Qt>

// The panel's keys: what a key press does, given what the panel is doing. Ctrl plays the part
// of the command key: Ctrl+1 … Ctrl+9 paste the n-th row, Ctrl+Return pastes the stack one by
// one, Ctrl+BackSpace (or Ctrl+Delete) deletes the selected clip. Alt+Return pastes with the
// source, Shift+Return in the other form than the default (plain or as copied). Modifier tests
// look only at the modifier named; Alt is tested before Shift. With the keyboard focus on a
// button or a menu entry (reached with Tab or the arrows), Return, Enter and Space without
// modifiers press it, before anything else; Return pastes from the search field and the list.
//
// Pure; any thread.
namespace PanelKeys {

enum class Action {
    none,
    commitNewGroup,
    cancelNaming,
    leaveField,
    paste, // the default form
    pasteOtherForm, // plain text when the default is as copied, and the reverse
    pasteWithSource,
    pasteStackJoined,
    pasteStackOneByOne,
    hide,
    moveDown,
    moveUp,
    deleteSelected,
    pasteRow, // the row in Decision::row
    togglePin,
    toggleStack,
    openSource,
    copy, // decided by the window: a selected text copies itself, else the whole clip
    pressFocused, // the focused button or menu entry
};

struct State
{
    bool isNamingGroup = false;
    bool isEditingField = false;
    bool isStackEmpty = true;
    // The keyboard focus is on something that is pressed: a button, a menu entry.
    bool isControlFocused = false;
};

struct Decision
{
    Action action = Action::none;
    // Whether the press stops here; an unconsumed press goes on to the focused field.
    bool consumed = false;
    int row = -1;
    friend bool operator==(const Decision &, const Decision &) = default;
};

Decision decide(int key, Qt::KeyboardModifiers modifiers, const State &state);

} // namespace PanelKeys
