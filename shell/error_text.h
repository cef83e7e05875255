// The one process-wide error text shared by the codec functions and stream
// open: 256 bytes, all zero at load, empty while its first byte is 0.
#ifndef TARQA_SHELL_ERROR_TEXT_H
#define TARQA_SHELL_ERROR_TEXT_H

#define ERROR_TEXT_BYTES 256u

// Puts "Out of memory" into the error text, replacing what it held.
void error_text_set_out_of_memory(void);
// Empties the error text.
void error_text_clear(void);
// The error text, or null while it is empty.
const char *error_text_report(void);

#endif
