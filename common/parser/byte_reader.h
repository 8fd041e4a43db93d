#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/parser/line_splitter.h"
#include "common/result.h"

namespace norvane::common::parser {

// A source of bytes read in order.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to `size` bytes into `data`; 0 means the end of the input.
  virtual Result<std::size_t> read(char* data, std::size_t size) = 0;
};

// Reads a file through its descriptor.
class FileByteReader final : public ByteReader {
 public:
  static Result<std::unique_ptr<FileByteReader>> open(const std::string& path);
  ~FileByteReader() override;
  FileByteReader(const FileByteReader&) = delete;
  FileByteReader& operator=(const FileByteReader&) = delete;

  Result<std::size_t> read(char* data, std::size_t size) override;

 private:
  FileByteReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// Cuts a byte reader's input into lines through a fixed buffer, reading no further ahead than
// the buffer.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // `max_line`: the most bytes a line may hold, its LF included.
  explicit LineReader(std::unique_ptr<ByteReader> input, std::size_t max_line = kMaxLineBytes)
      : input_(std::move(input)), max_line_(max_line) {}

  // Replaces `line` with the bytes up to and including the next LF, or up to the end of the
  // input; false when nothing was left to read. A line longer than the bound gives only its
  // first bound + 1 bytes, without LF, and the rest of it is left unread.
  Result<bool> read_line(std::string& line);

 private:
  std::unique_ptr<ByteReader> input_;
  std::size_t max_line_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize);
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

}  // namespace norvane::common::parser
