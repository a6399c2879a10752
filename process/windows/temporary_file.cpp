// Windows: the temporary file is marked for deletion from the moment it is
// made, so that the system removes it when the process ends in any way
// (Ctrl-C, the console closed, killed); renameTo takes the mark off just
// before the file gets its target's name. A file is opened with every kind of
// sharing, so that the mark can be set and taken off through its handle.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "process/temporary_file.h"

namespace decmach {

namespace {

constexpr const char* kPrefix = ".decmach-";

std::mutex oneAtATime;

bool markForDeletion(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

void setErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED: errno = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    default: errno = EIO;
  }
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& directory, bool) : turn_(oneAtATime), directory_(directory) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06lx",
                  static_cast<unsigned long>((GetTickCount64() * 2654435761u + attempt * 40503u) & 0xffffff));
    const std::string path = directory + "\\" + kPrefix + suffix;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      setErrnoFromLastError();
      return;
    }
    if (!markForDeletion(file, true)) {
      setErrnoFromLastError();
      CloseHandle(file);
      DeleteFileA(path.c_str());
      return;
    }
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (fd_ < 0) {
      CloseHandle(file);
      return;
    }
    path_ = path;
    return;
  }
  errno = EEXIST;
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) _close(fd_);  // still marked: the system removes it
}

bool TemporaryFile::renameTo(const std::string& target) {
  const int fd = fd_;
  fd_ = -1;
  if (fd < 0) return errno = EBADF, false;
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (!FlushFileBuffers(file) || !markForDeletion(file, false)) {
    setErrnoFromLastError();
    _close(fd);
    return false;
  }
  if (_close(fd) != 0) {
    DeleteFileA(path_.c_str());
    return false;
  }
  if (!MoveFileExA(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    setErrnoFromLastError();
    const int saved = errno;
    DeleteFileA(path_.c_str());
    errno = saved;
    return false;
  }
  done_ = true;
  return true;
}

bool TemporaryFile::linkAndRename(const std::string& target) { return renameTo(target); }

// Files of the pattern are removed by the system with their process; one
// left behind (a process killed between taking off the mark and renaming)
// goes once it is old enough and nothing holds it.
std::size_t TemporaryFile::removeStale(const std::string& directory, long minimumAgeSeconds) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((directory + "\\" + kPrefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FILETIME nowTime;
  GetSystemTimeAsFileTime(&nowTime);
  const auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  std::size_t removed = 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const ULONGLONG age = (ticks(nowTime) - ticks(found.ftLastWriteTime)) / 10000000u;
    if (age < static_cast<ULONGLONG>(minimumAgeSeconds)) continue;
    if (DeleteFileA((directory + "\\" + found.cFileName).c_str())) ++removed;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return removed;
}

}  // namespace decmach
