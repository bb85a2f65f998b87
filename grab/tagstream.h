// A TagLib stream over a file descriptor the grab holds open: the tag library reads and rewrites
// the file the track was written to (under its temporary name), and the first failed call is
// kept, since the library's own file stream lets a failed write (a full disk) go unseen.
#pragma once

#include <sys/types.h>
#include <taglib/tiostream.h>

#include <string>

class DescriptorStream : public TagLib::IOStream {
  public:
    // fd stays the caller's; name is what the library's messages call the file.
    DescriptorStream(int fd, std::string name);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    // Replaces replace bytes at start with data, moving what follows.
    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
                unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return static_cast<long>(position_); }
    long length() override;
    void truncate(long length) override;

    // The errno value of the first call that failed, or 0.
    int Error() const { return error_; }

  private:
    void Fail(int error);
    // Moves the bytes from from to the end of the file so that they start at to.
    bool MoveTail(off_t from, off_t to);

    int fd_;
    std::string name_;
    off_t position_ = 0;
    int error_ = 0;
};
