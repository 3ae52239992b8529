/*
 * Weighs a memory estimate against a byte limit and words any refusal in units of 1024³ bytes.
 */
#include "ops_milling/SizeGuard.h"

#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

std::u16string OversizeRefusal(const std::u16string& what, double estimatedBytes, std::uint64_t usableBytes) {
  // An estimate equal to the limit passes; NaN fails the comparison and is refused.
  if (estimatedBytes <= static_cast<double>(usableBytes)) return std::u16string();
  constexpr double kGb = 1024.0 * 1024.0 * 1024.0;
  // 50000 levels of 96 KB make 4915200000 bytes, shown as 4.6.
  const double estimate = estimatedBytes / kGb, usable = static_cast<double>(usableBytes) / kGb;
  return what + zavek::os::Utf8ToUtf16(zavek::os::FormatC(": потребуется около %.1f ГБ памяти, доступно %.1f ГБ. "
                                                          "Расчёт не выполнен.",
                                                          estimate, usable));
}
