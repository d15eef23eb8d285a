#pragma once

#include <SQLiteCpp/Exception.h>

#include <exception>

namespace vantrell {

// A store operation that failed for want of room on the disk (or of the
// user's quota), told in those words: "No space left on device (database or
// disk is full)". SQLite's own text stays as the detail in brackets.
class StoreSpaceError : public SQLite::Exception {
 public:
  using SQLite::Exception::Exception;
};

// SQLite tells a full disk in two ways: SQLITE_FULL ("database or disk is
// full") where a write to the database or its journal found no room, and a
// plain I/O error ("disk I/O error") where another system call did, such as
// growing the shared-memory file of a WAL database; only the connection's
// system error number (sqlite3_system_errno) then says ENOSPC. Gives a
// StoreSpaceError for either, and `error` itself for every other failure.
std::exception_ptr explainStoreError(std::exception_ptr error, int systemErrno);

}  // namespace vantrell
