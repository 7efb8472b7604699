/*
 * Gives Workspace's virtual destructor its single out-of-line definition.
 */
#include "platform/Workspace.h"

Workspace::~Workspace() = default;
