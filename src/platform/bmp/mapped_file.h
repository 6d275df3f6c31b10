#pragma once
// A file mapped into memory for reading, guarded against the file being cut short while it is
// mapped: reading a page the file no longer has would raise SIGBUS and end the program, so the
// guard puts a page of zeros there and notes that the file changed.
#include <cstddef>
#include <span>

namespace gp::bmp {

class MappedFile {
  public:
    // Maps the first `bytes` bytes of the open file `fd`; ok() is false when that fails.
    MappedFile(int fd, std::size_t bytes);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return m_data != nullptr; }
    std::span<const unsigned char> span() const { return {m_data, m_size}; }
    // True once a read found the file shorter than when it was mapped.
    bool cut() const;
    // Lets the pages of a range go that is no longer needed; reading them again is still
    // allowed. Safe from any thread.
    void release(std::size_t offset, std::size_t length) const;

  private:
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace gp::bmp
