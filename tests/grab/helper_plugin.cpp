// A test plug-in that tells when its code runs: loading it appends a line to "helper-ran" in the
// current directory. It is lame_enc.so otherwise, so once trusted it writes MP3 files.
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void TellItRan() {
    int fd = ::open("helper-ran", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t n = ::write(fd, "ran\n", 4);
    ::close(fd);
}

}  // namespace
