// DFile: the program's one class for files on disk.
//
// A DFile wraps a file descriptor opened from a program path (wide text, Windows
// form, translated through the drive table) with a compact flag word:
//
//   low four bits: the mode
//     1 read                  existing file only
//     2 write                 always created (an existing file is truncated)
//     3 read-write new        always created (truncated)
//     4 append                opened or created, positioned at the end
//     5 read-write existing   existing file only
//   0x10  unbuffered: bypasses the system cache (sector-aligned buffers and sizes);
//         where the file system refuses it, the file is used buffered, with one log line
//   0x20  shared (modes 2, 3, 5)          0x200 exclusive read (mode 1)
//   0x40  overlapped: Write goes through WriteAsync
//   0x80  Unicode text: look for (or with 0x100, on a new file, write) the UTF-16 mark FF FE
//
// Misuse and system failures are logged with fixed messages and answered with false
// or 0; nothing is thrown. The buffered reader and writer derive from DFile and
// replace some of its virtual operations, which the text and line functions call.
//
// Sharing modes are advisory on this system: other processes are not kept out.
// A DFile is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/WinFile.h"

namespace plat {
class EventObject;
}

using FileHandle = int;
constexpr FileHandle kInvalidFileHandle = -1;

/// Where a Seek distance counts from.
enum : int { kFileBegin = 0, kFileCurrent = 1, kFileEnd = 2 };

/// The record of one overlapped request: its file offset and the event set when it
/// completes, with its outcome.
struct DFileOverlapped {
  int64_t offset = 0;
  std::shared_ptr<plat::EventObject> event;  // may be null
  int64_t transferred = 0;
  int error = 0;  // Windows error number, 0 on success
  bool complete = false;
};

/// The outcome of an overlapped request: bytes transferred into `transferred`;
/// false when it failed or (without waiting) has not completed.
bool GetOverlappedResult(const DFileOverlapped& record, uint32_t* transferred, bool wait);

class DFile {
 public:
  DFile();
  /// A copy opens its own handle to the same file (same access, own position) and
  /// copies the mode and the flags; it is not attached.
  DFile(const DFile& other);
  /// Closes this file's own handle (unless attached), then copies as above.
  DFile& operator=(const DFile& other);
  /// Closes the file (this class's Close, not a subclass's).
  virtual ~DFile();

  // Opening and closing ------------------------------------------------------------
  /// Opens `path` with the flag word above. Logs "DFile::Open handle not NULL!" and
  /// keeps the open file when one is open. Unless `quiet`, a failure other than a
  /// missing file or folder logs "DFile: Open failed with error %d".
  bool Open(const char16_t* path, uint32_t flags, bool quiet = false);
  /// Closes the handle unless attached, clears the attached flag. Mode and flags stay.
  virtual void Close();
  bool IsOpen() const { return m_handle != kInvalidFileHandle; }
  bool IsWriteMode() const;
  FileHandle GetHandle() const { return m_handle; }
  virtual int32_t GetMode() const { return m_mode; }
  virtual bool IsUnbuffered() const { return m_unbuffered; }
  virtual bool IsOverlapped() const { return m_overlapped; }
  bool IsUnicode() const { return m_unicode; }
  bool IsAttached() const { return m_attached; }

  // Bytes and positions ------------------------------------------------------------
  /// Reads up to `count` bytes; the number read (0 on every failure).
  virtual uint32_t Read(void* buffer, uint32_t count);
  /// True when all `count` bytes were written (0 bytes: true, nothing logged).
  virtual bool Write(const void* buffer, uint32_t count);
  /// Issues an overlapped write at `record->offset`; true once issued.
  virtual bool WriteAsync(const void* buffer, uint32_t count, DFileOverlapped* record);
  /// Issues an overlapped read at `record->offset`; true once issued.
  virtual bool ReadAsync(void* buffer, uint32_t count, DFileOverlapped* record);
  /// True when closed; false in a mode that cannot read; otherwise whether the
  /// position is at or past the end. The position never changes.
  virtual bool Eof();
  /// Moves back `count` bytes (to 0 when that passes the start).
  virtual bool SeekBack(int64_t count);
  virtual int64_t GetLength();
  /// Moves by `distance` from kFileBegin, kFileCurrent or kFileEnd. True when the new
  /// absolute position equals `distance` (so it tells "reached" for kFileBegin only).
  virtual bool Seek(int64_t distance, int method = kFileBegin);
  /// The current position, 0 when closed.
  virtual int64_t GetPosition();
  /// Ends the file at the current position.
  bool SetEndOfFile();

