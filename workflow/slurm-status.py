#!/usr/bin/env python3
"""Job status for Snakemake's --cluster-status on SLURM: prints running, success or failed.

    snakemake ... --cluster "sbatch --parsable ..." --cluster-status workflow/slurm-status.py

Without a status check, Snakemake waits for the output of a job that SLURM has killed
(run time or memory exceeded, node failure) for ever. Asks sacct, then scontrol for a
job sacct does not know yet; a job neither knows yet counts as running.
"""

import subprocess
import sys

RUNNING = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "REQUEUED", "REQUEUE_HOLD",
           "REQUEUE_FED", "RESIZING", "SUSPENDED", "STAGE_OUT", "SIGNALING", "STOPPED"}


def state_from_sacct(job):
    try:
        out = subprocess.run(["sacct", "-j", job, "-X", "-n", "-P", "-o", "State"],
                             capture_output=True, text=True, timeout=60, check=True).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    states = [line.split()[0] for line in out.splitlines() if line.strip()]
    return states[0] if states else None


def state_from_scontrol(job):
    try:
        out = subprocess.run(["scontrol", "-o", "show", "job", job], capture_output=True,
                             text=True, timeout=60, check=True).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    for word in out.split():
        if word.startswith("JobState="):
            return word[len("JobState="):]
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: slurm-status.py JOBID")
    # sbatch --parsable prints "JOBID" or "JOBID;CLUSTER".
    job = sys.argv[1].split(";")[0]
    state = state_from_sacct(job) or state_from_scontrol(job)
    if state is None or state in RUNNING:
        print("running")
    elif state == "COMPLETED":
        print("success")
    else:  # FAILED, TIMEOUT, CANCELLED, OUT_OF_MEMORY, NODE_FAIL, PREEMPTED, ...
        print("failed")


if __name__ == "__main__":
    main()
