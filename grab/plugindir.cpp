// Where the installed encoder plug-ins are.
#include <sys/stat.h>

#include "grab/plugin.h"
#include "services/installdirs.h"

std::string DefaultPluginDirectory() {
    std::vector<std::string> dirs = PackageLibraryDirectories();
    for (const std::string& dir : dirs) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return dir;
    }
    // Not installed: the configured place still tells the user where a package puts it.
    return dirs.back();
}
