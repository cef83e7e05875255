// Which file a name or an open descriptor really is: device and inode on
// Linux, volume serial number and file index on Windows. Two names for one
// file (a hard link, a symbolic link, "./x" and "x") have one identity.
#ifndef TARQA_CLI_FILE_IDENTITY_H
#define TARQA_CLI_FILE_IDENTITY_H

#include <cstdint>
#include <string>

struct file_identity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool regular = false;  // a regular file (not a device, FIFO or folder)
    bool exists = false;   // something answers to the name
    bool known = false;    // volume and index were read (not for a Windows
                           // console, pipe or device)
};

bool same_file(const file_identity &a, const file_identity &b);

// The identity of the file a path names; `exists` is false when nothing
// answers to the name.
file_identity identity_of_path(const std::string &path);

// The identity of an open descriptor (0 for standard input).
file_identity identity_of_descriptor(int fd);

#endif
