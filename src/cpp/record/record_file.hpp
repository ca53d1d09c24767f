// Opening a call-record file for writing inside the record folder.  The name is relative to
// the folder and may reach into existing sub-folders ("p_sub/x.pkl"); no symbolic link below
// the folder is followed and no ".." leads above it, so a record lands in the folder and
// nowhere else.  The file is created (mode 0666 less the umask) or emptied.
#pragma once

#include <string>

namespace velmorapid::record {

// Returns an open, writable file descriptor that the caller owns.
// Throws std::system_error (the errno, the full path as its text) when the file system
// refuses, ValueError for a name with a NUL byte or one that climbs out of the folder.
int open_record_file(const std::string& folder, const std::string& name);

}  // namespace velmorapid::record
