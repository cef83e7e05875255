// An anonymous temporary file for the library: read and write, binary, gone
// when closed (or when the process ends). The C library's tmpfile() on
// every system but Windows, whose tmpfile() wants to write to the root of
// the system drive; there a file in the user's temporary folder opened for
// deletion on close. Under emscripten tmpfile() lives in memory.
#ifndef TARQA_LIB_TEMP_FILE_H
#define TARQA_LIB_TEMP_FILE_H

#include <stdio.h>

// Returns the file, or 0 with errno set.
FILE *lib_temp_file(void);

#endif
