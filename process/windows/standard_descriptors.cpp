// Windows: the standard descriptors kept occupied, and in binary mode.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "process/standard_descriptors.h"

namespace decmach {

void occupyStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) == -1) {
      // The lowest free descriptor is the one just found closed.
      const int opened = _open("NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
      if (opened >= 0 && opened != fd) _close(opened);
    }
    // What the program writes goes out byte for byte (no CR before each line
    // feed), and piped or redirected input comes in as it is. Typed input at
    // a console alone is read as text: its line ends become line feeds, and
    // Ctrl-Z at the start of a line ends the input, as Windows users type it.
    const bool consoleInput = fd == 0 && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(0))) == FILE_TYPE_CHAR;
    _setmode(fd, consoleInput ? _O_TEXT : _O_BINARY);
  }
}

}  // namespace decmach
