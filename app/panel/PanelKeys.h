#pragma once

#include <Qt>

// The panel's keys: what a key press does, given what the panel is doing. Ctrl plays the part
// of the command key: Ctrl+1 … Ctrl+9 paste the n-th row, Ctrl+Return pastes the stack one by
// one, Ctrl+BackSpace (or Ctrl+Delete) deletes the selected clip. Alt+Return pastes with the
// source, Shift+Return in the other form than the default (plain or as copied). Modifier tests
// look only at the modifier named; Alt is tested before Shift.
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
};

struct State
{
    bool isNamingGroup = false;
    bool isEditingField = false;
    bool isStackEmpty = true;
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
