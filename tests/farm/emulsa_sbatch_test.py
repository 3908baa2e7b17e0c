#!/usr/bin/env python3
"""emulsa-sbatch against stand-in sbatch, squeue and emulsa programs: the
arguments reach Slurm and the render unchanged, and progress is read right
from the task logs. Runs where Slurm is not installed.

usage: emulsa_sbatch_test.py EMULSA_SBATCH [EMULSA BUNDLE]

With EMULSA and BUNDLE, the render arguments are also checked by the real
emulsa before a stand-in sbatch would be called.
"""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

TOOL = None
REAL_EMULSA = None
REAL_BUNDLE = None

# Records its arguments and the batch script, answers like sbatch --parsable.
FAKE_SBATCH = textwrap.dedent("""\
    #!/usr/bin/env python3
    import json, os, sys
    here = os.path.dirname(os.path.abspath(__file__))
    if os.path.exists(os.path.join(here, "sbatch-refuses")):
        print("sbatch: error: Invalid partition name specified", file=sys.stderr)
        sys.exit(1)
    script = next(a for a in sys.argv[1:] if not a.startswith("-"))
    with open(os.path.join(here, "sbatch-call.json"), "w") as f:
        json.dump({"argv": sys.argv[1:], "script": open(script).read()}, f)
    print("42;cluster")
    """)

# Prints the queue written by the test.
FAKE_SQUEUE = textwrap.dedent("""\
    #!/bin/sh
    cat "$(dirname "$0")/queue.txt" 2>/dev/null
    """)

# Records its arguments and exits with the status the test chose.
FAKE_EMULSA = textwrap.dedent("""\
    #!/usr/bin/env python3
    import json, os, sys
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "emulsa-call.json"), "w") as f:
        json.dump(sys.argv[1:], f)
    print("emulsa: rendering", file=sys.stderr)
    sys.exit(int(os.environ.get("FAKE_EMULSA_STATUS", "0")))
    """)

AWKWARD_ARGS = ["in dir/shot.####.exr", "out $(touch pwned) `touch pwned2`/shot.####.exr",
                "--set", "printStock=Classic; touch pwned3", "--set", "label=it's \"quoted\"\nnext line"]


class EmulsaSbatchTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="emulsa-sbatch-test-")
        self.dir = self.tmp.name
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        for name, text in (("sbatch", FAKE_SBATCH), ("squeue", FAKE_SQUEUE), ("emulsa", FAKE_EMULSA)):
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.logs = os.path.join(self.dir, "logs")
        self.env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"])

    def tearDown(self):
        self.tmp.cleanup()

    def tool(self, *args, env=None):
        return subprocess.run([TOOL, *args], capture_output=True, text=True, cwd=self.dir, env=env or self.env,
                              timeout=60)

    def submit(self, *options):
        return self.tool("submit", "--emulsa", os.path.join(self.bin, "emulsa"), "--log-dir", self.logs,
                         *options, "--", *AWKWARD_ARGS)

    def sbatch_call(self):
        with open(os.path.join(self.bin, "sbatch-call.json")) as f:
            return json.load(f)

    def test_submission_passes_every_argument_unchanged(self):
        r = self.submit("--chunks", "3", "--partition", "render", "--time", "1:00:00", "--dependency",
                        "afterok:7", "--cpus-per-task", "2", "--max-running", "2", "--resume",
                        "--sbatch-option=--qos=high")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip(), "42")
        argv = self.sbatch_call()["argv"]
        script_at = next(i for i, a in enumerate(argv) if not a.startswith("-"))
        options, task_args = argv[:script_at], argv[script_at + 1:]
        for expected in ("--array=1-3%2", "--partition=render", "--time=1:00:00", "--dependency=afterok:7",
                         "--cpus-per-task=2", "--qos=high", f"--output={self.logs}/emulsa-%A_%a.log",
                         f"--chdir={self.dir}"):
            self.assertIn(expected, options)
        self.assertEqual(task_args, ["3", os.path.join(self.bin, "emulsa"), "--threads", "2", "--skip-existing",
                                     *AWKWARD_ARGS])
        self.assertFalse(os.path.exists(os.path.join(self.bin, "sbatch-refuses")))
        with open(os.path.join(self.logs, "emulsa-42.json")) as f:
            self.assertEqual(json.load(f)["chunks"], 3)

        # The batch script hands the arguments to emulsa unchanged, names the
        # task's chunk, and reports the exit status in the log.
        script = os.path.join(self.dir, "task.sh")
        with open(script, "w") as f:
            f.write(self.sbatch_call()["script"])
        for status in (0, 4):
            run = subprocess.run(["sh", script, *task_args], capture_output=True, text=True, cwd=self.dir,
                                 env=dict(self.env, SLURM_ARRAY_TASK_ID="2", FAKE_EMULSA_STATUS=str(status)))
            self.assertEqual(run.returncode, status)
            self.assertIn(f"emulsa-sbatch: task 2/3 exited with status {status}", run.stderr)
            with open(os.path.join(self.bin, "emulsa-call.json")) as f:
                self.assertEqual(json.load(f), ["render", "--chunk", "2/3", "--threads", "2", "--skip-existing",
                                                *AWKWARD_ARGS])
        # A task Slurm starts again keeps the frames it finished.
        self.submit("--chunks", "3")
        with open(script, "w") as f:
            f.write(self.sbatch_call()["script"])
        task_args = self.sbatch_call()["argv"][-len(AWKWARD_ARGS) - 4:]
        for restarts, expected in (("0", []), ("2", ["--skip-existing"])):
            subprocess.run(["sh", script, *task_args], capture_output=True, cwd=self.dir,
                           env=dict(self.env, SLURM_ARRAY_TASK_ID="1", SLURM_RESTART_COUNT=restarts))
            with open(os.path.join(self.bin, "emulsa-call.json")) as f:
                self.assertEqual(json.load(f), ["render", "--chunk", "1/3", *expected, "--threads", "1",
                                                *AWKWARD_ARGS], restarts)
        for name in ("pwned", "pwned2", "pwned3"):
            self.assertFalse(os.path.exists(os.path.join(self.dir, name)), name)

    def test_bad_submissions_fail_with_one_line(self):
        cases = [
            (["--chunks", "0"], "expected a whole number"),
            (["--chunks", "two"], "expected a whole number"),
            (["--interval", "-1"], "expected seconds"),
            (["--frobnicate"], "unrecognized arguments: --frobnicate"),
        ]
        for options, mentions in cases:
            r = self.tool("submit", *options, "--", "a.exr", "b.exr")
            self.assertEqual((r.returncode, r.stderr.count("\n")), (2, 1), r.stderr)
            self.assertIn(mentions, r.stderr, options)
        r = self.tool("submit", "--emulsa", os.path.join(self.bin, "emulsa"), "--", "only-input.exr")
        self.assertEqual((r.returncode, r.stderr.count("\n")), (2, 1), r.stderr)
        self.assertIn("needs INPUT and OUTPUT", r.stderr)
        r = self.tool("submit", "--emulsa", os.path.join(self.dir, "nowhere"), "--", "a.exr", "b.exr")
        self.assertEqual((r.returncode, r.stderr.count("\n")), (2, 1), r.stderr)
        self.assertIn("emulsa program not found", r.stderr)
        open(os.path.join(self.bin, "sbatch-refuses"), "w").close()
        r = self.submit()
        self.assertEqual((r.returncode, r.stderr.count("\n")), (2, 1), r.stderr)
        self.assertIn("sbatch refused the job: sbatch: error: Invalid partition name", r.stderr)
        r = self.tool("progress", "--log-dir", self.logs, "42; rm -rf /")
        self.assertEqual(r.returncode, 2)
        self.assertIn("bad job id", r.stderr)
        r = self.tool("progress", "--log-dir", self.logs, "41")
        self.assertEqual(r.returncode, 2)
        self.assertIn("no job 41", r.stderr)

    def write_job(self, chunks, logs, queue):
        os.makedirs(self.logs, exist_ok=True)
        with open(os.path.join(self.logs, "emulsa-42.json"), "w") as f:
            json.dump({"job": "42", "chunks": chunks, "command": []}, f)
        for task, text in logs.items():
            with open(os.path.join(self.logs, f"emulsa-42_{task}.log"), "w") as f:
                f.write(textwrap.dedent(text))
        with open(os.path.join(self.bin, "queue.txt"), "w") as f:
            f.write(queue)

    def test_progress_is_read_from_the_task_logs(self):
        self.write_job(6, {
            1: """\
               emulsa: chunk 1/6: 4 frames (1 to 4)
               emulsa: frame 1 (1/4) a -> b
               emulsa: frame 2 (2/4) a -> b
               emulsa: frame 3 (3/4) a -> b
               emulsa: frame 4 (4/4) a -> b
               emulsa-sbatch: task 1/6 exited with status 0
               """,
            2: """\
               emulsa: chunk 2/6: 4 frames (5 to 8), 1 already complete, 3 to render
               emulsa: frame 6 (1/3) a -> b
               """,
            3: """\
               emulsa: chunk 3/6: 4 frames (9 to 12)
               emulsa: cannot write out/shot.0009.exr: no space left on device
               emulsa-sbatch: task 3/6 exited with status 4
               """,
            4: """\
               emulsa: chunk 4/6: 1 frames (13 to 13)
               emulsa-sbatch: task 4/6 exited with status 0
               """,
            5: """\
               emulsa: chunk 5/6: 4 frames (14 to 17)
               emulsa: frame 14 (1/4) a -> b
               slurmstepd: error: *** JOB 47 ON node CANCELLED ***
               emulsa: interrupted; the frame in progress was not written
               """,
        }, queue="2 RUNNING\n6 PENDING\n")
        r = self.tool("progress", "--log-dir", self.logs, "42")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines(), [
            "job 42: 8 of 17 frames done, 1 tasks not started; tasks: 2 done, 1 running, 1 pending, 2 failed",
            "  task 1: done, 4/4 frames",
            "  task 2: running, 2/4 frames",
            "  task 3: failed (exit status 4), 0/4 frames: cannot write out/shot.0009.exr: no space left on device",
            "  task 4: done, 1/1 frames",
            "  task 5: failed (stopped before it finished), 1/4 frames: interrupted; the frame in progress was not written",
            "  task 6: pending, 0 frames",
        ])

    def test_wait_ends_with_the_job_and_fails_when_a_task_failed(self):
        done = "emulsa: chunk {0}/2: 1 frames (1 to 1)\nemulsa-sbatch: task {0}/2 exited with status {1}\n"
        self.write_job(2, {1: done.format(1, 0), 2: done.format(2, 0)}, queue="")
        r = self.tool("wait", "--interval", "0.1", "--log-dir", self.logs, "42")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("job 42: 2 of 2 frames done; tasks: 2 done", r.stdout)

        self.write_job(2, {1: done.format(1, 0), 2: done.format(2, 5)}, queue="")
        r = self.tool("wait", "--interval", "0.1", "--log-dir", self.logs, "42")
        self.assertEqual(r.returncode, 1)
        self.assertIn("task 2: failed (exit status 5)", r.stdout)
        self.assertIn("task 2 did not finish; submit again with --resume", r.stderr)


    def test_render_arguments_are_checked_here_before_submitting(self):
        """The real emulsa checks the render arguments (no render, no input
        needed); what it refuses never reaches sbatch, with its own line and
        exit status."""
        if not REAL_EMULSA:
            self.skipTest("no emulsa given")
        sequence = ["shots/in.####.exr", "renders/out.####.exr", "--bundle", REAL_BUNDLE]
        cases = [
            (["--set", "printStok=Classic"], 2, "emulsa: unknown parameter 'printStok': did you mean printStock?"),
            (["--set", "printStock=Clasic"], 2, "emulsa: choice printStock has no option 'Clasic': did you mean Classic?"),
            (["--set", "version=2"], 2, "emulsa: parameter version is read-only and cannot be set"),
            (["--set", "grain=3"], 2, "emulsa: value 3 for grain is outside its range 0 .. 1"),
            (["--depth", "16"], 2, "emulsa: --depth 16 cannot be written to out.####.exr"),
            (["--frobnicate"], 2, "emulsa: unknown option --frobnicate"),
            (["--plugin", "org.nowhere"], 3, "emulsa: "),
            (["--set", "printStock=classic", "--depth", "half"], 0, None),
        ]
        call = os.path.join(self.bin, "sbatch-call.json")
        for options, status, says in cases:
            if os.path.exists(call):
                os.unlink(call)
            r = self.tool("submit", "--emulsa", REAL_EMULSA, "--log-dir", self.logs, "--", *sequence, *options)
            self.assertEqual(r.returncode, status, f"{options}: {r.stderr}")
            if says is None:
                self.assertEqual(r.stdout.strip(), "42", r.stderr)
                self.assertTrue(os.path.exists(call), options)
                task_args = self.sbatch_call()["argv"]
                self.assertEqual(task_args[-len(sequence) - len(options):], sequence + options)
            else:
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertTrue(r.stderr.startswith(says), f"{options}: {r.stderr}")
                self.assertFalse(os.path.exists(call), f"{options} reached sbatch")
                self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 2 and not sys.argv[1].startswith("-"):
        REAL_EMULSA = os.path.abspath(sys.argv.pop(1))
        REAL_BUNDLE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
