// The program file of the NC program panel. Kept apart from the panel: the
// exchange header of the NC output and the host connection both name the
// module's caption.
#include "ncout/ExternalPost.h"
#include "platform/os/TextCodec.h"
#include "shell/ProgramPanel.h"

bool SaveProgramList(const std::u16string& path, zavek::host::IPropertyList* list) {
  CHostProgramList texts(list);
  return SaveProgramFile(zavek::os::Utf16ToUtf8(path), &texts);
}
