// The desktop's trash, laid out as the freedesktop.org trash rules say and
// as file managers show it: a file goes into the trash of its own file
// system (the home trash, $XDG_DATA_HOME/Trash, for files on the file
// system of that directory; otherwise $topdir/.Trash/$uid when the top
// directory of the file system has a sticky ".Trash" directory, or else
// $topdir/.Trash-$uid), as the entry files/NAME with its record
// info/NAME.trashinfo holding the original path and the deletion time.
#pragma once

#include <string>

namespace platform {

enum class TrashResult {
    Moved,    // the file is in the trash
    NoTrash,  // its file system has no trash that can be used: nothing done
    Failed,   // the file itself could not be moved (error number given)
};

// Moves the file `path` (a symbolic link is moved as the link) into the
// trash of its file system. On Failed, `error` holds the error number.
TrashResult MoveToTrash(const std::string& path, int& error);

} // namespace platform
