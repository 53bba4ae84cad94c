// ToolOutputFile: an output file a command is given. The bytes go to a partial file
// beside the output and are put in its place only once whole, through
// plat::ReplaceWithFile: a link is written through and stays a link, a FIFO with a
// reader takes the bytes in place, any other file that is not a regular file is
// refused, and "-" is standard output. A character device (/dev/null) is written
// straight away, with no partial file. An output that is never committed leaves
// nothing behind and the old file as it was.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class ToolOutputFile {
 public:
  explicit ToolOutputFile(const std::string& out);
  ~ToolOutputFile();
  ToolOutputFile(const ToolOutputFile&) = delete;
  ToolOutputFile& operator=(const ToolOutputFile&) = delete;

  /// False when the partial file could not be made (the reason in `Error`).
  bool IsOpen() const { return m_file != nullptr; }
  bool Write(const void* bytes, std::size_t size);
  /// Write for code that wrote to a stream.
  void write(const char* bytes, long size) { Write(bytes, size > 0 ? std::size_t(size) : 0); }
  /// Closes the partial file and puts it in place; false (with the reason) when a
  /// write failed or the output cannot be replaced.
  bool Commit();
  const std::string& Error() const { return m_error; }

 private:
  std::string m_out;
  std::string m_partial;
  std::string m_error;
  std::FILE* m_file = nullptr;
  bool m_ok = true;
};
