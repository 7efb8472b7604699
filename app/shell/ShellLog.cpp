/*
 * Defines the shell's logging category, whose declaration the header provides.
 */
#include "app/shell/ShellLog.h"

Q_LOGGING_CATEGORY(lcShell, "app.tolva.Quillet.shell")
