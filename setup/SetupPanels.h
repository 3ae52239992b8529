#pragma once
// The setup's two property-manager panels as the plan runs them: the setup
// panel (stock, tool positions, fixtures, safety zone, machine base, part
// parameters) and the coordinate-system panel (the NC coordinate system and
// the postprocessor). Each works on a working copy of the setup; OK assigns
// the copy back, Cancel drops it.
class CSPID;

// Runs the setup panel on the setup: 1 after OK, 2 after Cancel, 0 when the
// panel could not be built.
int RunSpidPanel(CSPID& setup);
// Runs the coordinate-system panel on the setup: 1 after OK (the setup and
// g_LSC then hold the chosen coordinate system), 2 after Cancel, 0 when the
// panel could not be built.
int RunLscPanel(CSPID& setup);
// The same on the document's setup (GetSPID).
int RunSpidPanel();
int RunLscPanel();
