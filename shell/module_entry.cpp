// The module's load-time work: on Windows the DLL entry point's process
// attach, on Linux a load-time constructor.
#include "shell/host_abi.h"
#include "shell/plugin_api.h"
