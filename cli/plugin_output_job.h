// Decoding one input through the plug-in in the stand-in host and writing
// exactly what the plug-in delivers: whole blocks, the silence that pads
// the last one included. The output is written as decode_job's is, cut to
// [skip, until) of the plug-in's frames, and every loss is named on stderr.
#ifndef TARQA_CLI_PLUGIN_OUTPUT_JOB_H
#define TARQA_CLI_PLUGIN_OUTPUT_JOB_H

#include "cli/decode_job.h"
#include "cli/plugin_session.h"

// Runs the job as run_decode_job does, with the same exit statuses.
int run_plugin_output_job(const plugin_session &plugin, const decode_job &job);

#endif
