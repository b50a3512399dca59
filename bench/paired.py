"""Paired runs of two builds of the module in one benchmark run.

Each build runs in a child process of its own: the benchmark script started
again with PELVARO_BUILD set to the build folder and `--worker`. The parent
sends one request a line (JSON) and reads one answer a line; only one child
works at a time, and the build that goes first alternates from round to round,
so both builds see the same machine load. Not a benchmark itself.
"""
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path


class Worker:
    """A child process running the benchmark script on one build."""

    def __init__(self, label, build, script, args):
        self.label, self.build = label, str(Path(build).resolve())
        env = dict(os.environ, PELVARO_BUILD=self.build)
        self.proc = subprocess.Popen([sys.executable, str(script), *args, "--worker"], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.hello = self.ask("hello")

    def ask(self, request):
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            sys.exit(f"the {self.label} build's worker ({self.build}) ended: see its messages above")
        return json.loads(line)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait()


def serve(handle):
    """The child's side, after it has imported the module: answers requests
    until its input ends. The answers go to the original standard output;
    anything else printed goes to stderr."""
    answers = os.fdopen(os.dup(1), "w")
    os.dup2(2, 1)
    for line in sys.stdin:
        request = json.loads(line)
        if request == "hello":
            answer = {"module": sys.modules["pelvaro"].__file__}
        else:
            answer = handle(request)
        answers.write(json.dumps(answer) + "\n")
        answers.flush()


def start(script, args, this_build, base_build):
    """Workers for this build and the base build, in that order."""
    workers = [Worker("this", this_build, script, args), Worker("base", base_build, script, args)]
    for w in workers:
        print(f"  {w.label}: {w.hello['module']}")
    return workers


def rounds(workers, count, request):
    """Answers of every worker for rounds 0 .. count-1; `request(r)` is the
    request of round r, the same for both builds."""
    answers = {w.label: [] for w in workers}
    for r in range(count):
        for w in workers[r % 2:] + workers[:r % 2]:
            answers[w.label].append(w.ask(request(r)))
    return answers


def spread(values):
    """Median, smallest, largest and (largest - smallest) / median."""
    med = statistics.median(values)
    return med, min(values), max(values), (max(values) - min(values)) / med if med else float("nan")


def line(name, values, scale=1e3, unit="ms", digits=3):
    med, lo, hi, s = spread(values)
    return (f"  {name:24} {med * scale:9.{digits}f} {unit}   ({lo * scale:.{digits}f} .. {hi * scale:.{digits}f};"
            f" spread {100 * s:.0f} %)")


def ratio_line(name, numerators, denominators, goal=""):
    """Ratio of the medians, and the per-round ratios' range."""
    per_round = [a / b for a, b in zip(numerators, denominators)]
    med = statistics.median(numerators) / statistics.median(denominators)
    return (f"  {name:24} {med:9.2f}      (per round {min(per_round):.2f} .. {max(per_round):.2f},"
            f" median {statistics.median(per_round):.2f}){goal}")
