// Small POSIX helpers shared by the foundation's file code: an owned
// descriptor and whole transfers that ride over short counts and EINTR.
#pragma once

#include <cstddef>
#include <string>

namespace foundation {

// Owns a descriptor (or -1) and closes it on every path out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : mFd(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor const&) = delete;
  FileDescriptor& operator=(FileDescriptor const&) = delete;

  int get() const { return mFd; }
  // Closes now; false when close reports an error (data may be lost).
  bool close();

 private:
  int mFd;
};

// Writes all n bytes; false on any error other than EINTR.
bool write_fully(int fd, char const* p, std::size_t n);

// Appends everything up to the end of the file to *out; false on an error.
bool read_fully(int fd, std::string* out);

}  // namespace foundation
