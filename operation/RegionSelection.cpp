// The region's host objects shown as the host document's selection.
#include "operation/Region3D.h"
#include "shell/HostSelection.h"

void CRegion3D::HighlightFaces() { SelectComObjects(listFaces); }

void CRegion3D::HighlightFeatures() { SelectComObjects(listFeatures); }
