#pragma once

struct Workspace;

// Tears down a workspace's row layout before the workspace record goes: the
// layout is deleted and its selection marker only hidden (the window owns
// the marker).
void releaseWorkspaceRow(Workspace* ws);
