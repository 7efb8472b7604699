/*
 * Maps a key press and the panel's state to one Action, checked in priority order: a focused
 * control, then naming a group, then editing a field, then Return with its modifiers, then Escape
 * and the arrows, and last the Control shortcuts. A default Decision means the key was not
 * consumed and goes on to the focused item.
 */
#include "app/panel/PanelKeys.h"

namespace PanelKeys {

namespace {

bool isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

Decision consume(Action action, int row = -1)
{
    return { action, true, row };
}

} // namespace

Decision decide(int key, Qt::KeyboardModifiers modifiers, const State &state)
{
    // The keypad flag is masked out, so keypad Enter counts as a plain press.
    if (state.isControlFocused && (isReturn(key) || key == Qt::Key_Space)
        && (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier)
        return consume(Action::pressFocused);
    if (state.isNamingGroup) {
        if (isReturn(key))
            return consume(Action::commitNewGroup);
        if (key == Qt::Key_Escape)
            return consume(Action::cancelNaming);
        // While a group is being named, every other key is left unconsumed so that it reaches the
        // name field.
        return {};
    }
    if (state.isEditingField) {
        if (key == Qt::Key_Escape)
            return consume(Action::leaveField);
        return {};
    }

    const bool control = modifiers.testFlag(Qt::ControlModifier);
    if (isReturn(key)) {
        // A non-empty stack takes Return before Alt and Shift are checked; Control pastes the
        // stack one clip at a time instead of joined.
        if (!state.isStackEmpty)
            return consume(control ? Action::pasteStackOneByOne : Action::pasteStackJoined);
        if (modifiers.testFlag(Qt::AltModifier))
            return consume(Action::pasteWithSource);
        if (modifiers.testFlag(Qt::ShiftModifier))
            return consume(Action::pasteOtherForm);
        return consume(Action::paste);
    }
    switch (key) {
    case Qt::Key_Escape:
        return consume(Action::hide);
    case Qt::Key_Down:
        return consume(Action::moveDown);
    case Qt::Key_Up:
        return consume(Action::moveUp);
    default:
        break;
    }
    if (!control)
        return {};
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return consume(Action::pasteRow, key - Qt::Key_1);
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return consume(Action::deleteSelected);
    case Qt::Key_P:
        return consume(Action::togglePin);
    case Qt::Key_S:
        return consume(Action::toggleStack);
    case Qt::Key_O:
        return consume(Action::openSource);
    case Qt::Key_C:
        return consume(Action::copy);
    default:
        return {};
    }
}

} // namespace PanelKeys