  // Text ---------------------------------------------------------------------------
  /// Reads `count` characters into `buffer` (not terminated). From a Unicode file the
  /// UTF-16 units as stored; from a narrow file the bytes converted (UTF-8, else
  /// Windows-1252), at most `count` units. Returns the units delivered.
  virtual uint32_t ReadString(char16_t* buffer, uint32_t count);
  /// Reads `count` characters into `buffer`, which holds `count` + 1 bytes. From a
  /// narrow file the bytes as stored; from a Unicode file the text converted to UTF-8,
  /// cut at a character boundary to `count` bytes and terminated. Returns the
  /// characters read from the file.
  virtual uint32_t ReadString(char* buffer, uint32_t count);
  /// Reads one line into `buffer` of `size` characters (terminated when it fits) and
  /// returns the characters stored; CR, LF, CR LF and LF CR end a line and are
  /// consumed. An empty line gives 0; the end of the file (nothing read) and a
  /// failure give -1.
  int32_t ReadLine(char* buffer, int32_t size);
  int32_t ReadLine(char16_t* buffer, int32_t size);
  /// Writes the text without its terminator; refused on a Unicode file.
  bool WriteString(const char* text);
  /// Writes the UTF-16 text; refused on a narrow file.
  bool WriteString(const char16_t* text);
  /// The text and then CR LF.
  bool WriteLine(const char* text);
  bool WriteLine(const char16_t* text);

  // Times and information ---------------------------------------------------------
  bool GetFileTime(FILETIME* lastWrite);
  /// The file's information, in a record of the calling thread that each call
  /// overwrites; null when closed or on failure.
  const FileInformation* GetFileInformation();
  bool SetLastWriteTime(const FILETIME& lastWrite);
  /// Sets the times given (null: unchanged). The creation time cannot be set on this
  /// system and is ignored.
  bool SetFileTimes(const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);
  bool CopyFileTimes(const FileInformation* info);

  // Sharing a handle ---------------------------------------------------------------
  /// Exchanges handle, mode and flags with `other`.
  bool Swap(DFile& other);
  /// Returns the handle and marks the file attached (Close leaves it open).
  FileHandle Detach();
  void SetAttached() { m_attached = true; }
  /// Forgets the handle without closing it.
  void ForgetHandle();
  /// Closes the current handle (unless attached) and opens a read handle of its own
  /// to the file of `handle`; mode 1 on success.
  bool DuplicateHandleForRead(FileHandle handle);
  /// Opens the file of another handle for reading (see the process-wide switch).
  bool AttachRead(FileHandle handle);
  /// The program path (Windows form, at most 259 characters) of an open handle.
  static bool GetFilenameFromHandle(FileHandle handle, char16_t* path /* 260 */);
  static void SetAttachByDuplicate(bool on);
  static bool GetAttachByDuplicate();

