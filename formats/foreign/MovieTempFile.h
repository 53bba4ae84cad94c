// A file of our own in the program's temporary folder (the system's when the program
// has none), made with a unique name so that it never takes the place of another file.
// It is deleted with the object unless released.
#pragma once

#include <string>

class MovieTempFile {
 public:
  /// Makes an empty file named "<stem>-XXXXXX<extension>".
  MovieTempFile(const char* stem, const char* extension);
  ~MovieTempFile();
  MovieTempFile(const MovieTempFile&) = delete;
  MovieTempFile& operator=(const MovieTempFile&) = delete;

  bool IsValid() const { return !m_native.empty(); }
  const std::string& NativePath() const { return m_native; }
  std::u16string ProgramPath() const;
  /// The file is no longer ours to delete (it was moved away).
  void Release() { m_native.clear(); }

 private:
  std::string m_native;
};
