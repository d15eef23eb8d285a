/*
 * Rethrows a captured exception to learn its type and, when SQLite's code and the system error
 * number show a lack of space, answers a StoreSpaceError in its place.
 */
#include "store_error.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vantrell {

std::exception_ptr explainStoreError(std::exception_ptr error, int systemErrno) {
  try {
    std::rethrow_exception(error);
  } catch (const StoreSpaceError&) {
    return error;
  } catch (const SQLite::Exception& e) {
    int cause = 0;
    // The low byte holds the primary code: SQLITE_IOERR_WRITE, 778, gives 10, SQLITE_IOERR.
    switch (e.getErrorCode() & 0xff) {
      case SQLITE_FULL:
        cause = systemErrno == EDQUOT ? EDQUOT : ENOSPC;
        break;
      case SQLITE_IOERR:
        if (systemErrno == ENOSPC || systemErrno == EDQUOT) cause = systemErrno;
        break;
      default:
        break;
    }
    if (cause != 0)
      return std::make_exception_ptr(
          StoreSpaceError(std::string(std::strerror(cause)) + " (" + e.what() + ")", e.getErrorCode()));
  } catch (...) {
  }
  return error;
}

}  // namespace vantrell
