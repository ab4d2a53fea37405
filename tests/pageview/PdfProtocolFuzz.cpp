// libFuzzer target: whatever a helper sends, the client's decoder neither
// crashes nor allocates beyond its limits.
#include <cstddef>
#include <cstdint>

#include "PdfProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavirel::pdfproto::decodeAll(reinterpret_cast<const char*>(data), size);
  return 0;
}
