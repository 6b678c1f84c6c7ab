// Steps 4 to 7 of a job: serverdict's switches, the job command under
// commandarguments and the run of the job procedure `start`.
#ifndef SABLEX_API_JOB_COMMAND_H
#define SABLEX_API_JOB_COMMAND_H

// Runs the job command for `format` and the two paths through the built-in
// program's `start`. Worker only, after every module is started. A missing
// serverdict or `start` is fatal; a colour mode that names no raster device
// ends the job with a message and code 5. Raises only what ends the job.
void mrw_run_job_command(int format, const char* input, const char* output);

#endif
