#pragma once
// What the solid part of the kernel gateway takes from layers above the core:
// the approximation accuracy of the settings, the host's major version and
// the setup's work folder. The owners of those values set them here (the
// shell from its settings and its host connection, the setup when it makes
// its work folder); the core never reaches up to them.
#include <functional>
#include <string>

struct SolidGatewayConfig {
  // Accuracy of lines and arcs fitted to free-form section curves.
  double approxAccuracy = 0.1;
  // Above 18 kernel model files pass through the solid converter.
  int hostMajorVersion = 23;
  // The setup's work folder (no trailing '/'); empty while there is none.
  std::function<std::string()> workFolder;
  // The converter program; empty: "ars/solid" beside the add-in library.
  std::string converterPath;
  // How long the converter may run before it is killed.
  int converterTimeoutMs = 10000;
  // How long an offset of a solid may run in the converter.
  int offsetTimeoutMs = 5 * 60 * 1000;
};

extern SolidGatewayConfig g_SolidGateway;

// The work folder through the hook ("" without one).
std::string SolidGatewayWorkFolder();

// Frees the models whose solids FindSolidByBox and LoadPartSolidFiles handed
// out; only when none of those solids is in use any more (the setup calls it
// when it drops its part and stock solids).
void ReleaseLoadedModels();
