#pragma once
// The add-in as one piece: what the shell installs into the other folders
// when it connects to the host, the settings it hands down to the layers
// below, and the unload sequence.

// Installs, once connected: the plan's setup link (CSPID), the setup's plan
// tree, tool-record layout and current postprocessor for the postprocessor
// layer, the machining region's setup access, and the settings of the lower
// layers (ApplySettingsToLayers). Installing again changes nothing.
void InstallAddinServices();

// Copies g_Settings into the NC frames' settings (NcFrameSettings) and the
// kernel gateway (g_SolidGateway.approxAccuracy), and the host's major
// version into g_SolidGateway.hostMajorVersion (kept while it is unknown).
// Run at connection and after the settings dialog's OK.
void ApplySettingsToLayers();

// The library's unload: the postprocessor's global tables, the plan tree,
// the setup (with its work folder), the plan with the visual scene and every
// kernel object still registered, the event sinks, then the host interfaces,
// the UI text dictionary and the host window. Without a connection it makes
// no host call. Runs by itself when the library is unloaded.
void UnloadLibrary();
