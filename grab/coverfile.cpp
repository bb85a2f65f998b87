/*
 * Derives the cover's path from the disc's names, then writes the image there only if a started
 * job's file is on disk; an empty path doubles as the sign that there is no image.
 */
#include "grab/coverfile.h"

#include <unistd.h>

#include <cstring>

#include "resources/texts.h"
#include "services/pendingfile.h"
#include "services/status.h"

std::string CoverFilePath(const DiscNames& names, const std::string& directory) {
    if (names.cover.empty() || names.coverExtension.empty())
        return {};
    std::string path = directory.empty() ? std::string(".") : directory;
    // The "." fallback keeps path non-empty, so back() is valid: "" with "jpg" gives
    // "./cover.jpg", "/a/" gives "/a/cover.jpg".
    if (path.back() != '/')
        path += '/';
    return path + "cover." + names.coverExtension;
}

int WriteCoverBeside(const std::vector<GrabJob>& jobs, const DiscNames* names,
                     const std::string& directory) {
    if (names == nullptr)
        return -1;
    const std::string path = CoverFilePath(*names, directory);
    if (path.empty())
        return -1;
    bool wroteFiles = false;
    for (const GrabJob& job : jobs) {
        // A reported name is not enough: the file must still exist at this moment.
        if (job.started && !job.report.file.empty() && ::access(job.report.file.c_str(), F_OK) == 0)
            wroteFiles = true;
    }
    if (!wroteFiles)
        return -1;
    const int rc = WriteFileAtomically(path, names->cover.data(), names->cover.size(), false);
    if (rc == EEXIST)
        ReportStatusMessage(kMsgCoverThere, path.c_str());
    else if (rc != 0)
        ReportStatusMessage(kMsgCoverFailed, path.c_str(), std::strerror(rc));
    return rc;
}