  // Functions on paths ---------------------------------------------------------------
  // Paths are program paths (Windows form or native). None of these throws: failures
  // are logged with fixed messages and answered with false, 0 or an unchanged output.
  static bool Exists(const char16_t* path);
  /// The path can be opened as a folder; a file path passes too.
  static bool FolderExists(const char16_t* path);
  /// The file is read-only; also true when the path cannot be examined.
  static bool IsReadOnly(const char16_t* path);
  static bool IsUNCPath(const char16_t* path);
  /// The path lies on a network file system (NFS, SMB/CIFS, AFS, Ceph, 9P, ...).
  static bool IsRemoteDrive(const char16_t* rootPath);
  static int64_t GetFileLength(const char16_t* path);
  /// The last-write time in DOS form (date high, time low), UTC as stored; 0 on failure.
  static uint32_t GetDosDateTime(const char16_t* path);
  static bool GetLastWriteTime(const char16_t* path, FILETIME* time);
  /// Sets every byte of `time` to 0xFF first.
  static bool GetLastWriteTime(const char16_t* path, SYSTEMTIME* time);
  /// Set `time` to all ones first.
  static bool GetLastAccessTime(const char16_t* path, FILETIME* time);
  static bool GetLastAccessTime(const char16_t* path, SYSTEMTIME* time);
  static bool Delete(const char16_t* path);
  /// Creates the folder named by the whole path and every missing parent; true when
  /// the folder exists afterwards.
  static bool CreateFolderTree(const char16_t* path);
  static bool CreateFolder(const char16_t* path);
  /// Opens the file for appending (creating it when missing) and closes it again.
  static bool CanOpenForAppend(const char16_t* path);
  /// Whether a file can be created in the folder of `path` (a file in the folder, or
  /// the folder with a trailing separator). A probe file of the user's is left as it was.
  static bool IsFolderReadOnly(const char16_t* path);
  /// Whether 4 bytes can be written to a new file in `folder`. The probe never
  /// truncates or deletes a file it did not create.
  static bool CheckWritePermissionForFolder(const char16_t* folder);
  /// Free bytes available to the user on the drive of `path`; 0 when unknown.
  static int64_t SpaceAvailableInFolder(const char16_t* path);
  /// False for characters below 32 and for \ / : * ? " < > |.
  static bool IsLegalFileNameChar(char16_t c);
  /// Replaces every character refused by IsLegalFileNameChar with "_", and the dots
  /// of a name made of dots only ("." and ".." name no file); returns the length.
  static int32_t MakeLegalFileName(char16_t* name);
  static int32_t RemoveTrailingSlashes(char16_t* text);
  /// The name of the innermost folder of the path's folder part.
  static bool GetLastFolderName(const char16_t* path, char16_t* name /* 260 */);
  /// "X:" plus the rest of `path` for the letter mapped to a network folder that
  /// holds it; false when none does.
  static bool MapNetworkPath(const char16_t* path, char16_t* mapped /* 260 */);
  /// Bytes per sector of the drive with that letter (`volume`) or of the physical
  /// drive with that number; 0 when it cannot be told.
  static uint32_t GetDriveSectorSize(int32_t driveNumberOrLetter, bool volume);
  /// True when both files hold the same bytes (and so the same length).
  static bool CompareFiles(const char16_t* path1, const char16_t* path2);

  // Reading around alignment --------------------------------------------------------
  /// Reads `count` bytes at `position` into `buffer` (of `size` bytes) through reads
  /// aligned to `alignment`; returns the useful bytes and sets `offset` to the first.
  uint32_t ReadAligned(void* buffer, uint32_t size, uint32_t alignment, int64_t position, uint32_t count,
                       uint32_t* offset);
  /// A 5-byte tag, a 4-byte length (low 16 bits count, at most 256) and that much text.
  bool ReadEntry(char* tag /* 5 */, char* text /* 257 */, uint32_t* length);

 protected:
  /// Moves the file back by `bytes` (the last unit a line reader looked at).
  virtual bool MoveBack(int64_t bytes);
  /// Logs once for an unbuffered file whose file system refused it, and drops the flag
  /// from the descriptor. True when the descriptor is now buffered.
  bool FallBackToBuffered(const char* operation);

  FileHandle m_handle = kInvalidFileHandle;
  int32_t m_mode = -1;
  bool m_attached = false;
  bool m_unbuffered = false;
  bool m_overlapped = false;
  bool m_unicode = false;

 private:
  bool CopyFrom(const DFile& other);
};

namespace dfiledetail {
/// The slow-read counter and read statistics of DFile::Read start afresh (tests only).
void ResetReadStatisticsForTest();
/// Makes every unbuffered open fail as a file system that refuses unbuffered access
/// does (tests only).
void SetRefuseUnbufferedForTest(bool refuse);
}  // namespace dfiledetail
