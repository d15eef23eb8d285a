// Fetched mail: any bytes a server sends as a message body are decoded or
// refused with an error.
#include "fuzz_support.h"

#include "platform/mail_decoder.h"

#include "core/app_error.h"

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    (void)decodeMailMessage(fuzz::bytes(data, size));
  } catch (const AppError&) {
  }
  return 0;
}
