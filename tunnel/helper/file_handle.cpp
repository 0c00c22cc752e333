/*
 * Keeps one owner per descriptor: a move leaves -1 behind, which is never closed, and assignment
 * closes the old descriptor before taking the new.
 */
#include "tunnel/helper/file_handle.h"

#include <unistd.h>
#include <utility>

namespace kestro::tunnel {

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

}  // namespace kestro::tunnel
